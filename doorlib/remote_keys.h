// The caller's keys as terminals send them: whole escape sequences (CSI with
// parameters and a final byte, SS3, the linux console's ESC [ [ x) become the
// library's cursor keys where it has one and vanish otherwise, so no stray "[A"
// or "1~" reaches the game.
//
// Decisions a caller may notice:
// - The bytes are the caller's own (CP437 and controls): nothing but ESC starts a
//   sequence, and every other byte is a key as it came.
// - An ESC with nothing after it is a lone ESC only once the door's short wait has
//   passed (Settle). ESC followed by anything but "[" or "O" is a lone ESC too, and
//   the byte after it is read afresh: a caller who types ESC and a letter quickly
//   loses neither (a terminal's Alt+x, sent as ESC x, is ESC and x).
// - A sequence cut between packets is kept until the rest comes; a control byte or
//   ESC in its middle ends it (dropped) and is read afresh. A sequence longer than
//   any key is dropped up to its final byte.
// - Modifiers (ESC [ 1 ; 5 A) are ignored: Ctrl+Up is Up.
#pragma once

#include <cstdint>

namespace vornhalt {

// A key the caller typed: an ordinary byte, or one of the library's named keys.
struct RemoteKey {
  enum class Named : uint8_t { None, Up, Down, Right, Left, Home, End, Delete };
  Named named = Named::None;
  uint8_t byte = 0;  // when named is None
  bool operator==(const RemoteKey&) const = default;
};

class RemoteKeyDecoder {
 public:
  // Takes the next byte from the line.
  void Feed(uint8_t byte);
  // The short wait after an ESC passed with no byte: the ESC is a key of its own.
  void Settle();
  // Forgets a partial sequence and the keys not yet taken (the input was flushed).
  void Reset();

  bool HasKey() const { return count_ > 0; }
  RemoteKey Take();
  // A lone ESC waits for Settle or the next byte.
  bool AwaitsAfterEsc() const { return state_ == State::kEsc; }
  // Part of a sequence is in; the rest may still come.
  bool InSequence() const { return state_ != State::kGround; }

 private:
  enum class State : uint8_t { kGround, kEsc, kCsi, kCsiBracket, kSs3, kSkip };
  static constexpr int kLongest = 16;  // parameter and intermediate bytes of a CSI

  void Push(RemoteKey key);
  void Ground(uint8_t byte);
  void Csi(uint8_t final_byte);
  void Ss3(uint8_t final_byte);
  void PushNamed(RemoteKey::Named named) { Push(RemoteKey{named, 0}); }

  State state_ = State::kGround;
  int length_ = 0;     // bytes of the sequence past "ESC [" or "ESC O"
  int first_ = -1;     // the CSI's first parameter, -1 when none
  bool bad_ = false;   // the parameters are not plain numbers: no key
  bool second_ = false;  // past the first ";"
  // At most two keys come out of one byte (a lone ESC and the byte after it).
  RemoteKey keys_[2];
  int head_ = 0;
  int count_ = 0;
};

}  // namespace vornhalt
