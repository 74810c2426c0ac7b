// The PC's 80x25 text screen held in memory: what B800h was to the door.
#pragma once

#include <array>
#include <cstdint>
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
  // local interpreter's runs of text and its scrolling); marks the buffer changed.
  Cell* MutableRow(int row) {
    dirty_ = true;
    return cells_[row].data();
  }
  // Copies count whole rows from row from to row to, 0-based; the ranges may overlap.
  void MoveRows(int to, int from, int count) {
    std::memmove(&cells_[to], &cells_[from], static_cast<size_t>(count) * sizeof(cells_[0]));
    dirty_ = true;
  }

  // Video BIOS functions 06h (up) and 07h (down) on the rectangle top..bottom,
  // left..right: lines 0, or lines at least the height, blanks it all with attr.
  // The rectangle is clipped to the screen.
  void ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr);
  void ScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attr);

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
