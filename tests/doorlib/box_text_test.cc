// Boxes, the small text services, the emulation classes of each output operation,
// and output that must not run the status update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorlib/box.h"
#include "doorlib/color.h"
#include "doorlib/text.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

// The six pieces of a frame, in the order top-left, horizontal, top-right,
// bottom-right, bottom-left, vertical.
struct Pieces {
  uint8_t tl, h, tr, br, bl, v;
};

// The four corners are checked singly, so the edge loops run strictly between them and the side
// loop leaves out the top and bottom rows. The inside must hold blanks in the frame's own colour,
// so a bare outline over older text would fail. Edges are 1-based and inclusive, given column
// first as DrawBox takes them, while At takes the row first.
void ExpectFrame(const DoorFixture& f, int left, int top, int right, int bottom, Pieces p,
                 uint8_t attr) {
  EXPECT_EQ(f.At(top, left), (Cell{p.tl, attr}));
  EXPECT_EQ(f.At(top, right), (Cell{p.tr, attr}));
  EXPECT_EQ(f.At(bottom, left), (Cell{p.bl, attr}));
  EXPECT_EQ(f.At(bottom, right), (Cell{p.br, attr}));
  for (int col = left + 1; col < right; ++col) {
    EXPECT_EQ(f.At(top, col), (Cell{p.h, attr})) << "column " << col;
    EXPECT_EQ(f.At(bottom, col), (Cell{p.h, attr})) << "column " << col;
  }
  for (int row = top + 1; row < bottom; ++row) {
    EXPECT_EQ(f.At(row, left), (Cell{p.v, attr})) << "row " << row;
    EXPECT_EQ(f.At(row, right), (Cell{p.v, attr})) << "row " << row;
    for (int col = left + 1; col < right; ++col)
      EXPECT_EQ(f.At(row, col), (Cell{' ', attr})) << "row " << row << ", column " << col;
  }
}

TEST(DrawBoxTest, DoubleFrameWithShadowThenThePreviousColour) {
  DoorFixture f;
  f.Init();
  DoorColor(f.door, Color::Yellow, Color::Blue);
  f.fake.line.TakeSent();
  DrawBox(f.door, 10, 5, 30, 8, 4, 1);
  ExpectFrame(f, 10, 5, 30, 8, {0xC9, 0xCD, 0xBB, 0xBC, 0xC8, 0xBA}, 0x1E);
  EXPECT_EQ(f.At(5, 9).ch, ' ');
  EXPECT_EQ(f.At(5, 31).ch, ' ');
  // Two shadow cells right of rows 6 to 8, a row of 21 under the box from column 12.
  for (int row = 5; row <= 9; ++row)
    for (int col : {31, 32})
      EXPECT_EQ(f.At(row, col), (row == 5 ? Cell{' ', 7} : Cell{0xDB, 0x08})) << row << "," << col;
  for (int col = 10; col <= 33; ++col)
    EXPECT_EQ(f.At(9, col).ch, col >= 12 && col <= 32 ? 0xDB : ' ') << "column " << col;
  EXPECT_EQ(f.door.screen().CurrentAttr(), 0x1E);
  // Each inner row starts 9 columns right of column 1.
  const std::string sent = f.fake.line.TakeSent();
  EXPECT_NE(sent.find("\x1b[9C\xBA" + std::string(19, ' ') + "\xBA\r\n\x1b[9C\xBA"),
            std::string::npos);
}

TEST(DrawBoxTest, FramePiecesByStyle) {
  const struct {
    int16_t style;
    Pieces pieces;
  } cases[] = {
      {2, {0xD5, 0xCD, 0xB8, 0xBE, 0xD4, 0xB3}}, {3, {0xD6, 0xC4, 0xB7, 0xBD, 0xD3, 0xBA}},
      {4, {0xC9, 0xCD, 0xBB, 0xBC, 0xC8, 0xBA}}, {0, {0xDA, 0xC4, 0xBF, 0xD9, 0xC0, 0xB3}},
      {1, {0xDA, 0xC4, 0xBF, 0xD9, 0xC0, 0xB3}}, {5, {0xDA, 0xC4, 0xBF, 0xD9, 0xC0, 0xB3}},
      {-2, {0xDA, 0xC4, 0xBF, 0xD9, 0xC0, 0xB3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    DoorFixture f;
    f.Init();
    DrawBox(f.door, 20, 3, 25, 6, c.style, 0);
    ExpectFrame(f, 20, 3, 25, 6, c.pieces, 0x07);
    EXPECT_EQ(f.At(4, 26).ch, ' ');  // no shadow
    EXPECT_EQ(f.At(7, 22).ch, ' ');
  }
}

TEST(DrawBoxTest, ALeftEdgeOfOneSendsNoCursorRight) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  DrawBox(f.door, 1, 3, 10, 6, 3, 0);
  ExpectFrame(f, 1, 3, 10, 6, {0xD6, 0xC4, 0xB7, 0xBD, 0xD3, 0xBA}, 0x07);
  const std::string sent = f.fake.line.TakeSent();
  EXPECT_EQ(sent.find("C\xBA"), std::string::npos) << testing::PrintToString(sent);
  EXPECT_NE(sent.find("\r\n\xBA        \xBA\r\n\xBA"), std::string::npos);
}

TEST(DrawBoxTest, AvatarCallersGetTheBoxWithTheAnsiCursorRight) {
  DoorFixture f;
  f.Init({.graphics = "2"});
  f.fake.line.TakeSent();
  DrawBox(f.door, 10, 5, 30, 8, 2, 0);
  ExpectFrame(f, 10, 5, 30, 8, {0xD5, 0xCD, 0xB8, 0xBE, 0xD4, 0xB3}, 0x03);
  const std::string sent = f.fake.line.TakeSent();
  EXPECT_EQ(sent.rfind(std::string({22, 8, 5, 10}), 0), 0u);
  EXPECT_NE(sent.find("\x1b[9C\xB3"), std::string::npos);
}

// Each operation sorts the emulation into below 1, 1 and above 1 by its own
// comparison: a plain caller gets no colour and no box, AVATAR-like values get the
// AVATAR codes, and only 1 gets the ANSI clear.
TEST(EmulationClassesTest, EachOperationByItsOwnComparison) {
  const std::string plain_locate = "\r\n\r\n\r\n\r\n" + std::string(10, ' ');
  for (int mode_number : {-32768, -1, 0, 1, 2, 3, 32767}) {
    const auto mode = static_cast<int16_t>(mode_number);
    SCOPED_TRACE(mode);
    const bool below = mode < 1, ansi = mode == 1;
    DoorFixture f;
    f.Init();
    f.door.DoorSetEmulation(static_cast<Emulation>(mode));
    DoorLocate(f.door, 1, 1);
    f.door.DoorPrint(std::string(1, 'x'));
    f.door.DoorPrint("\r");  // the cursor at row 1, column 1 by every form
    f.fake.line.TakeSent();

    DoorLocate(f.door, 5, 10);
    EXPECT_EQ(f.fake.line.TakeSent(), below ? plain_locate
                                      : ansi ? std::string("\x1b[5;10H")
                                             : std::string({22, 8, 5, 10}));
    const int16_t attr_before = f.door.screen().CurrentAttr();
    DoorColor(f.door, Color::Yellow, Color::Blue);
    EXPECT_EQ(f.fake.line.TakeSent(), below ? std::string()
                                      : ansi ? std::string("\x1b[1m\x1b[33m\x1b[44m")
                                             : std::string({22, 1, 0x1E}));
    EXPECT_EQ(f.door.screen().CurrentAttr(), below ? attr_before : 0x1E);
    ResetColor(f.door);
    EXPECT_EQ(f.fake.line.TakeSent(), below ? "" : "\x1b[0m");
    DoorCls(f.door);
    EXPECT_EQ(f.fake.line.TakeSent(), ansi ? "\x1b[0m\x1b[2J\x1b[H" : "\f");
    DrawBox(f.door, 10, 5, 30, 8, 4, 1);
    EXPECT_EQ(f.fake.line.TakeSent().empty(), below);
    EXPECT_EQ(f.At(5, 10).ch, below ? ' ' : 0xC9);
  }
}

TEST(EmulationClassesTest, TheGraphicsTextIsTheModeKeptWithinSixteenBits) {
  const struct {
    const char* graphics;
    int16_t mode;
  } cases[] = {
      {"", 0},           {"abc", 0},        {"-1", -1},        {"  2", 2},
      {"3x", 3},         {"&H1", 1},        {"32767", 32767},  {"32768", 32767},
      {"65537", 32767},  {"-65535", -32768}, {"-40000", -32768}, {"99999999999", 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graphics);
    DoorFixture f;
    f.Init({.graphics = c.graphics});
    EXPECT_EQ(static_cast<int>(f.door.DoorGetEmulation()), c.mode);
  }
}

TEST(DoorPrintDirectTest, WritesBothScreensWithoutTheStatusUpdate) {
  DoorFixture f;
  f.Init({.time_left = "3"});
  f.fake.line.TakeSent();
  f.fake.clock.Advance(3 * 1092 + 20);  // past the limit: the next update ends the call
  // The direct print has to come first: the call is already over its time, and the ordinary
  // DoorPrint below ends it.
  EXPECT_FALSE(f.Exits([&] { f.door.DoorPrintDirect("direct"); }));
  EXPECT_EQ(f.fake.line.TakeSent(), "direct");
  EXPECT_EQ(f.Row(1).substr(0, 6), "direct");
  EXPECT_TRUE(f.Exits([&] { f.door.DoorPrint("x"); }));
}

TEST(ProperNameTest, FirstLetterOfEachPartUpper) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"JOHN", "John"},
      {"mary-ann o.k.", "Mary-Ann O.K."},
      {"o'BRIEN-smith jr.", "O'Brien-Smith Jr."},
      {"  two  blanks", "  Two  Blanks"},
      {"\x82LISE \x90VE", "\x82lise \x90ve"},  // only A..Z change case
      {"1st-9TH", "1st-9th"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    // The text is changed in place and the same string is returned, so the caller's copy and the
    // result are one object.
    std::string& result = ProperName(text);
    EXPECT_EQ(text, c.out) << c.in;
    EXPECT_EQ(&result, &text);
  }
}

// The count goes in as the most words wanted and comes out as the number found. Empty text gives
// none, but a separator at the end gives one more empty word, so ";" alone yields two.
TEST(SplitWordsTest, WordsUpToTheCount) {
  using V = std::vector<std::string>;
  const struct {
    std::string text, separator;
    int16_t count;
    V words;
  } cases[] = {
      {"a;b;c", ";", 5, {"a", "b", "c"}},
      {"one two three four", " ", 3, {"one", "two", "three"}},
      {"", ";", 5, {}},
      {"a;;b;", ";", 9, {"a", "", "b", ""}},
      {";", ";", 9, {"", ""}},
      {"a;b;c", ";", 2, {"a", "b"}},
      {"a;b;c", ";", 1, {"a"}},
      {"abc", ";", 4, {"abc"}},
      // The next search starts one byte after the separator's first byte.
      {"a;-b;-c", ";-", 5, {"a", "-b", "-c"}},
      {"Face;Chest;Stomach", ";", 10, {"Face", "Chest", "Stomach"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.separator + " / " + std::to_string(c.count));
    V words;
    int16_t count = c.count;
    SplitWords(c.text, words, count, c.separator);
    EXPECT_EQ(count, static_cast<int16_t>(c.words.size()));
    // The vector may be longer than the count, so only its front is compared. A shorter one must
    // stop the test here, or the range below would run past its end.
    ASSERT_GE(words.size(), c.words.size());
    EXPECT_EQ(V(words.begin(), words.begin() + static_cast<long>(c.words.size())), c.words);
  }
}

TEST(DoorAscTest, TheFirstByteAsAnUnsignedCode) {
  for (const auto& [text, code] : {std::pair<std::string, int16_t>{"A", 65},
                                   {"Abc", 65},
                                   {"", 0},
                                   {std::string(1, '\0'), 0},
                                   {"\xB0x", 176},
                                   {"\xFF", 255}})
    EXPECT_EQ(DoorAsc(text), code) << static_cast<int>(text.size());
}

TEST(DoorPathSlashTest, OneSlashAtTheEnd) {
  for (const auto& [path, slashed] : {std::pair{"/bbs/door", "/bbs/door/"},
                                      {"/bbs/door/", "/bbs/door/"},
                                      {"", "/"},
                                      {"/", "/"},
                                      {"door", "door/"}})
    EXPECT_EQ(DoorPathSlash(path), slashed) << path;
}

}  // namespace
}  // namespace vornhalt
