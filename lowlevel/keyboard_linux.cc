/*
 * Turns a terminal's byte stream into PC key codes and answers the door's key questions from a
 * queue of them. LinuxKeyboard reads bytes in Pump and hands them to TerminalKeyDecoder, which
 * holds them in pending_ until Next can name what stands at the front; Decode then removes those
 * bytes and queues the key, if there is one. An unfinished sequence waits for more bytes or for
 * the ESC time, so Tick must run even when nothing arrives. Characters come out as positive codes
 * and scan codes as negative ones.
 */
#include "lowlevel/keyboard_linux.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "lowlevel/cp437.h"
#include "lowlevel/monotonic.h"

namespace vornhalt {

namespace {

constexpr char kEsc = 0x1B;

// Keys without a character, and their BIOS scan codes alone, with Shift, with Ctrl
// and with Alt (Shift leaves the cursor block's codes as they are).
struct ScanSet {
  int16_t plain, shift, ctrl, alt;
};
// The order is the row order of kScanSets, and the decoders reach F1 to F10 by adding to kF1 or
// kF6, so the list and the table must change together.
enum ExtKey {
  kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};
constexpr std::array<ScanSet, 22> kScanSets = {{
    {72, 72, 141, 152},  {80, 80, 145, 160},  {77, 77, 116, 157}, {75, 75, 115, 155},
    {71, 71, 119, 151},  {79, 79, 117, 159},  {73, 73, 132, 153}, {81, 81, 118, 161},
    {82, 82, 146, 162},  {83, 83, 147, 163},  {59, 84, 94, 104},  {60, 85, 95, 105},
    {61, 86, 96, 106},   {62, 87, 97, 107},   {63, 88, 98, 108},  {64, 89, 99, 109},
    {65, 90, 100, 110},  {66, 91, 101, 111},  {67, 92, 102, 112}, {68, 93, 103, 113},
    {133, 135, 137, 139}, {134, 136, 138, 140},
}};

enum Modifier { kModNone, kModShift, kModCtrl, kModAlt };

// The xterm modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta). On the PC,
// Alt wins over Ctrl and Ctrl over Shift.
Modifier FromXtermParam(int m) {
  // A missing parameter comes in as -1 and means no modifier. 5 gives bits 4, Ctrl; 6 gives bits
  // 5, Ctrl with Shift, which returns Ctrl.
  int bits = m > 1 ? m - 1 : 0;
  if (bits & (2 | 8)) return kModAlt;
  if (bits & 4) return kModCtrl;
  if (bits & 1) return kModShift;
  return kModNone;
}

// Looks up the row and negates the code for the one modifier that counts: Up with Ctrl is -141. An
// Alt prefix ESC overrides the modifier the sequence carried.
PcKey Extended(ExtKey key, Modifier mod, bool alt_prefix) {
  const ScanSet& s = kScanSets[key];
  if (alt_prefix) mod = kModAlt;
  switch (mod) {
    case kModAlt: return {static_cast<int16_t>(-s.alt), true};
    case kModCtrl: return {static_cast<int16_t>(-s.ctrl), false};
    case kModShift: return {static_cast<int16_t>(-s.shift), false};
    case kModNone: break;
  }
  return {static_cast<int16_t>(-s.plain), false};
}

// The Alt scan code of a key on the main block, by the character it types (either
// shift state: Alt+! is Alt+1 as on the PC); 0 when it has none.
int16_t AltScanFor(unsigned char c) {
  // The two strings pair up by position, so they must stay equally long: '!' at 0 becomes '1',
  // which gives 120 below.
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}:\"~|<>?";
  static constexpr std::string_view kUnshifted = "1234567890-=[];'`\\,./";
  if (size_t i = kShifted.find(static_cast<char>(c)); i != std::string_view::npos)
    c = static_cast<unsigned char>(kUnshifted[i]);
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // Scan codes run on along a keyboard row, so the row's first code plus the position is enough:
  // 's' is 30 + 1 = 31.
  static constexpr int16_t kRowStart[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    if (size_t i = kRows[r].find(static_cast<char>(c)); i != std::string_view::npos)
      return static_cast<int16_t>(kRowStart[r] + static_cast<int16_t>(i));
  if (c >= '1' && c <= '9') return static_cast<int16_t>(120 + (c - '1'));
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case 127:
    case 8: return 14;  // Alt+Backspace
    case 13: return 28;  // Alt+Enter
    case 9: return 165;  // Alt+Tab
    default: return 0;
  }
}

// The number parameters of a sequence; false when it holds anything else (a private
// marker, sub-parameters), which no key of ours sends.
bool ParseParams(std::string_view text, std::array<int, 4>& params, int& count) {
  // -1 marks a parameter that was left out, so ";5" gives -1 and 5 with count 2, while an empty
  // text gives count 0.
  params.fill(-1);
  count = 0;
  if (text.empty()) return true;
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      // The cap keeps a long run of digits from overflowing the int.
      if (value > 9999) return false;
    } else if (c == ';') {
      // Parameters past the fourth are counted but not stored.
      if (count < 4) params[count] = value;
      ++count;
      value = -1;
    } else {
      return false;
    }
  }
  if (count < 4) params[count] = value;
  ++count;
  return true;
}

}  // namespace

void TerminalKeyDecoder::Feed(std::string_view bytes, int64_t now_ns) {
  // Settles the old bytes before the new ones join them; otherwise an ESC and an 'a' typed a
  // second apart would read as Alt+A.
  Tick(now_ns);
  pending_.append(bytes);
  last_feed_ns_ = now_ns;
  Decode(false);
}

void TerminalKeyDecoder::Tick(int64_t now_ns) {
  // The time runs from the last bytes fed, not from the ESC itself, so a sequence that trickles in
  // stays open while each gap is under the limit.
  if (now_ns - last_feed_ns_ < kEscTimeoutNs) return;
  skipping_overlong_ = false;
  if (!pending_.empty()) Decode(true);
}

// The caller must check HasKey first, as the queue may not be empty here.
PcKey TerminalKeyDecoder::Pop() {
  PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

// Each step but kNeedMore removes at least one byte, so the loop ends. With timed_out set, Next
// settles everything and never asks for more.
void TerminalKeyDecoder::Decode(bool timed_out) {
  while (!pending_.empty()) {
    if (skipping_overlong_) {
      const auto c = static_cast<unsigned char>(pending_[0]);
      // A control or non-ASCII byte cannot belong to the sequence; it stays in pending_ and is
      // decoded as the start of something new.
      if (c < 0x20 || c > 0x7E) {
        skipping_overlong_ = false;
        continue;
      }
      pending_.erase(0, 1);
      if (c >= 0x40) skipping_overlong_ = false;  // its final byte
      continue;
    }
    Step step = Next(timed_out);
    if (step.kind == Step::kDropOverlong) skipping_overlong_ = true;
    if (step.kind == Step::kNeedMore) break;
    pending_.erase(0, step.consumed);
    if (step.kind == Step::kKey) keys_.push_back(step.key);
  }
}

// Judges only the front of pending_ and changes nothing; the Step says how many bytes Decode must
// remove.
TerminalKeyDecoder::Step TerminalKeyDecoder::Next(bool timed_out) const {
  const auto b0 = static_cast<unsigned char>(pending_[0]);
  if (b0 != kEsc) {
    if (b0 >= 0x80) return Utf8At(0, timed_out);
    if (b0 == 0) return Emit(1, {-3, false});  // Ctrl+@, as the BIOS has it
    if (b0 == 127) return Emit(1, {8, false});  // the terminal's Backspace
    return Emit(1, {static_cast<int16_t>(b0), false});
  }
  if (pending_.size() == 1)
    return timed_out ? Emit(1, PcKey{27, false}) : NeedMore();
  const auto b1 = static_cast<unsigned char>(pending_[1]);
  if (b1 == '[') return CsiAt(0, false, timed_out);
  if (b1 == 'O') return Ss3At(0, false, timed_out);
  // Two ESCs may be an Alt prefix before a cursor key, so the third byte decides.
  if (b1 == kEsc) {
    if (pending_.size() == 2)
      return timed_out ? Emit(1, PcKey{27, false}) : NeedMore();
    if (pending_[2] == '[') return CsiAt(1, true, timed_out);
    if (pending_[2] == 'O') return Ss3At(1, true, timed_out);
    // Takes the first ESC only. ESC ESC a thus gives a lone ESC, and the next round reads ESC a as
    // Alt+A.
    return Emit(1, PcKey{27, false});
  }
  if (b1 == ' ') return Emit(2, {32, true});
  if (int16_t scan = AltScanFor(b1); scan != 0)
    return Emit(2, {static_cast<int16_t>(-scan), true});
  return Drop(2);  // Alt with a key the PC gives no code for
}

// Builds the code point six bits at a time: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9, é. min is
// the smallest value that needs this length, so longer spellings of a smaller one are refused.
TerminalKeyDecoder::Step TerminalKeyDecoder::Utf8At(size_t pos, bool timed_out) const {
  const auto lead = static_cast<unsigned char>(pending_[pos]);
  size_t len;
  char32_t cp, min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return Drop(pos + 1);
  }
  for (size_t i = 1; i < len; ++i) {
    if (pos + i >= pending_.size())
      return timed_out ? Drop(pending_.size()) : NeedMore();
    const auto b = static_cast<unsigned char>(pending_[pos + i]);
    // The byte that breaks the character is not consumed, since it may begin the next key.
    if ((b & 0xC0) != 0x80) return Drop(pos + i);
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return Drop(pos + len);
  int byte = Cp437UpperFromUnicode(cp);
  if (byte < 0) return Drop(pos + len);
  return Emit(pos + len, {static_cast<int16_t>(byte), false});
}

// ESC [ ... at esc (0, or 1 after an Alt prefix ESC). Covers the xterm and VT forms
// (CSI A, CSI 1;5A, CSI 3~, CSI 15;2~), the linux console's CSI [A..[E, and rxvt's
// ^ $ @ endings and shifted arrows CSI a..d.
TerminalKeyDecoder::Step TerminalKeyDecoder::CsiAt(size_t esc, bool alt,
                                                   bool timed_out) const {
  // Step counts run from the front of pending_, so a prefix ESC at 0 is removed together with the
  // sequence.
  const size_t start = esc + 2;
  if (pending_.size() == start) {
    if (!timed_out) return NeedMore();
    return Emit(start, {-26, true});  // ESC [ alone: Alt+[
  }
  // The linux console's F1 to F5 have a second '[', which would otherwise be taken for a final
  // byte.
  if (pending_[start] == '[') {
    if (pending_.size() == start + 1)
      return timed_out ? Drop(start + 1) : NeedMore();
    const char f = pending_[start + 1];
    if (f >= 'A' && f <= 'E')
      return Emit(start + 2, Extended(ExtKey(kF1 + (f - 'A')), kModNone, alt));
    // An ESC here starts another key and is left for the next round.
    return f == kEsc ? Drop(start + 1) : Drop(start + 2);
  }
  constexpr size_t kLongest = 24;
  size_t i = start;
  while (i < pending_.size()) {
    const auto c = static_cast<unsigned char>(pending_[i]);
    if (c < 0x20 || c > 0x7E) return Drop(i);  // cut off by another key
    if (c == '$' || c >= 0x40) break;                    // rxvt ends Shift keys with $
    // Without a limit, a stream of parameter bytes with no final byte would keep growing pending_.
    // Decode skips the rest as it arrives.
    if (i - esc > kLongest) return DropOverlong(i);
    ++i;
  }
  if (i == pending_.size())
    return timed_out ? Drop(pending_.size()) : NeedMore();
  const char final_byte = pending_[i];
  const Step drop = Drop(i + 1);
  std::array<int, 4> p;
  int count;
  if (!ParseParams(std::string_view(pending_).substr(start, i - start), p, count)) return drop;
  auto key = [&](ExtKey k, Modifier mod) { return Emit(i + 1, Extended(k, mod, alt)); };
  // The modifier is the second parameter: in "1;5A" it is 5, so the key is Ctrl+Up.
  const Modifier mod2 = count >= 2 ? FromXtermParam(p[1]) : kModNone;
  switch (final_byte) {
    case 'A': return key(kUp, mod2);
    case 'B': return key(kDown, mod2);
    case 'C': return key(kRight, mod2);
    case 'D': return key(kLeft, mod2);
    case 'H': return key(kHome, mod2);
    case 'F': return key(kEnd, mod2);
    case 'P': return key(kF1, mod2);
    case 'Q': return key(kF2, mod2);
    case 'R': return key(kF3, mod2);
    case 'S': return key(kF4, mod2);
    case 'a': return key(kUp, kModShift);
    case 'b': return key(kDown, kModShift);
    case 'c': return key(kRight, kModShift);
    case 'd': return key(kLeft, kModShift);
    case 'Z': return count <= 1 ? Emit(i + 1, {-15, false}) : drop;  // Shift+Tab
    case '~':
    case '^':
    case '$':
    case '@': break;
    default: return drop;
  }
  // With '~' the parameter gives the modifier; rxvt puts it in the ending instead, so "3^" is
  // Ctrl+Del, -147.
  Modifier mod = final_byte == '~' ? mod2 : final_byte == '$' ? kModShift : kModCtrl;
  switch (p[0]) {
    case 1:
    case 7: return key(kHome, mod);
    case 2: return key(kIns, mod);
    case 3: return key(kDel, mod);
    case 4:
    case 8: return key(kEnd, mod);
    case 5: return key(kPgUp, mod);
    case 6: return key(kPgDn, mod);
    // The numbering skips 16 and 22, hence separate groups. "15;2~" is kF1 + 4, F5, with Shift:
    // -88.
    case 11: case 12: case 13: case 14: case 15:
      return key(ExtKey(kF1 + (p[0] - 11)), mod);
    case 17: case 18: case 19: case 20: case 21:
      return key(ExtKey(kF6 + (p[0] - 17)), mod);
    case 23: return key(kF11, mod);
    case 24: return key(kF12, mod);
    default: return drop;
  }
}

// ESC O x: cursor and function keys in application mode, the keypad's own keys, and
// the modified forms some terminals send (ESC O 5 A, ESC O 1;5P), rxvt's Ctrl arrows.
TerminalKeyDecoder::Step TerminalKeyDecoder::Ss3At(size_t esc, bool alt,
                                                   bool timed_out) const {
  const size_t start = esc + 2;
  if (pending_.size() == start) {
    if (!timed_out) return NeedMore();
    return Emit(start, {-24, true});  // ESC O alone: Alt+O
  }
  size_t i = start;
  while (i < pending_.size() && ((pending_[i] >= '0' && pending_[i] <= '9') || pending_[i] == ';')) {
    // These forms are short, so the limit is tighter than for CSI.
    if (i - esc > 8) return DropOverlong(i);
    ++i;
  }
  if (i == pending_.size())
    return timed_out ? Drop(pending_.size()) : NeedMore();
  const auto f = static_cast<unsigned char>(pending_[i]);
  if (f < 0x20 || f > 0x7E) return Drop(i);
  const Step drop = Drop(i + 1);
  std::array<int, 4> p;
  int count;
  if (!ParseParams(std::string_view(pending_).substr(start, i - start), p, count)) return drop;
  // "ESC O 5 A" puts the modifier first; "ESC O 1;5 A" second.
  const Modifier mod = count >= 2 ? FromXtermParam(p[1]) : count == 1 && p[0] >= 0
                                                               ? FromXtermParam(p[0])
                                                               : kModNone;
  auto key = [&](ExtKey k, Modifier m) { return Emit(i + 1, Extended(k, m, alt)); };
  auto chr = [&](char c) { return Emit(i + 1, {static_cast<int16_t>(c), false}); };
  switch (f) {
    case 'A': return key(kUp, mod);
    case 'B': return key(kDown, mod);
    case 'C': return key(kRight, mod);
    case 'D': return key(kLeft, mod);
    case 'H': return key(kHome, mod);
    case 'F': return key(kEnd, mod);
    case 'P': return key(kF1, mod);
    case 'Q': return key(kF2, mod);
    case 'R': return key(kF3, mod);
    case 'S': return key(kF4, mod);
    // Lower-case letters mean Ctrl here, but Shift in CsiAt.
    case 'a': return key(kUp, kModCtrl);
    case 'b': return key(kDown, kModCtrl);
    case 'c': return key(kRight, kModCtrl);
    case 'd': return key(kLeft, kModCtrl);
    case 'M': return chr(13);  // keypad Enter
    case 'X': return chr('=');
    default: break;
  }
  static constexpr std::string_view kKeypad = "*+,-./0123456789";  // ESC O j .. ESC O y
  // 'p' is 6 places after 'j' and so gives '0'; 'y', at 15, gives '9'.
  if (f >= 'j' && f <= 'y') return chr(kKeypad[f - 'j']);
  return drop;
}

// now_ copies the clock before look_clock_ moves it away; this relies on now_ being declared first
// in the class. The keyboard does not own poll.
LinuxKeyboard::LinuxKeyboard(int fd, NowFn now, int64_t look_interval_ns, PollClock* poll)
    : fd_(fd),
      now_(now ? now : NowFn(MonotonicNanos)),
      look_clock_(now ? std::move(now) : NowFn(CoarseMonotonicNanos)),
      look_interval_ns_(look_interval_ns),
      poll_(poll) {}

void LinuxKeyboard::Pump() {
  bool look = fd_ >= 0;
  if (look && look_interval_ns_ > 0) {
    const int64_t now = LookNow();
    // look_now_ starts true, so the first call reads the terminal whatever the interval.
    look = look_now_ || now - last_look_ns_ >= look_interval_ns_;
    if (look) last_look_ns_ = now;
  }
  look_now_ = false;
  if (look) {
    std::array<char, 256> buf;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // Asking with a zero timeout before each read keeps a blocking descriptor from stalling the
      // door.
      if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) break;
      ssize_t n = read(fd_, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EOF or a terminal gone: no keys
      decoder_.Feed(std::string_view(buf.data(), static_cast<size_t>(n)), now_());
      // A short read means the terminal was emptied, which saves another poll.
      if (static_cast<size_t>(n) < buf.size()) break;
    }
  }
  // Runs even when the terminal was not looked at, as a lone ESC settles by time alone.
  if (decoder_.HasPartial()) decoder_.Tick(now_());
}

int64_t LinuxKeyboard::PartialSettlesInNs() const {
  if (!decoder_.HasPartial()) return -1;
  // An overdue sequence gives 0, since a negative result would read as nothing waiting.
  return std::max<int64_t>(decoder_.PartialSettlesAtNs() - now_(), 0);
}

// True only while a key check could find nothing new: no key queued, no partial that time might
// settle, and no look at the terminal due.
bool LinuxKeyboard::KbdQuiet() {
  if (decoder_.HasKey() || decoder_.HasPartial()) return false;
  if (fd_ < 0) return true;
  if (look_now_ || look_interval_ns_ <= 0) return false;
  return LookNow() - last_look_ns_ < look_interval_ns_;
}

// A terminal does not report Alt by itself, so the answer comes from the key at the front of the
// queue. Ask before KbdReadKey removes that key.
bool LinuxKeyboard::KbdAltUp() {
  Pump();
  return !(decoder_.HasKey() && decoder_.Front().alt);
}

int16_t LinuxKeyboard::KbdReadKey() {
  Pump();
  // 0 is free to mean no key, because a NUL byte is decoded as -3.
  return decoder_.HasKey() ? decoder_.Pop().code : 0;
}

bool LinuxKeyboard::KbdKeyWaiting() {
  Pump();
  return decoder_.HasKey();
}

}  // namespace vornhalt
