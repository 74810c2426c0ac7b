// The text window of the local screen and the cursor in it: the cells the
// interpreter's decoders write, and the only way they write them.
//
// Whatever is asked of it, the window lies on the screen, the cursor and the saved
// cursor lie inside the window, and nothing done at the cursor or to the window's
// rows writes a cell outside it: every cursor move is limited to the window, every
// rectangle from the cursor is clamped to it. ScrollArea alone takes any rectangle
// of the screen; the AVATAR decoder clamps its corners first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lowlevel/text_buffer.h"

namespace vornhalt {

class ScreenWindow {
 public:
  explicit ScreenWindow(TextBuffer& buffer) : buffer_(buffer) {}
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // Rows and columns are 1-based screen coordinates.
  int16_t CursorCol() const { return col_; }
  int16_t CursorRow() const { return row_; }
  int16_t SavedCol() const { return saved_col_; }
  int16_t SavedRow() const { return saved_row_; }
  int16_t WindowLeft() const { return left_; }
  int16_t WindowTop() const { return top_; }
  int16_t WindowRight() const { return right_; }
  int16_t WindowBottom() const { return bottom_; }
  // Background x 16 + foreground, bit 7 blink: for new characters and for the
  // blanks that erasing and scrolling leave.
  uint8_t Attr() const { return static_cast<uint8_t>(attr_); }
  void SetAttr(uint8_t attr) { attr_ = attr; }
  // A monochrome screen ignores colour numbers; the decoders ask.
  bool Mono() const { return mono_; }
  void SetMono(bool mono) { mono_ = mono; }
  // While on, a printable byte first shifts the rest of its row right.
  bool InsertMode() const { return insert_mode_; }
  void SetInsertMode(bool on) { insert_mode_ = on; }
  // The last row of the door's text window; a scroll of 0 lines means this many.
  int16_t WindowLastRow() const { return last_row_; }
  void SetWindowLastRow(int16_t row) { last_row_ = row; }

  // The window, when it lies on the screen and is not empty; otherwise the full
  // screen. Either way the cursor and the saved cursor go to its top-left corner.
  void SetWindow(int16_t left, int16_t top, int16_t right, int16_t bottom);

  // --- The cursor, always limited to the window ---
  // Values are worked out in int and limited before they are narrowed, so that no
  // sum of parameters can wrap round.
  void MoveTo(int row, int col) {
    row_ = RowWithin(row);
    col_ = ColWithin(col);
  }
  void MoveToRow(int row) { row_ = RowWithin(row); }
  void MoveToCol(int col) { col_ = ColWithin(col); }
  void SaveCursor() {
    saved_col_ = col_;
    saved_row_ = row_;
  }
  void RestoreCursor() {
    col_ = saved_col_;
    row_ = saved_row_;
  }
  // The saved cursor set directly, limited like the cursor.
  void SetSaved(int row, int col) {
    saved_row_ = RowWithin(row);
    saved_col_ = ColWithin(col);
  }
  void CarriageReturn() { col_ = left_; }
  void ClampToWindow(int16_t& col, int16_t& row) const {
    col = std::min(std::max(col, left_), right_);
    row = std::min(std::max(row, top_), bottom_);
  }
  // The visible cursor put where the cursor is.
  void PlaceVisibleCursor() { buffer_.SetCursor(row_ - 1, col_ - 1); }

  // --- Cells at the cursor ---
  // One character, then the cursor moves on (wrapping and scrolling); in insert
  // mode, unless told not to, the rest of the row shifts right first.
  void Printable(uint8_t byte, bool shift_for_insert);
  // Writes the run of bytes at p that keep(byte) accepts (the first one always),
  // as Printable would without insert mode; returns the first byte it did not take.
  template <class Keep>
  const uint8_t* PrintRun(const uint8_t* p, const uint8_t* end, Keep keep);
  // The cursor to the next row's left edge, scrolling at the bottom.
  void NextRow() {
    col_ = left_;
    LineFeed();
  }
  void LineFeed() {
    if (row_ < bottom_) {
      ++row_;
    } else {
      ScrollWindowUp();
    }
  }
  void Backspace();    // destructive; nothing at the left edge
  void Tab();          // stops every eight columns
  void BlankToRight();
  void DeleteChar();
  // Rectangle from the cursor to lines rows and cols columns further, the far
  // corner clamped to the window.
  void FillFromCursor(int lines, int cols, Cell cell);

  // --- The window's rows ---
  void ClearWindow();  // blank in Attr; the cursor to the top-left corner
  void ScrollWindowUp();
  // Any rectangle of the screen, 1-based, clipped to the screen; lines 0 means
  // WindowLastRow rows.
  void ScrollArea(bool down, int top, int left, int bottom, int right, int lines, uint8_t attr);

  // Rows touched by clears, scrolls and fills so far, for a caller that bounds the
  // work a code may cause.
  int64_t RowsWorked() const { return rows_worked_; }

 private:
  int16_t RowWithin(int row) const {
    return static_cast<int16_t>(row < top_ ? top_ : row > bottom_ ? bottom_ : row);
  }
  int16_t ColWithin(int col) const {
    return static_cast<int16_t>(col < left_ ? left_ : col > right_ ? right_ : col);
  }
  // 0-based, as the text buffer takes it.
  void Scroll(bool down, int top, int left, int bottom, int right, int lines, uint8_t attr) {
    rows_worked_ += buffer_.ScrollRect(down, top, left, bottom, right, lines, attr);
  }

  TextBuffer& buffer_;
  int16_t col_ = 1, row_ = 1;
  int16_t left_ = 1, top_ = 1, right_ = kScreenCols, bottom_ = kScreenRows;
  int16_t saved_col_ = 1, saved_row_ = 1;
  // A byte, held in 16 bits: the text-run loop compiles one instruction per cell
  // shorter so (measured with callgrind).
  int16_t attr_ = 7;
  bool mono_ = false;
  bool insert_mode_ = false;
  int16_t last_row_ = 23;
  int64_t rows_worked_ = 0;
};

// Inline: a screen from a file arrives 12 bytes at a time, so its runs are short
// and a call's own cost was a large part of each.
template <class Keep>
[[gnu::always_inline]] inline const uint8_t* ScreenWindow::PrintRun(const uint8_t* p,
                                                                   const uint8_t* end,
                                                                   Keep keep) {
  const uint8_t attr = Attr();
  for (;;) {
    const size_t room = std::min(static_cast<size_t>(right_ - col_ + 1),
                                 static_cast<size_t>(end - p));
    const size_t n = buffer_.PutTextWhile(row_ - 1, col_ - 1, p, room, attr, keep);
    p += n;
    if (col_ + static_cast<int>(n) <= right_) {
      col_ = static_cast<int16_t>(col_ + n);
      return p;
    }
    NextRow();  // wrap on writing the last column, not on the next character
    if (p == end || !keep(*p)) return p;
  }
}

}  // namespace vornhalt
