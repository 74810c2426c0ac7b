// The lightbar menu: a framed list centred on the screen, a pointer on each side
// of the chosen line, moved by cursor keys, keypad digits or a choice's first letter.
#include <algorithm>

#include "doorlib/door.h"
#include "doorlib/text.h"

namespace vornhalt {

void Door::DoorMenu(const std::string& title, const std::vector<std::string>& items,
                    int16_t count, int16_t& result, int16_t text_color, int16_t hot_color,
                    int16_t back_color, int16_t top, int16_t frame_style, int16_t shadow) {
  // A count beyond the list would read past it; with nothing to choose there is
  // nothing to wait for.
  count = static_cast<int16_t>(std::min<size_t>(std::max<int16_t>(count, 0), items.size()));
  if (count == 0) {
    result = 0;
    return;
  }

  const auto old_fg = static_cast<int16_t>(local_.CurrentAttr() % 16);
  const auto old_bg = static_cast<int16_t>(local_.CurrentAttr() / 16);

  size_t longest = 0;
  for (int16_t i = 0; i < count; ++i) longest = std::max(longest, items[i].size());
  const auto width = static_cast<int16_t>(std::min<size_t>(longest, 32767));
  const auto left = static_cast<int16_t>((80 - width) / 2);
  const auto right = static_cast<int16_t>(left + width);
  const std::string blank_row(static_cast<size_t>(width) + 6, ' ');

  DoorColor(text_color, back_color);
  DrawBox(static_cast<int16_t>(left - 3), top, static_cast<int16_t>(right + 4),
          static_cast<int16_t>(top + count + 3), frame_style, shadow);
  DoorLocate(top, static_cast<int16_t>(left - 1));
  DoorPrint(title);
  DoorLocate(static_cast<int16_t>(top + 1), static_cast<int16_t>(left - 2));
  DoorPrint(blank_row);
  for (int16_t i = 1; i <= count; ++i) {
    const std::string& item = items[i - 1];
    DoorLocate(static_cast<int16_t>(top + i + 1), static_cast<int16_t>(left - 2));
    DoorPrint("   ");
    DoorColor(hot_color, back_color);
    DoorPrint(std::string_view(item).substr(0, 1));
    DoorColor(text_color, back_color);
    std::string rest = item.empty() ? std::string() : item.substr(1);
    rest.append(static_cast<size_t>(width) + 3 - std::min<size_t>(item.size(), width), ' ');
    DoorPrint(rest);
  }
  DoorLocate(static_cast<int16_t>(top + count + 2), static_cast<int16_t>(left - 2));
  DoorPrint(blank_row);

  int16_t selected = 1;
  int16_t shown = 0;
  auto draw_pointers = [&] {
    const auto old_row = static_cast<int16_t>(top + shown + 1);
    const auto new_row = static_cast<int16_t>(top + selected + 1);
    DoorLocate(old_row, static_cast<int16_t>(left - 1));
    DoorPrint(" ");
    DoorLocate(old_row, static_cast<int16_t>(right + 2));
    DoorPrint(" ");
    DoorLocate(new_row, static_cast<int16_t>(left - 1));
    DoorPrint(">");
    DoorLocate(new_row, static_cast<int16_t>(right + 2));
    DoorPrint("<\x1b[D");  // the cursor rests on the "<"
    shown = selected;
  };
  draw_pointers();

  for (;;) {
    DoorWaitKey();
    std::string key = UpperCase(DoorPollCursorKey());

    if (key == codes_.KeyUp() || key == "8") {
      --selected;
    } else if (key == codes_.KeyDown() || key == "2") {
      ++selected;
    } else if (key == codes_.KeyHome() || key == "7") {
      selected = 1;
    } else if (key == codes_.KeyEnd() || key == "1") {
      selected = count;
    }
    if (selected < 1) selected = count;
    if (selected > count) selected = 1;
    if (selected != shown) draw_pointers();

    // The first choice whose first character is the key is taken at once. The
    // choice is compared as written, so a lower-case first letter never matches.
    if (key.size() == 1) {
      for (int16_t i = 1; i <= count; ++i) {
        const std::string& item = items[i - 1];
        if (!item.empty() && item[0] == key[0]) {
          selected = i;
          key = "\r";
          break;
        }
      }
    }
    if (key == "\r") {
      result = selected;
      DoorColor(old_fg, old_bg);
      return;
    }
  }
}

}  // namespace vornhalt
