// Paints rows of the PC text screen on an ANSI terminal: the bytes that make a
// caller's terminal show again, cell for cell, what the text buffer holds.
//
// Only codes every ANSI terminal the door serves reads alike are used: cursor
// positioning, the colour renditions, erase to the end of the line and the cursor's
// save slot. No clear (terminals differ on where it leaves the cursor) and no write
// that could make the bottom row scroll: a terminal that wraps at once would scroll
// on a character in the last column of the last row.
#pragma once

#include <cstdint>
#include <string>

#include "lowlevel/text_buffer.h"

namespace vornhalt {

struct AnsiPaint {
  int rows = 23;  // rows 1..rows are painted; the terminal's scroll region ends there
  // Where the terminal is left, 1-based: the cursor, the save slot, and the colour.
  int cursor_row = 1, cursor_col = 1;
  int saved_row = 1, saved_col = 1;
  uint8_t attr = 7;
};

// The bytes for rows 1..how.rows of |picture|. First the cells no terminal can be
// sent as they are become what is sent for them, so that |picture| is what the
// terminal will show: a control-range byte (which a terminal would act on) as a
// blank, and the last row's last cell as a blank in its colour.
std::string PaintAnsi(TextBuffer& picture, const AnsiPaint& how);

// The rendition that sets a PC attribute from scratch: "ESC[0;3f;4b(;1)(;5)m".
std::string AnsiRendition(uint8_t attr);

}  // namespace vornhalt
