#include "lowlevel/text_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vornhalt {
namespace {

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
    b.FastPrint(c.text, 3, c.col, 0x1E);
    const std::string row(b.RowText(2));
    EXPECT_EQ(row.substr(0, 4), c.left) << c.col;
    EXPECT_EQ(row.substr(76), c.right) << c.col;
    EXPECT_EQ(b.RowText(1), std::string(80, ' ')) << "the row above untouched, column " << c.col;
    EXPECT_EQ(b.RowText(3), std::string(80, ' ')) << "the row below untouched, column " << c.col;
    for (int col = 0; col < 80; ++col)
      EXPECT_EQ(b.At(2, col).attr, row[col] == ' ' ? 7 : 0x1E) << c.col << " " << col;
  }
}

}  // namespace
}  // namespace vornhalt
