#include "lowlevel/line_linux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vornhalt {
namespace {

using std::chrono::milliseconds;

// The variable may only shorten the limit; whatever it holds besides a whole number
// in 1..limit leaves the limit alone.
TEST(ShortenedStallLimitTest, TakesOnlyAWholeNumberUpToTheLimit) {
  const milliseconds limit(30000);
  const struct {
    const char* value;
    milliseconds expected;
  } cases[] = {
      {nullptr, limit},         {"", limit},          {"2000", milliseconds(2000)},
      {"1", milliseconds(1)},   {"30000", limit},     {"30001", limit},
      {"0", limit},             {"-5", limit},        {"2000ms", limit},
      {" 2000", limit},         {"2.5", limit},       {"99999999999999999999", limit},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShortenedStallLimit(c.value, limit), c.expected)
        << (c.value != nullptr ? '"' + std::string(c.value) + '"' : std::string("unset"));
  // The bound is the limit given, not the program's default.
  EXPECT_EQ(ShortenedStallLimit("500", milliseconds(300)), milliseconds(300));
  EXPECT_EQ(ShortenedStallLimit("200", milliseconds(300)), milliseconds(200));
}

}  // namespace
}  // namespace vornhalt
