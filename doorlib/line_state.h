// The caller's line as the library opened it: the port the drop file names, whether
// the call is local, which driver carries it, and what the opening used, so that the
// line can be opened again the same way after a program that needed the port.
#pragma once

#include <cstdint>

#include "lowlevel/line.h"

namespace vornhalt {

class LineState {
 public:
  explicit LineState(Line& line) : line_(line) {}
  LineState(const LineState&) = delete;
  LineState& operator=(const LineState&) = delete;

  // The port of the call; port 0 is a local call, without a line.
  void SetPort(int16_t port);
  int16_t PortNumber() const { return port_number_; }
  bool LocalMode() const { return local_mode_; }

  // Opens the port with the built-in driver (fossil 0) or the FOSSIL one (1) at the
  // speed the BBS left, irq getting what the opening writes back, and keeps it all
  // for Reopen.
  void Open(int16_t& irq, int16_t flow, int16_t fossil);
  // Opens no port (a local call): sending then goes nowhere.
  void OpenNone();
  // -1 without a line, 0 the built-in driver, 1 the FOSSIL one.
  int16_t CommKind() const { return comm_kind_; }

  // Closes a port that Open opened; nothing for a call without one.
  void Close();
  // Opens again, as Open did, a port that Close closed.
  void Reopen();

 private:
  Line& line_;
  int16_t port_number_ = 0;
  bool local_mode_ = true;
  int16_t comm_kind_ = -1;
  int16_t saved_port_ = 0, saved_irq_ = 0, saved_flow_ = 0, saved_fossil_ = 0;
};

}  // namespace vornhalt
