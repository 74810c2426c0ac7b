#include "doorlib/idle_timer.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/support/fakes/clock_fake.h"

namespace vornhalt {
namespace {

// A timer as a key wait starts it: limit seconds, counted from the clock's tick now.
IdleTimer& Started(IdleTimer& timer, int16_t limit) {
  timer.SetLimit(limit);
  timer.Restart();
  return timer;
}

TEST(IdleTimerTest, CountsEighteenTickSecondsFromTheLastKey) {
  FakeClock clock(1000);  // 55 seconds and 10 ticks
  IdleTimer timer(clock);
  Started(timer, 120);
  EXPECT_EQ(timer.SecondsIdle(), 0);
  clock.Advance(7);  // 1007: still second 55
  EXPECT_EQ(timer.SecondsIdle(), 0);
  clock.Advance(1);  // 1008: second 56
  EXPECT_EQ(timer.SecondsIdle(), 1);
  clock.Advance(18 * 40);
  EXPECT_EQ(timer.SecondsIdle(), 41);
  timer.Reset();
  EXPECT_EQ(timer.SecondsIdle(), 0);
  EXPECT_EQ(timer.SecondsIdleAt(clock.TickCount() + 36), 2);
}

TEST(IdleTimerTest, MidnightDoesNotEndTheCount) {
  FakeClock clock(kTicksPerDay - 18 * 5);
  IdleTimer timer(clock);
  Started(timer, 120);
  clock.Advance(18 * 10);  // past midnight
  // Ten seconds on, from second 87386 to second 5 of the next day: the library's
  // day has 87390 seconds, the counter's a second more, so 9 are counted.
  EXPECT_EQ(timer.SecondsIdle(), 9);
  EXPECT_FALSE(timer.Expired(timer.SecondsIdle()));
}

TEST(IdleTimerTest, TheWarningComesOnceAWaitAfterLimitLessThirtySeconds) {
  FakeClock clock;
  IdleTimer timer(clock);
  Started(timer, 120);
  EXPECT_FALSE(timer.TakeWarning(90));
  EXPECT_TRUE(timer.TakeWarning(91));
  EXPECT_FALSE(timer.TakeWarning(100)) << "once";
  timer.Reset();  // the sysop's key within the same wait
  EXPECT_FALSE(timer.TakeWarning(100));
  timer.Restart();  // the next wait
  EXPECT_TRUE(timer.TakeWarning(100));
}

TEST(IdleTimerTest, ExpiresAboveTheLimit) {
  FakeClock clock;
  IdleTimer timer(clock);
  Started(timer, 60);
  EXPECT_FALSE(timer.Expired(60));
  EXPECT_TRUE(timer.Expired(61));
  timer.SetLimit(300);
  EXPECT_FALSE(timer.Expired(61));
  EXPECT_FALSE(timer.TakeWarning(270));
  EXPECT_TRUE(timer.TakeWarning(271));
}

// What a wait acts on: the warning owed and the limit passed. Neither changes before
// the tick TicksUntilEvent names, and one of them changes at it.
struct Due {
  bool warning;
  bool expired;
  bool operator==(const Due&) const = default;
};

Due DueAt(const IdleTimer& timer, int32_t limit) {
  const int32_t idle = timer.SecondsIdle();
  return {idle > limit - 30, timer.Expired(idle)};
}

TEST(IdleTimerTest, TicksUntilEventNamesTheTickOfTheNextChange) {
  // Away from midnight, where the count steps back a second (see above).
  for (int32_t start : {0, 5, 17, 18, 1000, 123457}) {
    FakeClock clock(start);
    IdleTimer timer(clock);
    Started(timer, 120);
    for (int event = 0; event < 2; ++event) {
      const Due before = DueAt(timer, 120);
      const int32_t wait = timer.TicksUntilEvent();
      ASSERT_GE(wait, 1);
      ASSERT_LT(wait, INT32_MAX);
      clock.Advance(wait - 1);
      EXPECT_EQ(DueAt(timer, 120), before) << start << " + " << wait - 1;
      clock.Advance(1);
      EXPECT_FALSE(DueAt(timer, 120) == before) << start << " + " << wait;
    }
    EXPECT_TRUE(DueAt(timer, 120).expired);
    EXPECT_EQ(timer.TicksUntilEvent(), INT32_MAX) << "nothing more to come";
  }
}

}  // namespace
}  // namespace vornhalt
