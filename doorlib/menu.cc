// The lightbar menu: a framed list centred on the screen, a pointer on each side
// of the chosen line, moved by cursor keys, keypad digits or a choice's first letter.
#include "doorlib/menu.h"

#include <algorithm>

#include "doorlib/box.h"
#include "doorlib/text.h"

namespace vornhalt {

namespace {

// Where a menu of |count| choices stands: its title row, and the columns of its
// longest choice, centred on an 80-column screen.
struct MenuPlace {
  int top, count, width, left, right;
};

MenuPlace PlaceMenu(const std::vector<std::string>& items, int count, int top) {
  size_t longest = 0;
  for (int i = 0; i < count; ++i) longest = std::max(longest, items[i].size());
  const auto width = static_cast<int>(std::min<size_t>(longest, 32767));
  const int left = (80 - width) / 2;
  return {top, count, width, left, left + width};
}

// The frame with the title on its top edge, a blank row above and below the
// choices, and each choice with its first character in the hot colour.
void DrawMenu(Door& door, const MenuPlace& m, const std::string& title,
              const std::vector<std::string>& items, MenuColors colors, int frame_style,
              int shadow) {
  const int top = m.top, left = m.left, width = m.width;
  const std::string blank_row(static_cast<size_t>(width) + 6, ' ');
  DoorColor(door, colors.text, colors.back);
  DrawBox(door, left - 3, top, m.right + 4, top + m.count + 3, frame_style, shadow);
  DoorLocate(door, top, left - 1);
  door.DoorPrint(title);
  DoorLocate(door, top + 1, left - 2);
  door.DoorPrint(blank_row);
  for (int i = 1; i <= m.count; ++i) {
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
  DoorLocate(door, top + m.count + 2, left - 2);
  door.DoorPrint(blank_row);
}

// Takes the pointers off choice |shown| (0: none yet) and puts them on |selected|.
void DrawPointers(Door& door, const MenuPlace& m, int shown, int selected) {
  const int old_row = m.top + shown + 1;
  const int new_row = m.top + selected + 1;
  DoorLocate(door, old_row, m.left - 1);
  door.DoorPrint(" ");
  DoorLocate(door, old_row, m.right + 2);
  door.DoorPrint(" ");
  DoorLocate(door, new_row, m.left - 1);
  door.DoorPrint(">");
  DoorLocate(door, new_row, m.right + 2);
  door.DoorPrint("<\x1b[D");  // the cursor rests on the "<"
}

// The choice a cursor key or keypad digit moves to, round from either end.
int MovedTo(const TerminalCodes& codes, const std::string& key, int selected, int count) {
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
  return selected;
}

// The first choice whose first character is the key, 0 when none. The choice is
// compared as written, so a lower-case first letter never matches.
int ChoiceByLetter(const std::vector<std::string>& items, int count, const std::string& key) {
  if (key.size() != 1) return 0;
  for (int i = 1; i <= count; ++i) {
    const std::string& item = items[i - 1];
    if (!item.empty() && item[0] == key[0]) return i;
  }
  return 0;
}

}  // namespace

int DoorMenu(Door& door, const std::string& title, const std::vector<std::string>& items, int count,
             MenuColors colors, int top, int frame_style, int shadow) {
  // A count beyond the list would read past it; with nothing to choose there is
  // nothing to wait for.
  count = static_cast<int>(std::min<size_t>(std::max(count, 0), items.size()));
  if (count == 0) return 0;

  const auto old_fg = static_cast<Color>(door.screen().CurrentAttr() % 16);
  const auto old_bg = static_cast<Color>(door.screen().CurrentAttr() / 16);
  const MenuPlace place = PlaceMenu(items, count, top);
  DrawMenu(door, place, title, items, colors, frame_style, shadow);
  int selected = 1;
  DrawPointers(door, place, 0, selected);

  for (;;) {
    door.DoorWaitKey();
    std::string key = UpperCase(door.DoorPollCursorKey());
    const int moved = MovedTo(door.codes(), key, selected, count);
    if (moved != selected) DrawPointers(door, place, selected, moved);
    selected = moved;

    // A choice's first letter takes it at once; the pointers stay where they are.
    if (const int lettered = ChoiceByLetter(items, count, key); lettered != 0) {
      selected = lettered;
      key = "\r";
    }
    if (key == "\r") {
      DoorColor(door, old_fg, old_bg);
      return selected;
    }
  }
}

}  // namespace vornhalt
