/*
 * Checks the text screen by printing known characters, running one operation and comparing cells,
 * both inside the area it may change and just outside it. Coordinates come in two kinds: FastPrint
 * counts rows and columns from 1, while At, RowText and the scroll, fill and cell operations count
 * from 0. Untouched cells are expected to be a blank with attribute 7, which is how a new
 * TextBuffer starts, so most tests build a fresh one for each case.
 */
#include "lowlevel/text_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vornhalt {
namespace {

// The rectangle is given as top, left, bottom, right, with both ends included, so 0..1 is two rows
// and the result 2 is its height. "two" is printed on row 2, which is row 1 here, and moves up to
// row 0. The freed row 1 takes attribute 0x1F instead of the usual 7.
TEST(TextBufferTest, ScrollRectUpMovesRowsAndBlanksTheBottomWithTheAttribute) {
  TextBuffer b;
  b.FastPrint("one", 1, 1, 7);
  b.FastPrint("two", 2, 1, 7);
  EXPECT_EQ(b.ScrollRect(false, 0, 0, 1, 79, 1, 0x1F), 2);
  EXPECT_EQ(b.RowText(0).substr(0, 3), "two");
  EXPECT_EQ(b.At(1, 0), (Cell{' ', 0x1F}));
  EXPECT_EQ(b.RowText(2).substr(0, 3), "   ");
}

TEST(TextBufferTest, ScrollCountOfZeroOrTheHeightBlanksTheWholeRectangle) {
  // The rectangle covers rows 1..3, so 0, the exact height 3 and the larger 7 must all clear it.
  // The result stays 3, the height, whatever count was asked for.
  for (int lines : {0, 3, 7}) {
    TextBuffer b;
    for (int r = 1; r <= 5; ++r) b.FastPrint("xxxx", r, 1, 7);
    EXPECT_EQ(b.ScrollRect(true, 1, 1, 3, 2, lines, 0x20), 3) << lines;
    EXPECT_EQ(b.At(0, 1).ch, 'x') << lines;
    for (int r = 1; r <= 3; ++r) {
      EXPECT_EQ(b.At(r, 0).ch, 'x') << lines;
      EXPECT_EQ(b.At(r, 1), (Cell{' ', 0x20})) << lines;
      EXPECT_EQ(b.At(r, 2), (Cell{' ', 0x20})) << lines;
      EXPECT_EQ(b.At(r, 3).ch, 'x') << lines;
    }
    EXPECT_EQ(b.At(4, 1).ch, 'x') << lines;
  }
}

TEST(TextBufferTest, FastPrintClipsAtTheRightEdgeAndOffTheScreen) {
  TextBuffer b;
  // Column 78 counted from 1 is cell 77, so only "abc" fits in cells 77..79 and "def" is dropped,
  // not wrapped.
  b.FastPrint("abcdef", 25, 78, 0x1B);
  EXPECT_EQ(b.At(24, 77), (Cell{'a', 0x1B}));
  EXPECT_EQ(b.At(24, 79), (Cell{'c', 0x1B}));
  b.FastPrint("zz", 26, 1, 7);   // no row 26
  b.FastPrint("yz", 1, 0, 7);    // column 0 drops the first byte
  EXPECT_EQ(b.At(0, 0).ch, 'z');
}

// Where a text starting off either edge lands: the row's cells as characters.
TEST(TextBufferTest, FastPrintKeepsOnlyTheBytesThatLandOnTheRow) {
  const struct {
    int col;
    std::string_view text;
    std::string_view left, right;  // the row's first and last four cells after
  } cases[] = {
      {-2, "abcdef", "def ", "    "},
      {-9, "abc", "    ", "    "},
      {80, "abc", "    ", "   a"},
      {81, "abc", "    ", "    "},
      {77, "abcdef", "    ", "abcd"},
      {1, std::string_view("0123456789" "0123456789" "0123456789" "0123456789"
                           "0123456789" "0123456789" "0123456789" "0123456789" "XY"),
       "0123", "6789"},
  };
  for (const auto& c : cases) {
    TextBuffer b;
    // The cases give the column counted from 1: at -2 the text starts at cell -3, so "abc" is lost
    // and "def" lands in cells 0..2.
    b.FastPrint(c.text, 3, c.col, 0x1E);
    const std::string row(b.RowText(2));
    EXPECT_EQ(row.substr(0, 4), c.left) << c.col;
    EXPECT_EQ(row.substr(76), c.right) << c.col;
    EXPECT_EQ(b.RowText(1), std::string(80, ' ')) << "the row above untouched, column " << c.col;
    EXPECT_EQ(b.RowText(3), std::string(80, ' ')) << "the row below untouched, column " << c.col;
    // No case text holds a blank, so a blank cell here is one that was never written and must
    // still have attribute 7.
    for (int col = 0; col < 80; ++col)
      EXPECT_EQ(b.At(2, col).attr, row[col] == ' ' ? 7 : 0x1E) << c.col << " " << col;
  }
}

// The row operations of the local interpreter on "abcdef" in columns 0..5, with
// the rightmost column of the operation given: nothing right of it ever moves.
TEST(TextBufferTest, RowOperationsStopAtTheirRightColumn) {
  // Neither the letter nor the attribute occurs in "abcdef", so a cell the operation wrote can be
  // told from one it only moved. Inserting at 2 with right column 4 pushes "e" out and leaves "f"
  // in column 5.
  const Cell x{'X', 0x4E};
  const struct {
    const char* what;
    void (*op)(TextBuffer&, Cell);
    std::string_view row;  // the first eight cells after
  } cases[] = {
      {"insert at 2, right 4", [](TextBuffer& b, Cell c) { b.InsertCell(0, 2, 4, c); }, "abXcdf  "},
      {"insert at the right column", [](TextBuffer& b, Cell c) { b.InsertCell(0, 4, 4, c); }, "abcdXf  "},
      {"delete at 1, right 4", [](TextBuffer& b, Cell c) { b.DeleteCell(0, 1, 4, c); }, "acdeXf  "},
      {"delete at the right column", [](TextBuffer& b, Cell c) { b.DeleteCell(0, 4, 4, c); }, "abcdXf  "},
      {"fill 3 from 1", [](TextBuffer& b, Cell c) { b.FillRun(0, 1, 3, c); }, "aXXXef  "},
      {"fill 7 from 1", [](TextBuffer& b, Cell c) { b.FillRun(0, 1, 7, c); }, "aXXXXXXX"},
  };
  for (const auto& c : cases) {
    TextBuffer b;
    b.FastPrint("abcdef", 1, 1, 7);
    c.op(b, x);
    EXPECT_EQ(b.RowText(0).substr(0, 8), c.row) << c.what;
    for (int col = 0; col < 8; ++col)
      EXPECT_EQ(b.At(0, col).attr, b.At(0, col).ch == 'X' ? 0x4E : 7) << c.what << " " << col;
    EXPECT_EQ(b.RowText(1), std::string(80, ' ')) << c.what;
  }
}

TEST(TextBufferTest, FillRectTouchesOnlyItsRectangle) {
  TextBuffer b;
  // The 3 and 4 are the last row and column, not a height and width: rows 1..3 by columns 2..4,
  // nine cells.
  b.FillRect(1, 2, 3, 4, Cell{'#', 0x12});
  for (int r = 0; r < kScreenRows; ++r)
    for (int col = 0; col < kScreenCols; ++col) {
      const bool inside = r >= 1 && r <= 3 && col >= 2 && col <= 4;
      EXPECT_EQ(b.At(r, col), inside ? (Cell{'#', 0x12}) : (Cell{' ', 7})) << r << "," << col;
    }
}

// PutTextWhile writes its first byte whatever it is, then stops at the count or at
// the first byte the caller's test refuses, whichever comes first.
TEST(TextBufferTest, PutTextWhileStopsAtTheCountOrTheRefusedByte) {
  const auto letters = [](uint8_t byte) { return byte >= 'a' && byte <= 'z'; };
  const struct {
    std::string_view text;
    size_t count, written;
    std::string_view row;
  } cases[] = {
      {"abcdef", 6, 6, "abcdef  "},
      {"abcdef", 4, 4, "abcd    "},
      {"abc1ef", 6, 3, "abc     "},
      {"1b2def", 6, 2, "1b      "},
      {"a", 1, 1, "a       "},
  };
  for (const auto& c : cases) {
    TextBuffer b;
    // Cleared first, so that dirty() at the end can only be the work of PutTextWhile.
    b.ClearDirty();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
    EXPECT_EQ(b.PutTextWhile(2, 1, bytes, c.count, 0x3A, letters), c.written) << c.text;
    EXPECT_EQ(b.RowText(2).substr(1, 8), c.row) << c.text;
    EXPECT_EQ(b.At(2, 1).attr, 0x3A) << c.text;
    // The cell just past the last byte written keeps attribute 7. For "1b2def" two bytes go to
    // columns 1 and 2, so column 3 is checked.
    EXPECT_EQ(b.At(2, 1 + static_cast<int>(c.written)).attr, 7) << c.text;
    EXPECT_TRUE(b.dirty()) << c.text;
  }
}

}  // namespace
}  // namespace vornhalt
