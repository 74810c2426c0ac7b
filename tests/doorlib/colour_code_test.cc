// Colour codes (ESC [ ... m) are carried out as their numbers are read, with short
// cuts for numbers of one or two digits; whatever piece boundaries a screen arrives
// in, the colour and the parser's state must come out as the sequence says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorlib/local_screen.h"
#include "lowlevel/text_buffer.h"
#include "tests/support/screen_fixture.h"

namespace vornhalt {
namespace {

struct ColourCase {
  const char* what;
  std::string body;  // between ESC [ and the text after the sequence
  bool mono;
  int start_attr;
  int attr;  // the colour after the sequence
};

std::string StateOf(const LocalScreen& s) {
  std::string state = std::to_string(s.CurrentAttr()) + " " + std::to_string(static_cast<int>(s.EscState())) + " " +
                      std::to_string(s.ParamValue()) + " " + std::to_string(s.ParamCount()) +
                      " " + std::to_string(s.ParamDigits()) + " " +
                      std::to_string(s.CursorRow()) + "," + std::to_string(s.CursorCol()) + ":";
  for (int v : s.AnsiParams()) state += std::to_string(v) + ",";
  return state;
}

class ColourCode : public testing::TestWithParam<ColourCase> {};

// Split in two at every place, and in even pieces of every size up to the door's
// block: the same colour, the same text after it, the same parser state as one write.
TEST_P(ColourCode, ComesOutTheSameHoweverTheSequenceIsSplit) {
  const ColourCase& c = GetParam();
  const std::string text = "\x1b[" + c.body + "Xy";
  Screen whole;
  whole.local.SetMonoScreen(c.mono);
  whole.local.SetCurrentAttr(static_cast<uint8_t>(c.start_attr));
  whole.Write(text);
  EXPECT_EQ(whole.local.CurrentAttr(), c.attr) << c.what;
  EXPECT_EQ(whole.At(1, 1), (Cell{'X', static_cast<uint8_t>(c.attr)})) << c.what;
  EXPECT_EQ(whole.At(1, 2), (Cell{'y', static_cast<uint8_t>(c.attr)})) << c.what;
  EXPECT_EQ(whole.local.EscState(), EscapeState::Text) << c.what;

  std::vector<std::vector<size_t>> splits;
  for (size_t at = 1; at < text.size(); ++at) splits.push_back({at});
  for (size_t size = 1; size <= 12; ++size) {
    std::vector<size_t> cuts;
    for (size_t at = size; at < text.size(); at += size) cuts.push_back(at);
    splits.push_back(cuts);
  }
  for (const auto& cuts : splits) {
    Screen pieces;
    pieces.local.SetMonoScreen(c.mono);
    pieces.local.SetCurrentAttr(static_cast<uint8_t>(c.start_attr));
    size_t from = 0;
    std::string where;
    for (size_t cut : cuts) {
      pieces.Write(std::string_view(text).substr(from, cut - from));
      from = cut;
      where += std::to_string(cut) + " ";
    }
    pieces.Write(std::string_view(text).substr(from));
    EXPECT_EQ(StateOf(pieces.local), StateOf(whole.local)) << c.what << ", cut at " << where;
    EXPECT_EQ(pieces.At(1, 1), whole.At(1, 1)) << c.what << ", cut at " << where;
    EXPECT_EQ(pieces.At(1, 2), whole.At(1, 2)) << c.what << ", cut at " << where;
  }
}

INSTANTIATE_TEST_SUITE_P(
    LocalScreen, ColourCode,
    testing::Values(
        ColourCase{"the commonest shape", "0;1;31;40m", false, 7, 0x0C},
        ColourCase{"one number", "32m", false, 0x17, 0x12},
        ColourCase{"bright on the colour there was", "1m", false, 0x14, 0x1C},
        ColourCase{"no number resets", "m", false, 0x1E, 7},
        ColourCase{"an empty number stands for nothing", "1;;44m", false, 7, 0x1F},
        ColourCase{"a leading ; then 0", ";0m", false, 0x1E, 7},
        ColourCase{"a lone ; resets", ";m", false, 0x1E, 7},
        ColourCase{"reverse after colours", "1;33;44;7m", false, 7, 0x69},
        ColourCase{"blink", "5;36m", false, 7, 0x83},
        ColourCase{"three digits, unknown", "100;31m", false, 7, 4},
        ColourCase{"leading zeros", "0031;044m", false, 7, 0x14},
        ColourCase{"numbers above 47 do nothing", "48;99;31m", false, 7, 4},
        ColourCase{"the tenth number applies, the eleventh not", "1;1;1;1;1;1;1;1;1;44;31m",
                   false, 7, 0x1F},
        ColourCase{"past the tenth, digits run on unused", "1;1;1;1;1;1;1;1;1;1;3;1m", false,
                   7, 0x0F},
        ColourCase{"a monochrome screen keeps its colours", "1;31;44m", true, 7, 0x0F},
        ColourCase{"a monochrome screen still reverses", "0;7m", true, 0x1E, 0x70},
        ColourCase{"from a colour set by hand", "34m", false, 0x4E, 0x49}));

// A number grown past 199 ends the sequence; the digit that would not fit is text,
// and no colour is changed.
TEST(ColourCodeTest, AnOverlongNumberEndsTheSequenceAndLeavesTheColour) {
  for (size_t piece : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
    Screen s;
    s.local.SetCurrentAttr(0x1E);
    const std::string text = "\x1b[1;2000m";
    const size_t step = piece == 0 ? text.size() : piece;
    for (size_t at = 0; at < text.size(); at += step) s.Write(std::string_view(text).substr(at, step));
    EXPECT_EQ(s.local.CurrentAttr(), 0x1E) << piece;
    EXPECT_EQ(s.local.EscState(), EscapeState::Text) << piece;
    EXPECT_EQ(s.Row(1), "0m") << piece;
  }
}

// A sequence that ends in another letter is no colour code, even when its numbers
// are colour numbers.
TEST(ColourCodeTest, OtherFinalBytesLeaveTheColour) {
  for (const char* body : {"31;44H", "1;5C", "40;40f", "31"}) {
    Screen s;
    s.local.SetCurrentAttr(0x1E);
    s.Write(std::string("\x1b[") + body);
    EXPECT_EQ(s.local.CurrentAttr(), 0x1E) << body;
  }
}

}  // namespace
}  // namespace vornhalt
