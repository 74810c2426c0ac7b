// The text and ANSI side of the local interpreter: the escape state, ANSI music,
// and the parameters of a control sequence. It decides what a byte means and has
// the screen carry it out; AVATAR codes it hands to the AVATAR decoder.
#pragma once

#include <array>
#include <cstdint>

#include "doorlib/code_host.h"
#include "doorlib/screen_window.h"

namespace vornhalt {

// Where the parser is between bytes; the values are the numbers these states are
// known by.
enum class EscapeState : int16_t {
  Text = 0,
  AfterEscape = 1,
  InCode = 2,  // inside a control sequence or an AVATAR code
};
enum class MusicPhase : int16_t {
  None = 0,
  AfterM = 1,   // ESC [ M seen
  InMusic = 2,  // inside a music string
};

namespace ansi_detail {
constexpr std::array<bool, 256> MakePlainTable() {
  std::array<bool, 256> plain{};
  plain.fill(true);
  for (int b : {8, 9, 10, 12, 13, 22, 25, 27}) plain[b] = false;
  return plain;
}
inline constexpr std::array<bool, 256> kPlainText = MakePlainTable();
}  // namespace ansi_detail

// Bytes that, in text state, do nothing but fill a cell: all but those the text
// bytes give a meaning of their own.
constexpr bool IsPlainText(uint8_t byte) { return ansi_detail::kPlainText[byte]; }

class AnsiParser {
 public:
  // AVATAR codes it opens through the host.
  explicit AnsiParser(CodeHost& host) : host_(host) {}
  AnsiParser(const AnsiParser&) = delete;
  AnsiParser& operator=(const AnsiParser&) = delete;

  EscapeState EscState() const { return esc_state_; }
  MusicPhase MusicState() const { return music_state_; }
  const std::array<int16_t, 11>& AnsiParams() const { return params_; }
  int16_t ParamValue() const { return value_; }
  int16_t ParamCount() const { return count_; }
  bool ParamDigits() const { return digits_; }

  // Everything at rest, parameters 0.
  void Reset();
  // Any code ends.
  void EndCode() { esc_state_ = EscapeState::Text; }
  // Ends whatever code or music is open.
  void Abandon() {
    esc_state_ = EscapeState::Text;
    music_state_ = MusicPhase::None;
  }
  // ESC [ seen: inside a code, parameters at their default of 1.
  void StartControlSequence() {
    esc_state_ = EscapeState::InCode;
    value_ = 0;
    count_ = 0;
    digits_ = false;
    params_ = kDefaultParams;
  }

  // Each takes one byte and has the screen carry out what it means.
  // One byte in text state.
  void TextByte(ScreenWindow& screen, uint8_t byte);
  // One byte after ESC.
  void AfterEscape(ScreenWindow& screen, uint8_t byte);
  // One byte of a control sequence (inside a code, no music, no AVATAR bytes awaited).
  void ControlByte(ScreenWindow& screen, uint8_t byte);
  // One byte of ANSI music, swallowed, never played.
  void MusicByte(ScreenWindow& screen, uint8_t byte);
  // Takes the bytes at p inside a control sequence (no music, no AVATAR bytes
  // awaited) up to and including the one that ends it, exactly as ControlByte
  // would one by one; returns the first byte it did not take. A colour code, the
  // commonest in real screens, is carried out as its numbers are read.
  const uint8_t* SequenceRun(ScreenWindow& screen, const uint8_t* p, const uint8_t* end);

 private:
  // A colour code's closing 'm': the sequence ends, its colour is the one worked out,
  // and the parameters stay as they were read; returns |next|.
  const uint8_t* EndColour(ScreenWindow& screen, unsigned attr, int value, bool digits,
                           int count, const uint8_t* next);

  static constexpr std::array<int16_t, 11> kDefaultParams = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

  bool TakeDigit(uint8_t byte);
  void StoreParam();
  int CountParam() const;
  // Select graphic rendition on attr; a monochrome screen ignores colour numbers.
  uint8_t Rendition(uint8_t attr, bool mono);

  CodeHost& host_;
  EscapeState esc_state_ = EscapeState::Text;
  MusicPhase music_state_ = MusicPhase::None;
  std::array<int16_t, 11> params_{};
  int16_t value_ = 0;
  int16_t count_ = 0;
  bool digits_ = false;
};

}  // namespace vornhalt
