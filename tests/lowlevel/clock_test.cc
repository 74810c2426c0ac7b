#include "lowlevel/clock_linux.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vornhalt {
namespace {

TEST(ClockTicksTest, ADayHoldsExactlyTheBiosTicks) {
  struct Case {
    int64_t nanos;
    int32_t tick;
  };
  const Case cases[] = {
      {0, 0},
      {1'000'000'000, 18},                     // 18.2065 ticks a second
      {10'000'000'000, 182},
      {3'600'000'000'000, 65543},              // one hour = 65543.33 ticks
      {kNanosPerDay / 2, kTicksPerDay / 2},
      {kNanosPerDay - 1, kTicksPerDay - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ticks::AtNanos(c.nanos), c.tick) << c.nanos;
}

TEST(ClockTicksTest, EachTickStartsWhereThePreviousEnds) {
  for (int32_t t : {1, 2, 17, 18, 19, 65543, 786520, kTicksPerDay - 1}) {
    const int64_t start = ticks::StartNanos(t);
    EXPECT_EQ(ticks::AtNanos(start), t) << t;
    EXPECT_EQ(ticks::AtNanos(start - 1), t - 1) << t;
  }
  EXPECT_EQ(ticks::StartNanos(0), 0);
  EXPECT_EQ(ticks::StartNanos(kTicksPerDay), kNanosPerDay);
}

TEST(LinuxClockTest, TicksStayInTheDayAndTimeOfDayHasSubSecondResolution) {
  LinuxClock clock;
  const int32_t t = clock.TickCount();
  EXPECT_GE(t, 0);
  EXPECT_LT(t, kTicksPerDay);
  const double a = clock.TimeOfDay();
  const double b = clock.TimeOfDay();
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 86400.0);
  EXPECT_NE(a, b);  // two readings within a second differ
}

// TickCount answers most reads from the tick it saw last; across several tick
// changes every answer must still be the exact tick of its moment, never one that
// has just ended.
TEST(LinuxClockTest, EveryTickReadIsTheTickOfThatMoment) {
  LinuxClock clock;
  auto exact = [&clock](int64_t slack_ns) {
    const auto nanos = static_cast<int64_t>(clock.TimeOfDay() * 1e9) + slack_ns;
    return ticks::AtNanos((nanos + kNanosPerDay) % kNanosPerDay);
  };
  const int32_t first = clock.TickCount();
  int changes = 0;
  int32_t last = first;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    // A microsecond of slack each way covers the double's rounding of TimeOfDay.
    const int32_t before = exact(-1000);
    const int32_t tick = clock.TickCount();
    const int32_t after = exact(1000);
    if (before <= after) {  // not across midnight
      ASSERT_GE(tick, before);
      ASSERT_LE(tick, after);
    }
    if (tick != last) ++changes;
    last = tick;
  }
  EXPECT_GE(changes, 3) << "the ticks never moved";
}

TEST(LinuxClockTest, DelayOfTwoTicksLastsBetweenOneAndTwoTicks) {
  LinuxClock clock;
  const auto tick = std::chrono::nanoseconds(kNanosPerDay / kTicksPerDay);
  const int32_t before = clock.TickCount();
  const auto start = std::chrono::steady_clock::now();
  clock.DelayTicks(-2);  // the sign is ignored
  const auto took = std::chrono::steady_clock::now() - start;
  const int32_t moved = (clock.TickCount() - before + kTicksPerDay) % kTicksPerDay;
  EXPECT_GE(moved, 2);
  EXPECT_GE(took, tick - std::chrono::microseconds(100));
  EXPECT_LT(took, 2 * tick + std::chrono::milliseconds(50));  // room for a loaded machine
}

}  // namespace
}  // namespace vornhalt
