// The inline choice: a row of short choices after a question, one of them in
// brackets, moved sideways until Enter takes it.
#include <algorithm>

#include "doorlib/door.h"
#include "doorlib/text.h"

namespace vornhalt {

namespace {

constexpr int16_t kMostChoices = 10;

// Stands in for the colour in effect before a highlight is removed, so that the
// codes for the plain colour are sent in full. It has the bright bit: in ANSI the
// codes then begin with a reset, which also clears the caller's bold left by the
// brackets; forgetting to black alone would leave the plain text bright there.
constexpr int16_t kForgottenAttr = 0x08;

}  // namespace

void Door::DoorChoice(const std::string& options, int16_t first, int16_t& result) {
  const int16_t start = local_.CursorCol();
  std::vector<std::string> choices;
  int16_t count = kMostChoices;
  SplitWords(options, choices, count, ";");
  if (count == 0) {  // nothing to offer, nothing to take
    result = 0;
    return;
  }

  for (const std::string& choice : choices) {
    DoorColor(7, 1);
    DoorPrint("  " + choice + "  ");
    DoorColor(7, 0);
    DoorPrint(" ");
  }
  DoorColor(15, 1);

  // Cell d begins after the cells before it, each its text plus five columns.
  auto highlight_column = [&](int16_t d) {
    int32_t col = start + 1;
    for (int16_t e = 1; e < d; ++e) col += static_cast<int32_t>(choices[e - 1].size()) + 5;
    return static_cast<int16_t>(std::clamp<int32_t>(col, INT16_MIN, INT16_MAX));
  };

  int16_t selected = std::clamp<int16_t>(first, 1, count);
  int16_t shown = 0;
  for (;;) {
    if (selected != shown) {
      if (shown != 0) {
        DoorLocate(local_.CursorRow(), highlight_column(shown));
        local_.SetCurrentAttr(kForgottenAttr);
        DoorColor(7, 1);
        DoorPrint(" " + choices[shown - 1] + " ");
      }
      DoorLocate(local_.CursorRow(), highlight_column(selected));
      DoorColor(14, 1);
      DoorPrint("[");
      DoorColor(15, 1);
      DoorPrint(choices[selected - 1]);
      DoorColor(14, 1);
      DoorPrint("]");
      shown = selected;
    }

    std::string key;
    do {
      DoorWaitKey();
      key = DoorPollCursorKey();
    } while (key.empty());

    if (key == codes_.KeyRight() || key == "6" || key == " " || key == codes_.KeyDown()) {
      selected = selected == count ? 1 : static_cast<int16_t>(selected + 1);
    } else if (key == codes_.KeyLeft() || key == "4" || key == codes_.KeyUp()) {
      selected = selected == 1 ? count : static_cast<int16_t>(selected - 1);
    } else if (key == codes_.KeyHome() || key == "7") {
      selected = 1;
    } else if (key == codes_.KeyEnd() || key == "1") {
      selected = count;
    } else if (key == "\r") {
      break;
    }
  }
  result = selected;
}

}  // namespace vornhalt
