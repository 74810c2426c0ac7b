/*
 * Moves bytes between a test and the code under test through two in-memory queues, gated by the
 * open flag, the carrier and the carrier mode. Opening comes first: on a closed line reads give 0
 * and sent bytes vanish.
 */
#include "tests/support/fakes/line_fake.h"

namespace vornhalt {

void FakeLine::PortOpen(int16_t port, int16_t& irq_or_status, int16_t data_bits,
                        int16_t parity, int16_t stop_bits, int32_t speed, int16_t flow,
                        int16_t fossil) {
  // Recorded before the status overwrites irq_or_status, so the log keeps the caller's value.
  opens_.push_back({port, irq_or_status, data_bits, parity, stop_bits, speed, flow, fossil});
  carrier_mode_ = 2;
  open_ = port != 0;
  if (open_ && fossil) irq_or_status = fossil_status;
}

void FakeLine::PortClose() {
  ++closes_;
  open_ = false;
}

int16_t FakeLine::PortCharReady() {
  if (!open_) return 0;
  if (!carrier && carrier_mode_ == 2) return 0;
  return input_.empty() ? 0 : 1;
}

uint8_t FakeLine::PortReadChar() {
  if (!open_ || input_.empty()) return 0;
  auto ch = static_cast<uint8_t>(input_.front());
  input_.pop_front();
  return ch;
}

int16_t FakeLine::PortSendChar(uint8_t ch) {
  if (!open_) return 1;
  if (!carrier && carrier_mode_ != 0) return 0;
  sent_.push_back(static_cast<char>(ch));
  return 1;
}

void FakeLine::PortSendString(std::string_view text) {
  if (!open_) return;
  for (char c : text) {
    int16_t ok = PortSendChar(static_cast<uint8_t>(c));
    // With carrier lost, mode 2 stops at the first byte; mode 1 tries each one and has it refused.
    if ((ok != 1 || !carrier) && carrier_mode_ == 2) return;
  }
}

void FakeLine::PortSetDtr(int16_t raise) {
  dtr_ = raise != 0;
  dtr_changes_.push_back(raise);
}

}  // namespace vornhalt
