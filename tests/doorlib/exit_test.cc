/*
 * Runs a door on fake devices, ends the call in different ways, and checks what the caller's
 * terminal, the line and the local screen are left with. Exits runs a step and tells whether it
 * ended the call; the fixture can still be read afterwards. TakeSent empties the record of sent
 * bytes, so calling it after Init leaves only what the way out itself sends. What DoorInit sets up
 * decides what the exit must undo, which is why the scroll region is checked here at both ends of
 * a call.
 */
#include <functional>

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

// What an ANSI caller's terminal gets last: the default colours, then the scroll
// region DoorInit set ended, the cursor saved and restored around it.
const std::string kAnsiGoodbye = "\x1b[0m\x1b" "7\x1b[r\x1b" "8";

TEST(DoorExitTest, LocalModeClearsTheScreenAndHomesTheCursor) {
  DoorFixture f;
  f.Init({.com_port = "0"});
  // Gives the clear something to erase; on a window that was still blank the row checks would
  // prove nothing.
  f.door.DoorPrint("something");
  EXPECT_TRUE(f.Exits([&] { f.door.DoorExit(); }));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(f.Row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(f.fake.screen.cursor_row(), 0);
  EXPECT_EQ(f.fake.screen.cursor_col(), 0);
}

TEST(DoorExitTest, RemoteCallReturnsToTheBbsWithTheLineUp) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  EXPECT_TRUE(f.Exits([&] { f.door.DoorExit(); }));
  EXPECT_EQ(f.fake.line.TakeSent(), kAnsiGoodbye);
  EXPECT_NE(f.Row(25).find("  Returning to BBS..."), std::string::npos);
  // The port is closed once, but DTR stays up and is never touched, so the caller is still
  // connected when the BBS takes over.
  EXPECT_EQ(f.fake.line.closes(), 1);
  EXPECT_TRUE(f.fake.line.dtr());
  EXPECT_TRUE(f.fake.line.dtr_changes().empty());
}

TEST(DoorExitTest, PlainTextCallerGetsNoResetCode) {
  DoorFixture f;
  f.Init({.graphics = "0"});
  f.fake.line.TakeSent();
  EXPECT_TRUE(f.Exits([&] { f.door.DoorExit(); }));
  EXPECT_EQ(f.fake.line.TakeSent(), "");
}

// DoorHangUp returns to its caller, so it needs no Exits around it. DTR must go down and come up
// again, in that order, and the last pause is 55 ticks, about three seconds at 18.2 ticks a
// second.
TEST(DoorHangUpTest, DropsDtrForTheHangUpDelay) {
  DoorFixture f;
  f.Init();
  f.door.DoorHangUp();
  EXPECT_EQ(f.fake.line.dtr_changes(), (std::vector<int16_t>{0, 1}));
  ASSERT_FALSE(f.fake.clock.delays().empty());
  EXPECT_EQ(f.fake.clock.delays().back(), 55);
  EXPECT_NE(f.Row(25).find(" Hanging Up..."), std::string::npos);
}

TEST(DoorHangUpTest, LocalModeOnlyShowsTheMessage) {
  DoorFixture f;
  f.Init({.com_port = "0"});
  f.door.DoorHangUp();
  EXPECT_TRUE(f.fake.line.dtr_changes().empty());
  EXPECT_NE(f.Row(25).find(" Hanging Up..."), std::string::npos);
}

TEST(DoorCarrierLostTest, ShowsTheNoticeWaitsAndExits) {
  DoorFixture f;
  f.Init();
  // Dropped only after Init, so that it is DoorSysopKeys that finds the carrier gone.
  f.fake.line.carrier = false;
  EXPECT_TRUE(f.Exits([&] { f.door.DoorSysopKeys(); }));
  EXPECT_EQ(f.fake.clock.delays().back(), 18);
  EXPECT_NE(f.Row(25).find("  Returning to BBS..."), std::string::npos);
}

TEST(DoorFatalTest, ReportsOnTheLocalScreenOnly) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  EXPECT_TRUE(f.Exits([&] { f.door.DoorFatal("disk on fire"); }));
  EXPECT_EQ(f.Row(2).substr(0, 19), "ERROR: disk on fire");
  // An exact match: had the error text gone to the caller as well, it would stand before the
  // goodbye.
  EXPECT_EQ(f.fake.line.TakeSent(), kAnsiGoodbye);
}

TEST(DoorInitTest, AnAnsiCallersTerminalScrollsOnlyTheWindowsRows) {
  struct Case {
    std::string graphics;
    int16_t rows;
    std::string region;  // sent before the clear; empty when none
  } cases[] = {{"1", 23, "\x1b[1;23r"}, {"1", 21, "\x1b[1;21r"}, {"0", 23, ""}, {"2", 23, ""}};
  for (const Case& c : cases) {
    DoorFixture f;
    DoorSettings settings = StandardDoorSettings();
    settings[Setting::DoorRows] = c.rows;
    f.Init({.graphics = c.graphics}, settings);
    // Nothing has been taken since Init, so this is the whole of what DoorInit sent, and the
    // comparison fixes the order too: region first, then clear.
    const std::string sent = f.fake.line.sent();
    const std::string clear = c.graphics == "1" ? "\x1b[0m\x1b[2J\x1b[H" : "\f";
    EXPECT_EQ(sent, c.region + clear) << c.graphics << " " << c.rows;
    // The local interpreter never saw the region code: nothing of it on the window.
    EXPECT_EQ(f.Row(1), std::string(80, ' ')) << c.graphics;
  }
}

// Every way out of a call that can still reach the caller, each ending in DoorExit (a
// lost carrier ends in it too, but nothing reaches a line that is gone).
struct WayOut {
  const char* name;
  std::function<void(DoorFixture&)> arrange;  // after DoorInit
  std::function<void(DoorFixture&)> act;      // must end the call
};

// The steps take the fixture as an argument, so one table serves a new fixture each time. The Alt
// keys are only queued by arrange; DoorKeyReady picks them up and ends the call. At 1092 ticks a
// minute the time limit case moves the clock 30 * 1092 + 40 = 32800 ticks, just past thirty
// minutes. Inactivity needs nothing arranged, since DoorWaitKey without a key runs the fake clock
// on by itself.
std::vector<WayOut> WaysOut() {
  return {
      {"DoorExit", [](DoorFixture&) {}, [](DoorFixture& f) { f.door.DoorExit(); }},
      {"Alt+X", [](DoorFixture& f) { f.fake.keyboard.Alt(scan::kAltX); },
       [](DoorFixture& f) { f.door.DoorKeyReady(); }},
      {"Alt+R", [](DoorFixture& f) { f.fake.keyboard.Alt(scan::kAltR); },
       [](DoorFixture& f) { f.door.DoorKeyReady(); }},
      {"Alt+H", [](DoorFixture& f) { f.fake.keyboard.Alt(scan::kAltH); },
       [](DoorFixture& f) { f.door.DoorKeyReady(); }},
      {"time limit", [](DoorFixture& f) { f.fake.clock.Advance(30 * 1092 + 40); },
       [](DoorFixture& f) { f.door.DoorPrint("x"); }},
      {"inactivity", [](DoorFixture&) {}, [](DoorFixture& f) { f.door.DoorWaitKey(); }},
      {"fatal notice", [](DoorFixture&) {}, [](DoorFixture& f) { f.door.DoorFatal("x"); }},
  };
}

TEST(DoorExitTest, EveryWayOutGivesTheCallersTerminalBackWhole) {
  for (const std::string graphics : {"1", "2", "0"}) {
    for (const WayOut& way : WaysOut()) {
      DoorFixture f;
      f.Init({.graphics = graphics});
      way.arrange(f);
      f.fake.line.TakeSent();
      ASSERT_TRUE(f.Exits([&] { way.act(f); })) << way.name;
      const std::string sent = f.fake.line.TakeSent();
      // Only the end is compared, because some ways out send a notice first. Mode "2" gets its
      // colours reset but no region code, and mode "0" gets neither.
      const std::string expected_end = graphics == "1"   ? kAnsiGoodbye
                                       : graphics == "2" ? std::string("\x1b[0m")
                                                         : std::string();
      // Must stop the test here: with fewer bytes sent than expected, the unsigned subtraction
      // below would wrap and substr would throw. For mode "0" the expected end is empty and
      // matches anything, so the search for the region code is what tests that mode.
      ASSERT_GE(sent.size(), expected_end.size()) << way.name << " " << graphics;
      EXPECT_EQ(sent.substr(sent.size() - expected_end.size()), expected_end)
          << way.name << " " << graphics;
      // Only an ANSI caller was given a scroll region, so only it gets one ended.
      EXPECT_EQ(sent.find("\x1b[r") != std::string::npos, graphics == "1")
          << way.name << " " << graphics;
    }
  }
}

// Each way out names itself for the sysop's log before it ends the call.
TEST(DoorExitReasonTest, EveryWayOutLeavesItsReason) {
  struct Case {
    const char* expected;
    std::function<void(DoorFixture&)> cause;  // arranged after DoorInit
    std::function<void(DoorFixture&)> run;
  };
  // One poll serves three cases, as DoorSysopKeys looks at the carrier as well as at the sysop's
  // keys.
  auto sysop_keys = [](DoorFixture& f) { f.door.DoorSysopKeys(); };
  const Case cases[] = {
      {"lost carrier", [](DoorFixture& f) { f.fake.line.carrier = false; }, sysop_keys},
      {"sysop key: back to the BBS", [](DoorFixture& f) { f.fake.keyboard.Alt(scan::kAltX); }, sysop_keys},
      {"sysop key: hang-up", [](DoorFixture& f) { f.fake.keyboard.Alt(scan::kAltH); }, sysop_keys},
      {"time limit", [](DoorFixture& f) { f.fake.clock.Advance(31 * 1092); },
       [](DoorFixture& f) { f.door.DoorStatus(0); }},
      {"inactivity",
       [](DoorFixture& f) { f.fake.multitasker.on_slice = [&f](long) { f.fake.clock.Advance(18); }; },
       [](DoorFixture& f) { f.door.DoorWaitKey(); }},
      {"fatal error: disk on fire", [](DoorFixture&) {},
       [](DoorFixture& f) { f.door.DoorFatal("disk on fire"); }},
  };
  // The reason has to be empty after Init and readable once the call has ended. In the inactivity
  // case each slice moves the clock a further 18 ticks, so the limit is reached in far fewer
  // slices.
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    EXPECT_EQ(f.door.ExitReason(), "") << c.expected;
    c.cause(f);
    EXPECT_TRUE(f.Exits([&] { c.run(f); })) << c.expected;
    EXPECT_EQ(f.door.ExitReason(), c.expected);
  }
}

// Adding a reason does not end the call. The lost carrier is appended after ", then " instead of
// replacing the notice, so the log keeps both in the order they happened.
TEST(DoorExitReasonTest, ALaterWayOutFollowsAnEarlierReason) {
  DoorFixture f;
  f.Init();
  f.door.AddExitReason("notice: Enemy.fil is missing or damaged");
  f.fake.line.carrier = false;
  EXPECT_TRUE(f.Exits([&] { f.door.DoorSysopKeys(); }));
  EXPECT_EQ(f.door.ExitReason(), "notice: Enemy.fil is missing or damaged, then lost carrier");
}

}  // namespace
}  // namespace vornhalt
