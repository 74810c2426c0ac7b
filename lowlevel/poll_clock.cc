#include "lowlevel/poll_clock.h"

#include <utility>

#include "lowlevel/monotonic.h"

namespace vornhalt {

PollClock::PollClock(std::function<int64_t()> read) : read_(std::move(read)) {}

int64_t PollClock::Take(Service service) {
  // The coarse clock called directly: a call through the std::function costs as
  // much as the read.
  reading_ = read_ ? read_() : CoarseMonotonicNanos();
  ++reads_;
  handed_ = service;
  held_ = true;
  return reading_;
}

}  // namespace vornhalt
