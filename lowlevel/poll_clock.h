// One reading of the kernel's coarse monotonic clock for all the services a busy door
// asks after every block of a screen: the call clock's tick, the line's and the
// keyboard's look intervals and the console's frame limit each want "now", and one
// clock read costs more than the rest of their checks together.
//
// A reading is handed to each service at most once: when a service asks again, a new
// reading is taken, and the others then share that one. So a service never sees time
// stand still between two of its own questions, and a reading is never older than the
// last question of the service that asks. Whatever sleeps or waits (the door's
// delays and idle slices, the line's wait for a slow caller, the console's drawing, a
// program run outside the door) drops the reading: none taken before a sleep is used
// after it.
#pragma once

#include <cstdint>
#include <functional>

namespace vornhalt {

class PollClock {
 public:
  enum Service : unsigned { kCallClock = 1, kLine = 2, kKeyboard = 4, kConsole = 8 };

  // |read| gives monotonic nanoseconds; empty: the kernel's coarse clock.
  explicit PollClock(std::function<int64_t()> read = {});

  int64_t Now(Service service) {
    if (held_ && (handed_ & service) == 0) {
      handed_ |= service;
      return reading_;
    }
    return Take(service);
  }
  // A sleep or a wait happened: the next question reads the clock.
  void Drop() { held_ = false; }

  // How many times the clock was read, for tests.
  uint64_t reads() const { return reads_; }

 private:
  int64_t Take(Service service);

  std::function<int64_t()> read_;
  int64_t reading_ = 0;
  unsigned handed_ = 0;
  bool held_ = false;
  uint64_t reads_ = 0;
};

}  // namespace vornhalt
