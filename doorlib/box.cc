// Framed boxes and the small settings services.
#include <algorithm>
#include <array>

#include "doorlib/door.h"
#include "doorlib/text.h"

namespace vornhalt {

namespace {

struct BoxChars {
  char top_left, horizontal, top_right, bottom_right, bottom_left, vertical;
};

BoxChars BoxCharsFor(int16_t style) {
  switch (style) {
    case 2: return {'\xD5', '\xCD', '\xB8', '\xBE', '\xD4', '\xB3'};
    case 3: return {'\xD6', '\xC4', '\xB7', '\xBD', '\xD3', '\xBA'};
    case 4: return {'\xC9', '\xCD', '\xBB', '\xBC', '\xC8', '\xBA'};
    default: return {'\xDA', '\xC4', '\xBF', '\xD9', '\xC0', '\xB3'};
  }
}

constexpr char kShadow = '\xDB';

}  // namespace

void Door::DrawBox(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t style,
                   int16_t shadow) {
  if (emulation_mode_ < 1) return;  // plain-text callers get no box
  DoorLocate(top, left);
  const auto fg = static_cast<int16_t>(local_.CurrentAttr() % 16);
  const auto bg = static_cast<int16_t>(local_.CurrentAttr() / 16);
  const BoxChars c = BoxCharsFor(style);
  const size_t inner = static_cast<size_t>(std::max(right - left - 1, 0));

  std::string edge(1, c.top_left);
  edge.append(inner, c.horizontal);
  edge.push_back(c.top_right);
  DoorPrintLine(edge);

  std::string middle;
  if (left > 1) middle = "\x1b[" + NumText(left - 1) + "C";
  middle.push_back(c.vertical);
  middle.append(inner, ' ');
  middle.push_back(c.vertical);
  for (int row = top + 1; row < bottom; ++row) DoorPrintLine(middle);

  DoorLocate(bottom, left);
  edge.assign(1, c.bottom_left);
  edge.append(inner, c.horizontal);
  edge.push_back(c.bottom_right);
  DoorPrintLine(edge);

  if (shadow != 0) {
    DoorColor(8, 0);
    for (int row = top + 1; row <= bottom; ++row) {
      DoorLocate(static_cast<int16_t>(row), static_cast<int16_t>(right + 1));
      DoorPrint(std::string(2, kShadow));
    }
    DoorLocate(static_cast<int16_t>(bottom + 1), static_cast<int16_t>(left + 2));
    DoorPrintLine(std::string(static_cast<size_t>(std::max(right - left + 1, 0)), kShadow));
    DoorPrint(codes_.ResetCode());  // whatever the emulation
  }
  DoorColor(fg, bg);
}

void Door::RepeatRubout(int16_t n) {
  for (int16_t i = 0; i < n; ++i) DoorPrint(codes_.Rubout());
}

void Door::SetBell(int16_t flag) { codes_.SetBell(flag != 0); }

void Door::SetIdleTimeout(int16_t minutes) {
  // Kept within 16 bits: a large minute count means the longest limit, not a wrap.
  idle_timer_.SetLimit(static_cast<int16_t>(std::clamp(minutes * 60, 60, 32767)));
}

}  // namespace vornhalt
