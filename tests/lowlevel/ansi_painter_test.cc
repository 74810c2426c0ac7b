/*
 * Paints a TextBuffer with PaintAnsi, feeds the bytes to a Screen that acts as the terminal, and
 * compares the two cell by cell. PaintAnsi may change the picture it is given, so comparisons use
 * the picture as it stands after the paint. FastPrint and Screen count rows and columns from 1,
 * Put and At of TextBuffer from 0. AnsiRendition, the escape code for one attribute, is checked
 * both by its text and by its effect on a terminal.
 */
#include "lowlevel/ansi_painter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/screen_fixture.h"

namespace vornhalt {
namespace {

// A picture with something in every kind of cell: text in many colours, blink and
// bright, a row of coloured blanks, a row that is full to its last column, blank
// rows, and CP437 glyphs of the upper half.
TextBuffer BusyPicture() {
  TextBuffer picture;
  for (int row = 0; row < 23; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      const auto ch = static_cast<uint8_t>(row % 3 == 0 ? ' ' : 'A' + (row * 7 + col) % 26);
      // The colour changes every nine columns, and the mask wraps it past 255. Row 10 starts at
      // 130, so rows 10 to 19 have the blink bit 0x80 set; row 20 starts at 260, which wraps to 4.
      const auto attr = static_cast<uint8_t>((row * 13 + col / 9) & 0xFF);
      picture.Put(row, col, ch, attr);
    }
  }
  picture.FastPrint(std::string(80, ' '), 5, 1, 0x1E);           // coloured blanks
  picture.FastPrint("\xC9\xCD\xCD\xBB \xB0\xB1\xB2\xDB", 7, 70, 0x8C);  // glyphs, blinking
  picture.FastPrint("trailing blanks in another colour", 9, 1, 0x47);
  // The text above is 33 characters long, so 47 blanks from column 34 end exactly at column 80.
  picture.FastPrint(std::string(47, ' '), 9, 34, 0x07);
  return picture;
}

void ExpectSameWindow(const Screen& terminal, const TextBuffer& picture, int rows) {
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell want = picture.At(row - 1, col - 1), got = terminal.At(row, col);
      // ASSERT leaves just this helper at the first wrong cell; the calling test goes on.
      ASSERT_EQ(got, want) << "row " << row << " column " << col << "\nwant: "
                           << picture.RowText(row - 1) << "\ngot:  " << terminal.Row(row);
    }
  }
}

TEST(AnsiPainterTest, ATerminalShowingAnythingShowsThePictureAfterThePaint) {
  struct Case {
    const char* what;
    std::string before;  // what the terminal showed
  } cases[] = {
      {"dots everywhere", ""},
      {"a clear in blue", "\x1b[44m\x1b[2J"},
      {"text in bright red, blinking, cursor at the bottom", "\x1b[5;1;31mjunk\x1b[23;70Hmore junk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen terminal;
    terminal.Dots();
    terminal.Write(c.before);
    TextBuffer picture = BusyPicture();
    const TextBuffer unchanged = picture;
    AnsiPaint how;
    how.cursor_row = 12, how.cursor_col = 34;
    how.saved_row = 3, how.saved_col = 77;
    how.attr = 0x3A;
    terminal.Write(PaintAnsi(picture, how));
    ExpectSameWindow(terminal, picture, 23);
    EXPECT_TRUE(terminal.StatusRowsIntact());
    EXPECT_EQ(terminal.local.CursorRow(), 12);
    EXPECT_EQ(terminal.local.CursorCol(), 34);
    EXPECT_EQ(terminal.local.CurrentAttr(), 0x3A);
    EXPECT_EQ(terminal.local.SavedRow(), 3);
    EXPECT_EQ(terminal.local.SavedCol(), 77);
    // Only the cell the painter cannot write was changed in the picture.
    for (int row = 0; row < 23; ++row) {
      for (int col = 0; col < kScreenCols; ++col) {
        if (row != 22 || col != 79) {
          EXPECT_EQ(picture.At(row, col), unchanged.At(row, col)) << row << "," << col;
        }
      }
    }
  }
}

TEST(AnsiPainterTest, TheBottomRightCellIsABlankSoTheWindowNeverScrolls) {
  Screen terminal;
  TextBuffer picture;
  picture.FastPrint("top row", 1, 1, 7);
  // A letter written at column 80 of the last row would push the cursor past the window and scroll
  // "top row" away.
  picture.FastPrint(std::string(80, 'Z'), 23, 1, 0x1F);
  AnsiPaint how;
  terminal.Write(PaintAnsi(picture, how));
  EXPECT_EQ(picture.At(22, 79), (Cell{' ', 0x1F}));  // the letter went, its colour stays
  EXPECT_EQ(terminal.Row(1), "top row");  // nothing scrolled
  EXPECT_EQ(terminal.Row(23), std::string(79, 'Z'));
  ExpectSameWindow(terminal, picture, 23);
}

TEST(AnsiPainterTest, ControlBytesAreSentAsBlanksAndNeverActedOn) {
  Screen terminal;
  TextBuffer picture;
  // ESC, CR, LF, FF, BS, the AVATAR lead-in, DEL and NUL among letters.
  const std::string row = std::string("a\x1b[2Jb\r\n\x0c\x08\x16\x01\x1e") + '\x7f' + '\0' + "z";
  picture.FastPrint(row, 4, 1, 0x0E);
  picture.FastPrint("row five", 5, 1, 7);
  AnsiPaint how;
  const std::string bytes = PaintAnsi(picture, how);
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    // ESC is let through because the painter's own sequences start with it. CR and LF may not be
    // sent even to change rows.
    EXPECT_TRUE(b >= 32 || b == 0x1b) << "byte " << int{b} << " sent";
  }
  // The ESC and the nine bytes from CR to NUL become one blank apiece, so z keeps column 16.
  EXPECT_EQ(picture.RowText(3).substr(0, 16), "a [2Jb         z");
  terminal.Write(bytes);
  ExpectSameWindow(terminal, picture, 23);
  EXPECT_EQ(terminal.Row(5), "row five");
}

TEST(AnsiPainterTest, FewerRowsLeaveTheRestOfTheTerminalAlone) {
  Screen terminal;
  terminal.Dots();
  TextBuffer picture;
  picture.FastPrint("only these", 1, 1, 7);
  AnsiPaint how;
  // The dots must survive from row 11 down, so the painter cannot begin by clearing the whole
  // terminal.
  how.rows = 10;
  terminal.Write(PaintAnsi(picture, how));
  ExpectSameWindow(terminal, picture, 10);
  EXPECT_EQ(terminal.Row(11), std::string(80, '.'));
  EXPECT_EQ(terminal.Row(23), std::string(80, '.'));
}

TEST(AnsiPainterTest, RenditionsSetEveryPartOfTheAttribute) {
  // PC attributes and ANSI codes have the red and blue bits swapped. 0x1E is foreground 6 with the
  // bright bit on background 1: 6 becomes 3 (33), 1 becomes 4 (44), and bright adds 1. Bit 0x80
  // adds 5 for blink.
  struct Case {
    uint8_t attr;
    const char* code;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x1E, "\x1b[0;33;44;1m"}, {0x4A, "\x1b[0;32;41;1m"},
      {0xF3, "\x1b[0;36;47;5m"}, {0x8D, "\x1b[0;35;40;1;5m"}, {0x60, "\x1b[0;30;43m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiRendition(c.attr), c.code) << int{c.attr};
    Screen terminal;
    // The terminal starts bright, blinking and red on cyan, so a code without its leading 0 would
    // leave bright and blink on for 0x07.
    terminal.Write("\x1b[1;5;31;46m" + AnsiRendition(c.attr));
    EXPECT_EQ(terminal.local.CurrentAttr(), c.attr) << int{c.attr};
  }
}

}  // namespace
}  // namespace vornhalt
