// Where the door sleeps on Linux: poll(2) on the sysop's keyboard and the caller's
// line, for at most the given number of BIOS ticks.
#pragma once

#include <cstdint>
#include <vector>

#include "lowlevel/keyboard.h"
#include "lowlevel/line.h"
#include "lowlevel/multitasker.h"
#include "lowlevel/poll_clock.h"

namespace vornhalt {

inline constexpr int64_t kBiosTickNs = 54'925'400;  // 65536 / 1193182 Hz

// Something else the door's sleep wakes for (a monitor connecting or typing): its
// descriptor is polled with the keyboard and the line, and Wake runs when it is ready.
class WakeSource {
 public:
  virtual ~WakeSource() = default;
  virtual int WakeFd() const = 0;
  virtual void Wake() = 0;
  // Something already taken in waits for the door (keys read while it was busy): the
  // door must not sleep on it.
  virtual bool Ready() const { return false; }
};

class LinuxMultitasker : public Multitasker {
 public:
  // The descriptors are asked for on every wait: the line's changes when it opens.
  // Both objects must outlive the multitasker.
  // |poll|, when given, loses its reading at every wait.
  LinuxMultitasker(const Keyboard& keyboard, const Line& line, PollClock* poll = nullptr)
      : keyboard_(keyboard), line_(line), poll_(poll) {}

  int16_t DetectMultitasker() override { return 0; }

  // Returns when a key or a byte from the line waits, when a signal arrives, or
  // after max_ticks ticks (below 1 counts as 1). A descriptor that has hung up, or
  // stands at its end, wakes one wait and is left out of later ones while it stays
  // so: a dead line must not turn the door's wait loop into a spin. A lone ESC the
  // keyboard has read so far also ends the wait once it counts as ESC. The door
  // tells the keyboard and the line that it slept (Door::IdleSlice), not this.
  void GiveUpTimeSlice(int32_t max_ticks) override;

  // One more source to wake for; null for none. It must outlive the multitasker.
  void SetWakeSource(WakeSource* source) { wake_ = source; }

 private:
  const Keyboard& keyboard_;
  const Line& line_;
  WakeSource* wake_ = nullptr;
  PollClock* poll_;
  std::vector<int> dead_;  // descriptors whose hang-up was already reported
};

}  // namespace vornhalt
