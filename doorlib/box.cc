// Framed boxes: the frame characters of each style, then the shadow.
#include <algorithm>
#include <array>

#include "doorlib/box.h"

#include "doorlib/color.h"
#include "doorlib/text.h"

namespace vornhalt {

namespace {

// BoxCharsFor fills this by position, so the field order must match its initialisers.
struct BoxChars {
  char top_left, horizontal, top_right, bottom_right, bottom_left, vertical;
};

BoxChars BoxCharsFor(int style) {
  switch (style) {
    case 2: return {'\xD5', '\xCD', '\xB8', '\xBE', '\xD4', '\xB3'};
    case 3: return {'\xD6', '\xC4', '\xB7', '\xBD', '\xD3', '\xBA'};
    case 4: return {'\xC9', '\xCD', '\xBB', '\xBC', '\xC8', '\xBA'};
    default: return {'\xDA', '\xC4', '\xBF', '\xD9', '\xC0', '\xB3'};
  }
}

constexpr char kShadow = '\xDB';

}  // namespace

void DrawBox(Door& door, int left, int top, int right, int bottom, int style, int shadow) {
  if (door.DoorGetEmulation() < Emulation::Ansi) return;  // plain-text callers get no box
  DoorLocate(door, top, left);
  // Read before anything is drawn, since the shadow changes the colour. Attribute 30 splits into
  // 14 on 1, yellow on blue.
  const auto fg = static_cast<Color>(door.screen().CurrentAttr() % 16);
  const auto bg = static_cast<Color>(door.screen().CurrentAttr() / 16);
  const BoxChars c = BoxCharsFor(style);
  // Columns between the corners: left 10 and right 20 give 9. With right at or below left + 1 it
  // is 0, and the frame is still two columns wide.
  const size_t inner = static_cast<size_t>(std::max(right - left - 1, 0));

  std::string edge(1, c.top_left);
  edge.append(inner, c.horizontal);
  edge.push_back(c.top_right);
  door.DoorPrintLine(edge);

  std::string middle;
  // Skipped at column 1, because terminals take a move of 0 as a move of 1.
  if (left > 1) middle = "\x1b[" + NumText(left - 1) + "C";
  middle.push_back(c.vertical);
  middle.append(inner, ' ');
  middle.push_back(c.vertical);
  for (int row = top + 1; row < bottom; ++row) door.DoorPrintLine(middle);

  // The bottom edge holds no cursor move of its own, so it is placed here.
  DoorLocate(door, bottom, left);
  edge.assign(1, c.bottom_left);
  edge.append(inner, c.horizontal);
  edge.push_back(c.bottom_right);
  door.DoorPrintLine(edge);

  if (shadow != 0) {
    DoorColor(door, Color::DarkGray, Color::Black);
    for (int row = top + 1; row <= bottom; ++row) {
      DoorLocate(door, row, right + 1);
      door.DoorPrint(std::string(2, kShadow));
    }
    // Ends level with the side shadow: for left 10 and right 20, 11 blocks cover columns 12 to 22.
    DoorLocate(door, bottom + 1, left + 2);
    door.DoorPrintLine(std::string(static_cast<size_t>(std::max(right - left + 1, 0)), kShadow));
    door.DoorPrint(door.codes().ResetCode());  // whatever the emulation
  }
  // Without a shadow the colour is unchanged and this sends nothing.
  DoorColor(door, fg, bg);
}

}  // namespace vornhalt
