// The local-screen interpreter: renders the caller's bytes (plain text, ANSI and
// AVATAR codes) into the PC text buffer, exactly as the caller's terminal shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorlib/ansi_parser.h"
#include "doorlib/avatar.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt {

class LocalScreen {
 public:
  explicit LocalScreen(TextBuffer& buffer) : buffer_(buffer) {}

  // Interprets one byte.
  void LocalPutChar(uint8_t byte);
  // Interprets a text byte by byte, then places the visible cursor once.
  void LocalWrite(std::string_view text);

  void ClearWindow();
  void ScrollWindowUp();
  // direction 1 down, other up; rows and columns 1-based; lines 0 = WindowLastRow.
  void ScrollArea(int16_t direction, int16_t top, int16_t left, int16_t bottom,
                  int16_t right, int16_t lines, uint8_t attr);
  void ClampToWindow(int16_t& col, int16_t& row) const;
  // 0-based, as the video BIOS takes it.
  void SetHardwareCursor(int16_t row, int16_t col) { buffer_.SetCursor(row, col); }
  void ResetLocalScreen();
  void SetLocalWindow(int16_t left, int16_t top, int16_t right, int16_t bottom);

  TextBuffer& buffer() { return buffer_; }
  const TextBuffer& buffer() const { return buffer_; }

  // The interpreter's state; other parts of the library read the cursor, the
  // colour and the window.
  int16_t CursorCol = 1, CursorRow = 1;
  int16_t WindowLeft = 1, WindowTop = 1, WindowRight = 80, WindowBottom = 25;
  int16_t SavedCol = 1, SavedRow = 1;
  int16_t CurrentAttr = 7;
  bool MonoScreen = false;

  // Settings the library start-up copies in.
  bool AvatarLocal = true;
  int16_t WindowLastRow = 23;

  // The decoders' state, read only: only bytes move it.
  int16_t EscState() const { return parser_.EscState(); }
  int16_t MusicState() const { return parser_.MusicState(); }
  const std::array<int16_t, 11>& AnsiParams() const { return parser_.AnsiParams(); }
  int16_t ParamValue() const { return parser_.ParamValue(); }
  int16_t ParamCount() const { return parser_.ParamCount(); }
  bool ParamDigits() const { return parser_.ParamDigits(); }
  int16_t AvatarNeed() const { return avatar_.AvatarNeed(); }
  int16_t AvatarCommand() const { return avatar_.AvatarCommand(); }
  const std::string& AvatarArgs() const { return avatar_.AvatarArgs(); }
  const std::string& AvatarPattern() const { return avatar_.AvatarPattern(); }
  bool InsertMode() const { return avatar_.InsertMode(); }

 private:
  // The decoders act on the screen through the operations below.
  friend class AnsiParser;
  friend class AvatarDecoder;

  // LocalPutChar without the state check, for bytes of a text already checked.
  void PutChar(uint8_t byte);
  // Puts fields that other code may have set by hand back into a shape the
  // interpreter can work with safely (a window on the screen, the cursors in it).
  void KeepStateSound();
  // One character at the cursor, then the cursor moves on (wrapping and
  // scrolling); in insert mode, unless told not to, the rest of the row shifts
  // right first.
  void Printable(uint8_t byte, bool shift_for_insert);
  // Writes the run of plain text bytes at p, as Printable would without insert
  // mode; returns the first byte it did not take.
  const uint8_t* PrintRun(const uint8_t* p, const uint8_t* end);
  void NextRow();
  void LineFeed();
  void Backspace();
  void Tab();
  void BlankToRight();
  // Rectangle from the cursor to lines rows and cols columns further, the far
  // corner clamped to the window.
  void FillFromCursor(int lines, int cols, Cell cell);
  void DeleteChar();
  void Scroll(bool down, int top, int left, int bottom, int right, int lines, uint8_t attr);
  // A row or column worked out in int, limited to the window before it is
  // narrowed, so that no parameter value can wrap it round.
  int16_t RowWithin(int row) const {
    return static_cast<int16_t>(row < WindowTop ? WindowTop : row > WindowBottom ? WindowBottom : row);
  }
  int16_t ColWithin(int col) const {
    return static_cast<int16_t>(col < WindowLeft ? WindowLeft : col > WindowRight ? WindowRight : col);
  }

  TextBuffer& buffer_;
  AnsiParser parser_;
  AvatarDecoder avatar_;
};

}  // namespace vornhalt
