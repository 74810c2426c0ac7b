#include "lowlevel/poll_clock.h"

#include <utility>

#include "lowlevel/monotonic.h"

namespace vornhalt {

PollClock::PollClock(std::function<int64_t()> read)
    : read_(read ? std::move(read) : std::function<int64_t()>(CoarseMonotonicNanos)) {}

int64_t PollClock::Take(Service service) {
  reading_ = read_();
  ++reads_;
  handed_ = service;
  held_ = true;
  return reading_;
}

}  // namespace vornhalt
