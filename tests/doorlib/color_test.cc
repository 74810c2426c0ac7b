/*
 * Checks the colour, cursor and clear-screen codes sent for each emulation, and that the local
 * screen ends up in the matching state. A colour code is worked out from the local screen's
 * current attribute, so the tests set that attribute first or rely on what an earlier call left
 * there. Tests that compare sent bytes first drop, with TakeSent, what was sent before the call
 * they examine.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <utility>

#include "doorlib/color.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

const std::string E = "\x1b";

struct ColorCase {
  int16_t mode;
  int16_t attr_before;
  int16_t fg, bg;
  std::string bytes;
};
// GoogleTest finds this function through the argument's namespace and uses it to describe a
// failing parameter; it has to stay in the same namespace as ColorCase.
void PrintTo(const ColorCase& c, std::ostream* out) {
  *out << "mode " << c.mode << " from " << c.attr_before << " to " << c.fg << " on " << c.bg;
}

class ColorCodeTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorCodeTest, SendsOnlyWhatChanges) {
  DoorFixture f;
  f.Init();
  const ColorCase& c = GetParam();
  f.door.DoorSetEmulation(static_cast<Emulation>(c.mode));
  f.door.SetCurrentAttr(c.attr_before);
  EXPECT_EQ(ColorCode(f.door, static_cast<Color>(c.fg), static_cast<Color>(c.bg)), c.bytes);
}

// The PC numbers have blue as the lowest bit and ANSI has red, so 1 becomes 44, 3 becomes 36, and
// 14 is bright plus 6, sent as 1 and 33. Going from 30 to 7 on 1 needs a reset to lose the
// brightness; the reset also loses the background, so 44 is sent again though it did not change.
// AVATAR sends the whole attribute in one byte: 1 * 16 + 14 = 30.
INSTANTIATE_TEST_SUITE_P(
    WorkedResults, ColorCodeTest,
    ::testing::Values(
        ColorCase{2, 7, 14, 1, std::string{22, 1, 30}},
        ColorCase{1, 7, 14, 1, E + "[1m" + E + "[33m" + E + "[44m"},
        ColorCase{1, 7, 7, 0, ""},
        ColorCase{1, 30, 7, 1, E + "[0m" + E + "[37m" + E + "[44m"},
        ColorCase{1, 7, 3, 0, E + "[36m"},
        ColorCase{1, 7, 15, 0, E + "[1m" + E + "[37m"},
        ColorCase{2, 3, 7, 0, std::string{22, 1, 7}},
        ColorCase{2, 30, 14, 1, ""},
        ColorCase{3, 7, 14, 1, std::string{22, 1, 30}},   // above 1 counts as AVATAR
        ColorCase{0, 7, 14, 1, ""},
        ColorCase{-1, 7, 14, 1, ""},
        // A blinking attribute counts as background 8..15, so the background is sent.
        ColorCase{1, 0x87, 7, 0, E + "[40m"}));

TEST(DoorColorTest, TheNewColourIsTheLocalAttributeOnceSent) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  DoorColor(f.door, Color::Yellow, Color::Blue);
  EXPECT_EQ(f.fake.line.TakeSent(), E + "[1m" + E + "[33m" + E + "[44m");
  EXPECT_EQ(f.door.screen().CurrentAttr(), 30);
  // The first call left the attribute at 30, so the same colours now differ in nothing and no byte
  // goes out.
  DoorColor(f.door, Color::Yellow, Color::Blue);
  EXPECT_EQ(f.fake.line.TakeSent(), "");
}

TEST(DoorLocateTest, AnsiAvatarAndPlainForms) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  DoorLocate(f.door, 5, 10);
  EXPECT_EQ(f.fake.line.TakeSent(), std::string("\x1b[5;10H"));
  EXPECT_EQ(f.door.screen().CursorRow(), 5);
  EXPECT_EQ(f.door.screen().CursorCol(), 10);

  f.door.DoorSetEmulation(Emulation::Avatar);
  DoorLocate(f.door, 7, 3);
  EXPECT_EQ(f.fake.line.TakeSent(), std::string({22, 8, 7, 3}));
  EXPECT_EQ(f.door.screen().CursorRow(), 7);

  // A plain terminal only moves down and right; the same column still gets a blank.
  f.door.DoorSetEmulation(Emulation::Ascii);
  // The number of blanks is the target column less the current one, plus one. Two line ends lead
  // from row 7 to row 9, column 1, then 3 - 1 + 1 = 3 blanks reach column 4. The next call sends 5
  // - 4 + 1 = 2 blanks and stays on row 9, as row 2 lies above.
  DoorLocate(f.door, 9, 3);
  EXPECT_EQ(f.fake.line.TakeSent(), "\r\n\r\n   ");
  DoorLocate(f.door, 2, 5);
  EXPECT_EQ(f.fake.line.TakeSent(), "  ");
  EXPECT_EQ(f.door.screen().CursorRow(), 9);
}

TEST(DoorClsTest, AnsiClearsInWhiteOthersSendAFormFeedAndLeaveCyan) {
  for (int mode_number : {0, 1, 2, 3}) {
    const auto mode = static_cast<int16_t>(mode_number);
    DoorFixture f;
    f.Init();
    f.door.DoorSetEmulation(static_cast<Emulation>(mode));
    f.door.DoorPrint("xyz");
    f.fake.line.TakeSent();
    DoorCls(f.door);
    // ESC[H: many terminals leave the cursor where it was on ESC[2J.
    EXPECT_EQ(f.fake.line.TakeSent(), mode == 1 ? "\x1b[0m\x1b[2J\x1b[H" : "\f") << mode;
    EXPECT_EQ(f.door.screen().CurrentAttr(), mode == 1 ? 7 : 3) << mode;
    EXPECT_EQ(f.Row(1).substr(0, 3), "   ") << mode;
    // The status rows lie outside the window and survive the clear.
    EXPECT_EQ(f.Row(25).substr(1, 10), "John Smith") << mode;
  }
}

TEST(WithCallerClearsTest, AnAnsiCallerGetsTheClearThatDrawsWhatTheLocalFormFeedDraws) {
  for (int mode_number : {0, 1, 2}) {
    const auto mode = static_cast<int16_t>(mode_number);
    DoorFixture f;
    f.Init();
    f.door.DoorSetEmulation(static_cast<Emulation>(mode));
    const std::string text = "\fHint\r\nmore\fend";
    const std::string sent = WithCallerClears(f.door, text);
    EXPECT_EQ(sent, mode == 1 ? "\x1b[0m\x1b[36m\x1b[2J\x1b[HHint\r\nmore"
                                "\x1b[0m\x1b[36m\x1b[2J\x1b[Hend"
                              : text)
        << mode;

    // Rendered locally, the changed text gives the form feed's own picture: both
    // start from bright yellow on blue with text on the screen.
    auto render = [](std::string_view bytes) {
      DoorFixture g;
      g.Init();
      // The starting colour and the "q" far down make a skipped clear, or one that fills with the
      // wrong colour, show up in the cells compared below.
      g.door.DoorPrint("\x1b[1;33;44mxyz\r\n\x1b[5;9Hq");
      g.door.DoorPrint(bytes);
      return std::make_pair(g.door.screen().CurrentAttr(),
                            std::make_tuple(g.At(1, 1), g.At(1, 4), g.At(3, 1), g.At(5, 9),
                                            g.door.screen().CursorRow(),
                                            g.door.screen().CursorCol()));
    };
    EXPECT_EQ(render(sent), render(text)) << mode;
  }
}

TEST(CursorCodesTest, AlwaysAnsiWhateverTheEmulation) {
  DoorFixture f;
  f.Init();
  f.door.DoorSetEmulation(Emulation::Ascii);
  f.fake.line.TakeSent();
  CursorRight(f.door, 12);
  CursorLeft(f.door, 3);
  NewLines(f.door, 2);
  // A negative count sends nothing; both line ends in the result come from the call before.
  NewLines(f.door, -1);
  EXPECT_EQ(f.fake.line.TakeSent(), "\x1b[12C\x1b[3D\r\n\r\n");
}

TEST(CentreTextTest, PrefixByEmulation) {
  DoorFixture f;
  f.Init();
  // ANSI steps 37 to the right and sends no carriage return, so it reaches column 38 only from
  // column 1. AVATAR names row 1, column 38. The plain form returns to column 1 itself and writes
  // 38 blanks, which puts the text at column 39.
  f.door.DoorSetEmulation(Emulation::Ansi);
  EXPECT_EQ(CentreText(f.door, "abcd"), "\x1b[37Cabcd");
  f.door.DoorSetEmulation(Emulation::Ascii);
  EXPECT_EQ(CentreText(f.door, "abcd"), "\r" + std::string(38, ' ') + "abcd");
  f.door.DoorSetEmulation(Emulation::Avatar);
  EXPECT_EQ(CentreText(f.door, "abcd"), std::string({22, 8, 1, 38}) + "abcd");
}

}  // namespace
}  // namespace vornhalt
