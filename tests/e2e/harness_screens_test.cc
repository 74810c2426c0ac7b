// The caller's screen of the end-to-end tests against what a caller's terminal does.
#include <gtest/gtest.h>

#include "tests/e2e/harness_screens.h"

namespace vornhalt::e2e {
namespace {

// A terminal rings its bell for a BEL and draws nothing; inside an AVATAR code the
// byte 7 is an argument (here the colour), not a bell.
TEST(CallerScreenTest, ABellShowsNothingUnlessItIsPartOfACode) {
  CallerScreen screen;
  screen.Feed("ab\a\x1b[1;33mc");
  EXPECT_EQ(screen.Row(1), "abc");
  screen.Feed("\x16\x01\a" "d");
  EXPECT_EQ(screen.Row(1), "abcd");
  EXPECT_EQ(screen.At(1, 4).attr, 7);
  EXPECT_EQ(screen.At(1, 3).attr, 0x0E);
}

// A UTF-8 line reads as the CP437 screen it stands for, a character split across
// feeds included; a character CP437 lacks shows as a question mark.
TEST(CallerScreenTest, AUtf8LineReadsAsItsCp437Glyphs) {
  CallerScreen screen;
  screen.TakeUtf8();
  screen.Feed("a\xe2\x95");
  EXPECT_EQ(screen.Row(1), "a");
  screen.Feed("\x94\xc3\xa9\x1b[1;31m\xe2\x82\xac" "b");
  EXPECT_EQ(screen.Row(1), "a\xc9\x82?b");
  EXPECT_EQ(screen.At(1, 5).attr, 0x0C);
}

}  // namespace
}  // namespace vornhalt::e2e
