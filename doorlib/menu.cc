// The lightbar menu: a framed list centred on the screen, a pointer on each side
// of the chosen line, moved by cursor keys, keypad digits or a choice's first letter.
#include "doorlib/menu.h"

#include <algorithm>

#include "doorlib/box.h"
#include "doorlib/text.h"

namespace vornhalt {

int DoorMenu(Door& door, const std::string& title, const std::vector<std::string>& items, int count,
             MenuColors colors, int top, int frame_style, int shadow) {
  // A count beyond the list would read past it; with nothing to choose there is
  // nothing to wait for.
  count = static_cast<int>(std::min<size_t>(std::max(count, 0), items.size()));
  if (count == 0) return 0;

  const auto old_fg = static_cast<Color>(door.screen().CurrentAttr % 16);
  const auto old_bg = static_cast<Color>(door.screen().CurrentAttr / 16);

  size_t longest = 0;
  for (int i = 0; i < count; ++i) longest = std::max(longest, items[i].size());
  const auto width = static_cast<int>(std::min<size_t>(longest, 32767));
  const int left = (80 - width) / 2;
  const int right = left + width;
  const std::string blank_row(static_cast<size_t>(width) + 6, ' ');

  DoorColor(door, colors.text, colors.back);
  DrawBox(door, left - 3, top, right + 4, top + count + 3, frame_style, shadow);
  DoorLocate(door, top, left - 1);
  door.DoorPrint(title);
  DoorLocate(door, top + 1, left - 2);
  door.DoorPrint(blank_row);
  for (int i = 1; i <= count; ++i) {
    const std::string& item = items[i - 1];
    DoorLocate(door, top + i + 1, left - 2);
    door.DoorPrint("   ");
    DoorColor(door, colors.hot, colors.back);
    door.DoorPrint(std::string_view(item).substr(0, 1));
    DoorColor(door, colors.text, colors.back);
    std::string rest = item.empty() ? std::string() : item.substr(1);
    rest.append(static_cast<size_t>(width) + 3 - std::min<size_t>(item.size(), width), ' ');
    door.DoorPrint(rest);
  }
  DoorLocate(door, top + count + 2, left - 2);
  door.DoorPrint(blank_row);

  int selected = 1;
  int shown = 0;
  auto draw_pointers = [&] {
    const int old_row = top + shown + 1;
    const int new_row = top + selected + 1;
    DoorLocate(door, old_row, left - 1);
    door.DoorPrint(" ");
    DoorLocate(door, old_row, right + 2);
    door.DoorPrint(" ");
    DoorLocate(door, new_row, left - 1);
    door.DoorPrint(">");
    DoorLocate(door, new_row, right + 2);
    door.DoorPrint("<\x1b[D");  // the cursor rests on the "<"
    shown = selected;
  };
  draw_pointers();

  const TerminalCodes& codes = door.codes();
  for (;;) {
    door.DoorWaitKey();
    std::string key = UpperCase(door.DoorPollCursorKey());

    if (key == codes.KeyUp() || key == "8") {
      --selected;
    } else if (key == codes.KeyDown() || key == "2") {
      ++selected;
    } else if (key == codes.KeyHome() || key == "7") {
      selected = 1;
    } else if (key == codes.KeyEnd() || key == "1") {
      selected = count;
    }
    if (selected < 1) selected = count;
    if (selected > count) selected = 1;
    if (selected != shown) draw_pointers();

    // The first choice whose first character is the key is taken at once. The
    // choice is compared as written, so a lower-case first letter never matches.
    if (key.size() == 1) {
      for (int i = 1; i <= count; ++i) {
        const std::string& item = items[i - 1];
        if (!item.empty() && item[0] == key[0]) {
          selected = i;
          key = "\r";
          break;
        }
      }
    }
    if (key == "\r") {
      DoorColor(door, old_fg, old_bg);
      return selected;
    }
  }
}

}  // namespace vornhalt
