/*
 * Checks a receive ring's storage and flow control by feeding it bytes and comparing the actions
 * it hands back. Fill and TakeDownTo merge the actions of many steps into one mask, so a test sees
 * which requests came up over a stretch, not how often. Reset comes first in each test because it
 * chooses which kinds of flow control are in force.
 */
#include "lowlevel/line_ring.h"

#include <gtest/gtest.h>

#include <string>

namespace vornhalt {
namespace {

unsigned Fill(ReceiveRing& ring, size_t count) {
  unsigned actions = kFlowNone;
  for (size_t i = 0; i < count; ++i) actions |= ring.Receive(static_cast<uint8_t>('a' + i % 26));
  return actions;
}

unsigned TakeDownTo(ReceiveRing& ring, size_t waiting) {
  unsigned actions = kFlowNone, step = kFlowNone;
  while (ring.Waiting() > waiting) {
    ring.Take(step);
    actions |= step;
  }
  return actions;
}

TEST(ReceiveRingTest, XonAndXoffSteerTheTransmitterAndAreNotStored) {
  ReceiveRing ring;
  ring.Reset(true, false);
  ring.Receive('a');
  ring.Receive(ReceiveRing::kXoff);
  EXPECT_TRUE(ring.transmit_paused());
  ring.Receive('b');
  ring.Receive(ReceiveRing::kXon);
  EXPECT_FALSE(ring.transmit_paused());
  unsigned actions;
  std::string got;
  while (!ring.Empty()) got.push_back(static_cast<char>(ring.Take(actions)));
  EXPECT_EQ(got, "ab");
}

TEST(ReceiveRingTest, WithoutXonXoffThoseBytesAreData) {
  ReceiveRing ring;
  ring.Reset(false, true);
  ring.Receive(ReceiveRing::kXoff);
  ring.Receive(ReceiveRing::kXon);
  EXPECT_FALSE(ring.transmit_paused());
  unsigned actions;
  EXPECT_EQ(ring.Take(actions), ReceiveRing::kXoff);
  EXPECT_EQ(ring.Take(actions), ReceiveRing::kXon);
}

struct FlowCase {
  bool xon_xoff, rts_cts;
  unsigned hold, release;
};

TEST(ReceiveRingTest, The1537thByteHoldsTheSenderAndReadingTo511ReleasesIt) {
  const FlowCase cases[] = {
      {true, false, kFlowSendXoff, kFlowSendXon},
      {false, true, kFlowDropRts, kFlowRaiseRts},
      {true, true, kFlowSendXoff | kFlowDropRts, kFlowSendXon | kFlowRaiseRts},
      {false, false, kFlowNone, kFlowNone},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xon_xoff << c.rts_cts);
    ReceiveRing ring;
    ring.Reset(c.xon_xoff, c.rts_cts);
    EXPECT_EQ(Fill(ring, 1536), kFlowNone);
    EXPECT_EQ(Fill(ring, 1), c.hold);
    EXPECT_EQ(Fill(ring, 100), kFlowNone);  // held once, not again per byte
    // The ring now holds 1536 + 1 + 100 = 1637 bytes. Taking 1125 of them leaves 512 and must ask
    // for nothing; the single read that leaves 511 brings the release.
    EXPECT_EQ(TakeDownTo(ring, 512), kFlowNone);
    EXPECT_EQ(TakeDownTo(ring, 511), c.release);
    EXPECT_EQ(TakeDownTo(ring, 0), kFlowNone);
  }
}

TEST(ReceiveRingTest, AFullRingKeepsItsBytesInOrderAcrossTheWrap) {
  ReceiveRing ring;
  ring.Reset(false, false);
  unsigned actions;
  // Filling and emptying 1000 bytes first moves the ring's positions off the start, so the full
  // load that follows has to run across the end of the storage.
  Fill(ring, 1000);
  TakeDownTo(ring, 0);
  std::string sent;
  for (size_t i = 0; i < ReceiveRing::kSize; ++i) {
    sent.push_back(static_cast<char>('0' + i % 10));
    ring.Receive(static_cast<uint8_t>(sent.back()));
  }
  EXPECT_EQ(ring.Free(), 0u);
  ring.Receive('X');  // no room: refused, nothing overwritten
  std::string got;
  while (!ring.Empty()) got.push_back(static_cast<char>(ring.Take(actions)));
  EXPECT_EQ(got, sent);
  // An empty ring yields 0, so a reader must ask Empty() first to tell that from a received zero
  // byte.
  EXPECT_EQ(ring.Take(actions), 0);
}

TEST(ReceiveRingTest, ClearingAHeldRingReleasesTheSender) {
  ReceiveRing ring;
  ring.Reset(true, true);
  // 1600 bytes are past the 1537 mark, so a hold is outstanding for Clear to undo.
  Fill(ring, 1600);
  ASSERT_TRUE(ring.xoff_sent());
  EXPECT_EQ(ring.Clear(), kFlowSendXon | kFlowRaiseRts);
  EXPECT_TRUE(ring.Empty());
  EXPECT_EQ(ring.Clear(), kFlowNone);
}

}  // namespace
}  // namespace vornhalt
