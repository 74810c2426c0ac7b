// The BIOS tick counter on Linux: a monotonic clock started at the local time of
// day when the door started, so that a clock step (NTP, daylight saving) neither
// ends a call early nor hands out hours.
#pragma once

#include <cstdint>

#include "lowlevel/clock.h"
#include "lowlevel/poll_clock.h"

namespace vornhalt {

inline constexpr int64_t kNanosPerDay = 86'400'000'000'000;

// Tick arithmetic, exact in integers: kTicksPerDay / kNanosPerDay reduces to
// 19663 / 1080000000000, and a day of nanoseconds times 19663 fits in 64 bits.
namespace ticks {
// The tick (0..kTicksPerDay-1) that holds this moment of a day.
int32_t AtNanos(int64_t nanos_of_day);
// The first nanosecond of the day that lies in tick t (0..kTicksPerDay).
int64_t StartNanos(int32_t t);
}  // namespace ticks

class LinuxClock : public Clock {
 public:
  // Reads the local time of day and CLOCK_MONOTONIC once, now. With |poll|, the coarse
  // clock is read through it, and a delay drops its reading.
  explicit LinuxClock(PollClock* poll = nullptr);

  int32_t TickCount() override;
  // Sleeps on CLOCK_MONOTONIC to each tick boundary in turn.
  void DelayTicks(int16_t n) override;
  double TimeOfDay() override;

 private:
  // Nanoseconds since the local midnight before the door started; goes past a day.
  int64_t NanosSinceStartMidnight() const;
  // Tick count that never wraps, for counting tick changes across midnight.
  int64_t AbsoluteTick(int64_t nanos) const;

  int64_t start_time_of_day_ns_;
  int64_t start_monotonic_ns_;
  // How far the coarse clock may trail; the tick TickCount saw last, and the
  // monotonic time that tick ends at.
  int64_t coarse_margin_ns_;
  PollClock* poll_;
  int32_t tick_ = 0;
  int64_t tick_ends_ns_ = 0;
};

}  // namespace vornhalt
