#include <functional>

#include <gtest/gtest.h>

#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

TEST(DoorExitTest, LocalModeClearsTheScreenAndHomesTheCursor) {
  DoorFixture f;
  f.Init({.com_port = "0"});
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
  EXPECT_EQ(f.fake.line.TakeSent(), "\x1b[0m");
  EXPECT_NE(f.Row(25).find("  Returning to BBS..."), std::string::npos);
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
  EXPECT_EQ(f.fake.line.TakeSent(), "\x1b[0m");
}

// Each way out names itself for the sysop's log before it ends the call.
TEST(DoorExitReasonTest, EveryWayOutLeavesItsReason) {
  struct Case {
    const char* expected;
    std::function<void(DoorFixture&)> cause;  // arranged after DoorInit
    std::function<void(DoorFixture&)> run;
  };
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
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    EXPECT_EQ(f.door.ExitReason, "") << c.expected;
    c.cause(f);
    EXPECT_TRUE(f.Exits([&] { c.run(f); })) << c.expected;
    EXPECT_EQ(f.door.ExitReason, c.expected);
  }
}

TEST(DoorExitReasonTest, ALaterWayOutFollowsAnEarlierReason) {
  DoorFixture f;
  f.Init();
  f.door.AddExitReason("notice: Enemy.fil is missing or damaged");
  f.fake.line.carrier = false;
  EXPECT_TRUE(f.Exits([&] { f.door.DoorSysopKeys(); }));
  EXPECT_EQ(f.door.ExitReason, "notice: Enemy.fil is missing or damaged, then lost carrier");
}

}  // namespace
}  // namespace vornhalt
