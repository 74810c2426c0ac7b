#include "doorlib/line_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/door_fixture.h"
#include "tests/support/fakes/line_fake.h"

namespace vornhalt {
namespace {

// What the door prints reaches a line only when the drop file names a port; port 0
// is a local call, whatever other number would be a port.
TEST(LineStateTest, PortZeroIsALocalCall) {
  for (const char* port : {"0", "1", "-1", "32767"}) {
    DoorFixture f;
    f.Init({.com_port = port});
    f.fake.line.TakeSent();
    f.door.DoorPrint("hello");
    const bool local = std::string(port) == "0";
    EXPECT_EQ(f.door.line_state().LocalMode(), local) << port;
    EXPECT_EQ(f.fake.line.sent().find("hello") != std::string::npos, !local) << port;
    ASSERT_EQ(f.fake.line.opens().size(), 1u) << port;
    EXPECT_EQ(f.fake.line.opens()[0].port, local ? 0 : std::atoi(port)) << port;
    EXPECT_EQ(f.door.line_state().PortNumber(), std::atoi(port)) << port;
  }
}

// DoorInit opens the caller's port with the driver that answers (else the built-in
// one), 8 data bits, no parity, one stop bit, at the speed the BBS left and with the
// flow control asked for; a waiting send gives up once the carrier is lost.
TEST(LineStateTest, OpensWithTheDriverAskedForAtTheSpeedTheBbsLeft) {
  for (int16_t fossil : {int16_t{0}, int16_t{1}}) {
    DoorFixture f;
    f.fake.line.fossil_installed = fossil == 1;
    int16_t comm_mode = 0;
    int16_t irq = 4;
    // Another flow control than the program's RTS/CTS (2), so that the one asked for shows.
    f.door.DoorInit(StandardDoorTexts({.com_port = "3"}), StandardDoorSettings(), comm_mode, 1,
                    irq);
    FakeLine& line = f.fake.line;
    ASSERT_EQ(line.opens().size(), 1u);
    const FakeLine::OpenCall& open = line.opens()[0];
    EXPECT_EQ(open.port, 3);
    EXPECT_EQ(open.irq, 4);
    EXPECT_EQ(open.data_bits, 8);
    EXPECT_EQ(open.parity, 0);
    EXPECT_EQ(open.stop_bits, 0);
    EXPECT_EQ(open.speed, 0);
    EXPECT_EQ(open.flow, 1);
    EXPECT_EQ(open.fossil, fossil);
    EXPECT_EQ(line.carrier_mode(), 1) << "a waiting send gives up on a lost carrier";
    EXPECT_EQ(f.door.line_state().CommKind(), fossil);
    EXPECT_EQ(irq, fossil ? 0x1954 : 4) << "what the opening wrote back";
  }
}

// After a program that needed the port, the line opens as it first did: the same
// port, flow and driver, and the value the first opening wrote back.
TEST(LineStateTest, ReopenOpensAsTheFirstOpeningDid) {
  FakeLine line;
  LineState state(line);
  state.SetPort(2);
  int16_t irq = 7;
  state.Open(irq, 1, 1);
  state.SetPort(4);  // a later port number does not change the line opened
  state.Close();
  EXPECT_EQ(line.closes(), 1);
  EXPECT_FALSE(line.is_open());
  // A new driver status before the second opening proves that Reopen passes the kept 0x1954, not
  // the original 7 or a status read afresh.
  line.fossil_status = 0x0BAD;
  state.Reopen();
  ASSERT_EQ(line.opens().size(), 2u);
  const FakeLine::OpenCall& again = line.opens()[1];
  EXPECT_EQ(again.port, 2);
  EXPECT_EQ(again.irq, 0x1954);
  EXPECT_EQ(again.flow, 1);
  EXPECT_EQ(again.fossil, 1);
  EXPECT_EQ(again.speed, 0);
  EXPECT_TRUE(line.is_open());
}

TEST(LineStateTest, WithoutAPortNothingIsClosedOrOpenedAgain) {
  FakeLine line;
  LineState state(line);
  state.SetPort(0);
  // OpenNone still makes one call to the line, with port 0, so one recorded opening is expected
  // here and the later Reopen must not add a second.
  state.OpenNone();
  ASSERT_EQ(line.opens().size(), 1u);
  EXPECT_EQ(line.opens()[0].port, 0);
  EXPECT_EQ(line.opens()[0].fossil, 0);
  EXPECT_EQ(line.carrier_mode(), 1);
  EXPECT_EQ(state.CommKind(), -1);
  state.Close();
  state.Reopen();
  EXPECT_EQ(line.closes(), 0);
  EXPECT_EQ(line.opens().size(), 1u);
}

}  // namespace
}  // namespace vornhalt
