/*
 * Reads the kernel's monotonic clocks through one helper that folds seconds and nanoseconds into a
 * single signed 64-bit count.
 */
#include "lowlevel/monotonic.h"

#include <time.h>

namespace vornhalt {

namespace {

int64_t Read(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

int64_t MonotonicNanos() { return Read(CLOCK_MONOTONIC); }

int64_t CoarseMonotonicNanos() { return Read(CLOCK_MONOTONIC_COARSE); }

int64_t CoarseMonotonicResolutionNanos() {
  timespec ts{};
  // When the kernel gives no answer, assume the longest tick, 10 ms.
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &ts) != 0) return 10'000'000;
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace vornhalt
