// The inline choice: a row of short choices after a question, one of them in
// brackets, moved sideways until Enter takes it.
#include "doorlib/choice.h"

#include <algorithm>

#include "doorlib/color.h"
#include "doorlib/text.h"

namespace vornhalt {

namespace {

constexpr int16_t kMostChoices = 10;

// Stands in for the colour in effect before a highlight is removed, so that the
// codes for the plain colour are sent in full. It has the bright bit: in ANSI the
// codes then begin with a reset, which also clears the caller's bold left by the
// brackets; forgetting to black alone would leave the plain text bright there.
constexpr int kForgottenAttr = 0x08;

}  // namespace

int DoorChoice(Door& door, const std::string& options, int first) {
  const int start = door.screen().CursorCol();
  std::vector<std::string> choices;
  int16_t found = kMostChoices;
  SplitWords(options, choices, found, ";");
  const int count = found;
  if (count == 0) return 0;  // nothing to offer, nothing to take

  for (const std::string& choice : choices) {
    DoorColor(door, Color::LightGray, Color::Blue);
    door.DoorPrint("  " + choice + "  ");
    DoorColor(door, Color::LightGray, Color::Black);
    door.DoorPrint(" ");
  }
  DoorColor(door, Color::White, Color::Blue);

  // Cell d begins after the cells before it, each its text plus five columns.
  auto highlight_column = [&](int d) {
    int32_t col = start + 1;
    for (int e = 1; e < d; ++e) col += static_cast<int32_t>(choices[e - 1].size()) + 5;
    return std::clamp<int32_t>(col, INT16_MIN, INT16_MAX);
  };

  int selected = std::clamp(first, 1, count);
  int shown = 0;
  const TerminalCodes& codes = door.codes();
  for (;;) {
    if (selected != shown) {
      if (shown != 0) {
        DoorLocate(door, door.screen().CursorRow(), highlight_column(shown));
        door.SetCurrentAttr(kForgottenAttr);
        DoorColor(door, Color::LightGray, Color::Blue);
        door.DoorPrint(" " + choices[shown - 1] + " ");
      }
      DoorLocate(door, door.screen().CursorRow(), highlight_column(selected));
      DoorColor(door, Color::Yellow, Color::Blue);
      door.DoorPrint("[");
      DoorColor(door, Color::White, Color::Blue);
      door.DoorPrint(choices[selected - 1]);
      DoorColor(door, Color::Yellow, Color::Blue);
      door.DoorPrint("]");
      shown = selected;
    }

    std::string key;
    do {
      door.DoorWaitKey();
      key = door.DoorPollCursorKey();
    } while (key.empty());

    if (key == codes.KeyRight() || key == "6" || key == " " || key == codes.KeyDown()) {
      selected = selected == count ? 1 : selected + 1;
    } else if (key == codes.KeyLeft() || key == "4" || key == codes.KeyUp()) {
      selected = selected == 1 ? count : selected - 1;
    } else if (key == codes.KeyHome() || key == "7") {
      selected = 1;
    } else if (key == codes.KeyEnd() || key == "1") {
      selected = count;
    } else if (key == "\r") {
      break;
    }
  }
  return selected;
}

}  // namespace vornhalt
