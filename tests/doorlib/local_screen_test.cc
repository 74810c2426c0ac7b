/*
 * Feeds ANSI and AVATAR byte strings to the interpreter behind the door's local screen and checks
 * the cells, colours and cursor that result. The tests with fixed input write through a Screen,
 * which pairs a LocalScreen with the TextBuffer it draws in, and then read both back. The scroll
 * and clear operations are compared with a plain cell-by-cell model on random windows and
 * rectangles. The closing property tests use random bytes to check that nothing outside the window
 * changes and that the way input is cut into writes makes no difference. Interpreter positions are
 * 1-based and TextBuffer's own cell and cursor positions 0-based, hence the many steps of one
 * between them.
 */
#include "doorlib/local_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lowlevel/text_buffer.h"
#include "tests/support/screen_fixture.h"

namespace vornhalt {
namespace {

const std::string kEsc = "\x1b";

// The video BIOS scroll done the plain way, cell by cell, for the window and
// rectangle operations to be checked against: rows and columns 0-based, the
// rectangle clipped to the screen, lines 0 or at least the height blanking it all.
void BiosScroll(TextBuffer& b, bool down, int top, int left, int bottom, int right, int lines,
                uint8_t attr) {
  // Clipping comes before the height is taken, so a count is measured against the rows really on
  // the screen. A rectangle reversed or wholly off the screen ends up with top past bottom or left
  // past right and changes nothing.
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kScreenRows - 1);
  right = std::min(right, kScreenCols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const Cell blank{' ', attr};
  // Rows are filled starting at the edge the text moves towards, so a source row is read before it
  // is overwritten. Up by 1 on rows 0 to 4: row 0 takes row 1, and so on to row 3 taking row 4;
  // row 4 would need row 5 and becomes blank.
  for (int i = 0; i < height; ++i) {
    const int row = down ? bottom - i : top + i;
    const int from = down ? row - lines : row + lines;
    // The source row can leave the rectangle on one side only, so one comparison per direction is
    // enough. When it has left, At is not called, and nothing outside the rectangle is read.
    const bool kept = down ? from >= top : from <= bottom;
    for (int col = left; col <= right; ++col) b.Put(row, col, kept ? b.At(from, col) : blank);
  }
}
void ScrollUp(TextBuffer& b, int top, int left, int bottom, int right, int lines, uint8_t attr) {
  BiosScroll(b, false, top, left, bottom, right, lines, attr);
}
void ScrollDown(TextBuffer& b, int top, int left, int bottom, int right, int lines, uint8_t attr) {
  BiosScroll(b, true, top, left, bottom, right, lines, attr);
}

// The body carries its own final byte. A body without one, such as "3;", leaves the sequence open
// for whatever is written next.
std::string Csi(std::string_view body) { return kEsc + "[" + std::string(body); }

// Edges are 1-based and inclusive, in the argument order of SetLocalWindow. ScrollArea takes top,
// left, bottom, right instead.
struct Window {
  int16_t left, top, right, bottom;
};

// --- Cursor movement and colour, from a reset screen ---

struct CursorCase {
  // Row and col are 1-based screen positions. In attr the low four bits are the foreground, the
  // next three the background and the top bit blink: bright yellow on blue is 14 + 1 * 16 = 30.
  const char* what;
  std::string input;
  int row, col, attr;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the type. Without it a failing case would be listed as a dump of the struct's bytes.
void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.what; }

class CursorAndColour : public testing::TestWithParam<CursorCase> {};

// A case must also leave the interpreter in the Text state, so a sequence that does not end where
// the case says it does fails even when the cursor happens to be right.
TEST_P(CursorAndColour, EndsWhereTheSequencesSay) {
  const CursorCase& c = GetParam();
  Screen s;
  s.Write(c.input);
  EXPECT_EQ(s.local.CursorRow(), c.row) << c.what;
  EXPECT_EQ(s.local.CursorCol(), c.col) << c.what;
  EXPECT_EQ(s.local.CurrentAttr(), c.attr) << c.what;
  EXPECT_EQ(s.local.EscState(), EscapeState::Text) << c.what;
  // The visible cursor follows, 0-based.
  EXPECT_EQ(s.buffer.cursor_row(), c.row - 1) << c.what;
  EXPECT_EQ(s.buffer.cursor_col(), c.col - 1) << c.what;
}

// ANSI and PC attributes number the colours differently: ANSI 31 is red, PC colour 4, and ANSI 44
// is a blue background, PC colour 1. For reverse, 1;33;44 gives 0x1E; foreground 6 and background
// 1 change places while the bright bit 0x08 stays, which makes 0x69. Rows stop at 23 because the
// window starts out above the two status rows.
INSTANTIATE_TEST_SUITE_P(
    LocalScreen, CursorAndColour,
    testing::Values(
        CursorCase{"row 5 column 10", Csi("5;10H"), 5, 10, 7},
        CursorCase{"f moves like H", Csi("7;3f"), 7, 3, 7},
        CursorCase{"past the window: its bottom-right cell", Csi("99;99H"), 23, 80, 7},
        CursorCase{"a leading ; keeps row 1 and 5 goes into the same index", Csi(";5H"), 5, 1, 7},
        CursorCase{"no parameters: home", Csi("9;9H") + Csi("H"), 1, 1, 7},
        CursorCase{"0 counts as 1", Csi("0;0H"), 1, 1, 7},
        CursorCase{"up", Csi("10;10H") + Csi("3A"), 7, 10, 7},
        CursorCase{"up without a count is one", Csi("10;10H") + Csi("A"), 9, 10, 7},
        CursorCase{"up with 0 is one", Csi("10;10H") + Csi("0A"), 9, 10, 7},
        CursorCase{"up stops at the top", Csi("10;10H") + Csi("20A"), 1, 10, 7},
        CursorCase{"down stops at the bottom, no scrolling", Csi("10;10H") + Csi("30B"), 23, 10, 7},
        CursorCase{"right", Csi("10;10H") + Csi("5C"), 10, 15, 7},
        CursorCase{"right stops at the edge", Csi("200C"), 1, 80, 7},
        CursorCase{"left stops at the edge", Csi("10;10H") + Csi("50D"), 10, 1, 7},
        CursorCase{"save and restore",
                   Csi("5;6H") + Csi("s") + Csi("12;40H") + Csi("u"), 5, 6, 7},
        CursorCase{"bright yellow on blue", Csi("1;33;44m"), 1, 1, 30},
        CursorCase{"no parameter resets", Csi("1;33;44m") + Csi("m"), 1, 1, 7},
        CursorCase{"0 resets within a list", Csi("1;33;44;0;32m"), 1, 1, 2},
        CursorCase{"red on black", Csi("31;40m"), 1, 1, 4},
        CursorCase{"blink", Csi("5m"), 1, 1, 0x87},
        CursorCase{"reverse keeps bright and blink bits", Csi("1;33;44m") + Csi("7m"), 1, 1, 0x69},
        CursorCase{"unknown values do nothing", Csi("2;99;38m"), 1, 1, 7},
        CursorCase{"parameters count one by one: 38;5;200 is a blink", Csi("38;5;200m"), 1, 1,
                   0x87},
        CursorCase{"the eleventh parameter is never applied",
                   Csi("1;1;1;1;1;1;1;1;1;1;31m"), 1, 1, 0x0F},
        CursorCase{"a tenth parameter ending the list is applied",
                   Csi("1;1;1;1;1;1;1;1;1;44m"), 1, 1, 0x1F},
        CursorCase{"the tenth parameter is applied, the eleventh not",
                   Csi("1;1;1;1;1;1;1;1;1;44;31m"), 1, 1, 0x1F},
        CursorCase{"a number of 1989 still counts", Csi("1989C"), 1, 80, 7},
        CursorCase{"status request ignored", Csi("6n"), 1, 1, 7},
        CursorCase{"split over many writes",  // see also the chunking property below
                   Csi("10;20H"), 10, 20, 7}));

// The numbers 33 and 44 are skipped and 1 turns 7 into 15. In the second list 0 goes back to 7, 5
// adds the blink bit, and 7 swaps foreground 7 with background 0, giving 0xF0.
TEST(LocalScreenTest, MonochromeScreenIgnoresColourNumbersOnly) {
  Screen s;
  s.local.SetMonoScreen(true);
  s.Write(Csi("1;33;44m"));
  EXPECT_EQ(s.local.CurrentAttr(), 15);
  s.Write(Csi("0;5;7m"));
  EXPECT_EQ(s.local.CurrentAttr(), 0x70 | 0x80);
}

// The colour is taken when a cell is written; the later reset must not recolour "Hi".
TEST(LocalScreenTest, ColourAppliesToTheCellsWritten) {
  Screen s;
  s.Write(Csi("1;33;44m") + "Hi" + Csi("0m") + "!");
  EXPECT_EQ(s.At(1, 1), (Cell{'H', 30}));
  EXPECT_EQ(s.At(1, 2), (Cell{'i', 30}));
  EXPECT_EQ(s.At(1, 3), (Cell{'!', 7}));
}

// --- Bytes a sequence does not take are text ---

struct TextCase {
  // Leading blanks in row1 are cells the cursor was moved over, not bytes that were written. The
  // column is where the cursor stands afterwards, one past the last character.
  const char* what;
  std::string input;
  std::string row1;  // row 1, trailing blanks trimmed
  int col;
};
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.what; }

class BytesShownAsText : public testing::TestWithParam<TextCase> {};

TEST_P(BytesShownAsText, AppearOnRowOne) {
  const TextCase& c = GetParam();
  Screen s;
  s.Write(c.input);
  EXPECT_EQ(s.Row(1), c.row1) << c.what;
  EXPECT_EQ(s.local.CursorCol(), c.col) << c.what;
  EXPECT_EQ(s.local.EscState(), EscapeState::Text) << c.what;
}

// In 1999C the digits 199 are taken, the fourth is refused, and 9 and C come out as text. Past ten
// parameters a semicolon no longer separates, so 19;9;9 builds up the same 1999 and again loses
// its last 9. "\x0e" and "AB" are separate literals because A and B would be read as further hex
// digits, and the NUL case gives its length because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    LocalScreen, BytesShownAsText,
    testing::Values(
        TextCase{"a question mark ends the sequence and is shown", Csi("?7h"), "?7h", 4},
        TextCase{"ESC without [ leaves no trace", kEsc + "xy", "xy", 3},
        TextCase{"ESC ESC [ starts one sequence", kEsc + Csi("3C") + "a", "   a", 5},
        TextCase{"an overlong number ends the sequence; the digit is text", Csi("1999C"), "9C", 3},
        TextCase{"past ten parameters the digits run on into one value",
                 Csi("0;0;0;0;0;0;0;0;0;0;19;9;9m"), "9m", 3},
        TextCase{"an unknown final byte is text", Csi("5Z"), "Z", 2},
        TextCase{"music is swallowed up to byte 14", Csi("MFT120L4CDE") + "\x0e" + "AB", "AB", 3},
        TextCase{"ESC ends music and starts a new escape", Csi("MF cde") + Csi("2C") + "x", "  x", 4},
        TextCase{"M not followed by F: the byte is text", Csi("MX"), "X", 2},
        TextCase{"a digit after M is text too", Csi("5M9"), "9", 2},
        TextCase{"NUL and BEL are printable", std::string("a\0\ab", 4), std::string("a\0\ab", 4),
                 5}));

// The final J alone decides: 0, 1, 2 or no parameter all clear the whole window and home the
// cursor. The blanks take the colour in effect, here 1;44, which is 0x1F.
TEST(LocalScreenTest, ClearWhateverTheParameterHomesAndKeepsTheStatusRows) {
  for (const std::string& clear : {Csi("2J"), Csi("J"), Csi("0J"), Csi("1J")}) {
    Screen s;
    s.Write(Csi("1;44m"));
    s.Write("text\r\nmore" + Csi("12;40H") + "x" + clear);
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(s.Row(row), "") << row;
    EXPECT_EQ(s.At(12, 40), (Cell{' ', 0x1F}));
    EXPECT_EQ(s.local.CursorRow(), 1);
    EXPECT_EQ(s.local.CursorCol(), 1);
    EXPECT_TRUE(s.StatusRowsIntact());
  }
}

TEST(LocalScreenTest, EraseLineBlanksToTheRightEdgeAndKeepsTheCursor) {
  Screen s;
  s.Write(std::string(80, 'x'));  // wraps to row 2
  // Even with parameter 2 the erase starts at the cursor, so the four cells to its left keep their
  // text. The blanks get 0x17, grey on the blue just chosen.
  s.Write(Csi("1;5H") + Csi("44m") + Csi("2K"));
  EXPECT_EQ(s.Row(1), "xxxx");
  EXPECT_EQ(s.At(1, 5), (Cell{' ', 0x17}));
  EXPECT_EQ(s.At(1, 80), (Cell{' ', 0x17}));
  EXPECT_EQ(s.local.CursorCol(), 5);
  EXPECT_EQ(s.local.CursorRow(), 1);
}

// The colour changes before the clearing, since the blank cells already carry attribute 3 and not
// the bright red that was in effect.
TEST(LocalScreenTest, FormFeedLeavesCyanAndClears) {
  Screen s;
  s.Write("old" + Csi("1;31m") + "\x0c" + "new");
  EXPECT_EQ(s.local.CurrentAttr(), 3);
  EXPECT_EQ(s.Row(1), "new");
  EXPECT_EQ(s.At(1, 1), (Cell{'n', 3}));
  EXPECT_EQ(s.At(2, 1), (Cell{' ', 3}));
  EXPECT_TRUE(s.StatusRowsIntact());
}

// Stops are the multiples of 8 counted from column 1, and a tab on a stop goes on to the next: 7
// gives 8, 8 gives 16. From 80 the next stop would be 88, which is limited to 80.
TEST(LocalScreenTest, TabStopsEveryEightColumnsUpToTheRightEdge) {
  struct Case {
    int from, to;
  } cases[] = {{1, 8}, {7, 8}, {8, 16}, {9, 16}, {72, 80}, {79, 80}, {80, 80}};
  for (const Case& c : cases) {
    Screen s;
    s.Write(Csi("1;" + std::to_string(c.from) + "H") + "\t");
    EXPECT_EQ(s.local.CursorCol(), c.to) << c.from;
  }
  // The second tab is sent at the right edge already; it must neither wrap nor move to the next
  // row.
  Screen s;
  s.Write(Csi("1;79H") + "\t\t");
  EXPECT_EQ(s.local.CursorCol(), 80);
}

// Backspace steps left and then blanks the cell it lands on in the current colour: from column 4
// to 3, where the c was. At column 1 it does nothing at all, so the a survives two of them.
TEST(LocalScreenTest, BackspaceRubsOutButNotPastTheLeftEdge) {
  Screen s;
  s.Write(Csi("44m") + "abc\b");
  EXPECT_EQ(s.local.CursorCol(), 3);
  EXPECT_EQ(s.At(1, 3), (Cell{' ', 0x17}));
  EXPECT_EQ(s.Row(1), "ab");
  s.Write("\r\b\b");
  EXPECT_EQ(s.local.CursorCol(), 1);
  EXPECT_EQ(s.Row(1), "ab");
}

// A line feed keeps the column, so "def" starts at column 4 of row 2. The return then goes to
// column 1 of that same row, where X replaces a blank.
TEST(LocalScreenTest, CarriageReturnAndLineFeedMoveSeparately) {
  Screen s;
  s.Write("abc\ndef\rX");
  EXPECT_EQ(s.Row(1), "abc");
  EXPECT_EQ(s.Row(2), "X  def");
  EXPECT_EQ(s.local.CursorRow(), 2);
  EXPECT_EQ(s.local.CursorCol(), 2);
}

// The cursor moves to the next row as soon as column 80 is written, not when another character
// follows. Eighty characters with a CR LF therefore use two rows, seventy-nine only one.
TEST(LocalScreenTest, WritingTheLastColumnWrapsAtOnce) {
  Screen s;
  s.Write(std::string(80, 'a') + "\r\n" + "b");
  EXPECT_EQ(s.Row(1), std::string(80, 'a'));
  EXPECT_EQ(s.Row(2), "");  // the wrap and the CR LF each took a row
  EXPECT_EQ(s.Row(3), "b");
  EXPECT_EQ(s.local.CursorRow(), 3);

  Screen t;
  t.Write(std::string(79, 'a') + "\r\n" + "b");
  EXPECT_EQ(t.Row(2), "b");
}

TEST(LocalScreenTest, ScrollingAtTheBottomOfTheWindowNeverTouchesTheStatusRows) {
  Screen s;
  for (int i = 1; i <= 30; ++i) s.Write("line " + std::to_string(i) + "\r\n");
  // 30 lines, each with its line end, in 23 rows: lines 9 to 30 above an empty row.
  EXPECT_EQ(s.Row(1), "line 9");
  EXPECT_EQ(s.Row(22), "line 30");
  EXPECT_EQ(s.Row(23), "");
  EXPECT_EQ(s.local.CursorRow(), 23);
  EXPECT_TRUE(s.StatusRowsIntact());
  // Wrapping off the bottom row scrolls the same way, with the blank row in the
  // colour in effect.
  s.Write(Csi("41m") + std::string(81, 'w'));
  // The cursor stood at the start of row 23. Eighty w's fill that row, the wrap scrolls it up to
  // row 22, and the 81st lands in column 1 of the new bottom row. Its blanks are 0x47, grey on
  // red.
  EXPECT_EQ(s.Row(22), std::string(80, 'w'));
  EXPECT_EQ(s.Row(23), "w");
  EXPECT_EQ(s.At(23, 2), (Cell{' ', 0x47}));
  EXPECT_TRUE(s.StatusRowsIntact());
}

TEST(LocalScreenTest, AvatarBytesAreDroppedWhenAvatarIsOffLocally) {
  Screen s;
  s.local.SetAvatarLocal(false);
  // With AVATAR off, 0x16 and 0x19 vanish and take no following byte with them, so 0x01 is shown
  // as a character. The literals are split because b and c would otherwise be read as hex digits
  // of the escape before them.
  s.Write("a\x16\x01" "b\x19" "c");
  EXPECT_EQ(s.Row(1), "a\x01" "bc");
  EXPECT_EQ(s.local.EscState(), EscapeState::Text);
}

// A number may be cut between writes as well: "1" and "2" join to 12, "3" and "4" to 34. The state
// is looked at before the final byte arrives, to show that the sequence is still open.
TEST(LocalScreenTest, AnUnfinishedSequenceContinuesInTheNextWrite) {
  Screen s;
  s.Write(kEsc);
  s.Write("[");
  s.Write("1");
  s.Write("2;3");
  EXPECT_EQ(s.local.EscState(), EscapeState::InCode);
  s.Write("4Hx");
  EXPECT_EQ(s.At(12, 34).ch, 'x');
  EXPECT_EQ(s.local.CursorCol(), 35);
}

TEST(LocalScreenTest, AnEmptyWriteStillPlacesTheVisibleCursor) {
  Screen s;
  s.Write(Csi("4;9H"));
  // Moves the visible cursor behind the interpreter's back. The empty write has to put it back at
  // 4;9, which is 3,8 counted from 0.
  s.buffer.SetCursor(0, 0);
  s.Write("");
  EXPECT_EQ(s.buffer.cursor_row(), 3);
  EXPECT_EQ(s.buffer.cursor_col(), 8);
}

// --- The window ---

TEST(LocalScreenTest, AWindowMakesPositionsRelativeAndKeepsEverythingInside) {
  Screen s;
  s.local.SetLocalWindow(10, 5, 30, 8);
  EXPECT_EQ(s.local.CursorCol(), 10);
  EXPECT_EQ(s.local.CursorRow(), 5);
  // Positions in a sequence count from the window's corner: row 5 + 2 - 1 = 6 and column 10 + 3 -
  // 1 = 12. CursorRow and CursorCol still report places on the whole screen.
  s.Write(Csi("2;3H") + "x");
  EXPECT_EQ(s.At(6, 12).ch, 'x');
  s.Write(Csi("99;99H"));
  EXPECT_EQ(s.local.CursorRow(), 8);
  EXPECT_EQ(s.local.CursorCol(), 30);
  // Starts on the window's bottom row. The 21 y's fill columns 10 to 30, the wrap scrolls the
  // window up one row, and the y's end on row 7 with z below them. The neighbouring cells show
  // that the scroll stayed inside.
  s.Write("\r" + std::string(21, 'y') + "z");  // 21 columns wide: z wraps and scrolls
  EXPECT_EQ(s.At(7, 10).ch, 'y');
  EXPECT_EQ(s.At(7, 30).ch, 'y');
  EXPECT_EQ(s.At(8, 10).ch, 'z');
  EXPECT_EQ(s.At(5, 12).ch, 'x');  // scrolled up from row 6
  EXPECT_EQ(s.At(6, 12).ch, ' ');
  EXPECT_EQ(s.At(9, 10).ch, ' ');
  EXPECT_EQ(s.At(7, 31).ch, ' ');
  s.Write(Csi("J"));
  EXPECT_EQ(s.local.CursorRow(), 5);
  EXPECT_EQ(s.local.CursorCol(), 10);
  EXPECT_TRUE(s.StatusRowsIntact());
}

// A bad window is replaced, not trimmed: -5,-5,10,10 does not become 1,1,10,10. The replacement
// has all 25 rows, more than the 23 of the window a Screen starts with, so the status rows then
// lie inside it.
TEST(LocalScreenTest, ABadWindowKeepsTheFullScreen) {
  struct Case {
    int16_t left, top, right, bottom;
  } cases[] = {{5, 1, 4, 23}, {1, 9, 80, 8}, {1, 1, 81, 23}, {1, 1, 80, 26},
               {0, 1, 80, 23}, {1, 0, 80, 23}, {-5, -5, 10, 10}};
  for (const Case& c : cases) {
    Screen s;
    s.local.SetLocalWindow(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(s.local.WindowLeft(), 1);
    EXPECT_EQ(s.local.WindowTop(), 1);
    EXPECT_EQ(s.local.WindowRight(), 80);
    EXPECT_EQ(s.local.WindowBottom(), 25);
    EXPECT_EQ(s.local.CursorCol(), 1);
    EXPECT_EQ(s.local.CursorRow(), 1);
  }
}

TEST(LocalScreenTest, ResetStartsOverInTheDoorWindow) {
  Screen s;
  // The last row set here is the one ResetLocalScreen uses for its window, so it outlives the
  // reset while the colour, saved cursor and open sequence do not.
  s.local.SetWindowLastRow(20);
  // The final Csi("3;") is left open on purpose. If the reset kept it, the "5C" written later
  // would complete it and move the cursor instead of showing up as text.
  s.Write(Csi("1;31m") + Csi("5;5H") + Csi("s") + Csi("3;"));
  s.local.ResetLocalScreen();
  EXPECT_EQ(s.local.CurrentAttr(), 7);
  EXPECT_EQ(s.local.EscState(), EscapeState::Text);
  EXPECT_EQ(s.local.WindowBottom(), 20);
  EXPECT_EQ(s.local.WindowRight(), 80);
  EXPECT_EQ(s.local.CursorRow(), 1);
  EXPECT_EQ(s.local.SavedRow(), 1);
  s.Write("5C");  // the open sequence is gone
  EXPECT_EQ(s.Row(1), "5C");

  Screen t;
  t.Write("ab\x16\x09");  // AVATAR insert mode on
  ASSERT_TRUE(t.local.InsertMode());
  t.local.ResetLocalScreen();
  EXPECT_FALSE(t.local.InsertMode());
  // If insert mode were still on, x would push the text right and the row would read "xab".
  t.Write("ab" "\r" "x");  // written over, not shifted in
  EXPECT_EQ(t.Row(1), "xb");
}

// What the library sets by hand is limited to the window at once, as every move a
// byte makes is.
TEST(LocalScreenTest, ACursorOrSavedCursorSetByHandIsLimitedToTheWindow) {
  struct Case {
    int16_t row, col, want_row, want_col;
  } cases[] = {{1, 1, 5, 10}, {50, 90, 8, 30}, {6, 15, 6, 15}, {-3, 7, 5, 10}, {7, 40, 7, 30}};
  // Row and column are limited separately: -3,7 becomes 5,10 because both are too small, while
  // 7,40 keeps its row and only the column drops to 30.
  for (const Case& c : cases) {
    Screen s;
    s.local.SetLocalWindow(10, 5, 30, 8);
    s.local.MoveCursor(c.row, c.col);
    EXPECT_EQ(s.local.CursorRow(), c.want_row) << c.row << "," << c.col;
    EXPECT_EQ(s.local.CursorCol(), c.want_col) << c.row << "," << c.col;

    // Parks the cursor on a known cell, so that a SetSavedCursor that moved it would be noticed.
    // The restore below then shows that the limited position is the one really used.
    s.local.MoveCursor(6, 12);
    s.local.SetSavedCursor(c.row, c.col);
    EXPECT_EQ(s.local.SavedRow(), c.want_row) << c.row << "," << c.col;
    EXPECT_EQ(s.local.SavedCol(), c.want_col) << c.row << "," << c.col;
    EXPECT_EQ(s.local.CursorRow(), 6);  // the cursor itself stays
    s.Write(Csi("u"));
    EXPECT_EQ(s.local.CursorRow(), c.want_row) << c.row << "," << c.col;
    EXPECT_EQ(s.local.CursorCol(), c.want_col) << c.row << "," << c.col;
  }
}

TEST(LocalScreenTest, ScrollAreaTakesOneBasedRectanglesAndZeroMeansTheWindowRows) {
  Screen s;
  for (int r = 1; r <= 5; ++r) s.buffer.FastPrint("row" + std::to_string(r), r, 1, 7);
  // The arguments are direction (1 down, 0 up), top, left, bottom, right, lines and colour. Rows 2
  // to 4 move down: "row4" falls off the end, row 2 becomes blank, and rows 1 and 5 lie outside.
  s.local.ScrollArea(1, 2, 1, 4, 80, 1, 0x1F);  // down by one
  EXPECT_EQ(s.Row(1), "row1");
  EXPECT_EQ(s.At(2, 1), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.Row(3), "row2");
  EXPECT_EQ(s.Row(4), "row3");
  EXPECT_EQ(s.Row(5), "row5");
  s.local.ScrollArea(0, 1, 1, 5, 80, 1, 7);  // up by one
  EXPECT_EQ(s.Row(2), "row2");
  EXPECT_EQ(s.Row(5), "");
  s.local.ScrollArea(0, 1, 1, 23, 80, 0, 7);  // 0: 23 rows, the whole height
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(s.Row(r), "") << r;
  EXPECT_TRUE(s.StatusRowsIntact());
  // On all 25 rows, 0 still means 23: the status rows move up to the top.
  s.local.ScrollArea(0, 1, 1, 25, 80, 0, 7);
  EXPECT_EQ(s.Row(1), "status row 24");
  EXPECT_EQ(s.Row(2), "status row 25");
  EXPECT_EQ(s.Row(3), "");
  EXPECT_EQ(s.Row(25), "");
}

// The arguments are changed in place and come column first, the reverse of MoveCursor's order.
TEST(LocalScreenTest, ClampToWindowLimitsBothCoordinates) {
  Screen s;
  s.local.SetLocalWindow(10, 5, 30, 8);
  struct Case {
    int16_t col, row, want_col, want_row;
  } cases[] = {{1, 1, 10, 5}, {50, 20, 30, 8}, {15, 6, 15, 6}, {-3, 7, 10, 7}};
  for (const Case& c : cases) {
    int16_t col = c.col, row = c.row;
    s.local.ClampToWindow(col, row);
    EXPECT_EQ(col, c.want_col);
    EXPECT_EQ(row, c.want_row);
  }
}

// ClearWindow and ScrollWindowUp copy rows themselves; they must do exactly what
// the video BIOS scroll does on the window.
TEST(LocalScreenTest, WindowScrollAndClearMatchTheBiosScroll) {
  // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  auto fill = [&random](TextBuffer& b) {
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c)
        b.Put(r, c, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()));
  };
  // The full width and one column less first: whole rows are copied at once only
  // when the window is as wide as the screen.
  const Window fixed[] = {{1, 1, 80, 23}, {1, 1, 79, 23}, {2, 1, 80, 25}, {1, 25, 80, 25}};
  for (int i = 0; i < 200; ++i) {
    // The first eight rounds use each fixed window twice, an even and an odd round in a row, so
    // each gets both a clear and a scroll.
    Window w = i < 8 ? fixed[i / 2] : Window{};
    if (i >= 8) {
      w.left = static_cast<int16_t>(1 + random() % 80);
      // The width is drawn from what is left of the screen, so right never passes 80. At left = 80
      // the divisor is 81 - 80 = 1, the remainder 0 and right 80. The rows work the same way up to
      // 25.
      w.right = static_cast<int16_t>(w.left + random() % (81 - w.left));
      w.top = static_cast<int16_t>(1 + random() % 25);
      w.bottom = static_cast<int16_t>(w.top + random() % (26 - w.top));
    }
    const auto [left, top, right, bottom] = w;
    const auto attr = static_cast<uint8_t>(random());
    TextBuffer ours;
    fill(ours);
    // The model starts from a copy, because a second call of fill would draw different bytes.
    TextBuffer bios = ours;
    LocalScreen local(ours);
    local.SetLocalWindow(left, top, right, bottom);
    local.SetCurrentAttr(attr);
    const bool clear = i % 2 == 0;
    if (clear) {
      local.ClearWindow();
    } else {
      local.ScrollWindowUp();
    }
    // Turns the edges 0-based. A count of 0 makes the model blank the whole window, which is the
    // clear; the scroll uses 1.
    ScrollUp(bios, top - 1, left - 1, bottom - 1, right - 1, clear ? 0 : 1, attr);
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c)
        ASSERT_EQ(ours.At(r, c), bios.At(r, c))
            << (clear ? "clear" : "scroll") << " window " << left << "," << top << ".."
            << right << "," << bottom << " cell " << r << "," << c;
  }
}

TEST(LocalScreenTest, ScrollAreaMatchesTheBiosScrollOnAnyRectangle) {
  std::mt19937 random(11);
  for (int i = 0; i < 500; ++i) {
    TextBuffer ours;
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c)
        ours.Put(r, c, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()));
    TextBuffer bios = ours;
    LocalScreen local(ours);
    // Corners off the screen and reversed rectangles included; counts 0, 1, many.
    auto coordinate = [&random](int size) { return static_cast<int16_t>(random() % (size + 6) - 2); };
    // Rows run from -2 to 28 and columns from -2 to 83, so corners miss the screen on all sides.
    // Top and bottom are drawn independently, which is where the reversed rectangles come from.
    const int16_t top = coordinate(25), bottom = coordinate(25);
    const int16_t left = coordinate(80), right = coordinate(80);
    // One round in five has the count 0, the others -2 to 27. As 5 and 2 share no factor, the zero
    // counts meet both directions.
    const auto lines = static_cast<int16_t>(i % 5 == 0 ? 0 : random() % 30 - 2);
    const int16_t direction = i % 2 == 0 ? 1 : 0;
    const auto attr = static_cast<uint8_t>(random());
    local.ScrollArea(direction, top, left, bottom, right, lines, attr);
    // ScrollArea reads 0 as the number of window rows, while the model would blank everything. The
    // two differ on a rectangle taller than that, so the count is translated first. Negative
    // counts go through unchanged and blank the rectangle.
    const int count = lines == 0 ? local.WindowLastRow() : lines;
    if (direction == 1) {
      ScrollDown(bios, top - 1, left - 1, bottom - 1, right - 1, count, attr);
    } else {
      ScrollUp(bios, top - 1, left - 1, bottom - 1, right - 1, count, attr);
    }
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c)
        ASSERT_EQ(ours.At(r, c), bios.At(r, c))
            << "direction " << direction << " rectangle " << left << "," << top << ".." << right
            << "," << bottom << " lines " << lines << " cell " << r << "," << c;
  }
}

// Row 40 and column -7 are pulled to row 23, column 1 before anything is written; the x must land
// there and not on a status row or outside the buffer.
TEST(LocalScreenTest, ACursorSetByHandCannotTakeWritesOffTheWindow) {
  Screen s;
  s.local.MoveCursor(40, -7);
  s.Write(Csi("m") + "x");
  EXPECT_EQ(s.At(23, 1).ch, 'x');
  // The largest parameters a sequence can carry.
  s.Write(Csi("5;5H") + Csi("1989B"));
  EXPECT_EQ(s.local.CursorRow(), 23);
  s.Write(Csi("1989;1989H"));
  EXPECT_EQ(s.local.CursorRow(), 23);
  EXPECT_EQ(s.local.CursorCol(), 80);
  // The replacement window reaches down to row 25, so the same 99;99 that would stop at row 23
  // before now stops two rows lower.
  s.local.SetLocalWindow(0, 1, 80, 23);  // not a window on the screen: the full screen is used
  s.Write(Csi("99;99H"));
  EXPECT_EQ(s.local.CursorRow(), 25);
  EXPECT_EQ(s.local.CursorCol(), 80);
  EXPECT_EQ(s.local.WindowLeft(), 1);
}

// --- Properties over many random byte strings ---

// Bytes weighted towards what the interpreter reacts to.
std::string RandomBytes(std::mt19937& random, size_t length) {
  static const char kInteresting[] =
      "\x1b\x1b\x1b[[[;;;0123456789HfABCDsuJKmnM\x0e?FF\x16\x16\x16\x19\x19\x01\x02\x03"
      "\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x00\x00\x00\x01\x01\x02\xff\xfe"
      "AZ";
  // The length is given because the list contains NUL bytes, at which a plain conversion would
  // stop; the 1 taken off is the literal's own terminator. Bytes repeated in the list are drawn
  // more often.
  static const std::string interesting(kInteresting, sizeof kInteresting - 1);
  std::string bytes;
  for (size_t i = 0; i < length; ++i) {
    // Of eight picks, five take a byte from the list, two a value from 0 to 39 and one any byte at
    // all.
    const unsigned pick = random() % 8;
    if (pick < 5) {
      bytes.push_back(interesting[random() % interesting.size()]);
    } else if (pick < 7) {
      bytes.push_back(static_cast<char>(random() % 40));  // small counts and lengths
    } else {
      bytes.push_back(static_cast<char>(random()));
    }
  }
  return bytes;
}

// Includes a single cell, where every printed character wraps and scrolls at once, a window of one
// row, and a 2 by 2 corner at the bottom right that covers part of the status rows.
const Window kWindows[] = {{1, 1, 80, 23}, {1, 1, 80, 25}, {10, 5, 70, 20},
                           {40, 12, 40, 12}, {79, 24, 80, 25}, {1, 3, 5, 3}};

TEST(LocalScreenProperty, NoCellOutsideTheWindowEverChangesAndTheCursorStaysInside) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    const Window& w = kWindows[round % std::size(kWindows)];
    TextBuffer buffer;
    // Cells next to each other differ in both directions, so one copied from the row or column
    // beside it is noticed. Characters go up by 1 along a row and by 80 down a column, modulo 256.
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c)
        buffer.Put(r, c, static_cast<uint8_t>(r * kScreenCols + c), static_cast<uint8_t>(c + 1));
    const TextBuffer before = buffer;
    LocalScreen local(buffer);
    // The window repeats after 6 rounds, AVATAR off after 5 and monochrome after 7. These share no
    // factor, so 210 rounds go through all combinations, and 300 are run.
    local.SetAvatarLocal(round % 5 != 0);
    local.SetMonoScreen(round % 7 == 0);
    local.ResetLocalScreen();
    // The window has to be set after the reset, which would put the door's own window back.
    local.SetLocalWindow(w.left, w.top, w.right, w.bottom);
    for (int chunk = 0; chunk < 20; ++chunk) {
      // Chunks of 1 to 200 bytes end anywhere, often inside a sequence, so the cursor limits are
      // also checked while one is open. The visible cursor must match after each write.
      local.LocalWrite(RandomBytes(random, 1 + random() % 200));
      ASSERT_GE(local.CursorCol(), w.left);
      ASSERT_LE(local.CursorCol(), w.right);
      ASSERT_GE(local.CursorRow(), w.top);
      ASSERT_LE(local.CursorRow(), w.bottom);
      ASSERT_EQ(buffer.cursor_row(), local.CursorRow() - 1);
      ASSERT_EQ(buffer.cursor_col(), local.CursorCol() - 1);
    }
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c) {
        const bool inside = r + 1 >= w.top && r + 1 <= w.bottom && c + 1 >= w.left && c + 1 <= w.right;
        if (!inside) {
          ASSERT_EQ(buffer.At(r, c), before.At(r, c)) << "round " << round;
        }
      }
  }
}

// Everything the interpreter keeps, for comparing two runs.
std::string StateOf(const LocalScreen& s) {
  std::string state;
  // The commas keep neighbouring numbers apart; without them 1,23 and 12,3 would compare equal.
  // State added to LocalScreen has to be added here too, or a difference in it goes unnoticed.
  for (int v : std::initializer_list<int>{
           s.CursorCol(), s.CursorRow(), s.SavedCol(), s.SavedRow(), s.CurrentAttr(),
           static_cast<int>(s.EscState()), static_cast<int>(s.MusicState()), s.AvatarNeed(), s.AvatarCommand(), s.ParamValue(), s.ParamCount(),
           s.ParamDigits(), s.InsertMode()})
    state += std::to_string(v) + ",";
  for (int v : s.AnsiParams()) state += std::to_string(v) + ",";
  return state + "|" + s.AvatarArgs() + "|" + s.AvatarPattern();
}

// LocalWrite takes short cuts for runs of text and for parameters; byte by byte,
// one write or many, the result must be the same.
TEST(LocalScreenProperty, OneWriteManyWritesAndSingleBytesAgree) {
  std::mt19937 random(99);
  for (int round = 0; round < 400; ++round) {
    std::string text = RandomBytes(random, 300);
    // The random bytes seldom form long runs of text, so these rounds supply them. Runs go up to
    // 89 letters, more than a full row, which makes them wrap in the middle. Colour numbers go
    // from 0 to 47 and include values with no meaning.
    if (round % 3 == 0) {  // mostly art-like: text between colour and cursor codes
      text.clear();
      for (int i = 0; i < 40; ++i) {
        text += Csi(std::to_string(random() % 48) + ";" + std::to_string(random() % 48) + "m");
        text += std::string(random() % 90, static_cast<char>('a' + random() % 26));
        if (random() % 4 == 0) text += "\r\n";
        if (random() % 6 == 0) text += Csi(std::to_string(random() % 30) + "C");
      }
    }
    const Window& w = kWindows[round % std::size(kWindows)];
    TextBuffer b1, b2, b3;
    LocalScreen whole(b1), bytes(b2), chunks(b3);
    // All three must start from the same state and window, or the comparison would say nothing
    // about how the input was cut.
    for (LocalScreen* s : {&whole, &bytes, &chunks}) {
      s->ResetLocalScreen();
      s->SetLocalWindow(w.left, w.top, w.right, w.bottom);
    }
    whole.LocalWrite(text);
    // The cast keeps bytes from 0x80 up in the range 128 to 255 where char is signed.
    for (char c : text) bytes.LocalPutChar(static_cast<uint8_t>(c));
    for (size_t at = 0; at < text.size();) {
      // Pieces of 1 to 13 bytes are short enough to cut sequences and AVATAR arguments at many
      // places; the last piece is limited to what remains.
      const size_t n = std::min<size_t>(1 + random() % 13, text.size() - at);
      chunks.LocalWrite(std::string_view(text).substr(at, n));
      at += n;
    }
    // Comparing the other two with the single write covers all three. The interpreter's state goes
    // first because equal cells can hide a different saved cursor or a sequence still open.
    ASSERT_EQ(StateOf(whole), StateOf(bytes)) << "round " << round;
    ASSERT_EQ(StateOf(whole), StateOf(chunks)) << "round " << round;
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c) {
        ASSERT_EQ(b1.At(r, c), b2.At(r, c)) << "round " << round << " cell " << r << "," << c;
        ASSERT_EQ(b1.At(r, c), b3.At(r, c)) << "round " << round << " cell " << r << "," << c;
      }
    }
  }
}

}  // namespace
}  // namespace vornhalt
