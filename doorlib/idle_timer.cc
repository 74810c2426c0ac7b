#include "doorlib/idle_timer.h"

#include <algorithm>
#include <climits>

namespace vornhalt {

namespace {
// The warning comes this many seconds before the limit.
constexpr int32_t kWarningSeconds = 30;
}  // namespace

void IdleTimer::Restart() {
  Reset();
  warned_ = false;
}

void IdleTimer::Reset() { start_ = clock_.TickCount() / 18; }

int32_t IdleTimer::SecondsIdleAt(int32_t now) const {
  int32_t idle = now / 18 - start_;
  if (idle < 0) idle += kLibrarySecondsPerDay;  // the BIOS clock passed midnight
  return idle;
}

bool IdleTimer::TakeWarning(int32_t seconds_idle) {
  if (seconds_idle > limit_ - kWarningSeconds && !warned_) {
    warned_ = true;
    return true;
  }
  return false;
}

int32_t IdleTimer::TicksUntilEvent() const {
  // The test counts in 18-tick seconds; it can only change its answer when
  // TickCount / 18 moves past the warning or the limit.
  const int32_t now = clock_.TickCount();
  const int32_t seconds = now / 18;
  const int32_t idle = SecondsIdleAt(now);
  const int32_t warning = limit_ - kWarningSeconds + 1;
  const int32_t next = warning > idle ? warning : limit_ + 1;
  if (next <= idle) return INT32_MAX;
  return std::max<int32_t>(1, (seconds + (next - idle)) * 18 - now);
}

}  // namespace vornhalt
