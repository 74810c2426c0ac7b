// The local-screen interpreter: renders the caller's bytes (plain text, ANSI and
// AVATAR codes) into the PC text buffer, exactly as the caller's terminal shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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
  void UpdateCellOffset() {
    CellOffset = static_cast<int16_t>((CursorCol - 1) * 2 + (CursorRow - 1) * RowStride + PageOffset);
  }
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
  uint16_t VideoSegment = 0xB800;
  int16_t PageOffset = 0;
  int16_t RowStride = 160;
  int16_t CellOffset = 0;
  bool MonoScreen = false;
  int16_t EscState = 0;
  int16_t MusicState = 0;
  int16_t AvatarNeed = 0;
  int16_t AvatarCommand = 0;
  std::string AvatarArgs;
  std::string AvatarPattern;
  bool InsertMode = false;
  std::array<int16_t, 11> AnsiParams{};
  int16_t ParamValue = 0;
  int16_t ParamCount = 0;
  bool ParamDigits = false;

  // Settings the library start-up copies in.
  bool AvatarLocal = true;
  int16_t WindowLastRow = 23;

 private:
  // LocalPutChar without the state check, for bytes of a text already checked.
  void PutChar(uint8_t byte);
  // Writes the run of plain printable bytes at p (text state, no insert mode);
  // returns the first byte it did not take.
  const uint8_t* PrintRun(const uint8_t* p, const uint8_t* end);
  // Takes the parameter bytes (digits and ";") at p inside a control sequence;
  // returns the first byte it did not take.
  const uint8_t* ParamRun(const uint8_t* p, const uint8_t* end);
  void StartControlSequence();
  bool TakeDigit(uint8_t byte);
  // Puts fields that other code may have set by hand back into a shape the
  // interpreter can work with safely (a window on the screen, the cursors in it).
  void KeepStateSound();
  void TextByte(uint8_t byte);
  void Printable(uint8_t byte, bool shift_for_insert);
  void NextRow();
  void LineFeed();
  void ControlByte(uint8_t byte);
  void MusicByte(uint8_t byte);
  void AvatarByte(uint8_t byte);
  void AvatarCommandByte(uint8_t byte);
  void RunAvatarCommand();
  void RepeatChar(uint8_t ch, int count);
  void RepeatPattern(std::string pattern, int count);
  bool ExpandNestedRepeat(std::string& pattern, size_t at);
  void StoreParam();
  int CountParam() const;
  int16_t RowWithin(int row) const;
  int16_t ColWithin(int col) const;
  void SelectGraphicRendition();
  void BlankToRight();
  void FillFromCursor(int lines, int cols, Cell cell);
  void DeleteChar();
  // The video BIOS scroll, 0-based: lines 0 or at least the height blanks it all.
  void BiosScroll(bool down, int top, int left, int bottom, int right, int lines, uint8_t attr);
  void ChargeRows(int rows);

  TextBuffer& buffer_;
  // Pattern repeats nest; these bound their depth and the work of one repeat.
  int repeat_depth_ = 0;
  int32_t repeat_budget_ = 0;
};

}  // namespace vornhalt
