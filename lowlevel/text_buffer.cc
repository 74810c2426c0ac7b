#include "lowlevel/text_buffer.h"

#include <algorithm>
#include <cstring>

namespace vornhalt {

namespace {

struct Rect {
  int top, left, bottom, right;
  bool empty() const { return top > bottom || left > right; }
};

Rect Clip(int top, int left, int bottom, int right) {
  return Rect{std::max(top, 0), std::max(left, 0), std::min(bottom, kScreenRows - 1),
              std::min(right, kScreenCols - 1)};
}

// Fills n cells, four at a time with one 64-bit store: an element-wise loop over
// two-byte cells costs several times more, and blanking runs on every scroll.
void FillCells(Cell* cells, size_t n, Cell cell) {
  const Cell quad[4] = {cell, cell, cell, cell};
  uint64_t four;
  std::memcpy(&four, quad, sizeof four);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(static_cast<void*>(cells + i), &four, sizeof four);
  for (; i < n; ++i) cells[i] = cell;
}

}  // namespace

void TextBuffer::InsertCell(int row, int col, int right, Cell cell) {
  Cell* cells = cells_[row].data();
  std::memmove(cells + col + 1, cells + col, static_cast<size_t>(right - col) * sizeof(Cell));
  cells[col] = cell;
  dirty_ = true;
}

void TextBuffer::DeleteCell(int row, int col, int right, Cell blank) {
  Cell* cells = cells_[row].data();
  std::memmove(cells + col, cells + col + 1, static_cast<size_t>(right - col) * sizeof(Cell));
  cells[right] = blank;
  dirty_ = true;
}

void TextBuffer::FillRun(int row, int col, int count, Cell cell) {
  FillCells(&cells_[row][col], static_cast<size_t>(count), cell);
  dirty_ = true;
}

void TextBuffer::FillRect(int top, int left, int bottom, int right, Cell cell) {
  for (int r = top; r <= bottom; ++r) FillCells(&cells_[r][left], static_cast<size_t>(right - left + 1), cell);
  dirty_ = true;
}

// By whole-row moves and fills rather than cell by cell: it runs on every line of a
// long screen, where the cell-by-cell scroll costs several times more.
int TextBuffer::ScrollRect(bool down, int top, int left, int bottom, int right, int lines,
                           uint8_t attr) {
  const Rect r = Clip(top, left, bottom, right);
  if (r.empty()) return 0;
  const int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const int kept = height - lines;
  const auto width = static_cast<size_t>(r.right - r.left + 1);
  const int first_kept = down ? r.top + lines : r.top;  // where the kept rows land
  const int first_from = down ? r.top : r.top + lines;
  if (kept > 0 && width == kScreenCols) {
    std::memmove(&cells_[first_kept], &cells_[first_from], static_cast<size_t>(kept) * sizeof(cells_[0]));
  } else {
    for (int i = 0; i < kept; ++i) {
      // Down, from the bottom row upwards, so no row is read after it is written.
      const int n = down ? kept - 1 - i : i;
      std::memcpy(&cells_[first_kept + n][r.left], &cells_[first_from + n][r.left], width * sizeof(Cell));
    }
  }
  const int first_blank = down ? r.top : r.top + kept;
  for (int row = first_blank; row < first_blank + lines; ++row)
    FillCells(&cells_[row][r.left], width, Cell{' ', attr});
  dirty_ = true;
  return height;
}

void TextBuffer::Clear(uint8_t attr) {
  for (auto& row : cells_) row.fill(Cell{' ', attr});
  dirty_ = true;
}

void TextBuffer::FastPrint(std::string_view text, int row, int col, uint8_t attr) {
  int r = row - 1;
  if (r < 0 || r >= kScreenRows) return;
  // The part of the text that lands on the row is found first, so the loop tests
  // nothing per cell.
  const int c = col - 1;
  const int first = std::max(0, -c);
  const int last = static_cast<int>(
      std::min<int64_t>(static_cast<int64_t>(text.size()), int64_t{kScreenCols} - c));
  auto& cells = cells_[r];
  for (int i = first; i < last; ++i) cells[c + i] = Cell{static_cast<uint8_t>(text[i]), attr};
  dirty_ = true;
}

std::string_view TextBuffer::RowText(int row) const {
  for (int col = 0; col < kScreenCols; ++col)
    row_text_[col] = static_cast<char>(cells_[row][col].ch);
  return std::string_view(row_text_.data(), row_text_.size());
}

}  // namespace vornhalt
