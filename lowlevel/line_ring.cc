/*
 * Queues received bytes in a circular buffer and turns its fill level into flow-control requests.
 * Receive asks for a hold above the high mark; Take and Clear ask for a release below the low one.
 * The caller must carry out the returned bits, since nothing here touches the device.
 */
#include "lowlevel/line_ring.h"

namespace vornhalt {

void ReceiveRing::Reset(bool xon_xoff, bool rts_cts) {
  head_ = tail_ = fill_ = 0;
  xon_xoff_ = xon_xoff;
  rts_cts_ = rts_cts;
  transmit_paused_ = xoff_sent_ = rts_dropped_ = false;
}

unsigned ReceiveRing::Receive(uint8_t byte) {
  if (xon_xoff_ && byte == kXoff) {
    transmit_paused_ = true;
    return kFlowNone;
  }
  if (xon_xoff_ && byte == kXon) {
    transmit_paused_ = false;
    return kFlowNone;
  }
  if (fill_ == kSize) return kFlowNone;  // the driver reads no more than Free()
  bytes_[head_] = byte;
  head_ = (head_ + 1) % kSize;
  ++fill_;
  unsigned actions = kFlowNone;
  // Fires at the 1537th waiting byte. xoff_sent_ then stays set until a release at 511 or fewer,
  // so levels in between cause no repeats.
  if (xon_xoff_ && !xoff_sent_ && fill_ > kHoldAbove) {
    xoff_sent_ = true;
    actions |= kFlowSendXoff;
  }
  if (rts_cts_ && fill_ > kHoldAbove && !rts_dropped_) {
    rts_dropped_ = true;
    actions |= kFlowDropRts;
  }
  return actions;
}

uint8_t ReceiveRing::Take(unsigned& actions) {
  actions = kFlowNone;
  if (fill_ == 0) return 0;
  --fill_;
  actions = ReleaseIfLow();
  uint8_t byte = bytes_[tail_];
  tail_ = (tail_ + 1) % kSize;
  return byte;
}

unsigned ReceiveRing::Clear() {
  head_ = tail_ = fill_ = 0;
  return ReleaseIfLow();
}

unsigned ReceiveRing::ReleaseIfLow() {
  unsigned actions = kFlowNone;
  if (fill_ >= kReleaseBelow) return actions;
  if (xoff_sent_) {
    xoff_sent_ = false;
    actions |= kFlowSendXon;
  }
  if (rts_cts_ && rts_dropped_) {
    rts_dropped_ = false;
    actions |= kFlowRaiseRts;
  }
  return actions;
}

}  // namespace vornhalt
