/*
 * Runs DoorChoice against the door fixture and checks the number it returns, the cells it leaves
 * on the screen and the bytes the caller gets. Choices count from 1; a result of 0 means the
 * option list was empty. DoorChoice reads keys until Enter, so a test queues its whole key script,
 * ending in a carriage return, before the call. Rows and columns given to DoorLocate and At count
 * from 1.
 */
#include <gtest/gtest.h>

#include "doorlib/choice.h"
#include "doorlib/color.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

// An attribute is the background times 16 plus the foreground, so 14 on 1 is 16 + 14 = 0x1E.
constexpr uint8_t kCell = 0x17;     // 7 on 1
constexpr uint8_t kGap = 0x07;      // 7 on 0
constexpr uint8_t kBracket = 0x1E;  // 14 on 1
constexpr uint8_t kChosen = 0x1F;   // 15 on 1

// Cells of a row as "character attribute" pairs, for comparing whole stretches.
std::vector<Cell> Cells(DoorFixture& f, int row, int from, int to) {
  std::vector<Cell> cells;
  // Both ends are included: 40 to 54 gives 15 cells.
  for (int col = from; col <= to; ++col) cells.push_back(f.At(row, col));
  return cells;
}

int16_t RunChoice(DoorFixture& f, const std::string& options, std::string_view remote,
                  int16_t first = 1) {
  f.fake.line.Receive(remote);
  return static_cast<int16_t>(DoorChoice(f.door, options, first));
}

TEST(DoorChoiceTest, YesNoAtColumnForty) {
  DoorFixture f;
  f.Init();
  DoorLocate(f.door, 10, 40);
  EXPECT_EQ(RunChoice(f, "Yes;No", "\r"), 1);

  // Yes cell 40..46, gap 47, No cell 48..53, gap 54; Yes highlighted from 41.
  const std::vector<Cell> yes_chosen = {
      {' ', kCell},      {'[', kBracket}, {'Y', kChosen}, {'e', kChosen}, {'s', kChosen},
      {']', kBracket},   {' ', kCell},    {' ', kGap},    {' ', kCell},   {' ', kCell},
      {'N', kCell},      {'o', kCell},    {' ', kCell},   {' ', kCell},   {' ', kGap}};
  EXPECT_EQ(Cells(f, 10, 40, 54), yes_chosen);
  EXPECT_EQ(f.At(10, 55), (Cell{' ', 7}));
  // The fake screen counts columns from 0, so 45 here is column 46, one past the "]" in column 45.
  EXPECT_EQ(f.fake.screen.cursor_col(), 45);  // just right of the "]"
  EXPECT_EQ(f.door.screen().CurrentAttr(), kBracket);
}

TEST(DoorChoiceTest, MovingLeavesTheCellsAsFirstDrawn) {
  DoorFixture f;
  f.Init();
  DoorLocate(f.door, 10, 40);
  f.fake.line.TakeSent();
  EXPECT_EQ(RunChoice(f, "Yes;No", "6\r"), 2);
  const std::vector<Cell> no_chosen = {
      {' ', kCell}, {' ', kCell},     {'Y', kCell},    {'e', kCell},    {'s', kCell},
      {' ', kCell}, {' ', kCell},     {' ', kGap},     {' ', kCell},    {'[', kBracket},
      {'N', kChosen}, {'o', kChosen}, {']', kBracket}, {' ', kCell},    {' ', kGap}};
  EXPECT_EQ(Cells(f, 10, 40, 54), no_chosen);
  // The caller's terminal is bright after the brackets: the plain colour is sent
  // with a reset first, so "Yes" is grey there too.
  const std::string sent = f.fake.line.TakeSent();
  // The redraw starts at column 41, not 40: the outer blank of a cell looks the same chosen or
  // not, so only the two bracket places and the label are sent again.
  EXPECT_NE(sent.find("\x1b[10;41H\x1b[0m\x1b[37m\x1b[44m Yes "), std::string::npos);
  EXPECT_NE(sent.find("\x1b[10;49H\x1b[1m\x1b[33m[\x1b[37mNo\x1b[33m]"), std::string::npos);

  DoorFixture back;
  back.Init();
  DoorLocate(back.door, 10, 40);
  // Right and then left must leave the same cells as pressing Enter at once, which the second
  // fixture draws for comparison.
  EXPECT_EQ(RunChoice(back, "Yes;No", "\x1b[C\x1b[D\r"), 1);
  DoorFixture once;
  once.Init();
  DoorLocate(once.door, 10, 40);
  RunChoice(once, "Yes;No", "\r");
  EXPECT_EQ(Cells(back, 10, 40, 54), Cells(once, 10, 40, 54));
}

TEST(DoorChoiceTest, KeysMoveWithWrapAndLettersNeverSelect) {
  // The digits act as on a numeric keypad: 4 and 6 move, 7 is Home and 1 is End. For "61", Home,
  // Enter the choice goes 1, 2, 3 and back to 1.
  struct Case {
    std::string remote;
    int16_t expected;
  } cases[] = {
      {"\r", 1},
      {"\x1b[C\r", 2},
      {"\x1b[C\x1b[C\x1b[C\r", 1},  // right from Stomach goes to Face
      {"\x1b[D\r", 3},              // left from Face goes to Stomach
      {" \r", 2},
      {"66\r", 3},
      {"4\r", 3},
      {"\x1b[B\r", 2},
      {"\x1b[A\r", 3},
      {"1\r", 3},
      {"\x1b[K\r", 3},
      {"61\x1b[H\r", 1},
      {"\x1b[C7\r", 1},
      {"SCsYNn\r", 1},  // letters do nothing
      {"\x1b[C\x1b[Z\x1bx\r", 2},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    EXPECT_EQ(RunChoice(f, "Face;Chest;Stomach", c.remote), c.expected) << c.remote;
    // Nothing may be left over: the tail of an unknown sequence such as ESC [ Z must not stay
    // behind as typed letters.
    EXPECT_EQ(f.fake.line.pending_input(), 0u) << c.remote;
  }
}

TEST(DoorChoiceTest, LocalKeysWorkToo) {
  DoorFixture f;
  f.Init();
  // From Face, Right gives 2, End gives 3 and Left gives 2 again.
  f.fake.keyboard.Extended(scan::kRight);
  f.fake.keyboard.Extended(scan::kEnd);
  f.fake.keyboard.Extended(scan::kLeft);
  f.fake.keyboard.Type('\r');
  EXPECT_EQ(RunChoice(f, "Face;Chest;Stomach", ""), 2);
}

TEST(DoorChoiceTest, TrailingSeparatorGivesAnEmptyChoice) {
  DoorFixture f;
  f.Init();
  DoorLocate(f.door, 3, 1);
  EXPECT_EQ(RunChoice(f, "Yes;", "6\r"), 2);
  // "  Yes  " gap, then a cell of four blanks highlighted as "[]" from column 10.
  EXPECT_EQ(f.Row(3).substr(0, 13), "  Yes    []  ");
  EXPECT_EQ(f.At(3, 10), (Cell{'[', kBracket}));
  EXPECT_EQ(f.At(3, 11), (Cell{']', kBracket}));
  EXPECT_EQ(f.At(3, 13), (Cell{' ', kGap}));
}

TEST(DoorChoiceTest, AtMostTenChoices) {
  DoorFixture f;
  f.Init();
  DoorLocate(f.door, 3, 1);
  // End lands on the last choice that was kept, so the result is 10 although twelve were given.
  EXPECT_EQ(RunChoice(f, "a;b;c;d;e;f;g;h;i;j;k;l", "\x1b[K\r"), 10);
  EXPECT_EQ(f.Row(3).find('k'), std::string::npos);
  EXPECT_NE(f.Row(3).find("[j]"), std::string::npos);
}

TEST(DoorChoiceTest, FirstOutsideTheChoicesIsKeptWithinThem) {
  struct Case {
    int16_t first, expected;
  } cases[] = {{1, 1}, {2, 2}, {5, 2}, {0, 1}, {-3, 1}};
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    EXPECT_EQ(RunChoice(f, "Yes;No", "\r", c.first), c.expected) << c.first;
  }
}

TEST(DoorChoiceTest, NoOptionsReturnAtOnce) {
  DoorFixture f;
  f.Init();
  // Starts at -1 so that the 0 checked below can only come from the call.
  int result = -1;
  EXPECT_FALSE(f.Exits([&] { result = DoorChoice(f.door, "", 1); }));
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace vornhalt
