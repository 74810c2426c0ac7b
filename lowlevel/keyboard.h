// The sysop's keyboard in the PC's form.
#pragma once

#include <cstdint>

namespace vornhalt {

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // True when Alt is not held, false while it is. On a terminal "held" means: the
  // next waiting key is an Alt combination.
  virtual bool KbdAltUp() = 0;

  // The next key without waiting: 0 none, 1..255 a character, -1..-255 minus the
  // scan code of a key without a character (Alt+X is -45, F1 is -59).
  virtual int16_t KbdReadKey() = 0;

  // True when a key waits; the key stays in the buffer.
  virtual bool KbdKeyWaiting() = 0;

  // True when a key already taken in waits, without looking for new ones: for a
  // second question right after one that looked (KbdAltUp, KbdKeyWaiting), where a
  // second look could only cost time.
  virtual bool KbdKeyHeld() { return KbdKeyWaiting(); }

  // True when asking now could only repeat "no key": none is held and the keyboard
  // is not due to look for new ones. False is always safe.
  virtual bool KbdQuiet() { return false; }

  // The door slept (or was away from its keys a while): the next question looks for
  // new keys whatever interval the keyboard keeps between looks.
  virtual void AfterSleep() {}

  // Nanoseconds until keys already read in settle by time alone (a lone ESC that
  // becomes the ESC key), or -1 when none wait: a sleeping door must wake for them,
  // as no new byte will.
  virtual int64_t PartialSettlesInNs() const { return -1; }

  // Descriptor to wait on for keys, or -1 when there is none (headless, fakes).
  virtual int WaitFd() const { return -1; }
};

// A door without a sysop's keyboard (headless): no key ever waits.
class NullKeyboard : public Keyboard {
 public:
  bool KbdAltUp() override { return true; }
  int16_t KbdReadKey() override { return 0; }
  bool KbdKeyWaiting() override { return false; }
  bool KbdQuiet() override { return true; }
};

// Scan codes of the keys the library names.
namespace scan {
inline constexpr int16_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
                         kEnd = 79, kDown = 80, kPgDn = 81, kInsert = 82, kDelete = 83,
                         kF1 = 59, kF10 = 68;
inline constexpr int16_t kAltR = 19, kAltH = 35, kAltJ = 36, kAltX = 45, kAltC = 46,
                         kAltMinus = 130, kAltEquals = 131;
}  // namespace scan

}  // namespace vornhalt
