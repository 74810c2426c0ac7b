#include "doorlib/call_clock.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/clock_fake.h"

namespace vornhalt {
namespace {

constexpr int32_t kMinute = 1092;

TEST(CallClockTest, AStartedCallHasItsMinutesLessOneSecond) {
  const struct {
    int64_t minutes;
    int32_t seconds;
  } cases[] = {{30, 1799}, {1, 59}, {0, -1}, {-5, -301}};
  for (const auto& c : cases) {
    FakeClock clock(5000);
    CallClock call(clock);
    call.Start(c.minutes);
    EXPECT_EQ(call.SecondsLeft(), c.seconds) << c.minutes;
    EXPECT_EQ(call.MinutesLeft(c.minutes), c.minutes) << c.minutes;
  }
}

// Ticks * 10 / 182 to the nearest second; the table's ticks lie either side of a
// half second.
TEST(CallClockTest, SecondsLeftRoundToTheNearestSecond) {
  const struct {
    int32_t ticks_left;
    int32_t seconds;
  } cases[] = {{1092, 60}, {1083, 60}, {1082, 59}, {9, 0},    {10, 1},
               {0, 0},     {-9, 0},    {-10, -1},  {-27, -1}, {-28, -2}};
  for (const auto& c : cases) {
    FakeClock clock(1000);
    CallClock call(clock);
    call.Start(30);
    clock.Advance(30 * kMinute - 18 - c.ticks_left);
    EXPECT_EQ(call.SecondsLeft(), c.seconds) << c.ticks_left;
  }
}

// The answer is remembered for the tick; a change of the limit or of the start
// within that tick is not hidden by it.
TEST(CallClockTest, ChangesWithinOneTickAreSeenAtOnce) {
  FakeClock clock(1000);
  CallClock call(clock);
  call.Start(30);
  ASSERT_EQ(call.SecondsLeft(), 1799);
  call.SetLimit(10);
  EXPECT_EQ(call.SecondsLeft(), 599);
  call.GiveTime();
  EXPECT_EQ(call.SecondsLeft(), 602);  // 60 ticks more: 602.3 s
  call.TakeTime();
  call.TakeTime();
  EXPECT_EQ(call.SecondsLeft(), 596);
  clock.Advance(182);
  EXPECT_EQ(call.SecondsLeft(), 586);
}

TEST(CallClockTest, SetLimitCountsFromNow) {
  FakeClock clock(1000);
  CallClock call(clock);
  call.Start(30);
  clock.Advance(7 * kMinute + 500);
  call.SetLimit(3);
  EXPECT_EQ(call.SecondsLeft(), 179);
  // The granted minutes and the whole minutes elapsed, whatever the limit.
  EXPECT_EQ(call.MinutesLeft(30), 23);
}

TEST(CallClockTest, EachMidnightAddsOneLibraryDay) {
  FakeClock clock(kTicksPerDay - 100);
  CallClock call(clock);
  call.Start(30);
  clock.Advance(200);  // past midnight: the counter reads 100
  EXPECT_EQ(call.Elapsed(), 192);  // the library's day is 8 ticks shorter
  EXPECT_EQ(call.Elapsed(), 192);  // a second look finds no second midnight
  clock.Advance(kTicksPerDay - 300);  // the next day, 200 ticks before midnight
  EXPECT_EQ(call.Elapsed(), kLibraryTicksPerDay - 100);
  clock.Advance(300);
  EXPECT_EQ(call.Elapsed(), 2 * kLibraryTicksPerDay + 100 - (kTicksPerDay - 100));
}

// A reader outside the call sees a midnight the call has not yet looked at, and
// its look changes nothing: the call counts that midnight once, itself.
TEST(CallClockTest, TicksLeftAtCountsAMidnightNotYetSeenWithoutNotingIt) {
  FakeClock clock(kTicksPerDay - 100);
  CallClock call(clock);
  call.Start(30);
  const int64_t limit = 30 * kMinute - 18;
  EXPECT_EQ(call.TicksLeftAt(clock.TickCount() + 50), limit - 50);
  clock.Advance(200);
  EXPECT_EQ(call.TicksLeftAt(clock.TickCount()), limit - 192);
  EXPECT_EQ(call.TicksLeftAt(clock.TickCount()), limit - 192);
  EXPECT_EQ(call.Elapsed(), 192);
  EXPECT_EQ(call.TicksLeftAt(clock.TickCount()), limit - 192);
}

TEST(CallClockTest, SavedMinutesAreKeptForTheRestore) {
  FakeClock clock;
  CallClock call(clock);
  call.Start(30);
  call.SaveMinutes(call.MinutesLeft(30));
  clock.Advance(4 * kMinute);
  EXPECT_EQ(call.SavedMinutes(), 30);
  call.SetLimit(call.SavedMinutes());
  EXPECT_EQ(call.SecondsLeft(), 1799);
}

TEST(CallClockTest, TheLowTimeWarningIsOwedBelowTheSettingAndGivenOnce) {
  FakeClock clock;
  CallClock call(clock);
  call.Start(30);
  EXPECT_FALSE(call.LowTimeWarningDue(120, 120));
  EXPECT_TRUE(call.LowTimeWarningDue(119, 120));
  EXPECT_FALSE(call.LowTimeWarningDue(-50, 0)) << "a warning of 0 is never owed";
  EXPECT_FALSE(call.LowTimeWarningDue(-50, -3));
  EXPECT_FALSE(call.TakeLowTimeWarning(120, 120));
  EXPECT_TRUE(call.TakeLowTimeWarning(119, 120));
  EXPECT_FALSE(call.TakeLowTimeWarning(10, 120));
  EXPECT_FALSE(call.LowTimeWarningDue(10, 120)) << "more time does not owe it again";
}

TEST(CallClockTest, AHeldWarningWaitsForItsRelease) {
  FakeClock clock;
  CallClock call(clock);
  call.Start(1);
  call.HoldLowTimeWarning(true);
  EXPECT_FALSE(call.TakeLowTimeWarning(59, 120));
  EXPECT_TRUE(call.LowTimeWarningDue(59, 120)) << "held, not given";
  EXPECT_TRUE(call.ReleaseLowTimeWarning());
  EXPECT_FALSE(call.ReleaseLowTimeWarning());
  EXPECT_TRUE(call.TakeLowTimeWarning(59, 120));
}

// What the status acts on: the minutes it shows, the warning and the end of the
// call. Nothing of it changes before the ticks TicksUntilEvent names, and one of
// them changes at that tick.
struct Shown {
  int32_t minutes;
  bool warning;
  bool ended;
  bool operator==(const Shown&) const = default;
};

Shown ShownBy(CallClock& call, int16_t warning) {
  const int32_t s = call.SecondsLeft();
  return {s / 60 + 1, call.LowTimeWarningDue(s, warning), s < -1};
}

TEST(CallClockTest, TicksUntilEventNamesTheTickOfTheNextChange) {
  const int32_t starts[] = {0, 1, 17, 500, 1092, 27000, 30 * kMinute - 18 - 2300,
                            30 * kMinute - 18 - 2200, 30 * kMinute - 18 - 100};
  for (int16_t warning : {int16_t{120}, int16_t{0}}) {
    for (int32_t start : starts) {
      FakeClock clock(1000);
      CallClock call(clock);
      call.Start(30);
      clock.Advance(start);
      for (int event = 0; event < 3 && !ShownBy(call, warning).ended; ++event) {
        const Shown before = ShownBy(call, warning);
        const int32_t wait = call.TicksUntilEvent(warning);
        ASSERT_GE(wait, 1);
        clock.Advance(wait - 1);
        EXPECT_EQ(ShownBy(call, warning), before) << start << " + " << wait - 1;
        clock.Advance(1);
        EXPECT_FALSE(ShownBy(call, warning) == before) << start << " + " << wait;
        if (ShownBy(call, warning).warning) call.TakeLowTimeWarning(call.SecondsLeft(), warning);
      }
    }
  }
}

}  // namespace
}  // namespace vornhalt
