#include <gtest/gtest.h>

#include "doorlib/color.h"
#include "doorlib/input.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

const char kPrompt[] = "What would you like your alias to be? ";  // 38 columns

// DoorInputLine at row 3, column 1, as the game asks for an alias (field 4 on 0).
std::string RunInputLine(DoorFixture& f, std::string_view remote, int16_t& length) {
  DoorLocate(f.door, 3, 1);
  f.fake.line.Receive(remote);
  return DoorInputLine(f.door, kPrompt, Color::Red, Color::Black, length);
}

TEST(DoorInputLineTest, PaintsTheFieldAndRestoresTheColour) {
  DoorFixture f;
  f.Init();
  DoorColor(f.door, Color::Green, Color::Black);
  f.fake.line.TakeSent();
  int16_t length = 20;
  EXPECT_EQ(RunInputLine(f, "Kane\r", length), "Kane");
  EXPECT_EQ(f.fake.line.TakeSent(), std::string("\x1b[3;1H") + kPrompt + "\x1b[31m" +
                                        std::string(20, ' ') + "\x1b[20D" + "Kane" +
                                        "\x1b[32m" + "\r\n");
  EXPECT_EQ(f.At(3, 38), (Cell{' ', 2}));  // the prompt in the colour at the call
  EXPECT_EQ(f.At(3, 39), (Cell{'K', 4}));
  EXPECT_EQ(f.At(3, 58), (Cell{' ', 4}));  // the field's last column
  EXPECT_EQ(f.At(3, 59), (Cell{' ', 7}));
  EXPECT_EQ(f.door.screen().CurrentAttr(), 2);
  EXPECT_EQ(f.door.screen().CursorRow(), 4);
  EXPECT_EQ(f.door.screen().CursorCol(), 1);
}

TEST(DoorInputLineTest, EditingKeys) {
  struct Case {
    std::string remote;
    std::string answer;
    std::string field;  // the 21 columns from the field's start afterwards
  } cases[] = {
      {"abcdefghijklmnopqrstu\r", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst "},
      {"\b\bab\r", "ab", "ab" + std::string(19, ' ')},         // nothing to rub out
      {"abc\b\bd\r", "ad", "ad" + std::string(19, ' ')},
      {"abc\x1bxy\r", "xy", "xy" + std::string(19, ' ')},     // ESC wipes the screen too
      // A caller's cursor, Delete and function keys type nothing and wipe nothing.
      {"ab\x1b[A\x1b[3~\x1b[D\x1b[11~\x1b[1~\x1bOF\x1b[6~c\r", "abc",
       "abc" + std::string(18, ' ')},
      {"ab\x1b\r", "", std::string(21, ' ')},  // only a lone ESC wipes
      // DEL is Backspace on many terminals.
      {"Kx\x7f" "ate\r", "Kate", "Kate" + std::string(17, ' ')},
      {"\x7f\x7f" "ab\x7f\r", "a", "a" + std::string(20, ' ')},
      // Bytes a terminal acts on, or ignores, are neither stored nor echoed: the
      // caller's screen would show nothing of them.
      {std::string("a\x01\x16\x01\x1e\x07\x0c\x19Z\x03\x00\x0e", 13) + "b\r", "aZb",
       "aZb" + std::string(18, ' ')},
      {"a\xc4\xdb\r", "a\xc4\xdb", "a\xc4\xdb" + std::string(18, ' ')},  // CP437 kept
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    int16_t length = 20;
    EXPECT_EQ(RunInputLine(f, c.remote, length), c.answer) << c.remote;
    EXPECT_EQ(f.Row(3).substr(38, 21), c.field) << c.remote;
    EXPECT_EQ(length, 20);
  }
}

TEST(DoorInputLineTest, RuboutsAreSentForEscAndBackspace) {
  DoorFixture f;
  f.Init();
  int16_t length = 20;
  f.fake.line.TakeSent();
  RunInputLine(f, "abc\bd\x1b\r", length);
  const std::string sent = f.fake.line.TakeSent();
  EXPECT_NE(sent.find("abc\b \bd\b \b\b \b\b \b"), std::string::npos);
}

TEST(DoorInputLineTest, NegativeLengthMeansUpperCaseAndIsWrittenBack) {
  DoorFixture f;
  f.Init();
  int16_t length = -8;
  EXPECT_EQ(RunInputLine(f, "abc1xyzqrs\r", length), "ABC1XYZQ");
  EXPECT_EQ(length, 8);
  EXPECT_NE(f.fake.line.sent().find(std::string(8, ' ') + "\x1b[8D"), std::string::npos);
}

TEST(DoorInputLineTest, LocalKeysWithoutACharacterAreIgnored) {
  DoorFixture f;
  f.Init();
  f.fake.keyboard.Extended(scan::kF1);
  f.fake.keyboard.Extended(scan::kUp);
  f.fake.keyboard.Type("ok\r");
  int16_t length = 20;
  EXPECT_EQ(RunInputLine(f, "", length), "ok");
}

TEST(DoorInputLineTest, EmptyFieldTakesNothingAndDoesNotMoveBack) {
  DoorFixture f;
  f.Init();
  int16_t length = 0;
  f.fake.line.TakeSent();
  EXPECT_EQ(RunInputLine(f, "abc\r", length), "");
  EXPECT_EQ(f.fake.line.sent().find("\x1b[0D"), std::string::npos);
  EXPECT_EQ(f.Row(3).substr(0, 38), kPrompt);
}

// --- DoorInputMask ---

std::string RunMask(DoorFixture& f, const std::string& mask, std::string_view remote) {
  DoorLocate(f.door, 5, 10);
  f.fake.line.Receive(remote);
  const std::string answer = DoorInputMask(f.door, mask);
  EXPECT_EQ(f.fake.line.pending_input(), 0u) << mask << " " << remote;
  return answer;
}

TEST(DoorInputMaskTest, DateMaskSkipsLiteralsAndRefusesEnterUntilFull) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  // "a" is refused in a "9" slot; the first Enter comes with four slots open.
  EXPECT_EQ(RunMask(f, "99/99/99", "12a\r3456\r"), "12/34/56");
  EXPECT_EQ(f.Row(5).substr(9, 9), "12/34/56 ");
  const std::string sent = f.fake.line.TakeSent();
  EXPECT_EQ(sent.rfind("\x1b[5;10H  /  /  \x1b[8D12/34/56", 0), 0u) << sent;
}

TEST(DoorInputMaskTest, EditingKeys) {
  const std::string left("\x1b[D"), right("\x1b[C"), home("\x1b[H"), end("\x1b[K");
  struct Case {
    std::string mask, remote, answer, screen;
  } cases[] = {
      // Backspace steps back over the literal and blanks the slot before it.
      {"99/99/99", "12\b9" "3456\r", "19/34/56", "19/34/56"},
      {"99/99/99", "\b\b12/\b\b\b\b87" "6543\r", "87/65/43", "87/65/43"},
      // A slot taken back counts as blank: Enter waits until it is filled again.
      {"99", "12\b\r3\r", "13", "13"},
      // Home from the fourth position goes back to the first.
      {"99/99/99", "12" + home + "78" "3456\r", "78/34/56", "78/34/56"},
      // Left stops at a slot, moving over literals without erasing them.
      {"99/99/99", "1234" + left + left + left + "9" "3456\r", "19/34/56", "19/34/56"},
      // Right leaves a slot as it is; the cursor stays on the position it names.
      {"999", "1" + right + "3" + left + left + "2\r", "123", "123"},
      {"999", "1" + right + right + right + right + left + "3" + left + left + "2\r", "123",
       "123"},
      // End goes to the last position, also from one past it.
      {"999", "12" + end + "3\r", "123", "123"},
      {"999", "123" + end + "9\r", "129", "129"},
      // Slots by kind.
      {"xXaA9", "bbbb5\r", "bBbB5", "bBbB5"},
      {"aA9", "1b2cx5\r", "bC5", "bC5"},
      {"(999)", "123\r", "(123)", "(123)"},
      {"(999)", "12" + home + "4\b" "7" + end + "\b" "3\r", "(723)", "(723)"},
      // DEL is Backspace; control bytes fill no slot, not even an "x".
      {"99/99/99", "12\x7f" "9" "3456\r", "19/34/56", "19/34/56"},
      {"xx", std::string("\x16\x01\x07\x00", 4) + "ab\r", "ab", "ab"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    EXPECT_EQ(RunMask(f, c.mask, c.remote), c.answer) << c.mask << " " << c.remote;
    EXPECT_EQ(f.Row(5).substr(9, c.screen.size()), c.screen) << c.mask << " " << c.remote;
  }
}

TEST(DoorInputMaskTest, HomeFromTheFourthPositionMovesThreeLeft) {
  DoorFixture f;
  f.Init();
  DoorLocate(f.door, 5, 10);
  f.fake.line.Receive("12");
  // Once the editor waits on the fourth position, Home is typed; once it waits
  // again, the rest.
  int stage = 0;
  f.fake.multitasker.on_slice = [&](long) {
    if (stage == 0) {
      EXPECT_EQ(f.door.screen().CursorCol(), 13);
      f.fake.line.TakeSent();
      f.fake.line.Receive("\x1b[H");
      stage = 1;
    } else if (stage == 1) {
      EXPECT_EQ(f.fake.line.TakeSent(), "\x1b[3D");
      EXPECT_EQ(f.door.screen().CursorCol(), 10);
      f.fake.line.Receive("563412\r");
      stage = 2;
    }
  };
  const std::string answer = DoorInputMask(f.door, "99/99/99");
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(answer, "56/34/12");
}

TEST(DoorInputMaskTest, EmptyMaskReturnsAtOnce) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  std::string answer = "old";
  EXPECT_FALSE(f.Exits([&] { answer = DoorInputMask(f.door, ""); }));
  EXPECT_EQ(answer, "");
  EXPECT_EQ(f.fake.line.TakeSent(), "");
}

TEST(DoorInputMaskTest, MaskOfLiteralsTakesEnter) {
  DoorFixture f;
  f.Init();
  EXPECT_EQ(RunMask(f, "--", "\r"), "--");
}

// --- DoorInputText ---

struct TextRun {
  std::vector<std::string> lines;
  size_t left_over = 0;
};

TextRun RunText(DoorFixture& f, std::string_view remote, int16_t max_lines, int16_t width,
                int16_t esc_mode = 0) {
  DoorLocate(f.door, 4, 30);  // the editor keeps the row and takes its own column
  f.fake.line.Receive(remote);
  TextRun run;
  run.lines = DoorInputText(f.door, max_lines, 5, width, esc_mode);
  run.left_over = f.fake.line.pending_input();
  return run;
}

TEST(DoorInputTextTest, LinesEndingsAndWraps) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string remote;
    int16_t max_lines, width;
    Lines lines;
    size_t left_over;
    int16_t esc_mode = 0;
  } cases[] = {
      {"abc\rdef\r\x1b", 3, 10, {"abc", "def", ""}, 0},
      {"abc\rdef\rghi\rjkl", 3, 10, {"abc", "def", "ghi"}, 3},  // ends after maxLines
      {"hello world\x1b", 3, 10, {"hello ", "world"}, 0},       // wraps at the blank
      {"abcdefghijk\x1b", 3, 10, {"abcdefghij", "k"}, 0},       // no blank: a hard cut
      {"ab\rcdefgh", 2, 5, {"ab", "cdefg"}, 1},                 // full last line ends it
      {"abc\b\bd\r", 1, 10, {"ad"}, 0},
      {"abc\x7f\x7f" "d\r", 1, 10, {"ad"}, 0},                 // DEL is Backspace
      {"a\x16\x01\x1e\x0c" "b\r", 1, 10, {"ab"}, 0},          // control bytes dropped
      {"ab\x1b" "c\r", 1, 10, {"abc"}, 0, 1},                   // ESC ignored
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    TextRun run = RunText(f, c.remote, c.max_lines, c.width, c.esc_mode);
    EXPECT_EQ(run.lines, c.lines) << c.remote;
    EXPECT_EQ(run.left_over, c.left_over) << c.remote;
  }
}

TEST(DoorInputTextTest, WrapMovesTheLastWordToTheNextRow) {
  DoorFixture f;
  f.Init();
  RunText(f, "hello world and more\x1b", 3, 10);
  EXPECT_EQ(f.Row(4).substr(0, 16), "    hello       ");
  EXPECT_EQ(f.Row(5).substr(0, 16), "    world and   ");
  EXPECT_EQ(f.Row(6).substr(0, 16), "    more        ");
}

TEST(DoorInputTextTest, BackspaceMovesBackAndLocalKeysAreSkipped) {
  DoorFixture f;
  f.Init();
  f.fake.keyboard.Extended(scan::kF1);
  f.fake.keyboard.Type("abc\bd\r");
  f.fake.line.TakeSent();
  TextRun run = RunText(f, "", 1, 10);
  EXPECT_EQ(run.lines, std::vector<std::string>{"abd"});
  EXPECT_EQ(f.Row(4).substr(4, 4), "abd ");
  // A rubout, so that a terminal whose backspace only moves blanks the cell too.
  EXPECT_NE(f.fake.line.sent().find("abc\b \bd"), std::string::npos);
}

}  // namespace
}  // namespace vornhalt
