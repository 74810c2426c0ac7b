// The local-screen interpreter's front: it hands each byte to the decoder its
// state calls for (text and ANSI in ansi_parser.cc, AVATAR in avatar.cc) and
// carries out what they decide on the text buffer, inside the text window.
//
// Whatever bytes arrive, the cursor stays inside the window and nothing is written
// outside it: every cursor move is limited to the window, and every rectangle is
// clamped to it before it is touched.
#include "doorlib/local_screen.h"

#include <algorithm>

namespace vornhalt {

namespace {

constexpr uint8_t Lo(int16_t attr) { return static_cast<uint8_t>(attr); }

}  // namespace

// --- Text runs, ahead of the entry points that take them ---

// Inlined into LocalWrite: a screen from a file arrives 12 bytes at a time, so its
// runs are short and the call's own cost was a large part of each.
[[gnu::always_inline]] inline const uint8_t* LocalScreen::PrintRun(const uint8_t* p,
                                                                  const uint8_t* end) {
  const uint8_t attr = Lo(CurrentAttr);
  for (;;) {
    const size_t room = std::min(static_cast<size_t>(WindowRight - CursorCol + 1),
                                 static_cast<size_t>(end - p));
    const size_t n = buffer_.PutTextWhile(CursorRow - 1, CursorCol - 1, p, room, attr,
                                          [](uint8_t byte) { return IsPlainText(byte); });
    p += n;
    if (CursorCol + static_cast<int>(n) <= WindowRight) {
      CursorCol = static_cast<int16_t>(CursorCol + n);
      return p;
    }
    NextRow();  // wrap on writing the last column, not on the next character
    if (p == end || !IsPlainText(*p)) return p;
  }
}

// --- Entry points ---

void LocalScreen::LocalPutChar(uint8_t byte) {
  KeepStateSound();
  PutChar(byte);
}

void LocalScreen::LocalWrite(std::string_view text) {
  KeepStateSound();
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  // The bulk of real screens is runs of text and control sequences; those take
  // short cuts with the same effect as PutChar, byte by byte.
  while (p != end) {
    if (parser_.EscState() == 0 && !avatar_.InsertMode()) {
      if (IsPlainText(*p)) {
        p = PrintRun(p, end);
        continue;
      }
      if (*p == 27 && end - p > 1 && p[1] == '[') {
        avatar_.Cancel();
        parser_.StartControlSequence();
        p = parser_.SequenceRun(*this, p + 2, end);
        continue;
      }
    } else if (parser_.EscState() == 2 && parser_.MusicState() == 0 && avatar_.AvatarNeed() == 0) {
      p = parser_.SequenceRun(*this, p, end);
      continue;
    } else if (parser_.EscState() == 1 && *p == '[') {  // the ESC ended the last piece
      parser_.StartControlSequence();
      p = parser_.SequenceRun(*this, p + 1, end);
      continue;
    }
    PutChar(*p++);
  }
  SetHardwareCursor(static_cast<int16_t>(CursorRow - 1), static_cast<int16_t>(CursorCol - 1));
}

void LocalScreen::KeepStateSound() {
  if (WindowLeft < 1 || WindowLeft > WindowRight || WindowRight > kScreenCols ||
      WindowTop < 1 || WindowTop > WindowBottom || WindowBottom > kScreenRows) {
    WindowLeft = 1;
    WindowTop = 1;
    WindowRight = kScreenCols;
    WindowBottom = kScreenRows;
  }
  ClampToWindow(CursorCol, CursorRow);
  ClampToWindow(SavedCol, SavedRow);
}

void LocalScreen::PutChar(uint8_t byte) {
  switch (parser_.EscState()) {
    case 1:
      parser_.AfterEscape(*this, byte);
      return;
    case 2:
      if (parser_.MusicState() > 0) {
        parser_.MusicByte(*this, byte);
      } else if (avatar_.AvatarNeed() != 0) {
        avatar_.Byte(*this, byte);
      } else {
        parser_.ControlByte(*this, byte);
      }
      return;
    default:
      parser_.TextByte(*this, byte);
      return;
  }
}

// --- Cell operations at the cursor ---

void LocalScreen::Printable(uint8_t byte, bool shift_for_insert) {
  const Cell cell{byte, Lo(CurrentAttr)};
  if (shift_for_insert && avatar_.InsertMode()) {
    buffer_.InsertCell(CursorRow - 1, CursorCol - 1, WindowRight - 1, cell);
  } else {
    buffer_.Put(CursorRow - 1, CursorCol - 1, cell);
  }
  if (++CursorCol > WindowRight) NextRow();
}

void LocalScreen::NextRow() {
  CursorCol = WindowLeft;
  LineFeed();
}

void LocalScreen::LineFeed() {
  if (CursorRow < WindowBottom) {
    ++CursorRow;
  } else {
    ScrollWindowUp();
  }
}

void LocalScreen::Backspace() {  // destructive; nothing at the left edge
  if (CursorCol > WindowLeft) {
    --CursorCol;
    buffer_.Put(CursorRow - 1, CursorCol - 1, ' ', Lo(CurrentAttr));
  }
}

void LocalScreen::Tab() {  // stops every eight columns
  CursorCol = std::min<int16_t>(static_cast<int16_t>(CursorCol / 8 * 8 + 8), WindowRight);
}

void LocalScreen::BlankToRight() {
  buffer_.FillRun(CursorRow - 1, CursorCol - 1, WindowRight - CursorCol + 1,
                  Cell{' ', Lo(CurrentAttr)});
}

void LocalScreen::FillFromCursor(int lines, int cols, Cell cell) {
  const int bottom = std::min(CursorRow + lines, static_cast<int>(WindowBottom));
  const int right = std::min(CursorCol + cols, static_cast<int>(WindowRight));
  avatar_.ChargeRows(bottom - CursorRow + 1);
  buffer_.FillRect(CursorRow - 1, CursorCol - 1, bottom - 1, right - 1, cell);
}

void LocalScreen::DeleteChar() {
  buffer_.DeleteCell(CursorRow - 1, CursorCol - 1, WindowRight - 1, Cell{' ', Lo(CurrentAttr)});
}

// --- The window ---

void LocalScreen::ClearWindow() {
  Scroll(false, WindowTop - 1, WindowLeft - 1, WindowBottom - 1, WindowRight - 1, 0,
         Lo(CurrentAttr));
  CursorCol = WindowLeft;
  CursorRow = WindowTop;
}

void LocalScreen::ScrollWindowUp() {
  Scroll(false, WindowTop - 1, WindowLeft - 1, WindowBottom - 1, WindowRight - 1, 1,
         Lo(CurrentAttr));
}

void LocalScreen::ScrollArea(int16_t direction, int16_t top, int16_t left, int16_t bottom,
                             int16_t right, int16_t lines, uint8_t attr) {
  Scroll(direction == 1, top - 1, left - 1, bottom - 1, right - 1,
         lines == 0 ? WindowLastRow : lines, attr);
}

void LocalScreen::Scroll(bool down, int top, int left, int bottom, int right, int lines,
                         uint8_t attr) {
  avatar_.ChargeRows(buffer_.ScrollRect(down, top, left, bottom, right, lines, attr));
}

void LocalScreen::ClampToWindow(int16_t& col, int16_t& row) const {
  col = std::min(std::max(col, WindowLeft), WindowRight);
  row = std::min(std::max(row, WindowTop), WindowBottom);
}

void LocalScreen::ResetLocalScreen() {
  CurrentAttr = 7;
  parser_.Reset();
  avatar_.Reset();
  SetLocalWindow(1, 1, kScreenCols, WindowLastRow);
}

void LocalScreen::SetLocalWindow(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  WindowLeft = 1;
  WindowTop = 1;
  WindowRight = kScreenCols;
  WindowBottom = kScreenRows;
  // A window must lie on the screen: a left or top edge below 1 would put writes
  // off the buffer, so such a request keeps the full screen like any other bad one.
  if (left >= 1 && top >= 1 && left <= right && top <= bottom && right <= kScreenCols &&
      bottom <= kScreenRows) {
    WindowLeft = left;
    WindowTop = top;
    WindowRight = right;
    WindowBottom = bottom;
  }
  CursorCol = SavedCol = WindowLeft;
  CursorRow = SavedRow = WindowTop;
}

}  // namespace vornhalt
