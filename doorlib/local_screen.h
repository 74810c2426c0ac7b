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
  void TextByte(uint8_t byte);
  void Printable(uint8_t byte, bool shift_for_insert);
  void ControlByte(uint8_t byte);
  void MusicByte(uint8_t byte);
  void AvatarByte(uint8_t byte);
  void RunAvatarCommand();
  void RepeatPattern(std::string pattern, int count);
  void StoreParam();
  void SelectGraphicRendition();

  TextBuffer& buffer_;
  int repeat_depth_ = 0;
};

}  // namespace vornhalt
