#include <gtest/gtest.h>

#include <functional>

#include "doorlib/color.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

TEST(StatusLineTest, RowsAndColumnsOfAFreshCall) {
  DoorFixture f;
  f.Init({.time_left = "30"});
  EXPECT_EQ(f.Row(25).substr(1, 10), "John Smith");
  EXPECT_EQ(f.Row(25).substr(41, 9), "2400 Baud");
  EXPECT_EQ(f.Row(25).substr(71, 9), " 30 min. ");
  EXPECT_EQ(f.Row(24).substr(65, 7), " (ANSI)");
  EXPECT_EQ(f.Row(24).substr(73, 6), " (DOS)");
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(f.At(24, col).attr, 27) << col;
    EXPECT_EQ(f.At(25, col).attr, 27) << col;
  }
  EXPECT_EQ(f.At(23, 1).attr, 7);
}

TEST(StatusLineTest, LocalModeShowsLocalModeText) {
  DoorFixture f;
  f.Init({.com_port = "0", .time_left = "20"});
  EXPECT_EQ(f.Row(25).substr(41, 10), "Local Mode");
  EXPECT_EQ(f.Row(25).substr(71, 9), " 20 min. ");
}

// The minutes shown are (seconds left \ 60) + 1; the call ends below -1 second.
struct MinuteCase {
  int32_t remaining_ticks;  // the ticks allowed less the ticks elapsed
  const char* shown;
  bool ends;
};
void PrintTo(const MinuteCase& c, std::ostream* out) {
  *out << c.remaining_ticks << " ticks left";
}

class MinutesShownTest : public ::testing::TestWithParam<MinuteCase> {};

TEST_P(MinutesShownTest, ShowsAndEnds) {
  DoorFixture f;
  f.Init({.time_left = "30"});
  const MinuteCase& c = GetParam();
  f.door.DoorSetSetting(Setting::LowTimeWarning, 0);
  f.fake.clock.Advance(30 * 1092 - 18 - c.remaining_ticks);
  bool ended = f.Exits([&] { f.door.DoorStatus(0); });
  EXPECT_EQ(ended, c.ends);
  if (!c.ends) {
    EXPECT_EQ(f.Row(25).substr(71, 8), c.shown);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, MinutesShownTest,
    ::testing::Values(MinuteCase{1092, " 2 min. ", false},   // 60 s
                      MinuteCase{1074, " 1 min. ", false},   // 59 s
                      MinuteCase{0, " 1 min. ", false},      // 0 s
                      MinuteCase{1083, " 2 min. ", false},   // 59.505 s: 60 s
                      MinuteCase{1082, " 1 min. ", false},   // 59.45 s: 59 s
                      MinuteCase{-18, " 1 min. ", false},    // -1 s
                      MinuteCase{-27, " 1 min. ", false},    // -1.48 s: -1 s
                      MinuteCase{-28, "", true},             // -1.54 s: -2 s
                      MinuteCase{-36, "", true},             // -2 s
                      MinuteCase{30 * 1092 - 18, " 30 min.", false}));

TEST(TimeLimitTest, ExpiryShowsExceededBeepsHangsUpAndExits) {
  DoorFixture f;
  f.Init({.time_left = "3"});
  f.fake.line.TakeSent();
  f.fake.clock.Advance(3 * 1092 + 20);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorPrint("x"); }));
  const std::string sent = f.fake.line.TakeSent();
  EXPECT_NE(sent.find("\a"), std::string::npos);
  EXPECT_NE(sent.find("**** Time Limit Exceeded. Call Back Tomorrow ****"), std::string::npos);
  EXPECT_EQ(f.Row(24).substr(69, 10), "Exceeded  ");
  EXPECT_EQ(f.fake.line.dtr_changes(), (std::vector<int16_t>{0, 1}));
  EXPECT_NE(f.Row(25).find("Returning to BBS..."), std::string::npos);
}

// A call that starts below two minutes: the start-up's clearing of the screen must
// not wipe the warning, so it comes at the first key wait, after what the door
// shows until then, and only once.
TEST(LowTimeWarningTest, ACallStartingBelowTwoMinutesIsWarnedAtTheFirstKeyWait) {
  DoorFixture f;
  f.Init({.time_left = "2"});  // 2*1092-18 ticks: 119 s, already below 120
  DoorCls(f.door);
  f.door.DoorPrint("the first screen");
  EXPECT_EQ(f.fake.line.sent().find("Less than 2 minutes"), std::string::npos);
  f.fake.keyboard.Type("\r");
  f.door.DoorGetKey();
  const std::string sent = f.fake.line.TakeSent();
  const size_t screen = sent.find("the first screen");
  const size_t warning = sent.find("**** Warning: Less than 2 minutes remaining this call.");
  ASSERT_NE(warning, std::string::npos) << sent;
  EXPECT_GT(warning, screen);
  EXPECT_EQ(sent.find("\x1b[2J", screen), std::string::npos) << "cleared after the warning";
  f.door.SetTimeLimit(10);
  f.fake.clock.Advance(9 * 1092);
  f.door.DoorStatus(0);
  f.fake.keyboard.Type("\r");
  f.door.DoorGetKey();
  EXPECT_EQ(f.fake.line.TakeSent().find("Less than 2 minutes"), std::string::npos);
}

TEST(LowTimeWarningTest, ComesAtTheFirstCheckBelowTheSetting) {
  DoorFixture f;
  f.Init({.time_left = "3"});
  f.fake.line.TakeSent();
  f.fake.clock.Advance(3 * 1092 - 18 - 121 * 182 / 10);  // about 121 s left
  f.door.DoorStatus(0);
  EXPECT_EQ(f.fake.line.TakeSent().find("Less than 2 minutes"), std::string::npos);
  f.fake.clock.Advance(40);
  f.door.DoorStatus(0);
  EXPECT_NE(f.fake.line.TakeSent().find("Less than 2 minutes"), std::string::npos);
  f.fake.clock.Advance(40);
  f.door.DoorStatus(0);
  EXPECT_EQ(f.fake.line.TakeSent().find("Less than 2 minutes"), std::string::npos) << "once";
}

TEST(CallClockTest, MinutesLeftCountsWholeMinutesOfElapsedTime) {
  DoorFixture f;
  f.Init({.time_left = "30"});
  f.fake.clock.Advance(910);  // 50 s
  EXPECT_EQ(f.door.MinutesLeft(), 30);
  f.fake.clock.Advance(364);  // 70 s
  EXPECT_EQ(f.door.MinutesLeft(), 29);
}

TEST(CallClockTest, MidnightAddsOneLibraryDayOnce) {
  DoorFixture f;
  f.fake.clock.Set(kTicksPerDay - 100);
  f.Init({.time_left = "30"});
  // The clock's day is 8 ticks longer than the library's: 200 ticks on, past
  // midnight, the call has lasted 192.
  auto ticks_left = [&] { return f.door.call_clock().TicksLeftAt(f.fake.clock.TickCount()); };
  f.fake.clock.Advance(200);
  f.door.DoorStatus(0);
  EXPECT_EQ(ticks_left(), 30 * 1092 - 18 - 192);
  f.fake.clock.Advance(200);
  f.door.DoorStatus(0);
  EXPECT_EQ(ticks_left(), 30 * 1092 - 18 - 392);
  EXPECT_EQ(f.door.MinutesLeft(), 30);
  EXPECT_EQ(f.Row(25).substr(71, 9), " 30 min. ");
}

// The counter going back is midnight even when it comes back to a tick the status
// has already worked the seconds out for: a day has passed, and the call is over.
TEST(CallClockTest, MidnightIsSeenAtATickSeenTheDayBefore) {
  DoorFixture f;
  f.Init({.time_left = "30"});
  const int32_t start = f.fake.clock.TickCount();
  f.door.DoorStatus(0);
  f.fake.clock.Set(start + 50);
  f.door.DoorStatus(2);  // the clock looked at, nothing drawn
  f.fake.clock.Set(start);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorStatus(0); }));
  EXPECT_EQ(f.door.call_clock().TicksLeftAt(start), 30 * 1092 - 18 - 1573032);
}

TEST(CallClockTest, ChatPauseRestoresTheWholeMinutesLeft) {
  DoorFixture f;
  f.Init({.time_left = "30"});
  f.fake.clock.Advance(5 * 1092 + 100);
  f.door.SaveTimeLimit();
  f.door.DoorStatus(0);
  EXPECT_EQ(f.Row(25).substr(71, 9), " Paused  ");  // the last blank falls off the row
  f.fake.clock.Advance(3 * 1092);
  f.door.RestoreTimeLimit();
  f.door.DoorStatus(0);
  EXPECT_EQ(f.Row(25).substr(71, 9), " 25 min. ");
  // The whole 25 minutes count from the restore, not from the call's start.
  f.fake.clock.Advance(1092);
  f.door.DoorStatus(0);
  EXPECT_EQ(f.Row(25).substr(71, 9), " 24 min. ");
}

// The minutes are redrawn after every print; whatever changed since the last one,
// the row then holds the minutes' text in the status colour, and the cells past it
// are left as they were.
TEST(StatusLineTest, MinutesFollowEveryChangeAndMendWhatWasWrittenOverThem) {
  DoorFixture f;
  f.Init({.time_left = "30"});
  TextBuffer& screen = f.fake.screen;
  const struct {
    const char* what;
    std::function<void()> change;
    std::string text;  // from column 72
    uint8_t attr;
  } steps[] = {
      {"unchanged", [] {}, " 30 min. ", 27},
      {"written over, same minute", [&] { screen.FastPrint("XXXXXXXXX", 25, 72, 7); }, " 30 min. ",
       27},
      {"one cell written over", [&] { screen.FastPrint("#", 25, 80, 27); }, " 30 min. ", 27},
      {"the minute passes", [&] { f.fake.clock.Advance(1092); }, " 29 min. ", 27},
      {"the next one passes, first counted elsewhere",
       [&] {
         f.fake.clock.Advance(1092);
         f.door.DoorStatus(2);  // the clock looked at, nothing drawn
       },
       " 28 min. ", 27},
      {"a new limit, within the tick", [&] { f.door.SetTimeLimit(29); }, " 29 min. ", 27},
      {"another unit", [&] { f.door.DoorSetText(Text::MinutesText, " m"); }, " 29 m", 27},
      {"another colour", [&] { f.door.DoorSetSetting(Setting::StatusColor, 0x4F); }, " 29 m", 0x4F},
      {"down to one digit", [&] { f.fake.clock.Advance(21 * 1092); }, " 8 m", 0x4F},
      {"clock stopped", [&] { f.door.DoorSetSetting(Setting::ClockRunning, 0); }, " Paused  ",
       0x4F},
      {"written over while stopped", [&] { screen.FastPrint("X", 25, 73, 7); }, " Paused  ", 0x4F},
      {"clock running again", [&] { f.door.DoorSetSetting(Setting::ClockRunning, 1); }, " 8 m",
       0x4F},
  };
  for (const auto& step : steps) {
    step.change();
    std::vector<Cell> before;
    for (int col = 72; col <= 80; ++col) before.push_back(f.At(25, col));
    f.door.DoorStatus(0);
    for (int col = 72; col <= 80; ++col) {
      const size_t i = static_cast<size_t>(col - 72);
      const Cell want = i < step.text.size()
                            ? Cell{static_cast<uint8_t>(step.text[i]), step.attr}
                            : before[i];
      EXPECT_EQ(f.At(25, col), want) << step.what << ", column " << col;
    }
  }
}

TEST(StatusLineTest, WithoutStatusLineNothingIsDrawnButTheLimitHolds) {
  DoorSettings s = StandardDoorSettings();
  s[Setting::StatusLine] = 0;
  DoorFixture f;
  f.Init({.time_left = "1"}, s);
  EXPECT_EQ(f.Row(25), std::string(80, ' '));
  f.door.DoorStatusMessage("message");
  EXPECT_NE(f.Row(25).find("message"), std::string::npos);
  f.fake.clock.Advance(1200);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorStatus(0); }));
}

TEST(StatusLineTest, TwentyFiveRowsMeansNoStatusRows) {
  DoorSettings s = StandardDoorSettings();
  s[Setting::DoorRows] = 25;
  DoorFixture f;
  f.Init({}, s);
  EXPECT_EQ(f.door.screen().WindowLastRow(), 25);
  EXPECT_EQ(f.door.settings()[Setting::StatusLine], 0);
  EXPECT_EQ(f.door.screen().WindowBottom(), 25);
  EXPECT_EQ(f.Row(25), std::string(80, ' '));
}

// One window for the interpreter and the status: the rows below the window's last
// row are the status rows, and the text scrolls above them.
TEST(StatusLineTest, AShorterWindowLeavesMoreStatusRows) {
  DoorSettings s = StandardDoorSettings();
  s[Setting::DoorRows] = 21;
  DoorFixture f;
  f.Init({.time_left = "1"}, s);
  for (int line = 0; line < 30; ++line) f.door.DoorPrintLine("line " + std::to_string(line));
  EXPECT_EQ(f.door.screen().CursorRow(), 21);
  EXPECT_EQ(f.Row(20).substr(0, 7), "line 29");
  for (int row = 22; row <= 25; ++row) EXPECT_EQ(f.At(row, 10).attr, 27) << row;
  EXPECT_EQ(f.Row(22), std::string(80, ' '));
  EXPECT_EQ(f.At(21, 10).attr, 7);
  f.fake.clock.Advance(1092 + 40);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorStatus(0); }));
  EXPECT_EQ(f.Row(22).substr(69, 10), "Exceeded  ");
}

TEST(StatusLineTest, TwentyFourRowsDrawsNoBanner) {
  DoorSettings s = StandardDoorSettings();
  s[Setting::DoorRows] = 24;
  DoorFixture f;
  f.Init({}, s);
  EXPECT_EQ(f.Row(24), std::string(80, ' '));
  EXPECT_EQ(f.Row(25).substr(1, 10), "John Smith");
}

TEST(StatusMessageTest, CentredOnRowTwentyFive) {
  DoorFixture f;
  f.Init();
  f.door.DoorStatusMessage("  Returning to BBS...");
  const std::string row = f.Row(25);
  // Column (80 - 21) \ 2 = 29.
  EXPECT_EQ(row.substr(28, 21), "  Returning to BBS...");
  EXPECT_EQ(row.substr(0, 28), std::string(28, ' '));
}

// The minutes are made again after any change to the texts they show, however the
// change came: without a change of length, by number, or a new list.
TEST(StatusLineTest, TheMinutesFollowEveryWayTheirTextsChange) {
  DoorFixture f;
  f.Init({.time_left = "30"});
  const struct {
    const char* what;
    std::function<void()> change;
    std::string text;  // from column 72
  } steps[] = {
      {"unchanged", [] {}, " 30 min. "},
      {"one letter changed, the length kept",
       [&] {
         std::string text = f.door.texts()[Text::MinutesText];
         text[1] = 'M';
         f.door.DoorSetText(Text::MinutesText, text);
       },
       " 30 Min. "},
      {"set by number", [&] { f.door.DoorSetText(kTextCount, " mn.."); }, " 30 mn.. "},
      {"a whole new list",
       [&] {
         DoorTexts texts = StandardDoorTexts({});
         texts[Text::MinutesText] = " mins";
         int16_t comm_mode = 0, irq = 0;
         f.door.DoorInit(texts, StandardDoorSettings(), comm_mode, 2, irq);
       },
       " 30 mins "},
      {"the paused text changed while paused",
       [&] {
         f.door.DoorSetSetting(Setting::ClockRunning, 0);
         f.door.DoorStatus(0);
         std::string text = f.door.texts()[Text::PausedText];
         text[1] = 'p';
         f.door.DoorSetText(Text::PausedText, text);
       },
       " paused  "},
  };
  for (const auto& step : steps) {
    step.change();
    f.door.DoorStatus(0);
    for (int col = 72; col <= 80; ++col) {
      const size_t i = static_cast<size_t>(col - 72);
      EXPECT_EQ(f.At(25, col).ch, static_cast<uint8_t>(step.text[i]))
          << step.what << ", column " << col;
    }
  }
}

}  // namespace
}  // namespace vornhalt
