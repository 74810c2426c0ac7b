/*
 * Checks how printed text is split between the caller's line and the sysop's screen. Each test
 * sets up a DoorFixture, prints through f.door, then compares the bytes recorded by f.fake.line
 * with the cells read by f.At or f.Row. TakeSent() also empties the record, so it is called before
 * a step to keep earlier bytes out of that step's comparison.
 */
#include <gtest/gtest.h>

#include "doorlib/color.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

TEST(DoorPrintTest, BytesReachThePlainCallerUnchangedAndAreInterpretedLocally) {
  DoorFixture f;
  f.Init({.graphics = "0"});
  ASSERT_EQ(f.door.DoorGetEmulation(), Emulation::Ascii);
  f.fake.line.TakeSent();
  f.door.SetCurrentAttr(7);
  f.door.DoorPrint("\x1b[1mHi");
  EXPECT_EQ(f.fake.line.TakeSent(), "\x1b[1mHi");
  // The escape code is acted on locally even though the caller has no graphics: it adds the bright
  // bit, so 7 becomes 7 + 8 = 15.
  EXPECT_EQ(f.door.screen().CurrentAttr(), 15);
  EXPECT_EQ(f.At(1, 1), (Cell{'H', 15}));
}

TEST(DoorPrintTest, EmptyLineSendsCrLfAndScrollsAtTheBottomOfTheWindow) {
  DoorFixture f;
  f.Init();
  DoorLocate(f.door, 23, 5);
  f.door.DoorPrint("last");
  DoorLocate(f.door, 1, 1);
  f.door.DoorPrint("first");
  // Back to the last window row: from row 1 the line end would only move the cursor down and
  // nothing would scroll.
  DoorLocate(f.door, 23, 9);
  f.fake.line.TakeSent();
  f.door.DoorPrintLine("");
  EXPECT_EQ(f.fake.line.TakeSent(), "\r\n");
  EXPECT_EQ(f.door.screen().CursorRow(), 23);
  EXPECT_EQ(f.door.screen().CursorCol(), 1);
  EXPECT_EQ(f.Row(22).substr(4, 4), "last");  // moved up one row
  EXPECT_EQ(f.Row(23).substr(0, 10), std::string(10, ' '));
  EXPECT_EQ(f.Row(25).substr(1, 10), "John Smith");  // the status rows stay
}

TEST(DoorPrintTest, LocalModeDrawsLocallyAndStillKeepsTheTimeLimit) {
  DoorFixture f;
  f.Init({.com_port = "0", .time_left = "1"});
  EXPECT_TRUE(f.door.line_state().LocalMode());
  f.door.DoorPrint("local");
  EXPECT_EQ(f.fake.line.sent(), "");
  EXPECT_NE(f.Row(f.door.screen().CursorRow()).find("local"), std::string::npos);
  f.fake.clock.Advance(1092);  // one second left over: not yet
  EXPECT_FALSE(f.Exits([&] { f.door.DoorPrint("more"); }));
  // 1092 + 40 = 1132 ticks, past the minute and its extra second.
  f.fake.clock.Advance(40);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorPrint("more"); }));
}

TEST(DoorPrintTest, DirectAndRemoteOnlyVariants) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  f.door.DoorSendRemote("remote");
  EXPECT_EQ(f.fake.line.TakeSent(), "remote");
  EXPECT_EQ(f.Row(1).find("remote"), std::string::npos);
  f.door.LocalPrint("local");
  EXPECT_EQ(f.fake.line.TakeSent(), "");
  EXPECT_EQ(f.Row(1).substr(0, 5), "local");
}

}  // namespace
}  // namespace vornhalt
