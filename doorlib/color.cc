// Colour, cursor and clear codes in the caller's emulation. The local interpreter's
// state stands for the caller's terminal, so codes are sent only for what changes.
#include "doorlib/door.h"
#include "doorlib/text.h"

namespace vornhalt {

std::string Door::ColorCode(int16_t fg, int16_t bg) const {
  std::string code;
  const int attr = local_.CurrentAttr();
  if (emulation_mode_ > 1) {
    int wanted = bg * 16 + fg;
    if (wanted != attr) {
      code.push_back(22);
      code.push_back(1);
      code.push_back(static_cast<char>(wanted & 0xFF));
    }
  } else if (emulation_mode_ == 1) {
    const int current_fg = attr % 16;
    bool reset = false;
    if (fg != current_fg) {
      if (current_fg <= 7 && fg > 7) {
        code += codes_.BoldCode();
      } else if (current_fg > 7 && fg <= 7) {
        code += codes_.ResetCode();
        reset = true;
      }
      code += codes_.FgCode(fg & 7);
    }
    // A blinking attribute counts as background 8..15; a reset has cleared it.
    const int current_bg = reset ? 0 : attr / 16;
    if (bg != current_bg) code += codes_.BgCode(bg & 7);
  }
  return code;
}

void Door::DoorColor(int16_t fg, int16_t bg) { DoorPrint(ColorCode(fg, bg)); }

void Door::DoorLocate(int16_t row, int16_t col) {
  if (emulation_mode_ > 1) {
    const char code[] = {22, 8, static_cast<char>(row), static_cast<char>(col)};
    DoorPrint(std::string_view(code, sizeof code));
  } else if (emulation_mode_ == 1) {
    DoorPrint("\x1b[" + NumText(row) + ";" + NumText(col) + "H");
  } else {
    // A plain terminal can only move down and right.
    NewLines(static_cast<int16_t>(row - local_.CursorRow()));
    int blanks = col - local_.CursorCol() + 1;
    if (blanks > 0) DoorPrint(std::string(static_cast<size_t>(blanks), ' '));
  }
}

// Many terminals leave the cursor where it was on ESC[2J; the local screen homes it.
constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";

void Door::DoorCls() {
  if (emulation_mode_ == 1)
    DoorPrint(codes_.ResetCode() + std::string(kClearAndHome));
  else
    DoorPrint(codes_.FormFeed());
  DoorStatus(0);
  DoorStatus(1);
}

void Door::CursorRight(int16_t n) { DoorPrint("\x1b[" + NumText(n) + "C"); }

void Door::CursorLeft(int16_t n) { DoorPrint("\x1b[" + NumText(n) + "D"); }

void Door::NewLines(int16_t n) {
  for (int16_t i = 0; i < n; ++i) DoorPrint(codes_.LineEnd());
}

std::string Door::CentreText(std::string_view text) const {
  const int pad = (80 - static_cast<int>(text.size())) / 2;
  std::string out;
  if (emulation_mode_ > 1) {
    out.push_back(22);
    out.push_back(8);
    out.push_back(static_cast<char>(local_.CursorRow()));
    out.push_back(static_cast<char>(pad));
  } else if (emulation_mode_ == 1) {
    out = "\x1b[" + NumText(pad - 1) + "C";
  } else {
    out.push_back(13);
    if (pad > 0) out.append(static_cast<size_t>(pad), ' ');
  }
  out.append(text);
  return out;
}

std::string Door::WithCallerClears(std::string_view text) const {
  if (emulation_mode_ != 1) return std::string(text);
  // The local form feed: colour 3 (cyan on black), the window cleared, the cursor home.
  const std::string clear = codes_.ResetCode() + codes_.FgCode(3) + std::string(kClearAndHome);
  std::string out;
  for (char c : text) {
    if (c == '\f')
      out += clear;
    else
      out.push_back(c);
  }
  return out;
}

void Door::ResetColor() {
  if (emulation_mode_ >= 1) DoorPrint(codes_.ResetCode());
}

}  // namespace vornhalt
