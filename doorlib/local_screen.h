// The local-screen interpreter: renders the caller's bytes (plain text, ANSI and
// AVATAR codes) into the PC text buffer, exactly as the caller's terminal shows them.
//
// It holds the text window (screen_window.h) and the two decoders, hands each byte
// to the decoder the state calls for, and carries the decoders' requests of each
// other between them. Its state changes only through the operations below, and the
// window's rules hold after each: the cursor never leaves the window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorlib/ansi_parser.h"
#include "doorlib/avatar.h"
#include "doorlib/code_host.h"
#include "doorlib/screen_window.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt {

class LocalScreen final : private CodeHost {
 public:
  explicit LocalScreen(TextBuffer& buffer)
      : window_(buffer), buffer_(buffer), parser_(*this), avatar_(*this) {}
  LocalScreen(const LocalScreen&) = delete;
  LocalScreen& operator=(const LocalScreen&) = delete;

  // Interprets one byte.
  void LocalPutChar(uint8_t byte);
  // Interprets a text byte by byte, then places the visible cursor once.
  void LocalWrite(std::string_view text);

  void ClearWindow() { window_.ClearWindow(); }
  void ScrollWindowUp() { window_.ScrollWindowUp(); }
  // direction 1 down, other up; rows and columns 1-based; lines 0 = WindowLastRow.
  void ScrollArea(int16_t direction, int16_t top, int16_t left, int16_t bottom,
                  int16_t right, int16_t lines, uint8_t attr) {
    window_.ScrollArea(direction == 1, top, left, bottom, right, lines, attr);
  }
  void ClampToWindow(int16_t& col, int16_t& row) const { window_.ClampToWindow(col, row); }
  // 0-based, as the video BIOS takes it.
  void SetHardwareCursor(int16_t row, int16_t col) { buffer_.SetCursor(row, col); }
  void ResetLocalScreen();
  void SetLocalWindow(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    window_.SetWindow(left, top, right, bottom);
  }

  // The interpreter's state, which other parts of the library read: the cursor,
  // the colour and the window.
  int16_t CursorCol() const { return window_.CursorCol(); }
  int16_t CursorRow() const { return window_.CursorRow(); }
  int16_t SavedCol() const { return window_.SavedCol(); }
  int16_t SavedRow() const { return window_.SavedRow(); }
  int16_t WindowLeft() const { return window_.WindowLeft(); }
  int16_t WindowTop() const { return window_.WindowTop(); }
  int16_t WindowRight() const { return window_.WindowRight(); }
  int16_t WindowBottom() const { return window_.WindowBottom(); }
  int16_t CurrentAttr() const { return window_.Attr(); }

  // What other parts of the library set: the cursor and the saved cursor, each
  // limited to the window (1-based), and the colour.
  void MoveCursor(int16_t row, int16_t col) { window_.MoveTo(row, col); }
  void SetSavedCursor(int16_t row, int16_t col) { window_.SetSaved(row, col); }
  void SetCurrentAttr(uint8_t attr) { window_.SetAttr(attr); }

  // Settings the library start-up copies in.
  bool MonoScreen() const { return window_.Mono(); }
  void SetMonoScreen(bool mono) { window_.SetMono(mono); }
  bool AvatarLocal() const { return avatar_local_; }
  void SetAvatarLocal(bool on) { avatar_local_ = on; }
  int16_t WindowLastRow() const { return window_.WindowLastRow(); }
  void SetWindowLastRow(int16_t row) { window_.SetWindowLastRow(row); }

  TextBuffer& buffer() { return buffer_; }
  const TextBuffer& buffer() const { return buffer_; }

  // The decoders' state, read only: only bytes move it.
  EscapeState EscState() const { return parser_.EscState(); }
  MusicPhase MusicState() const { return parser_.MusicState(); }
  const std::array<int16_t, 11>& AnsiParams() const { return parser_.AnsiParams(); }
  int16_t ParamValue() const { return parser_.ParamValue(); }
  int16_t ParamCount() const { return parser_.ParamCount(); }
  bool ParamDigits() const { return parser_.ParamDigits(); }
  int16_t AvatarNeed() const { return avatar_.AvatarNeed(); }
  int16_t AvatarCommand() const { return avatar_.AvatarCommand(); }
  const std::string& AvatarArgs() const { return avatar_.AvatarArgs(); }
  const std::string& AvatarPattern() const { return avatar_.AvatarPattern(); }
  bool InsertMode() const { return window_.InsertMode(); }

 private:
  // The decoders' requests of each other.
  bool OpenAvatarCode(AvatarOpening opening) override;
  void EndCode() override { parser_.EndCode(); }
  void AbandonCode() override { parser_.Abandon(); }
  void TextByte(uint8_t byte) override { parser_.TextByte(window_, byte); }
  void Interpret(uint8_t byte) override { PutChar(byte); }

  // One byte to the decoder the state calls for.
  void PutChar(uint8_t byte);

  ScreenWindow window_;
  TextBuffer& buffer_;
  AnsiParser parser_;
  AvatarDecoder avatar_;
  bool avatar_local_ = true;
};

}  // namespace vornhalt
