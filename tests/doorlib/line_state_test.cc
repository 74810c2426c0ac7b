/*
 * Checks how LineState passes port settings to the line it is built on, with a fake that records
 * what it is asked to open and close. SetPort comes first, because the opening takes its port
 * number from there. Open or OpenNone follows, and Close and Reopen then work from what that
 * opening kept.
 */
#include "doorlib/line_state.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/line_fake.h"

namespace vornhalt {
namespace {

TEST(LineStateTest, PortZeroIsALocalCall) {
  FakeLine line;
  LineState state(line);
  for (int16_t port : {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{32767}}) {
    state.SetPort(port);
    EXPECT_EQ(state.LocalMode(), port == 0) << port;
    EXPECT_EQ(state.PortNumber(), port);
  }
}

TEST(LineStateTest, OpensWithTheDriverAskedForAtTheSpeedTheBbsLeft) {
  for (int16_t fossil : {int16_t{0}, int16_t{1}}) {
    FakeLine line;
    LineState state(line);
    state.SetPort(3);
    int16_t irq = 4;
    // The irq goes in by reference: with fossil 1 the 4 is replaced by the fake's status, with
    // fossil 0 it stays.
    state.Open(irq, 2, fossil);
    ASSERT_EQ(line.opens().size(), 1u);
    const FakeLine::OpenCall& open = line.opens()[0];
    EXPECT_EQ(open.port, 3);
    EXPECT_EQ(open.irq, 4);
    EXPECT_EQ(open.data_bits, 8);
    EXPECT_EQ(open.parity, 0);
    EXPECT_EQ(open.stop_bits, 0);
    EXPECT_EQ(open.speed, 0);
    EXPECT_EQ(open.flow, 2);
    EXPECT_EQ(open.fossil, fossil);
    EXPECT_EQ(line.carrier_mode(), 1) << "a waiting send gives up on a lost carrier";
    EXPECT_EQ(state.CommKind(), fossil);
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
