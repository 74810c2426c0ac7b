// The caller's line on Linux: the port operations over the built-in driver (a serial
// device) or the host driver in the FOSSIL's place (a connection named by
// VORNHALT_LINE).
//
// What main does with it:
//   InstallHangupSignalHandlers();                       // before the console
//   LinuxLineSetup setup = MakeLinuxLine(getenv("VORNHALT_LINE"));
//   if (!setup.line) { print setup.error for the sysop; end with status 0; }
//   console headless when setup.line->UsesControllingTerminal();
//   the Platform gets *setup.line; DoorInit probes and opens it.
// Before RETURN.BAT starts the door again: address = line.HandDownAddress(); with an address,
// the child's environment gets VORNHALT_LINE=*address; without one it keeps its own.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lowlevel/caller_charset.h"
#include "lowlevel/hangup_signal.h"
#include "lowlevel/line.h"
#include "lowlevel/line_host.h"
#include "lowlevel/line_serial.h"
#include "lowlevel/poll_clock.h"

namespace vornhalt {

struct LinuxLineOptions {
  // Looks up VORNHALT_COM<n>; the program's environment unless a test says otherwise.
  std::function<const char*(const char*)> getenv = [](const char* name) {
    return std::getenv(name);
  };
  int stdin_fd = 0, stdout_fd = 1;  // what VORNHALT_LINE=stdio means
  std::chrono::milliseconds stall_limit = kDefaultStallLimit;
  const volatile std::sig_atomic_t* hangup_flag = HangupFlag();
  // The reading of the coarse clock the door's services share; null: none shared.
  PollClock* poll_clock = nullptr;
  // The caller's character set, on whichever driver carries the call.
  CallerCharset charset = CallerCharset::kCp437;
  // Ask the caller's terminal instead (see LineStream::DetectCharset), waiting this
  // long for its answer; |charset| is then not used.
  bool detect_charset = false;
  std::chrono::milliseconds detect_wait{500};
};

class LinuxLine : public Line {
 public:
  // |host| is the connection VORNHALT_LINE names, or null when it is not set.
  LinuxLine(std::unique_ptr<HostLine> host, LinuxLineOptions options);
  ~LinuxLine() override;

  bool FossilProbe() override { return host_ != nullptr; }
  void PortOpen(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
                int16_t stop_bits, int32_t speed, int16_t flow, int16_t fossil) override;
  void PortClose() override;
  void PortFlushInput() override;
  int16_t PortCharReady() override;
  uint8_t PortReadChar() override;
  int16_t PortSendChar(uint8_t ch) override;
  void PortSendString(std::string_view text) override;
  int16_t PortCarrierLost() override;
  bool PortQuiet() override;
  void PortPace(bool on, int32_t speed) override;
  void PortSetDtr(int16_t raise) override;
  void PortSetCarrierMode(int16_t mode) override { carrier_mode_ = mode; }
  void Flush() override;
  void AfterSleep() override;
  int WaitFd() const override;
  bool CarrierWakesWait() const override { return serial_ == nullptr; }
  bool UsesControllingTerminal() const override;
  std::optional<std::string> HandDownAddress() override;
  void ReleaseTypedAhead() override;

  // listen: waits for the caller now rather than in the first PortOpen, so main can
  // say what it waits for. False when the wait ended without one (hang-up signal).
  bool AwaitCaller() { return host_ ? host_->AwaitCaller() : true; }
  std::optional<uint16_t> ListenPort() const {
    return host_ ? host_->ListenPort() : std::nullopt;
  }
  // Why the line is unusable or was lost, for the sysop; empty while all is well.
  std::string LineError() const;
  // Why the line never carried the caller, when the port could not be opened or had
  // no carrier as it opened (and none since); empty otherwise.
  std::string StartFailure() const {
    return open_error_.empty() ? no_carrier_at_open_ : open_error_;
  }
  // What is held for the caller and what waits in the ring.
  size_t BufferedOutput() const { return active_ ? active_->Buffered() : 0; }
  size_t ReceivedWaiting() const { return active_ ? active_->Waiting() : 0; }
  // The set the caller gets, as given or as the terminal's answer made it.
  CallerCharset Charset() const { return active_ ? active_->charset() : options_.charset; }

 private:
  bool Carrier();
  void SetUpCharset();

  LinuxLineOptions options_;
  std::unique_ptr<HostLine> host_;
  std::unique_ptr<SerialPort> serial_;
  LineStream* active_ = nullptr;  // the open driver; null: no line, or none usable
  bool open_ = false;
  bool handed_down_ = false;
  int16_t carrier_mode_ = 0;
  int32_t open_speed_ = 0;  // as PortOpen was given it
  std::string open_error_;
  // Set when a serial port had no carrier as it opened, until a carrier is seen.
  std::string no_carrier_at_open_;
};

struct LinuxLineSetup {
  std::unique_ptr<LinuxLine> line;  // null when VORNHALT_LINE cannot be used
  std::string error;                // then: why, for the sysop
};

// The environment variable that shortens the stall limit, for tests only: a test of
// a caller who stops reading then waits seconds, not half a minute. Its value is a
// whole number of milliseconds from 1 up to |limit|; anything else (unset, not a
// number, 0, or longer than |limit|) leaves |limit| as it is.
inline constexpr const char* kStallLimitVariable = "VORNHALT_STALL_LIMIT_MS";
std::chrono::milliseconds ShortenedStallLimit(const char* value, std::chrono::milliseconds limit);

// Builds the line for the program. A null or empty VORNHALT_LINE: the built-in
// driver only (serial ports, or local mode). Otherwise the connection it names.
// The stall limit is options.stall_limit, shortened by kStallLimitVariable as
// options.getenv finds it.
LinuxLineSetup MakeLinuxLine(const char* vornhalt_line_env, LinuxLineOptions options = {});

}  // namespace vornhalt
