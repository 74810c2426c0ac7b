#include "lowlevel/clock_linux.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "lowlevel/monotonic.h"

namespace vornhalt {

namespace {

constexpr int64_t kTickNumerator = 19663;               // kTicksPerDay / 80
constexpr int64_t kTickDenominator = 1'080'000'000'000;  // kNanosPerDay / 80
static_assert(kTickNumerator * 80 == kTicksPerDay);
static_assert(kTickDenominator * 80 == kNanosPerDay);

int64_t LocalTimeOfDayNanos() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  time_t seconds = now.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  // A leap second (tm_sec 60) would run past midnight; keep inside the day.
  int64_t second_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  if (second_of_day >= 86400) second_of_day = 86399;
  return second_of_day * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

namespace ticks {

int32_t AtNanos(int64_t nanos_of_day) {
  return static_cast<int32_t>(nanos_of_day * kTickNumerator / kTickDenominator);
}

int64_t StartNanos(int32_t t) {
  // The smallest n with n * 19663 / 1080000000000 >= t: a ceiling division.
  return (static_cast<int64_t>(t) * kTickDenominator + kTickNumerator - 1) / kTickNumerator;
}

}  // namespace ticks

LinuxClock::LinuxClock(PollClock* poll)
    : start_time_of_day_ns_(LocalTimeOfDayNanos()),
      start_monotonic_ns_(MonotonicNanos()),
      coarse_margin_ns_(2 * CoarseMonotonicResolutionNanos()),
      poll_(poll) {}

int64_t LinuxClock::NanosSinceStartMidnight() const {
  return start_time_of_day_ns_ + (MonotonicNanos() - start_monotonic_ns_);
}

int64_t LinuxClock::AbsoluteTick(int64_t nanos) const {
  return (nanos / kNanosPerDay) * kTicksPerDay + ticks::AtNanos(nanos % kNanosPerDay);
}

int32_t LinuxClock::TickCount() {
  // The status asks after every print. While the coarse clock, which trails the exact
  // one by less than the margin, shows the end of the tick last seen still further
  // off than that, the tick has not changed.
  const int64_t coarse = poll_ ? poll_->Now(PollClock::kCallClock) : CoarseMonotonicNanos();
  if (coarse + coarse_margin_ns_ < tick_ends_ns_) return tick_;
  const int64_t monotonic = MonotonicNanos();
  const int64_t nanos = start_time_of_day_ns_ + (monotonic - start_monotonic_ns_);
  const int64_t of_day = nanos % kNanosPerDay;
  tick_ = ticks::AtNanos(of_day);
  tick_ends_ns_ = monotonic + (ticks::StartNanos(tick_ + 1) - of_day);
  return tick_;
}

double LinuxClock::TimeOfDay() {
  return static_cast<double>(NanosSinceStartMidnight() % kNanosPerDay) / 1e9;
}

void LinuxClock::DelayTicks(int16_t n) {
  const int count = std::abs(static_cast<int>(n));
  for (int i = 0; i < count; ++i) {
    const int64_t from = AbsoluteTick(NanosSinceStartMidnight());
    const int64_t next = from + 1;
    const int64_t next_nanos = (next / kTicksPerDay) * kNanosPerDay +
                               ticks::StartNanos(static_cast<int32_t>(next % kTicksPerDay));
    const int64_t wake = start_monotonic_ns_ + (next_nanos - start_time_of_day_ns_);
    timespec at{static_cast<time_t>(wake / 1'000'000'000),
                static_cast<long>(wake % 1'000'000'000)};
    // Interrupted by a signal, or woken a hair early: sleep again to the same end.
    while (AbsoluteTick(NanosSinceStartMidnight()) == from) {
      int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
      if (rc != 0 && rc != EINTR) break;
    }
  }
  if (poll_) poll_->Drop();
}

}  // namespace vornhalt
