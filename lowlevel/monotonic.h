// The monotonic clock in nanoseconds, exact or coarse. The coarse one is the time of
// the kernel's last timer tick: several times cheaper to read, never ahead of the
// exact clock and behind it by at most about its resolution. It suits limits that
// only say "not more often than", read on every block of a screen.
#pragma once

#include <cstdint>

namespace vornhalt {

int64_t MonotonicNanos();
int64_t CoarseMonotonicNanos();
// How far the coarse clock may trail the exact one: one kernel tick (1 to 10 ms).
int64_t CoarseMonotonicResolutionNanos();

}  // namespace vornhalt
