#include "lowlevel/text_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vornhalt {
namespace {

TEST(CharCodeAtTest, PositionsInsideAndOutsideTheText) {
  struct Case {
    std::string text;
    int16_t position;
    int16_t expected;
  };
  const Case cases[] = {
      {"AB", 1, 65},     {"AB", 2, 66},         {"AB", 0, -1},  {"AB", 3, -1},
      {"AB", -1, -1},    {"AB", INT16_MIN, -1}, {"", 1, -1},    {"AB", INT16_MAX, -1},
      {"\xFF", 1, 255},  {std::string(1, '\0'), 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CharCodeAt(c.text, c.position), c.expected)
        << '"' << c.text << "\" at " << c.position;
}

TEST(StrToLongTest, DecimalHexadecimalAndTheOddCases) {
  struct Case {
    std::string text;
    int32_t expected;
  };
  const Case cases[] = {
      {"  42x", 42},
      {"-7", -7},
      {"&HFF", 255},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"&H", 0},
      {"&", 0},
      {"   ", 0},
      {"007", 7},
      {"12 34", 12},
      {" - 5", 0},     // the minus must touch the digits
      {"+5", 0},       // no plus sign
      {"\t5", 0},      // only 20h is a blank
      {"&hff", 255},
      {"&XFF", 255},   // the letter after "&" is skipped unread
      {"&HG", 16},     // every character is a digit: G folds to 16
      {"&H F", 159},   // a blank is the digit 9
      {"&H-1", 353},   // "-" folds to 22: no sign in this form
      {"&HFFx", 4081}, // x folds to 1
      {"  &H10", 16},
      {"&HFFFFFFFF", -1},
      {"&H100000000", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"4294967295", -1},
      {"4294967296", 0},
      {"99999999999", 1215752191},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToLong(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace vornhalt
