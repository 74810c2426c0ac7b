/*
 * Turns a text buffer into one string of terminal codes. PaintAnsi first edits the picture so that
 * it holds just what can be sent, then writes it row by row, and last sets the save slot, colour
 * and cursor the caller of the function asked for. The colour in force is tracked throughout, so a
 * rendition goes out only when it changes.
 */
#include "lowlevel/ansi_painter.h"

#include <algorithm>
#include <array>

namespace vornhalt {

namespace {

// The PC's colour numbers to ANSI's (the PC puts blue first, ANSI red).
constexpr std::array<char, 8> kPcToAnsi = {'0', '4', '2', '6', '1', '5', '3', '7'};

bool Sendable(uint8_t ch) { return ch >= 32 && ch != 127; }

void MoveTo(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

}  // namespace

std::string AnsiRendition(uint8_t attr) {
  // The leading 0 clears bold and blink left by an earlier rendition. Attribute 0x1E gives
  // ESC[0;33;44;1m: colour 6 maps to 3, background 1 to 4, and bit 3 adds bold.
  std::string code = "\x1b[0;3";
  code += kPcToAnsi[attr & 7];
  code += ";4";
  code += kPcToAnsi[(attr >> 4) & 7];
  if (attr & 0x08) code += ";1";
  if (attr & 0x80) code += ";5";
  code += 'm';
  return code;
}

std::string PaintAnsi(TextBuffer& picture, const AnsiPaint& how) {
  const int rows = std::clamp(how.rows, 1, kScreenRows);
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < kScreenCols; ++col)
      if (!Sendable(picture.At(row, col).ch)) picture.Put(row, col, ' ', picture.At(row, col).attr);
  const Cell corner = picture.At(rows - 1, kScreenCols - 1);
  // This blank keeps the corner's own colour, so the last row always ends in an erase and no
  // character is written in its last column.
  picture.Put(rows - 1, kScreenCols - 1, ' ', corner.attr);

  std::string out;
  out.reserve(static_cast<size_t>(rows) * (kScreenCols + 16));
  int attr = -1;  // what the terminal's colour is: unknown at first
  auto use = [&](uint8_t wanted) {
    if (wanted == attr) return;
    out += AnsiRendition(wanted);
    attr = wanted;
  };
  for (int row = 0; row < rows; ++row) {
    // A row's last cells, when blanks of one colour, are one erase in that colour.
    int tail = kScreenCols;
    const uint8_t last_attr = picture.At(row, kScreenCols - 1).attr;
    while (tail > 0 && picture.At(row, tail - 1).ch == ' ' && picture.At(row, tail - 1).attr == last_attr)
      --tail;
    MoveTo(out, row + 1, 1);
    for (int col = 0; col < tail; ++col) {
      const Cell cell = picture.At(row, col);
      use(cell.attr);
      out.push_back(static_cast<char>(cell.ch));
    }
    if (tail < kScreenCols) {
      // The erase fills with the colour in force, so that must be set first.
      use(last_attr);
      out += "\x1b[K";
    }
  }
  // ESC[s stores where the cursor stands, so this move and the save come before the final one.
  MoveTo(out, how.saved_row, how.saved_col);
  out += "\x1b[s";
  use(how.attr);
  MoveTo(out, how.cursor_row, how.cursor_col);
  return out;
}

}  // namespace vornhalt
