// The receive ring of the caller's line: 2048 bytes with XON/XOFF and RTS/CTS
// thresholds. The driver feeds it what the device delivered and carries out the flow
// actions it answers with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vornhalt {

// What the driver must do to the line after a byte went into or out of the ring.
enum FlowAction : unsigned {
  kFlowNone = 0,
  kFlowSendXoff = 1,
  kFlowSendXon = 2,
  kFlowDropRts = 4,
  kFlowRaiseRts = 8,
};

class ReceiveRing {
 public:
  static constexpr size_t kSize = 2048;
  static constexpr size_t kHoldAbove = 1536;   // more waiting holds the sender back
  static constexpr size_t kReleaseBelow = 512; // fewer waiting after a read releases it
  static constexpr uint8_t kXon = 0x11, kXoff = 0x13;

  // Empties the ring and clears every flow flag (PortOpen).
  void Reset(bool xon_xoff, bool rts_cts);

  // Takes one received byte. XON and XOFF from the caller steer the transmitter and
  // are not stored when XON/XOFF is on. The driver never offers more bytes than
  // Free(), so nothing is ever overwritten.
  unsigned Receive(uint8_t byte);

  // Returns the oldest byte, or 0 when none waits; releases a held sender.
  uint8_t Take(unsigned& actions);

  // The ring becomes empty; a sender held back is released at once, since nothing
  // would otherwise ever be read to release it.
  unsigned Clear();

  size_t Waiting() const { return fill_; }
  size_t Free() const { return kSize - fill_; }
  bool Empty() const { return fill_ == 0; }
  bool transmit_paused() const { return transmit_paused_; }
  bool xoff_sent() const { return xoff_sent_; }
  bool rts_dropped() const { return rts_dropped_; }

 private:
  unsigned ReleaseIfLow();

  std::array<uint8_t, kSize> bytes_{};
  size_t head_ = 0, tail_ = 0, fill_ = 0;
  bool xon_xoff_ = false, rts_cts_ = false;
  bool transmit_paused_ = false, xoff_sent_ = false, rts_dropped_ = false;
};

}  // namespace vornhalt
