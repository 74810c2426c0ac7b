/*
 * Checks that halves round to the even neighbour, how a draw becomes a damage number, and the
 * range, spread and seeding of ClockRandom. DrawDamage is fed either by Given, which replays
 * listed numbers so that exact results can be expected, or by a ClockRandom whose results are
 * counted. The counting tests call Seed first, so their counts repeat from run to run.
 */
#include "game/random.h"

#include <cmath>
#include <iomanip>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fakes/clock_fake.h"

namespace vornhalt {
namespace {

struct RoundCase {
  double value;
  int32_t rounded;
};
// gtest finds this overload through the argument's namespace and uses it to name the failing case
// in its messages.
void PrintTo(const RoundCase& c, std::ostream* out) {
  *out << std::setprecision(10) << c.value << " to " << c.rounded;
}

class RoundHalfEvenTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEvenTest, RoundsToNearestAndHalvesToEven) {
  EXPECT_EQ(RoundHalfEven(GetParam().value), GetParam().rounded);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundHalfEvenTest,
                         ::testing::Values(RoundCase{0.0, 0}, RoundCase{0.4999, 0},
                                           RoundCase{0.5, 0}, RoundCase{0.5001, 1},
                                           RoundCase{1.5, 2}, RoundCase{2.5, 2},
                                           RoundCase{3.5, 4}, RoundCase{24.5, 24},
                                           RoundCase{24.9999, 25}, RoundCase{-0.5, 0},
                                           RoundCase{-1.5, -2}, RoundCase{-2.5, -2},
                                           RoundCase{-2.6, -3}));

// A generator that hands out given numbers.
class Given : public RandomDraws {
 public:
  explicit Given(std::vector<double> v) : values(std::move(v)) {}
  void Reseed() override {}
  // at() throws once the list is used up, so a test that draws more often than planned fails
  // instead of reading past the end.
  double Draw() override { return values.at(next++); }
  std::vector<double> values;
  size_t next = 0;
};

TEST(DrawDamageTest, ScalesTheDrawByTheMostAndRounds) {
  // Each call takes one number, even with a most of 0: if that call took none, the last one would
  // get 0.1 and return 0 instead of 2.
  Given g({0.0, 0.5, 0.02, 0.999, 0.1, 0.5});
  EXPECT_EQ(DrawDamage(g, 25), 0);
  EXPECT_EQ(DrawDamage(g, 25), 12);  // 12.5 goes to the even 12
  EXPECT_EQ(DrawDamage(g, 25), 0);   // 0.5 goes to 0
  EXPECT_EQ(DrawDamage(g, 25), 25);  // 24.975
  EXPECT_EQ(DrawDamage(g, 0), 0);
  EXPECT_EQ(DrawDamage(g, 3), 2);    // 1.5 goes to 2
}

TEST(ClockRandomTest, DrawsLieInZeroToOne) {
  FakeClock clock(12345);
  ClockRandom random(clock);
  for (int i = 0; i < 100000; ++i) {
    double r = random.Draw();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
}

TEST(ClockRandomTest, DrawsAreSpreadEvenly) {
  FakeClock clock(0);
  ClockRandom random(clock);
  random.Seed(42);
  std::vector<int> buckets(10);
  const int n = 100000;
  // The index is in bounds only because a draw stays below 1: a draw of 1.0 would give index 10 of
  // ten buckets.
  for (int i = 0; i < n; ++i) ++buckets[static_cast<size_t>(random.Draw() * 10)];
  for (int b : buckets) EXPECT_NEAR(b, n / 10, 600);  // about six standard deviations
}

TEST(ClockRandomTest, DamageEndsAreHalfAsLikelyAsTheMiddle) {
  FakeClock clock(0);
  ClockRandom random(clock);
  random.Seed(7);
  std::vector<int> counts(4);
  const int n = 120000;
  // With a most of 3, draws up to 1/6 round to 0, up to 1/2 to 1, up to 5/6 to 2 and the rest to
  // 3, which makes 20000 or 40000 of the 120000.
  for (int i = 0; i < n; ++i) ++counts[static_cast<size_t>(DrawDamage(random, 3))];
  EXPECT_NEAR(counts[0], n / 6, 700);
  EXPECT_NEAR(counts[1], n / 3, 700);
  EXPECT_NEAR(counts[2], n / 3, 700);
  EXPECT_NEAR(counts[3], n / 6, 700);
}

TEST(ClockRandomTest, ReseedFollowsTheTimeOfDayBelowOneSecond) {
  FakeClock clock(18 * 3600 * 10);
  ClockRandom random(clock);
  random.Reseed();
  double first = random.Draw();
  random.Reseed();
  EXPECT_EQ(random.Draw(), first);  // the same instant gives the same draw
  clock.Advance(1);                 // one tick, about 55 ms, later
  random.Reseed();
  EXPECT_NE(random.Draw(), first);
}

TEST(ClockRandomTest, SeedingRepeatsASequence) {
  FakeClock clock(0);
  ClockRandom a(clock), b(clock);
  a.Seed(99);
  b.Seed(99);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.Draw(), b.Draw());
}

}  // namespace
}  // namespace vornhalt
