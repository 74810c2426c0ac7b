// The text window's cell operations: each works at the cursor or on the window's
// rows, and keeps the cursor inside the window.
#include "doorlib/screen_window.h"

namespace vornhalt {

void ScreenWindow::SetWindow(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  left_ = 1;
  top_ = 1;
  right_ = kScreenCols;
  bottom_ = kScreenRows;
  // A left or top edge below 1 would put writes off the buffer, so such a request
  // keeps the full screen like any other bad one.
  if (left >= 1 && top >= 1 && left <= right && top <= bottom && right <= kScreenCols &&
      bottom <= kScreenRows) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
  }
  col_ = saved_col_ = left_;
  row_ = saved_row_ = top_;
}

// --- Cells at the cursor ---

void ScreenWindow::Printable(uint8_t byte, bool shift_for_insert) {
  const Cell cell{byte, Attr()};
  if (shift_for_insert && insert_mode_) {
    buffer_.InsertCell(row_ - 1, col_ - 1, right_ - 1, cell);
  } else {
    buffer_.Put(row_ - 1, col_ - 1, cell);
  }
  if (++col_ > right_) NextRow();
}

void ScreenWindow::Backspace() {
  if (col_ > left_) {
    --col_;
    buffer_.Put(row_ - 1, col_ - 1, ' ', Attr());
  }
}

void ScreenWindow::Tab() {
  col_ = std::min<int16_t>(static_cast<int16_t>(col_ / 8 * 8 + 8), right_);
}

void ScreenWindow::BlankToRight() {
  buffer_.FillRun(row_ - 1, col_ - 1, right_ - col_ + 1, Cell{' ', Attr()});
}

void ScreenWindow::DeleteChar() {
  buffer_.DeleteCell(row_ - 1, col_ - 1, right_ - 1, Cell{' ', Attr()});
}

void ScreenWindow::FillFromCursor(int lines, int cols, Cell cell) {
  const int bottom = std::min(row_ + lines, static_cast<int>(bottom_));
  const int right = std::min(col_ + cols, static_cast<int>(right_));
  rows_worked_ += bottom - row_ + 1;
  buffer_.FillRect(row_ - 1, col_ - 1, bottom - 1, right - 1, cell);
}

// --- The window's rows ---

void ScreenWindow::ClearWindow() {
  Scroll(false, top_ - 1, left_ - 1, bottom_ - 1, right_ - 1, 0, Attr());
  col_ = left_;
  row_ = top_;
}

void ScreenWindow::ScrollWindowUp() {
  Scroll(false, top_ - 1, left_ - 1, bottom_ - 1, right_ - 1, 1, Attr());
}

void ScreenWindow::ScrollArea(bool down, int top, int left, int bottom, int right, int lines,
                              uint8_t attr) {
  Scroll(down, top - 1, left - 1, bottom - 1, right - 1, lines == 0 ? last_row_ : lines, attr);
}

}  // namespace vornhalt
