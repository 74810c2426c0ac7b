// The screen given back after the library's own texts: a chat, the shell's notices
// and the warnings write over whatever waited (a menu, a prompt); afterwards both
// the console and the caller's terminal show it again, cursor and colour included.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doorlib/color.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

// Only the window is compared; the sysop's status rows below it are not part of what is given
// back.
constexpr int kWindowRows = 23;

// The row and column count from 1, as LocalScreen does, while the cells are addressed from 0. The
// cells are held by value because the screen is written over before the comparison.
struct Picture {
  TextBuffer cells;
  int16_t row = 0, col = 0, attr = 0;
};

// The cells come from the fake console but the cursor and colour from the door's own LocalScreen,
// so a picture covers both what is shown and where the next text would go.
Picture Take(DoorFixture& f) {
  const LocalScreen& s = f.door.screen();
  return Picture{f.fake.screen, s.CursorRow(), s.CursorCol(), s.CurrentAttr()};
}

// Something like a menu waiting for its key: a framed title, lit and unlit items, a
// prompt with the cursor after it, and the colour left at the prompt's.
void DrawMenu(DoorFixture& f) {
  DoorCls(f.door);
  DoorColor(f.door, Color::Yellow, Color::Blue);
  DoorLocate(f.door, 2, 10);
  f.door.DoorPrint("\xC9\xCD\xCD The Arena \xCD\xCD\xBB");
  const char* items[] = {"Fight", "Train", "Get Healed", "Quit"};
  for (int i = 0; i < 4; ++i) {
    // Only "Train" (i = 1) is lit, in white on red; the four items fill rows 5 to 8. The mix of
    // colours exposes a repaint that restores the text but not its attributes.
    DoorColor(f.door, i == 1 ? Color::White : Color::LightGray, i == 1 ? Color::Red : Color::Black);
    DoorLocate(f.door, static_cast<int16_t>(5 + i), 12);
    f.door.DoorPrint(items[i]);
  }
  DoorColor(f.door, Color::LightCyan, Color::Black);
  DoorLocate(f.door, 20, 1);
  f.door.DoorPrint("What Would Like To Do? ");
  // Nothing is printed after this change, so the current colour differs from that of the last cell
  // drawn. A repaint has to set it separately. The prompt is 23 characters long, which leaves the
  // cursor at column 24.
  DoorColor(f.door, Color::LightGreen, Color::Black);
}

// Stops at the first differing cell, since one wrong scroll would otherwise report nearly every
// cell; the cursor and colour are then not checked.
void ExpectShows(DoorFixture& f, const Picture& want, const std::string& where) {
  for (int row = 0; row < kWindowRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      if (!(f.fake.screen.At(row, col) == want.cells.At(row, col))) {
        ADD_FAILURE() << where << ": row " << row + 1 << " column " << col + 1
                      << " differs\nwant: " << want.cells.RowText(row)
                      << "\ngot:  " << f.fake.screen.RowText(row);
        return;
      }
    }
  }
  const LocalScreen& s = f.door.screen();
  EXPECT_EQ(s.CursorRow(), want.row) << where;
  EXPECT_EQ(s.CursorCol(), want.col) << where;
  EXPECT_EQ(s.CurrentAttr(), want.attr) << where;
  // The fake console counts from 0 and LocalScreen from 1, so row 20 must appear here as 19.
  // Checking both catches a cursor that was restored in the door's records but not on the console.
  EXPECT_EQ(f.fake.screen.cursor_row(), want.row - 1) << where;
  EXPECT_EQ(f.fake.screen.cursor_col(), want.col - 1) << where;
}

// Every byte sent to the caller, rendered by a terminal model that starts blank,
// against the console's window.
void ExpectCallerSeesTheConsole(DoorFixture& f, const std::string& where) {
  TextBuffer caller_cells;
  LocalScreen caller(caller_cells);
  // The model needs the same last window row as the console, or long output would scroll at a
  // different line and every row after it would be off.
  caller.SetWindowLastRow(f.door.screen().WindowLastRow());
  caller.ResetLocalScreen();
  // A bell sounds on the caller's terminal and leaves no mark there.
  std::string sent = f.fake.line.sent();
  std::erase(sent, '\a');
  caller.LocalWrite(sent);
  for (int row = 0; row < kWindowRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      if (!(caller_cells.At(row, col) == f.fake.screen.At(row, col))) {
        ADD_FAILURE() << where << ": row " << row + 1 << " column " << col + 1
                      << " differs\ncaller: " << caller_cells.RowText(row)
                      << "\nsysop:  " << f.fake.screen.RowText(row);
        return;
      }
    }
  }
  EXPECT_EQ(caller.CursorRow(), f.door.screen().CursorRow()) << where;
  EXPECT_EQ(caller.CursorCol(), f.door.screen().CursorCol()) << where;
  EXPECT_EQ(caller.CurrentAttr(), f.door.screen().CurrentAttr()) << where;
}

// Starts a chat with Alt+C; each step runs after one idle slice.
void Chat(DoorFixture& f, std::vector<std::function<void()>> steps) {
  // Counts the steps already run; slices after the last step do nothing. The last step has to type
  // the ESC that ends the chat, because DoorSysopKeys() does not return before then.
  size_t next = 0;
  f.fake.multitasker.on_slice = [&](long) {
    if (next < steps.size()) steps[next++]();
  };
  f.fake.keyboard.Alt(scan::kAltC);
  f.door.DoorSysopKeys();
  // The hook refers to next and steps, which die with this function, so it must not outlive the
  // call.
  f.fake.multitasker.on_slice = nullptr;
}

TEST(ScreenLoanTest, TheChatEndsOnTheScreenItInterrupted) {
  DoorFixture f;
  f.Init();
  DrawMenu(f);
  const Picture menu = Take(f);
  std::string many_lines;
  // Thirty lines are more than the 23 rows of the window, so the menu is scrolled away completely
  // and cannot merely have been left in place.
  for (int i = 0; i < 30; ++i) many_lines += "line " + std::to_string(i) + "\r";
  bool chat_shown = false;
  Chat(f, {[&] { f.fake.line.Receive("hello from the caller"); },
           [&] { f.fake.keyboard.Type(many_lines); },  // the window scrolls
           [&] {
             chat_shown = f.fake.screen.RowText(21).find("line 29") == 0;
             f.fake.keyboard.Type('\x1b');
           }});
  EXPECT_TRUE(chat_shown) << "the chat never filled the window";
  const std::string sent = f.fake.line.sent();
  const size_t ended = sent.find("Sysop Chat Mode Ended.");
  ASSERT_NE(ended, std::string::npos);
  // The search begins at the closing notice, because drawing the menu has already sent codes of
  // this kind.
  EXPECT_NE(sent.find("\x1b[", ended), std::string::npos) << "no repaint after the chat";
  ExpectShows(f, menu, "after the chat");
  ExpectCallerSeesTheConsole(f, "after the chat");
  EXPECT_EQ(f.door.settings()[Setting::InChat], 0);
}

TEST(ScreenLoanTest, TheShellEndsOnTheScreenItInterruptedWithItsHeaderOnTheShellsTerminal) {
  DoorFixture f;
  f.Init();
  DrawMenu(f);
  const Picture menu = Take(f);
  std::string shown_when_run;
  // Copies the console's text at the moment the command runs, which proves that the header is
  // there before the shell starts and not only once it is over.
  f.fake.commands.while_running = [&] { shown_when_run = f.fake.console.shown_while_suspended(); };
  f.fake.keyboard.Alt(scan::kAltJ);
  f.door.DoorSysopKeys();
  EXPECT_EQ(shown_when_run, "\r\nSysop DOS Shell Function:\r\n\r\nType EXIT to return to door\r\n\r\n");
  // The text is read again after the return; if it has grown, something was written to the shell's
  // terminal a second time.
  EXPECT_EQ(f.fake.console.shown_while_suspended(), shown_when_run) << "shown only once";
  const std::string sent = f.fake.line.sent();
  EXPECT_NE(sent.find("The Sysop has shelled to DOS..."), std::string::npos);
  const size_t back = sent.find("The Sysop has Returned from DOS, Thanks for Waiting!");
  ASSERT_NE(back, std::string::npos);
  EXPECT_NE(sent.find("\x1b[", back), std::string::npos) << "no repaint after the shell";
  ExpectShows(f, menu, "after the shell");
  ExpectCallerSeesTheConsole(f, "after the shell");
}

TEST(ScreenLoanTest, ACallerWithoutAnsiIsSentNoPaintAndBothScreensKeepTheChat) {
  for (const char* graphics : {"0", "2"}) {  // plain text, AVATAR
    SCOPED_TRACE(graphics);
    DoorFixture f;
    f.Init({.graphics = graphics});
    f.door.DoorPrint("before the chat\r\n");
    Chat(f, {[&] { f.fake.line.Receive("hi"); }, [&] { f.fake.keyboard.Type('\x1b'); }});
    const std::string sent = f.fake.line.sent();
    const size_t ended = sent.find("Sysop Chat Mode Ended.");
    ASSERT_NE(ended, std::string::npos);
    // Without ANSI the caller's screen cannot be repainted, so no escape byte may follow the
    // closing notice, for plain text and AVATAR alike.
    EXPECT_EQ(sent.find('\x1b', ended), std::string::npos) << "a code was sent after the chat";
    bool kept = false;
    for (int row = 0; row < kWindowRows; ++row)
      kept = kept || f.fake.screen.RowText(row).find("Sysop Chat Mode Ended.") == 0;
    EXPECT_TRUE(kept) << "the console left what the caller still shows";
    // The console must then stay unpainted too: giving back only the sysop's side would leave the
    // two screens showing different things.
    ExpectCallerSeesTheConsole(f, "after the chat");
  }
}

// Runs DoorWaitKey; once |warning| has been sent, checks that it shows and the
// caller types a key.
void WaitThroughWarning(DoorFixture& f, const std::string& warning) {
  bool typed = false;
  f.fake.multitasker.on_slice = [&](long) {
    // Waits for the warning to be sent and then acts just once, so the key cannot arrive before
    // there is a warning to take back.
    if (typed || f.fake.line.sent().find(warning) == std::string::npos) return;
    bool shown = false;
    for (int row = 0; row < kWindowRows; ++row)
      shown = shown || f.fake.screen.RowText(row).find(warning) != std::string::npos;
    EXPECT_TRUE(shown) << "the warning was taken back before a key";
    f.fake.line.Receive("k");
    typed = true;
  };
  // Exits() tells whether the door ended during the wait, as it would if a time limit ran out with
  // no key typed.
  const bool ended = f.Exits([&] { f.door.DoorWaitKey(); });
  f.fake.multitasker.on_slice = nullptr;
  // A fatal assertion leaves only this helper; the calling test goes on to its own screen checks.
  ASSERT_FALSE(ended);
  ASSERT_TRUE(typed) << "no warning came";
  // DoorWaitKey() only waits for the key and does not consume it, so taking the warning back must
  // not use it up either.
  EXPECT_EQ(f.door.DoorGetKey(), "k") << "the key that answered the warning is still the caller's";
}

TEST(ScreenLoanTest, TheInactivityWarningIsTakenBackAtTheCallersKey) {
  DoorFixture f;
  DoorSettings settings = StandardDoorSettings();
  settings[Setting::IdleTimeout] = 5;  // the warning is due as the wait begins
  // Sixty minutes keep the low-time warning out of this test, so a single text is taken back.
  f.Init({.time_left = "60"}, settings);
  DrawMenu(f);
  const Picture menu = Take(f);
  WaitThroughWarning(f, "**** Warning - User inactivity timeout in 30 seconds.");
  ExpectShows(f, menu, "after the inactivity warning");
  ExpectCallerSeesTheConsole(f, "after the inactivity warning");
}

TEST(ScreenLoanTest, TheLowTimeWarningIsTakenBackAtTheCallersKey) {
  DoorFixture f;
  f.Init({.time_left = "3"});
  DrawMenu(f);
  const Picture menu = Take(f);
  // The sum is 3276 - 18 - 2165 = 1093 ticks, which leaves 2183 of the three minutes, one tick
  // less than the 2184 that two minutes take.
  f.fake.clock.Advance(3 * 1092 - 18 - 119 * 182 / 10);  // under two minutes left
  WaitThroughWarning(f, "**** Warning: Less than 2 minutes remaining this call.");
  ExpectShows(f, menu, "after the low-time warning");
  ExpectCallerSeesTheConsole(f, "after the low-time warning");
}

TEST(ScreenLoanTest, TwoWarningsInOneWaitGiveBackTheScreenFromBeforeTheFirst) {
  DoorFixture f;
  DoorSettings settings = StandardDoorSettings();
  settings[Setting::IdleTimeout] = 5;
  f.Init({.time_left = "3"}, settings);
  DrawMenu(f);
  // Taken before either warning. If the second one saved the screen afresh, the first warning's
  // text would be given back with it and this comparison would fail.
  const Picture menu = Take(f);
  f.fake.clock.Advance(3 * 1092 - 18 - 119 * 182 / 10);
  WaitThroughWarning(f, "**** Warning - User inactivity timeout in 30 seconds.");
  // The helper looks only for the inactivity text, so this makes sure that the other warning came
  // as well.
  EXPECT_NE(f.fake.line.sent().find("Less than 2 minutes"), std::string::npos);
  ExpectShows(f, menu, "after both warnings");
  ExpectCallerSeesTheConsole(f, "after both warnings");
}

// A warning given outside a key wait (in the middle of a display, say) is taken back
// at the next key only if nothing has written on the screen since.
TEST(ScreenLoanTest, AWarningIsTakenBackOnlyIfTheScreenStillShowsIt) {
  struct Case {
    const char* what;
    std::function<void(DoorFixture&)> after_warning;
    bool given_back;
  } cases[] = {
      {"nothing written after it", [](DoorFixture&) {}, true},
      {"text after it", [](DoorFixture& f) { f.door.DoorPrint("the display goes on"); }, false},
      {"only the cursor moved", [](DoorFixture& f) { DoorLocate(f.door, 3, 3); }, false},
      {"only the colour changed",
       [](DoorFixture& f) { DoorColor(f.door, Color::Red, Color::Green); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorFixture f;
    f.Init({.time_left = "3"});
    DrawMenu(f);
    const Picture menu = Take(f);
    f.fake.clock.Advance(3 * 1092 - 18 - 119 * 182 / 10);
    // Brings up the low-time warning outside DoorWaitKey(), so whether it can be taken back
    // depends on what happens before the next key.
    f.door.DoorStatus(0);
    ASSERT_NE(f.fake.line.sent().find("Less than 2 minutes"), std::string::npos);
    c.after_warning(f);
    // Taken after the step under test, so it holds the warning together with any new text, cursor
    // position or colour. When nothing may be given back, the key has to leave exactly this.
    const Picture before_key = Take(f);
    f.fake.line.Receive("k");
    f.door.DoorWaitKey();
    EXPECT_EQ(f.door.DoorGetKey(), "k");
    ExpectShows(f, c.given_back ? menu : before_key, "after the key");
    // Holds in both outcomes: whether the warning is taken back or stays, the caller and the sysop
    // must see the same.
    ExpectCallerSeesTheConsole(f, "after the key");
  }
}

}  // namespace
}  // namespace vornhalt
