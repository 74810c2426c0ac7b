#include "lowlevel/text_buffer.h"

#include <algorithm>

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

}  // namespace

void TextBuffer::ScrollUp(int top, int left, int bottom, int right, int lines,
                          uint8_t attr) {
  Rect r = Clip(top, left, bottom, right);
  if (r.empty()) return;
  int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const Cell blank{' ', attr};
  for (int row = r.top; row <= r.bottom; ++row) {
    int from = row + lines;
    for (int col = r.left; col <= r.right; ++col)
      cells_[row][col] = from <= r.bottom ? cells_[from][col] : blank;
  }
  dirty_ = true;
}

void TextBuffer::ScrollDown(int top, int left, int bottom, int right, int lines,
                            uint8_t attr) {
  Rect r = Clip(top, left, bottom, right);
  if (r.empty()) return;
  int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const Cell blank{' ', attr};
  for (int row = r.bottom; row >= r.top; --row) {
    int from = row - lines;
    for (int col = r.left; col <= r.right; ++col)
      cells_[row][col] = from >= r.top ? cells_[from][col] : blank;
  }
  dirty_ = true;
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
