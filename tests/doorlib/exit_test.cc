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

}  // namespace
}  // namespace vornhalt
