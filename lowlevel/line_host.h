// The host driver, in the FOSSIL's place: a connection the BBS set up for the door
// (standard input and output, an inherited descriptor, a port to connect to) or one
// caller the door waits for itself. Telnet is spoken only where the door holds the
// caller's telnet connection; where the BBS speaks it, bytes pass untouched.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/line_address.h"
#include "lowlevel/line_stream.h"
#include "lowlevel/telnet.h"

namespace vornhalt {

class HostLine : public LineStream {
 public:
  // Sets the connection up: checks the descriptors, connects for connect:, starts
  // listening for listen:. Nothing, and a message for the sysop, when it cannot.
  // |stdin_fd| and |stdout_fd| are what stdio means (0 and 1 in the program).
  static std::unique_ptr<HostLine> Create(const LineAddress& address, int stdin_fd, int stdout_fd,
                                          const volatile std::sig_atomic_t* hangup_flag,
                                          std::chrono::milliseconds stall_limit,
                                          std::string& error);
  ~HostLine() override;

  // listen: waits until the caller connects (or a hang-up signal comes); true at
  // once for every other kind and once a caller is there.
  bool AwaitCaller();
  // PortOpen: the connection goes into raw, non-blocking use; telnet is offered
  // once per connection. The connection itself lives from Create to the end.
  void Open();
  // PortClose: output pushed out, terminals and descriptor flags put back as found.
  // The connection stays, so a line closed for a shell comes back to the same caller.
  void Close(int16_t carrier_mode);
  // DTR dropped: output pushed out, then the connection ends for the caller (a
  // socket is shut down for everyone holding it; a terminal is left alone).
  void HangUp(int16_t carrier_mode);
  // See Line::HandDownAddress.
  std::optional<std::string> HandDown(int16_t carrier_mode);
  // See Line::ReleaseTypedAhead.
  void ReleaseTypedAhead();

  bool UsesControllingTerminal() const { return controlling_terminal_; }
  std::optional<uint16_t> ListenPort() const;
  bool telnet() const { return address_.telnet(); }

 private:
  HostLine(const LineAddress& address, const volatile std::sig_atomic_t* hangup_flag,
           std::chrono::milliseconds stall_limit);

  void Decode(const char* raw, size_t n) override;
  void Restore();
  // Reads what the door before this one handed down of the caller's typing.
  void TakeTypedAhead(int fd);
  // Puts what the ring holds where the next door reads it; its ",ahead:N", or empty.
  std::string HandDownTypedAhead();

  struct SavedFd {
    int fd;
    bool terminal;
    termios settings;
    bool set_nonblocking;
    int flags;
  };

  LineAddress address_;
  int in_ = -1, out_ = -1;
  int listen_fd_ = -1;
  bool owns_connection_ = false;  // a socket the door made itself (connect, listen)
  bool offered_ = false;
  bool hung_up_ = false;
  bool controlling_terminal_ = false;
  std::vector<SavedFd> saved_;
  std::string typed_ahead_;  // handed down by the door before, until the first key wait
  int ahead_fd_ = -1;        // the pipe handed to the next door
  TelnetCodec codec_;
  std::string data_, replies_;
};

}  // namespace vornhalt
