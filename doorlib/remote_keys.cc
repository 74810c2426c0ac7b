#include "doorlib/remote_keys.h"

namespace vornhalt {

namespace {

constexpr uint8_t kEsc = 0x1b;

bool IsControl(uint8_t b) { return b < 0x20 || b == 0x7f || b >= 0x80; }

// The final bytes that name a cursor key alike after CSI and SS3.
struct CursorFinal {
  uint8_t final_byte;
  RemoteKey::Named named;
};
constexpr CursorFinal kCursorFinals[] = {
    {'A', RemoteKey::Named::Up},   {'B', RemoteKey::Named::Down},
    {'C', RemoteKey::Named::Right}, {'D', RemoteKey::Named::Left},
    {'H', RemoteKey::Named::Home}, {'F', RemoteKey::Named::End},  // xterm's Home and End
};

RemoteKey::Named CursorKeyOf(uint8_t final_byte) {
  for (const CursorFinal& c : kCursorFinals)
    if (c.final_byte == final_byte) return c.named;
  return RemoteKey::Named::None;
}

}  // namespace

void RemoteKeyDecoder::Push(RemoteKey key) {
  // Only a lone ESC and one byte after it come out of one Feed, and the door takes
  // keys before it feeds again; a third would overwrite the oldest.
  keys_[(head_ + count_) % 2] = key;
  if (count_ < 2) {
    ++count_;
  } else {
    head_ = (head_ + 1) % 2;
  }
}

RemoteKey RemoteKeyDecoder::Take() {
  if (count_ == 0) return {};
  const RemoteKey key = keys_[head_];
  head_ = (head_ + 1) % 2;
  --count_;
  return key;
}

void RemoteKeyDecoder::Reset() {
  state_ = State::kGround;
  count_ = 0;
  head_ = 0;
}

void RemoteKeyDecoder::Settle() {
  if (state_ != State::kEsc) return;
  state_ = State::kGround;
  Push(RemoteKey{RemoteKey::Named::None, kEsc});
}

void RemoteKeyDecoder::Ground(uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kEsc;
    return;
  }
  Push(RemoteKey{RemoteKey::Named::None, byte});
}

void RemoteKeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      return;
    case State::kEsc:
      if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        length_ = 0;
        first_ = -1;
        bad_ = false;
        second_ = false;
        return;
      }
      // Anything else: the ESC was typed alone, and so is what follows it.
      state_ = State::kGround;
      Push(RemoteKey{RemoteKey::Named::None, kEsc});
      Ground(byte);
      return;
    case State::kCsi:
      if (IsControl(byte)) {
        state_ = State::kGround;  // cut off: what came of it is dropped
        Ground(byte);
        return;
      }
      if (byte == '[' && length_ == 0) {
        state_ = State::kCsiBracket;
        return;
      }
      if (byte >= 0x40) {
        state_ = State::kGround;
        Csi(byte);
        return;
      }
      if (++length_ > kLongest) {
        state_ = State::kSkip;
        return;
      }
      if (byte >= '0' && byte <= '9') {
        if (!second_) {
          const int digit = byte - '0';
          first_ = first_ < 0 ? digit : (first_ > 999 ? first_ : first_ * 10 + digit);
        }
      } else if (byte == ';') {
        second_ = true;
      } else {
        bad_ = true;  // private markers and intermediates: no key of ours
      }
      return;
    case State::kCsiBracket:
      // ESC [ [ A .. E are the linux console's F1 .. F5.
      state_ = State::kGround;
      if (IsControl(byte)) Ground(byte);
      return;
    case State::kSs3:
      if (IsControl(byte)) {
        state_ = State::kGround;
        Ground(byte);
        return;
      }
      if ((byte >= '0' && byte <= '9') || byte == ';') {
        if (++length_ > kLongest) state_ = State::kSkip;
        return;
      }
      state_ = State::kGround;
      Ss3(byte);
      return;
    case State::kSkip:
      if (IsControl(byte)) {
        state_ = State::kGround;
        Ground(byte);
      } else if (byte >= 0x40) {
        state_ = State::kGround;
      }
      return;
  }
}

void RemoteKeyDecoder::Csi(uint8_t final_byte) {
  using N = RemoteKey::Named;
  if (bad_) return;
  if (const N named = CursorKeyOf(final_byte); named != N::None) {
    PushNamed(named);
    return;
  }
  if (final_byte == 'K') {  // End as the ANSI-BBS clients send it
    PushNamed(N::End);
    return;
  }
  if (final_byte != '~') return;  // PgUp "ESC [ V" and the like: no key of the library's
  switch (first_) {
    case 1:
    case 7: PushNamed(N::Home); return;
    case 3: PushNamed(N::Delete); return;
    case 4:
    case 8: PushNamed(N::End); return;
    default: return;  // Insert, PgUp, PgDn, the function keys
  }
}

void RemoteKeyDecoder::Ss3(uint8_t final_byte) {
  using N = RemoteKey::Named;
  if (const N named = CursorKeyOf(final_byte); named != N::None) {
    PushNamed(named);
    return;
  }
  if (final_byte == 'M') {  // the keypad's Enter
    Push(RemoteKey{N::None, '\r'});
    return;
  }
  // The keypad in application mode: ESC O j .. ESC O y are * + , - . / 0 .. 9.
  static constexpr char kKeypad[] = "*+,-./0123456789";
  if (final_byte >= 'j' && final_byte <= 'y')
    Push(RemoteKey{N::None, static_cast<uint8_t>(kKeypad[final_byte - 'j'])});
}

}  // namespace vornhalt
