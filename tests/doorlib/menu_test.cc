#include <gtest/gtest.h>

#include "doorlib/menu.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

const std::vector<std::string> kMainMenu = {"Fight",        "Train",      "View Stats",
                                            "Instructions", "Get Healed", "Quit"};

// Types keys on the sysop's keyboard; a NUL is followed by the scan character of a
// key without a character ("\0H" is Up).
void TypeLocal(FakeKeyboard& keyboard, std::string_view keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\0' && i + 1 < keys.size())
      keyboard.Extended(static_cast<uint8_t>(keys[++i]));
    else
      keyboard.Type(static_cast<uint8_t>(keys[i]));
  }
}

// The main menu as the game shows it: 15 on 1, hot keys 14, top 5, style 2, shadow.
const MenuColors kGameColors{Color::White, Color::Yellow, Color::Blue};
int16_t RunMainMenu(DoorFixture& f, const std::vector<std::string>& items = kMainMenu,
                    int16_t count = 6) {
  return static_cast<int16_t>(DoorMenu(f.door, "Main menu", items, count, kGameColors, 5, 2, 1));
}

TEST(DoorMenuTest, MainMenuFrameGeometryAndColours) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  f.fake.line.Receive("\r");
  EXPECT_EQ(RunMainMenu(f), 1);

  // width 12 ("Instructions"): left 34, right 46; frame columns 31..50, rows 5..14.
  const uint8_t frame = 0x1F;
  EXPECT_EQ(f.At(5, 31), (Cell{0xD5, frame}));
  EXPECT_EQ(f.At(5, 32), (Cell{0xCD, frame}));
  EXPECT_EQ(f.Row(5).substr(32, 9), "Main menu");  // from column 33
  EXPECT_EQ(f.At(5, 42), (Cell{0xCD, frame}));
  EXPECT_EQ(f.At(5, 50), (Cell{0xB8, frame}));
  for (int row = 6; row <= 13; ++row) {
    EXPECT_EQ(f.At(row, 31), (Cell{0xB3, frame})) << row;
    EXPECT_EQ(f.At(row, 50), (Cell{0xB3, frame})) << row;
  }
  EXPECT_EQ(f.At(14, 31), (Cell{0xD4, frame}));
  EXPECT_EQ(f.At(14, 49), (Cell{0xCD, frame}));
  EXPECT_EQ(f.At(14, 50), (Cell{0xBE, frame}));
  EXPECT_EQ(f.At(5, 30).ch, ' ');
  EXPECT_EQ(f.At(5, 51).ch, ' ');

  // Blank rows above and below the choices, then each choice from column 35 with its
  // first letter in the hot colour.
  EXPECT_EQ(f.Row(6).substr(31, 18), std::string(18, ' '));
  EXPECT_EQ(f.Row(13).substr(31, 18), std::string(18, ' '));
  for (int i = 0; i < 6; ++i) {
    const int row = 7 + i;
    const std::string& item = kMainMenu[i];
    EXPECT_EQ(f.Row(row).substr(34, item.size()), item) << item;
    EXPECT_EQ(f.At(row, 35), (Cell{static_cast<uint8_t>(item[0]), 0x1E})) << item;
    EXPECT_EQ(f.At(row, 36).attr, frame) << item;
    EXPECT_EQ(f.At(row, 32), (Cell{' ', frame})) << item;
    EXPECT_EQ(f.At(row, 49), (Cell{' ', frame})) << item;
  }

  // Pointers on the first choice; the cursor rests on the "<".
  EXPECT_EQ(f.At(7, 33), (Cell{'>', frame}));
  EXPECT_EQ(f.At(7, 48), (Cell{'<', frame}));
  EXPECT_EQ(f.At(8, 33).ch, ' ');
  EXPECT_EQ(f.At(6, 33), (Cell{' ', frame}));
  EXPECT_EQ(f.fake.screen.cursor_row(), 6);
  EXPECT_EQ(f.fake.screen.cursor_col(), 47);

  // Shadow: two cells right of rows 6..14, a row of 20 under it from column 33.
  for (int row = 6; row <= 14; ++row) {
    EXPECT_EQ(f.At(row, 51), (Cell{0xDB, 0x08})) << row;
    EXPECT_EQ(f.At(row, 52), (Cell{0xDB, 0x08})) << row;
  }
  EXPECT_EQ(f.At(5, 51).ch, ' ');
  for (int col = 33; col <= 52; ++col) EXPECT_EQ(f.At(15, col), (Cell{0xDB, 0x08})) << col;
  EXPECT_EQ(f.At(15, 32).ch, ' ');
  EXPECT_EQ(f.At(15, 53).ch, ' ');

  // What the caller was sent: the colour first, the title on the top edge, the
  // pointers, and the colour in effect at the call restored at the end.
  const std::string sent = f.fake.line.TakeSent();
  EXPECT_EQ(sent.rfind("\x1b[1m\x1b[37m\x1b[44m", 0), 0u);
  EXPECT_NE(sent.find("\x1b[5;33HMain menu"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[7;33H>\x1b[7;48H<\x1b[D"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 9), "\x1b[0m\x1b[37m");
  EXPECT_EQ(f.door.screen().CurrentAttr(), 7);
}

TEST(DoorMenuTest, KeysMoveAndChoose) {
  struct Case {
    std::string local;   // sysop's keys
    std::string remote;  // caller's bytes
    int16_t expected;
  } cases[] = {
      {"\r", "", 1},
      {std::string("\0P\r", 3), "", 2},                 // Down
      {std::string("\0H\r", 3), "", 6},                 // Up on line 1 wraps
      {std::string("\0O\0P\r", 5), "", 1},              // End, then Down wraps
      {std::string("\0P\0P\0G\r", 7), "", 1},           // Home
      {"", "\x1b[B\x1b[B\r", 3},                        // the caller's cursor keys
      {"", "\x1b[A\x1b[A\r", 5},
      {"", "\x1b[K\r", 6},
      {"", "\x1b[K\x1b[H\r", 1},
      {"", "2228\r", 3},                                // keypad digits
      {"", "1\r", 6},
      {"", "17\r", 1},
      {"", "f", 1},                                     // a first letter takes at once
      {"", "q", 6},
      {"", "V", 3},
      {"", "xz\x1b[Z\r", 1},                            // other keys do nothing
      {std::string("\0;\0S\r", 5), "", 1},              // F1 and Delete too
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    TypeLocal(f.fake.keyboard, c.local);
    f.fake.line.Receive(c.remote);
    EXPECT_EQ(RunMainMenu(f), c.expected) << c.local << c.remote;
    EXPECT_EQ(f.fake.line.pending_input() + f.fake.keyboard.pending(), 0u) << c.remote;
  }
}

TEST(DoorMenuTest, PointersFollowTheSelection) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("\x1b[A\r");  // to "Quit" by wrapping
  EXPECT_EQ(RunMainMenu(f), 6);
  EXPECT_EQ(f.At(7, 33).ch, ' ');
  EXPECT_EQ(f.At(7, 48).ch, ' ');
  EXPECT_EQ(f.At(12, 33).ch, '>');
  EXPECT_EQ(f.At(12, 48).ch, '<');
  EXPECT_EQ(f.fake.screen.cursor_row(), 11);
  EXPECT_EQ(f.fake.screen.cursor_col(), 47);
}

TEST(DoorMenuTest, FirstLetterChoosesWithoutMovingThePointers) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("2g");
  EXPECT_EQ(RunMainMenu(f), 5);
  EXPECT_EQ(f.At(8, 33).ch, '>');  // still on "Train"
  EXPECT_EQ(f.At(11, 33).ch, ' ');
}

TEST(DoorMenuTest, DigitThatStartsAChoiceMovesThenChoosesIt) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("1");
  EXPECT_EQ(RunMainMenu(f, {"Alpha", "1 Beta", "Gamma"}, 3), 2);
  EXPECT_EQ(f.At(9, 36).ch, '>');  // the End move was drawn: on "Gamma"
  EXPECT_EQ(f.At(7, 36).ch, ' ');
}

TEST(DoorMenuTest, LowerCaseFirstLetterCannotBeTypedAndFirstMatchWins) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("fFt\r");
  // "fight" never matches "F"; the two choices starting "T" go to the first.
  EXPECT_EQ(RunMainMenu(f, {"fight", "Tea", "Toast"}, 3), 2);
  EXPECT_EQ(f.fake.line.pending_input(), 1u);  // the Enter was never needed
}

TEST(DoorMenuTest, SeventyTwoWideChoicesSpanTheScreen) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("\r");
  const int result = DoorMenu(f.door, "Wide", {std::string(72, 'w'), "x"}, 2, kGameColors, 3, 4, 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(f.At(3, 1).ch, 0xC9);
  EXPECT_EQ(f.At(3, 80).ch, 0xBB);
  EXPECT_EQ(f.At(8, 1).ch, 0xC8);
  EXPECT_EQ(f.At(8, 80).ch, 0xBC);
  EXPECT_EQ(f.Row(5).substr(4, 72), std::string(72, 'w'));
}

TEST(DoorMenuTest, CountIsKeptWithinTheList) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("\x1b[A\r");
  EXPECT_EQ(RunMainMenu(f, {"One", "Two"}, 9), 2);  // wraps at the last real choice

  DoorFixture empty;
  empty.Init();
  int result = -1;
  EXPECT_FALSE(
      empty.Exits([&] { result = DoorMenu(empty.door, "None", {}, 3, kGameColors, 5, 2, 1); }));
  EXPECT_EQ(result, 0);
}

TEST(DoorMenuTest, ATitleLongerThanTheFrameIsWrittenWhole) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("\r");
  const std::string title = "A title much longer than the frame";
  // width 2: left 39, right 41; the frame spans columns 36 to 45.
  const int result = DoorMenu(f.door, title, {"Ab", "Cd"}, 2, kGameColors, 5, 2, 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(f.At(5, 36), (Cell{0xD5, 0x1F}));
  EXPECT_EQ(f.At(5, 37), (Cell{0xCD, 0x1F}));
  EXPECT_EQ(f.Row(5).substr(37, title.size()), title);
  EXPECT_EQ(f.At(5, 38 + static_cast<int>(title.size())).ch, ' ');
  EXPECT_EQ(f.At(10, 45).ch, 0xBE);  // bottom edge: top + count + 3
}

// A plain-text caller gets no frame and no cursor codes but the pointer's step
// back; the choices are still written and chosen.
TEST(DoorMenuTest, PlainTextCallersGetTheChoicesWithoutAFrame) {
  DoorFixture f;
  f.Init({.graphics = "0"});
  f.fake.line.TakeSent();
  f.fake.line.Receive("2\r");
  EXPECT_EQ(RunMainMenu(f), 2);
  const std::string sent = f.fake.line.TakeSent();
  for (char piece : {'\xD5', '\xCD', '\xB8', '\xBE', '\xD4', '\xB3', '\xDB'})
    EXPECT_EQ(sent.find(piece), std::string::npos) << static_cast<int>(static_cast<uint8_t>(piece));
  EXPECT_EQ(sent.find('\x16'), std::string::npos);  // no AVATAR code
  std::string without_back = sent;
  for (size_t at; (at = without_back.find("\x1b[D")) != std::string::npos;) without_back.erase(at, 3);
  EXPECT_EQ(without_back.find('\x1b'), std::string::npos) << testing::PrintToString(sent);
  for (const std::string& item : kMainMenu) EXPECT_NE(sent.find(item.substr(1)), std::string::npos);
  EXPECT_NE(sent.find("Main menu"), std::string::npos);
}

}  // namespace
}  // namespace vornhalt
