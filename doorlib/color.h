// Colours, cursor moves and clears in the caller's emulation, on both screens. The
// local interpreter's state stands for the caller's terminal, so a code is sent only
// for what changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorlib/door.h"

namespace vornhalt {

// The sixteen text colours by their numbers; a background above 7 is shown blinking.
// clang-format off
enum class Color : int {
  Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGray,
  DarkGray, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White,
};
// clang-format on

// The screen attribute of fg on bg, as a cell and the status colour setting hold it.
constexpr int16_t ColorAttr(Color fg, Color bg) {
  return static_cast<int16_t>(static_cast<int>(bg) * 16 + static_cast<int>(fg));
}

// The codes that take the caller's terminal from the current colour to fg on bg:
// empty for a plain-text caller and when nothing changes.
std::string ColorCode(const Door& door, Color fg, Color bg);
void DoorColor(Door& door, Color fg, Color bg);
// Back to the terminal's default colour (not for a plain-text caller).
void ResetColor(Door& door);

// Moves the cursor; a plain terminal can only move down and right, so it is sent
// line ends and blanks.
void DoorLocate(Door& door, int row, int col);
// ANSI moves, whatever the emulation.
void CursorRight(Door& door, int n);
void CursorLeft(Door& door, int n);
void NewLines(Door& door, int n);
// n rubouts: each takes back the character left of the cursor.
void RepeatRubout(Door& door, int n);

// Clears both screens and paints the status rows again.
void DoorCls(Door& door);
// The text centred on an 80-column row: the move to its column, then the text.
std::string CentreText(const Door& door, std::string_view text);
// The library's own texts for the caller: an ANSI caller's terminal may clear in
// the colours in effect on a form feed, or take it as a line feed, so each form
// feed becomes the ANSI clear that draws what the local screen draws for it.
std::string WithCallerClears(const Door& door, std::string_view text);

}  // namespace vornhalt
