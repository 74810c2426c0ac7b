// Colour, cursor and clear codes in the caller's emulation. The local interpreter's
// state stands for the caller's terminal, so codes are sent only for what changes.
#include "doorlib/color.h"

#include "doorlib/text.h"

namespace vornhalt {

std::string ColorCode(const Door& door, Color fg_color, Color bg_color) {
  const int fg = static_cast<int>(fg_color), bg = static_cast<int>(bg_color);
  const TerminalCodes& codes = door.codes();
  std::string code;
  const int attr = door.screen().CurrentAttr();
  if (door.DoorGetEmulation() > Emulation::Ansi) {
    int wanted = bg * 16 + fg;
    if (wanted != attr) {
      code.push_back(22);
      code.push_back(1);
      code.push_back(static_cast<char>(wanted & 0xFF));
    }
  } else if (door.DoorGetEmulation() == Emulation::Ansi) {
    const int current_fg = attr % 16;
    bool reset = false;
    if (fg != current_fg) {
      if (current_fg <= 7 && fg > 7) {
        code += codes.BoldCode();
      } else if (current_fg > 7 && fg <= 7) {
        code += codes.ResetCode();
        reset = true;
      }
      code += codes.FgCode(fg & 7);
    }
    // A blinking attribute counts as background 8..15; a reset has cleared it.
    const int current_bg = reset ? 0 : attr / 16;
    if (bg != current_bg) code += codes.BgCode(bg & 7);
  }
  return code;
}

void DoorColor(Door& door, Color fg, Color bg) { door.DoorPrint(ColorCode(door, fg, bg)); }

void DoorLocate(Door& door, int row, int col) {
  if (door.DoorGetEmulation() > Emulation::Ansi) {
    const char code[] = {22, 8, static_cast<char>(row), static_cast<char>(col)};
    door.DoorPrint(std::string_view(code, sizeof code));
  } else if (door.DoorGetEmulation() == Emulation::Ansi) {
    door.DoorPrint("\x1b[" + NumText(row) + ";" + NumText(col) + "H");
  } else {
    // A plain terminal can only move down and right.
    NewLines(door, row - door.screen().CursorRow());
    int blanks = col - door.screen().CursorCol() + 1;
    if (blanks > 0) door.DoorPrint(std::string(static_cast<size_t>(blanks), ' '));
  }
}

// Many terminals leave the cursor where it was on ESC[2J; the local screen homes it.
constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";

void DoorCls(Door& door) {
  if (door.DoorGetEmulation() == Emulation::Ansi)
    door.DoorPrint(door.codes().ResetCode() + std::string(kClearAndHome));
  else
    door.DoorPrint(door.codes().FormFeed());
  door.DoorStatus(0);
  door.DoorStatus(1);
}

void CursorRight(Door& door, int n) { door.DoorPrint("\x1b[" + NumText(n) + "C"); }

void CursorLeft(Door& door, int n) { door.DoorPrint("\x1b[" + NumText(n) + "D"); }

void NewLines(Door& door, int n) {
  for (int i = 0; i < n; ++i) door.DoorPrint(door.codes().LineEnd());
}

void RepeatRubout(Door& door, int n) {
  for (int i = 0; i < n; ++i) door.DoorPrint(door.codes().Rubout());
}

std::string CentreText(const Door& door, std::string_view text) {
  const int pad = (80 - static_cast<int>(text.size())) / 2;
  std::string out;
  if (door.DoorGetEmulation() > Emulation::Ansi) {
    out.push_back(22);
    out.push_back(8);
    out.push_back(static_cast<char>(door.screen().CursorRow()));
    out.push_back(static_cast<char>(pad));
  } else if (door.DoorGetEmulation() == Emulation::Ansi) {
    out = "\x1b[" + NumText(pad - 1) + "C";
  } else {
    out.push_back(13);
    if (pad > 0) out.append(static_cast<size_t>(pad), ' ');
  }
  out.append(text);
  return out;
}

std::string WithCallerClears(const Door& door, std::string_view text) {
  if (door.DoorGetEmulation() != Emulation::Ansi) return std::string(text);
  // The local form feed: colour 3 (cyan on black), the window cleared, the cursor home.
  const TerminalCodes& codes = door.codes();
  const std::string clear = codes.ResetCode() + codes.FgCode(3) + std::string(kClearAndHome);
  std::string out;
  for (char c : text) {
    if (c == '\f')
      out += clear;
    else
      out.push_back(c);
  }
  return out;
}

void ResetColor(Door& door) {
  if (door.DoorGetEmulation() >= Emulation::Ansi) door.DoorPrint(door.codes().ResetCode());
}

}  // namespace vornhalt
