// AVATAR codes on the local screen: commands, rectangles, character and pattern
// repeats, and the bounds that keep nested repeats finite.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "doorlib/local_screen.h"
#include "lowlevel/text_buffer.h"
#include "tests/support/screen_fixture.h"

namespace vornhalt {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// 22, 25, length, pattern, count.
std::string PatternRepeat(const std::string& pattern, int count) {
  return Bytes({22, 25, static_cast<int>(pattern.size())}) + pattern + Bytes({count});
}

std::string Move(int row, int col) { return Bytes({22, 8, row, col}); }

// Every code is over: the next byte is text, drawn where the console's cursor is.
testing::AssertionResult NextByteIsText(Screen& s) {
  const int row = s.buffer.cursor_row() + 1, col = s.buffer.cursor_col() + 1;
  s.Write("#");
  if (s.At(row, col).ch == '#') return testing::AssertionSuccess();
  return testing::AssertionFailure() << "a '#' written at row " << row << ", column " << col
                                     << " shows as '" << static_cast<char>(s.At(row, col).ch)
                                     << "'";
}

// A case's test name, the same in every run: the words of its description
// capitalised and joined, everything but letters and digits left out.
std::string CaseName(std::string_view what) {
  std::string name;
  bool word_start = true;
  for (char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      word_start = false;
    } else {
      word_start = c == ' ';
    }
  }
  return name;
}

TEST(AvatarTest, CharacterRepeatWritesTheCharacterCountTimes) {
  Screen on;
  on.Write(Bytes({25, 'A', 5}));
  EXPECT_EQ(on.Row(1), "AAAAA");
  EXPECT_EQ(on.local.CursorCol(), 6);

  Screen off;
  off.local.SetAvatarLocal(false);
  off.Write(Bytes({25, 'A', 5}));
  EXPECT_EQ(off.Row(1), "A\x05");
  EXPECT_EQ(off.local.CursorCol(), 3);
}

TEST(AvatarTest, CharacterRepeatWrapsAndScrollsLikeText) {
  Screen s;
  s.Write(Move(23, 78) + Bytes({25, 'x', 5}));
  EXPECT_EQ(s.Row(22).substr(77), "xxx");
  EXPECT_EQ(s.Row(23), "xx");
  EXPECT_EQ(s.local.CursorRow(), 23);
  EXPECT_EQ(s.local.CursorCol(), 3);
  EXPECT_TRUE(s.StatusRowsIntact());
}

TEST(AvatarTest, CharacterRepeatWritesAnyByteAndNeverShifts) {
  Screen s;
  s.Write(Bytes({25, 10, 3}));  // three cells holding byte 10, no line feeds
  EXPECT_EQ(s.Row(1), "\n\n\n");
  EXPECT_EQ(s.local.CursorRow(), 1);
  s.Write("\rabcdef" + Move(1, 2) + Bytes({22, 9, 25, 'x', 2}));
  EXPECT_EQ(s.Row(1), "axxdef");  // overwritten, not inserted
  EXPECT_TRUE(s.local.InsertMode());
  s.Write(Bytes({25, 'y', 0}));
  EXPECT_EQ(s.Row(1), "axxdef");
}

struct CursorCase {
  const char* what;
  std::string input;
  int row, col;
};

// Printed by its description, not its bytes: ctest names the test with it.
void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.what; }

class AvatarCursor : public testing::TestWithParam<CursorCase> {};

// Written at once and a byte at a time alike: the console's cursor shows where the
// code left it, nothing is drawn, and the code is over (the next byte is text, drawn
// at the cursor).
TEST_P(AvatarCursor, EndsInsideTheWindow) {
  const CursorCase& c = GetParam();
  for (bool split : {false, true}) {
    const std::string how = std::string(c.what) + (split ? ", a byte at a time" : "");
    Screen s;
    if (split) {
      for (char byte : c.input) s.Write(std::string_view(&byte, 1));
    } else {
      s.Write(c.input);
    }
    EXPECT_EQ(s.buffer.cursor_row() + 1, c.row) << how;
    EXPECT_EQ(s.buffer.cursor_col() + 1, c.col) << how;
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(s.Row(row), "") << how << ", row " << row;
    s.Write("x");
    // In the window's last cell the text wraps, scrolling the window up a row.
    const int shown_row = c.row == 23 && c.col == 80 ? 22 : c.row;
    EXPECT_EQ(s.At(shown_row, c.col).ch, 'x') << how;
    EXPECT_TRUE(s.StatusRowsIntact()) << how;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Avatar, AvatarCursor,
    testing::Values(
        CursorCase{"move", Move(5, 10), 5, 10},
        CursorCase{"move past the window is clamped", Move(30, 90), 23, 80},
        CursorCase{"move to 0,0 is clamped", Move(0, 0), 1, 1},
        CursorCase{"up", Move(10, 10) + Bytes({22, 3}), 9, 10},
        CursorCase{"down", Move(10, 10) + Bytes({22, 4}), 11, 10},
        CursorCase{"left", Move(10, 10) + Bytes({22, 5}), 10, 9},
        CursorCase{"right", Move(10, 10) + Bytes({22, 6}), 10, 11},
        CursorCase{"up stops at the top", Bytes({22, 3}), 1, 1},
        CursorCase{"left stops at the edge", Bytes({22, 5}), 1, 1},
        CursorCase{"down stops at the bottom, no scrolling", Move(23, 80) + Bytes({22, 4}), 23, 80},
        CursorCase{"right stops at the edge, no wrap", Move(23, 80) + Bytes({22, 6}), 23, 80},
        CursorCase{"an ESC is an argument like any byte", Bytes({22, 8, 27, '['}), 23, 80},
        CursorCase{"an unknown command byte 22 opens a new code", Bytes({22, 22, 8, 5, 10}), 5,
                   10},
        CursorCase{"a code split over writes", Move(7, 9), 7, 9}),
    [](const auto& param_info) { return CaseName(param_info.param.what); });

TEST(AvatarTest, MoveTakesScreenCoordinatesInsideAWindow) {
  Screen s;
  s.local.SetLocalWindow(10, 5, 30, 8);
  s.Write(Move(6, 12));
  EXPECT_EQ(s.local.CursorRow(), 6);
  EXPECT_EQ(s.local.CursorCol(), 12);
  s.Write(Move(1, 1));
  EXPECT_EQ(s.local.CursorRow(), 5);
  EXPECT_EQ(s.local.CursorCol(), 10);
}

TEST(AvatarTest, ACodeSplitOverWritesRunsWhenItsLastByteArrives) {
  Screen s;
  s.Write(Bytes({22}));
  s.Write(Bytes({8, 5}));
  EXPECT_EQ(s.local.CursorRow(), 1);
  s.Write(Bytes({10}) + "x");
  EXPECT_EQ(s.At(5, 10).ch, 'x');
}

TEST(AvatarTest, AttributeAndBlink) {
  Screen s;
  s.Write(Bytes({22, 1, 30}) + "x");
  EXPECT_EQ(s.local.CurrentAttr(), 30);
  EXPECT_EQ(s.At(1, 1), (Cell{'x', 30}));
  s.Write(Bytes({22, 2}) + "y");
  EXPECT_EQ(s.At(1, 2), (Cell{'y', 0x9E}));
  s.Write(Bytes({22, 1, 27}) + "z");  // an argument may be ESC
  EXPECT_EQ(s.At(1, 3), (Cell{'z', 27}));
}

TEST(AvatarTest, UnknownCommandsAreText) {
  Screen s;
  s.Write(Bytes({22, 20, 22, 'A', 22, 26}));
  EXPECT_EQ(s.Row(1), Bytes({20, 'A', 26}));
  EXPECT_TRUE(NextByteIsText(s));
}

TEST(AvatarTest, BlankToTheRightEdge) {
  Screen s;
  s.Dots();
  s.Write(Move(3, 70) + Bytes({22, 1, 0x1F, 22, 7}));
  EXPECT_EQ(s.Row(3), std::string(69, '.'));
  EXPECT_EQ(s.At(3, 80), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.local.CursorCol(), 70);
}

TEST(AvatarTest, InsertModeShiftsTheRowRight) {
  Screen s;
  s.Write("abcdef" + Move(1, 5) + Bytes({22, 9}) + "X");
  EXPECT_EQ(s.Row(1), "abcdXef");
  EXPECT_EQ(s.local.CursorCol(), 6);
  // It stays on across text and ANSI codes; the last cell falls off the window.
  s.Write("\x1b[2;1H" + std::string(80, 'z') + "\x1b[2;1HY");
  EXPECT_EQ(s.Row(2), "Y" + std::string(79, 'z'));
  EXPECT_TRUE(s.local.InsertMode());
  EXPECT_EQ(s.Row(3), "");
}

TEST(AvatarTest, InsertModeIsClearedByTheCommandsThatSayItIs) {
  struct Case {
    std::string code;
    bool stays_on;
  } cases[] = {
      {Bytes({22, 1, 7}), false},          {Bytes({22, 2}), false},
      {Bytes({22, 3}), false},             {Bytes({22, 4}), false},
      {Bytes({22, 5}), false},             {Bytes({22, 6}), false},
      {Bytes({22, 7}), false},             {Bytes({22, 8, 1, 1}), false},
      {Bytes({22, 10, 1, 1, 1, 1, 1}), false}, {Bytes({22, 11, 1, 1, 1, 1, 1}), false},
      {Bytes({22, 12, 7, 0, 0}), false},   {Bytes({22, 13, 7, 'x', 0, 0}), false},
      {Bytes({22, 14}), false},            {Bytes({22, 9}), true},
      {PatternRepeat("a", 1), true},       {Bytes({22, 20}), true},
      {Bytes({25, 'a', 2}), true},         {"\x1b[m plain", true},
  };
  for (const Case& c : cases) {
    Screen s;
    s.Write(Bytes({22, 9}) + c.code);
    EXPECT_EQ(s.local.InsertMode(), c.stays_on) << static_cast<int>(c.code[1]);
  }
}

TEST(AvatarTest, DeleteCharacterPullsTheRowLeft) {
  Screen s;
  s.Write(Bytes({22, 1, 0x1F}) + "abcdef" + std::string(74, 'z') + Move(1, 2) + Bytes({22, 14}));
  EXPECT_EQ(s.Row(1), "acdef" + std::string(74, 'z'));
  EXPECT_EQ(s.At(1, 80), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.local.CursorCol(), 2);
}

TEST(AvatarTest, ScrollRectanglesUpAndDown) {
  Screen s;
  for (int r = 1; r <= 5; ++r) s.buffer.FastPrint(std::string(4, static_cast<char>('@' + r)), r, 1, 7);
  s.Write(Bytes({22, 10, 1, 2, 1, 4, 80}));  // lines, top, left, bottom, right
  EXPECT_EQ(s.Row(1), "AAAA");
  EXPECT_EQ(s.Row(2), "CCCC");
  EXPECT_EQ(s.Row(3), "DDDD");
  EXPECT_EQ(s.Row(4), "");
  EXPECT_EQ(s.Row(5), "EEEE");
  s.Write(Bytes({22, 11, 2, 1, 1, 5, 2}));  // columns 1 and 2 only, down by two
  EXPECT_EQ(s.Row(1), "  AA");
  EXPECT_EQ(s.Row(2), "  CC");
  EXPECT_EQ(s.Row(3), "AADD");
  EXPECT_EQ(s.Row(4), "CC");
  EXPECT_EQ(s.Row(5), "DDEE");
  EXPECT_TRUE(NextByteIsText(s));
}

TEST(AvatarTest, ScrollRectanglesAreClampedToTheWindow) {
  Screen s;
  s.Dots();
  // Lines 0 means WindowLastRow (23) rows: the clamped rectangle is blanked.
  s.Write(Bytes({22, 11, 0, 0, 0, 99, 99}));
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(s.Row(r), "") << r;
  EXPECT_TRUE(s.StatusRowsIntact());

  Screen w;
  w.Dots();
  w.local.SetLocalWindow(10, 5, 30, 8);
  w.Write(Bytes({22, 10, 9, 1, 1, 99, 99}));
  EXPECT_EQ(w.Row(4), std::string(80, '.'));
  EXPECT_EQ(w.Row(5), std::string(9, '.') + std::string(21, ' ') + std::string(50, '.'));
  EXPECT_EQ(w.Row(9), std::string(80, '.'));
}

TEST(AvatarTest, ClearRectangleFromTheCursor) {
  Screen s;
  s.Dots();
  s.Write(Bytes({22, 1, 0x1E}) + Move(5, 10) + Bytes({22, 12, 7, 1, 4}));
  for (int r = 5; r <= 6; ++r) {
    EXPECT_EQ(s.Row(r).substr(0, 15), ".........     .") << r;
    EXPECT_EQ(s.At(r, 10), (Cell{' ', 7})) << r;
  }
  EXPECT_EQ(s.Row(4), std::string(80, '.'));
  EXPECT_EQ(s.Row(7), std::string(80, '.'));
  EXPECT_EQ(s.local.CursorRow(), 5);
  EXPECT_EQ(s.local.CursorCol(), 10);
  EXPECT_EQ(s.local.CurrentAttr(), 0x1E);
}

TEST(AvatarTest, FillRectangleIsClampedToTheWindow) {
  Screen s;
  s.Write(Move(22, 78) + Bytes({22, 13, 0x1F, '#', 200, 200}));
  EXPECT_EQ(s.Row(22), std::string(77, ' ') + "###");
  EXPECT_EQ(s.Row(23), std::string(77, ' ') + "###");
  EXPECT_EQ(s.At(23, 80), (Cell{'#', 0x1F}));
  EXPECT_EQ(s.Row(21), "");
  EXPECT_EQ(s.local.CursorRow(), 22);
  EXPECT_EQ(s.local.CursorCol(), 78);
  EXPECT_TRUE(s.StatusRowsIntact());
}

// --- Pattern repeats ---

struct RepeatCase {
  const char* what;
  std::string input;
  std::string row1;
};

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.what; }

class PatternRepeats : public testing::TestWithParam<RepeatCase> {};

// The expansion shows on row 1, and the repeat is over: the next byte is text, drawn
// right after it.
TEST_P(PatternRepeats, ShowWhatTheyExpandTo) {
  const RepeatCase& c = GetParam();
  Screen s;
  s.Write(c.input);
  EXPECT_EQ(s.Row(1), c.row1) << c.what;
  s.Write("#");
  EXPECT_EQ(s.Row(1), c.row1 + "#") << c.what;
  EXPECT_EQ(s.Row(2), "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Avatar, PatternRepeats,
    testing::Values(
        RepeatCase{"a pattern three times", Bytes({22, 25, 2, 'a', 'b', 3}), "ababab"},
        RepeatCase{"count 0", PatternRepeat("ab", 0) + "c", "c"},
        RepeatCase{"codes inside the pattern run each pass",
                   PatternRepeat("x" + Bytes({22, 6}), 3) + "!", "x x x !"},
        RepeatCase{"a nested repeat is expanded in place",
                   PatternRepeat("x" + PatternRepeat("y", 3) + "z", 2), "xyyyzxyyyz"},
        RepeatCase{"a nested length of 0 goes with its count byte",
                   PatternRepeat(Bytes({22, 25, 0, 'C'}) + "x", 2), "xx"},
        RepeatCase{"a nested repeat opened by a second 22",
                   PatternRepeat(Bytes({22}) + PatternRepeat("q", 2), 1), "qq"},
        RepeatCase{"a nested repeat cut short takes its count from what follows",
                   PatternRepeat("x" + Bytes({22, 25, 1, 'y'}), 1) + Bytes({3}) + "Z", "xyyyZ"},
        RepeatCase{"a character repeat inside a pattern",
                   PatternRepeat(Bytes({25, '-', 3}) + "|", 2), "---|---|"}),
    [](const auto& param_info) { return CaseName(param_info.param.what); });

TEST(AvatarTest, APatternLengthOfZeroLeavesAControlSequenceOpen) {
  Screen s;
  s.Write(Bytes({22, 25, 0}));
  EXPECT_EQ(s.local.EscState(), EscapeState::InCode);
  EXPECT_EQ(s.local.AvatarNeed(), 0);
  s.Write("3Cx");
  EXPECT_EQ(s.Row(1), "   x");
}

// A nested repeat that would grow the pattern past 32767 bytes is carried out as an
// ordinary repeat instead; either way every copy is shown.
TEST(AvatarTest, NestedRepeatsTooBigToExpandStillRepeatInFull) {
  struct Case {
    int count;
    int copies;  // of the 131-byte inner pattern
  } cases[] = {{250, 250}, {251, 251}};  // 32750 bytes fit, 32881 do not
  for (const Case& c : cases) {
    Screen s;
    s.Write(PatternRepeat(PatternRepeat(std::string(131, 'A'), c.count), 1));
    const int written = 131 * c.copies;
    EXPECT_EQ(s.local.CursorRow(), 23) << c.count;
    EXPECT_EQ(s.local.CursorCol(), written % 80 + 1) << c.count;
    EXPECT_EQ(s.Row(22), std::string(80, 'A')) << c.count;
    EXPECT_EQ(s.Row(23), std::string(written % 80, 'A')) << c.count;
    EXPECT_TRUE(NextByteIsText(s)) << c.count;
  }
}

// Each level holds a repeat too big to expand, so each runs one level deeper.
std::string NestedLevels(int levels) {
  std::string code = std::string(200, 'A');
  for (int i = 0; i < levels; ++i) code = PatternRepeat(code, 200);
  return code;
}

TEST(AvatarTest, RepeatsRunAtMostFourDeep) {
  Screen four;
  four.Write(NestedLevels(4));
  EXPECT_EQ(four.Row(1), std::string(80, 'A'));
  EXPECT_TRUE(NextByteIsText(four));

  Screen five;
  five.Write(NestedLevels(5) + "after");
  EXPECT_EQ(five.Row(1), "after");  // the innermost repeat was dropped
}

// The work of one top-level repeat is 262144 units: a byte interpreted is one, a
// row scrolled is one, an in-place expansion one per 32 bytes of the pattern it
// leaves.
TEST(AvatarTest, ARepeatIsCutAfterItsBudgetToTheByte) {
  Screen s;
  // The nested repeat grows the pattern to 128 * 255 = 32640 bytes of A; 255
  // passes of it would be 8.3 million.
  s.Write(PatternRepeat(PatternRepeat(std::string(128, 'A'), 255), 255));
  int budget = 262144 - 1 - 32640 / 32;  // less the 22 and the expansion
  int written = 0;
  while (--budget >= 0) {
    ++written;
    // From the 23rd full row on, each wrap scrolls the 23-row window.
    if (written % 80 == 0 && written / 80 >= 23) budget -= 23;
  }
  EXPECT_EQ(s.local.CursorCol(), written % 80 + 1);
  EXPECT_EQ(s.local.CursorRow(), 23);
  EXPECT_EQ(s.Row(23), std::string(written % 80, 'A'));
}

// Inside a repeat, each copy a character repeat writes is a unit too, and so is each
// row its wraps scroll: the copies stop where the budget does, not at the next
// byte of the pattern.
TEST(AvatarTest, ACharacterRepeatInsideARepeatStopsWhereTheBudgetEnds) {
  Screen s;
  // 255 character repeats of 255 copies, expanded in place to 765 bytes, 255 times.
  s.Write(PatternRepeat(PatternRepeat(Bytes({25, 'A', 255}), 255), 255));
  int budget = 262144 - 1 - 765 / 32;  // less the 22 and the expansion
  int written = 0;
  bool cut = false;
  while (!cut) {
    for (int byte = 0; byte < 3 && !cut; ++byte) cut = --budget < 0;
    for (int copy = 0; copy < 255 && !cut; ++copy) {
      cut = --budget < 0;
      if (cut) break;
      ++written;
      if (written % 80 == 0 && written / 80 >= 23) budget -= 23;
    }
  }
  EXPECT_EQ(s.local.CursorCol(), written % 80 + 1);
  EXPECT_EQ(s.local.CursorRow(), 23);
  EXPECT_EQ(s.Row(23), std::string(written % 80, 'A'));
  EXPECT_TRUE(NextByteIsText(s));
}

// A rectangle fill inside a repeat costs a unit for each row it fills.
TEST(AvatarTest, TheRowsARepeatedFillTouchesCountAgainstTheBudget) {
  Screen s;
  // Each pass fills the cursor's column from its row to the window's last, then
  // writes an x there and moves on.
  const std::string fill_then_x = Bytes({22, 13, 0x1E, '#', 22, 0}) + "x";
  s.Write("\x1b[2J");  // rows cleared before the repeat are not its own
  s.Write(PatternRepeat(PatternRepeat(fill_then_x, 255), 255));
  int budget = 262144 - 1 - 7 * 255 / 32;  // less the 22 and the expansion
  int row = 1, col = 1;
  for (;;) {
    bool cut = false;
    for (int byte = 0; byte < 6 && !cut; ++byte) cut = --budget < 0;
    if (cut) break;
    budget -= 23 - row + 1;  // the rows filled
    if (--budget < 0) break;  // the x
    if (++col > 80) {
      col = 1;
      if (row < 23) {
        ++row;
      } else {
        budget -= 23;  // the window scrolled
      }
    }
  }
  EXPECT_EQ(s.local.CursorRow(), row);
  EXPECT_EQ(s.local.CursorCol(), col);
  EXPECT_TRUE(NextByteIsText(s));
}

// Cut off inside a control sequence, the repeat leaves none open: the caller's
// next bytes are text, not parameters of a sequence it never began.
TEST(AvatarTest, ARepeatCutInsideAControlSequenceLeavesItClosed) {
  // Empty parameters keep a sequence open however many there are.
  const std::string sequence = "\x1b[" + std::string(200, ';') + "m";
  Screen s;
  // 203 bytes 255 times is too big to expand, so it runs as a nested repeat and
  // the budget ends it, almost surely between the ESC and the m.
  s.Write(PatternRepeat(PatternRepeat(sequence, 255), 255));
  EXPECT_EQ(s.local.EscState(), EscapeState::Text);
  s.Write("\r5");
  EXPECT_EQ(s.At(s.local.CursorRow(), 1).ch, '5');
}

TEST(AvatarTest, AnExplodingRepeatEndsAndTheTextAfterItIsShown) {
  // 255 copies of 255 copies of 255 copies: 16.5 million bytes unbounded.
  const std::string inner = PatternRepeat("A", 255);
  const std::string code = PatternRepeat(PatternRepeat(inner, 255), 255);
  for (const std::string& tail : {std::string(), Bytes({22, 25, 9})}) {
    Screen s;
    s.Write(PatternRepeat(code + tail, 255));
    EXPECT_EQ(s.local.EscState(), EscapeState::Text);
    EXPECT_EQ(s.local.AvatarNeed(), 0);
    s.Write("\rZ");
    EXPECT_EQ(s.At(s.local.CursorRow(), 1).ch, 'Z');
    EXPECT_EQ(s.local.CursorCol(), 2);
    EXPECT_TRUE(s.StatusRowsIntact());
  }
}

}  // namespace
}  // namespace vornhalt
