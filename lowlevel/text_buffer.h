// The console's 80x25 cells of character and colour, the picture every display of the
// call (the sysop's console, the monitors, a repaint of the caller) is drawn from.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace vornhalt {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

// Rows and columns here are 0-based, as the video BIOS counts them.
class TextBuffer {
 public:
  TextBuffer() { Clear(7); }

  const Cell& At(int row, int col) const { return cells_[row][col]; }
  void Put(int row, int col, uint8_t ch, uint8_t attr) {
    cells_[row][col] = Cell{ch, attr};
    dirty_ = true;
  }
  void Put(int row, int col, Cell cell) {
    cells_[row][col] = cell;
    dirty_ = true;
  }
  // The cells of one row, 0-based, for writers that fill many cells at once (the
  // status line); marks the buffer changed.
  Cell* MutableRow(int row) {
    dirty_ = true;
    return cells_[row].data();
  }

  // Cell operations of the local interpreter, 0-based. The callers keep every
  // position on the screen, so none of these clips except ScrollRect.

  // Bytes from (row, col) moving right, each with attr, no wrapping: the first
  // byte, then each next one while keep(byte) holds, at most count in all (count
  // at least 1). Returns how many it wrote. One loop that both tests and writes,
  // as text runs are the bulk of what the interpreter writes.
  template <class Keep>
  size_t PutTextWhile(int row, int col, const uint8_t* bytes, size_t count, uint8_t attr,
                      Keep keep) {
    // Locals, not fields, inside the loop: the cell stores are byte stores, which
    // could alias any field and would force reloads on every byte.
    Cell* cell = &cells_[row][col];
    const uint8_t* p = bytes;
    const uint8_t* const stop = bytes + count;
    uint8_t byte = *p;
    for (;;) {
      *cell++ = Cell{byte, attr};
      if (++p == stop) break;
      byte = *p;
      if (!keep(byte)) break;
    }
    dirty_ = true;
    return static_cast<size_t>(p - bytes);
  }
  // Moves the cells col..right-1 one to the right (the cell at right falls off)
  // and puts cell at col.
  void InsertCell(int row, int col, int right, Cell cell);
  // Moves the cells col+1..right one to the left and puts blank at right.
  void DeleteCell(int row, int col, int right, Cell blank);
  // count cells from (row, col) moving right.
  void FillRun(int row, int col, int count, Cell cell);
  // Every cell of rows top..bottom, columns left..right.
  void FillRect(int top, int left, int bottom, int right, Cell cell);
  // The video BIOS scroll, up (06h) or down (07h), of the rectangle top..bottom,
  // left..right clipped to the screen: lines 0, or lines at least the height,
  // blanks it all with attr. Returns the number of rows it touched.
  int ScrollRect(bool down, int top, int left, int bottom, int right, int lines, uint8_t attr);

  void Clear(uint8_t attr);

  // FastPrint: one cell per byte from (row, col), 1-based, moving right with no
  // wrapping; what falls outside the screen is dropped. The cursor does not move.
  void FastPrint(std::string_view text, int row, int col, uint8_t attr);

  // The visible (hardware) cursor, 0-based.
  void SetCursor(int row, int col) {
    cursor_row_ = row;
    cursor_col_ = col;
    dirty_ = true;
  }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void SetCursorVisible(bool visible) {
    cursor_visible_ = visible;
    dirty_ = true;
  }
  bool cursor_visible() const { return cursor_visible_; }

  // Set by every change; the console presenter clears it once it has drawn.
  bool dirty() const { return dirty_; }
  void ClearDirty() { dirty_ = false; }
  void MarkDirty() { dirty_ = true; }

  // The characters of one row, 0-based, for tests and diagnostics.
  std::string_view RowText(int row) const;

 private:
  std::array<std::array<Cell, kScreenCols>, kScreenRows> cells_;
  mutable std::array<char, kScreenCols> row_text_{};
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_visible_ = true;
  bool dirty_ = true;
};

}  // namespace vornhalt
