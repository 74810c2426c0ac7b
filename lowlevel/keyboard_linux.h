// The sysop's keyboard on a terminal: escape sequences and UTF-8 turned into the
// PC's keys (a character byte, or minus a BIOS scan code).
//
// Decisions a sysop may notice:
// - An ESC with nothing after it for 25 ms (monotonic clock) is a lone ESC; an ESC
//   followed at once by a key is Alt+key (the Meta-sends-Escape form). Bytes that
//   arrive in one read count as "at once".
// - 8-bit meta bytes are not decoded as Alt: the high half of the byte range is
//   UTF-8. A UTF-8 character whose glyph exists in CP437's upper half becomes that
//   byte (é is 130, ░ is 176); any other is dropped.
// - A sequence the decoder does not know, or one cut off for longer than the ESC
//   time, is dropped whole: no stray "[A" reaches the game.
// - ESC ESC followed by a cursor or function key sequence is that key with Alt;
//   ESC ESC followed by anything else is a lone ESC and the rest is read afresh.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "lowlevel/keyboard.h"
#include "lowlevel/poll_clock.h"

namespace vornhalt {

struct PcKey {
  int16_t code = 0;  // 1..255 a character, negative minus a scan code
  bool alt = false;  // typed with Alt held
  bool operator==(const PcKey&) const = default;
};

class TerminalKeyDecoder {
 public:
  static constexpr int64_t kEscTimeoutNs = 25'000'000;

  // Bytes read from the terminal at now_ns. A partial sequence left from an earlier
  // read that is older than the ESC time is settled first.
  void Feed(std::string_view bytes, int64_t now_ns);
  // Settles a partial sequence once the ESC time has passed since its last byte.
  void Tick(int64_t now_ns);

  bool HasKey() const { return !keys_.empty(); }
  const PcKey& Front() const { return keys_.front(); }
  PcKey Pop();
  // Undecoded bytes wait for the rest of a sequence.
  bool HasPartial() const { return !pending_.empty(); }
  // When a partial sequence settles if nothing more comes (a lone ESC is then read).
  int64_t PartialSettlesAtNs() const { return last_feed_ns_ + kEscTimeoutNs; }

 private:
  struct Step {
    enum Kind { kKey, kDrop, kDropOverlong, kNeedMore } kind;
    size_t consumed = 0;
    PcKey key;
  };
  static Step Emit(size_t n, PcKey key) { return {Step::kKey, n, key}; }
  static Step Drop(size_t n) { return {Step::kDrop, n, {}}; }
  static Step NeedMore() { return {Step::kNeedMore, 0, {}}; }
  // A sequence too long to be a key: drops what is there and the rest of it as it comes.
  static Step DropOverlong(size_t n) { return {Step::kDropOverlong, n, {}}; }
  void Decode(bool timed_out);
  Step Next(bool timed_out) const;
  Step Utf8At(size_t pos, bool timed_out) const;
  Step CsiAt(size_t pos, bool alt, bool timed_out) const;
  Step Ss3At(size_t pos, bool alt, bool timed_out) const;

  std::string pending_;
  int64_t last_feed_ns_ = 0;
  bool skipping_overlong_ = false;
  std::deque<PcKey> keys_;
};

// Reads the console's terminal without blocking; the console owns the descriptor and
// its raw mode. The descriptor must outlive the keyboard.
class LinuxKeyboard : public Keyboard {
 public:
  // Monotonic nanoseconds; the real clock when empty. Tests pass their own.
  using NowFn = std::function<int64_t()>;
  // look_interval_ns: while the door is busy (a screen going out, with a key check
  // after every block) the terminal is asked for new bytes at most this often; a
  // clock read is far cheaper than the system call. After a sleep it is asked at once.
  // The real clock for the interval is the coarse one (read on every key check, so
  // the interval is in practice one kernel tick); a test's |now| serves both.
  // With |poll| the interval goes by its shared reading instead (a door's keyboard;
  // a test gives one or the other).
  explicit LinuxKeyboard(int fd, NowFn now = {}, int64_t look_interval_ns = 0,
                         PollClock* poll = nullptr);

  bool KbdAltUp() override;
  int16_t KbdReadKey() override;
  bool KbdKeyWaiting() override;
  bool KbdKeyHeld() override { return decoder_.HasKey(); }
  bool KbdQuiet() override;
  int WaitFd() const override { return fd_; }

  // Nanoseconds until a partial sequence (a lone ESC so far) settles into keys, or
  // -1 when none waits: a sleeping door must wake for it, as no byte will.
  int64_t PartialSettlesInNs() const override;

  // The door slept: the next question looks at the terminal whatever the interval.
  void LookAgain() { look_now_ = true; }
  void AfterSleep() override {
    LookAgain();
    if (poll_) poll_->Drop();
  }

 private:
  // Takes in whatever the terminal holds now and settles a lone ESC.
  void Pump();
  int64_t LookNow() { return poll_ ? poll_->Now(PollClock::kKeyboard) : look_clock_(); }

  int fd_;
  NowFn now_;         // stamps bytes, for the lone ESC's time-out
  NowFn look_clock_;  // for the look interval
  int64_t look_interval_ns_;
  PollClock* poll_;
  int64_t last_look_ns_ = 0;
  bool look_now_ = true;
  TerminalKeyDecoder decoder_;
};

}  // namespace vornhalt
