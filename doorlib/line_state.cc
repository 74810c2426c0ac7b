#include "doorlib/line_state.h"

namespace vornhalt {

void LineState::SetPort(int16_t port) {
  port_number_ = port;
  local_mode_ = port == 0;
}

void LineState::Open(int16_t& irq, int16_t flow, int16_t fossil) {
  line_.PortOpen(port_number_, irq, 8, 0, 0, 0, flow, fossil);
  saved_port_ = port_number_;
  saved_irq_ = irq;
  saved_flow_ = flow;
  saved_fossil_ = fossil;
  // A send that waits gives up on a lost carrier, without stopping the rest of a text.
  line_.PortSetCarrierMode(1);
  comm_kind_ = fossil;
}

void LineState::OpenNone() {
  int16_t scratch = 0;
  line_.PortOpen(0, scratch, 8, 0, 0, 0, 0, 0);
  line_.PortSetCarrierMode(1);
  comm_kind_ = -1;
}

void LineState::Close() {
  // Closing keeps DTR as last set, so the modem stays connected unless we hung up.
  if (comm_kind_ >= 0) line_.PortClose();
}

void LineState::Reopen() {
  if (comm_kind_ < 0) return;
  int16_t irq = saved_irq_;
  line_.PortOpen(saved_port_, irq, 8, 0, 0, 0, saved_flow_, saved_fossil_);
}

}  // namespace vornhalt
