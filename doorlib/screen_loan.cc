// The screen the library borrows for its own texts and gives back: the window's
// cells are kept, and an ANSI caller's terminal is painted from them afterwards, so
// that whatever was waiting there (a menu, a prompt) is whole again on both sides.
#include "doorlib/door.h"
#include "lowlevel/ansi_painter.h"

namespace vornhalt {

Door::ScreenLoan Door::LendScreen() const {
  ScreenLoan loan;
  loan.picture = platform_.screen;
  loan.row = local_.CursorRow();
  loan.col = local_.CursorCol();
  loan.saved_row = local_.SavedRow();
  loan.saved_col = local_.SavedCol();
  loan.attr = local_.CurrentAttr();
  return loan;
}

bool Door::ScreenIsStill(const ScreenLoan& loan) const {
  if (loan.row != local_.CursorRow() || loan.col != local_.CursorCol() ||
      loan.attr != local_.CurrentAttr())
    return false;
  for (int row = 0; row < local_.WindowLastRow() && row < kScreenRows; ++row)
    for (int col = 0; col < kScreenCols; ++col)
      if (!(loan.picture.At(row, col) == platform_.screen.At(row, col))) return false;
  return true;
}

void Door::GiveScreenBack(const ScreenLoan& loan) {
  // With no caller on a line the console is the only screen, whatever the emulation.
  if (emulation_mode_ != Emulation::Ansi && !line_state_.LocalMode()) return;
  TextBuffer picture = loan.picture;
  AnsiPaint how;
  how.rows = local_.WindowLastRow();
  how.cursor_row = loan.row;
  how.cursor_col = loan.col;
  how.saved_row = loan.saved_row;
  how.saved_col = loan.saved_col;
  how.attr = static_cast<uint8_t>(loan.attr);
  const std::string paint = PaintAnsi(picture, how);
  if (!line_state_.LocalMode()) platform_.line.PortSendString(paint);
  // The painter has made the picture what the caller's terminal now shows.
  for (int row = 0; row < how.rows; ++row)
    for (int col = 0; col < kScreenCols; ++col) platform_.screen.Put(row, col, picture.At(row, col));
  local_.MoveCursor(loan.row, loan.col);
  local_.SetSavedCursor(loan.saved_row, loan.saved_col);
  local_.SetCurrentAttr(static_cast<uint8_t>(loan.attr));
  local_.SetHardwareCursor(static_cast<int16_t>(loan.row - 1), static_cast<int16_t>(loan.col - 1));
  platform_.console.Refresh(platform_.screen);
}

void Door::BeforeWarning() {
  // A warning brought by another one's print, or a second one on a first one still
  // showing: the screen from before the first is the one to give back.
  if (warnings_printing_++ > 0) return;
  if (warning_loan_ && ScreenIsStill(warning_loan_->after)) return;
  warning_loan_ = WarningLoan{LendScreen(), {}};
}

void Door::AfterWarning() {
  if (--warnings_printing_ > 0) return;
  if (warning_loan_) warning_loan_->after = LendScreen();
}

void Door::GiveBackAfterWarning() {
  if (!warning_loan_) return;
  const WarningLoan loan = std::move(*warning_loan_);
  warning_loan_.reset();
  // Anything written after the warning has taken the screen on from it: a display
  // that went on, a screen that was cleared.
  if (ScreenIsStill(loan.after)) GiveScreenBack(loan.before);
}

}  // namespace vornhalt
