#include "lowlevel/line_linux.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace vornhalt {

namespace {

constexpr int16_t kFossilSignature = 0x1954;

// The speeds a FOSSIL can be told; anything else is refused.
bool FossilSpeed(int32_t speed) {
  // Speed 0 is accepted because it means leaving the line's speed as it is.
  switch (speed) {
    case 0: case 300: case 1200: case 2400: case 4800: case 9600: case 19200: case 38400:
      return true;
    default:
      return false;
  }
}

}  // namespace

LinuxLine::LinuxLine(std::unique_ptr<HostLine> host, LinuxLineOptions options)
    : options_(std::move(options)), host_(std::move(host)) {}

LinuxLine::~LinuxLine() {
  if (open_) PortClose();
}

void LinuxLine::PortOpen(int16_t port, int16_t& irq_or_status, int16_t data_bits,
                         int16_t parity, int16_t stop_bits, int32_t speed, int16_t flow,
                         int16_t fossil) {
  if (open_) PortClose();
  open_ = true;
  open_speed_ = speed;
  carrier_mode_ = 2;
  open_error_.clear();
  no_carrier_at_open_.clear();
  active_ = nullptr;
  if (port == 0) {
    open_ = false;
    return;
  }
  if (handed_down_) return;  // a child door has the caller now
  // VORNHALT_LINE names the caller's line whatever port the drop file gives.
  if (host_) {
    if (fossil && !FossilSpeed(speed)) {
      irq_or_status = 0;
      open_error_ = "speed " + std::to_string(speed) + " is not one a FOSSIL takes";
      return;
    }
    host_->Open();
    active_ = host_.get();
    active_->UsePollClock(options_.poll_clock);
    SetUpCharset();
    if (fossil) irq_or_status = kFossilSignature;
    return;
  }
  if (fossil) {
    irq_or_status = 0;  // no driver answers
    open_error_ = "the FOSSIL line was asked for, but VORNHALT_LINE is not set";
    return;
  }
  std::string device = SerialDeviceFor(port, options_.getenv);
  if (device.empty()) {
    open_error_ = "COM" + std::to_string(port) + " names no serial device; set VORNHALT_COM" +
                  std::to_string(port) + " to one";
    return;
  }
  SerialSettings settings;
  settings.data_bits = data_bits;
  settings.parity = parity;
  settings.stop_bits = stop_bits;
  settings.speed = speed;
  settings.xon_xoff = flow == 1 || flow == 3;
  settings.rts_cts = flow == 2 || flow == 3;
  serial_ = SerialPort::Open(device, settings, options_.hangup_flag, options_.stall_limit,
                             open_error_);
  active_ = serial_.get();
  if (!active_) return;
  active_->UsePollClock(options_.poll_clock);
  SetUpCharset();
  // A BBS that starts a door on its caller's terminal may still write a COM port
  // into the drop file; with no carrier on that port there is nobody there.
  if (!active_->Carrier())
    no_carrier_at_open_ = "no carrier on " + device +
                          " when the call began, so no caller is on that port (a door whose "
                          "caller is on its standard input and output needs "
                          "VORNHALT_LINE=stdio)";
}

void LinuxLine::SetUpCharset() {
  active_->SetCharset(options_.charset);
  // Once per call: a line opened again (after a shell) keeps what the terminal said.
  if (!options_.detect_charset) return;
  options_.charset = active_->DetectCharset(options_.detect_wait, carrier_mode_);
  options_.detect_charset = false;
  active_->SetCharset(options_.charset);
}

void LinuxLine::PortClose() {
  if (!open_) return;
  open_ = false;
  // After a hand-down the child has the line, and HandDownAddress has already flushed and restored
  // it.
  if (!handed_down_) {
    // The second test matters when no host exists and the serial open failed: both pointers are
    // null and compare equal.
    if (active_ == host_.get() && host_) host_->Close(carrier_mode_);
    if (serial_) serial_->Close(carrier_mode_);
  }
  serial_.reset();
  active_ = nullptr;
}

void LinuxLine::PortFlushInput() {
  if (open_ && active_ && !handed_down_) active_->FlushInput();
}

bool LinuxLine::Carrier() {
  const bool up = active_ && active_->Carrier();
  if (up && !no_carrier_at_open_.empty()) no_carrier_at_open_.clear();
  return up;
}

int16_t LinuxLine::PortCharReady() {
  if (!open_ || !active_ || handed_down_) return 0;
  // In mode 2 a lost carrier hides bytes already received; in other modes they can still be read.
  if (carrier_mode_ == 2 && !Carrier()) return 0;
  return active_->CharReady() ? 1 : 0;
}

uint8_t LinuxLine::PortReadChar() {
  if (!open_ || !active_ || handed_down_) return 0;
  return active_->ReadChar();
}

int16_t LinuxLine::PortSendChar(uint8_t ch) {
  // Local play counts every byte as sent, so the door does not take it for a lost caller.
  if (!open_ || handed_down_) return 1;
  // The open failed: mode 0 ignores the carrier and reports success, other modes report it lost.
  if (!active_) return carrier_mode_ == 0 ? 1 : 0;
  char byte = static_cast<char>(ch);
  return active_->Send(std::string_view(&byte, 1), carrier_mode_) ? 1 : 0;
}

void LinuxLine::PortSendString(std::string_view text) {
  if (!open_ || !active_ || handed_down_) return;
  active_->Send(text, carrier_mode_);
}

int16_t LinuxLine::PortCarrierLost() {
  // A hang-up signal ends a local game too (the BBS or the sysop's terminal is gone),
  // and a door whose line went to a door it started.
  const bool signalled = options_.hangup_flag != nullptr && *options_.hangup_flag != 0;
  if (!open_ || handed_down_) return signalled ? 1 : 0;
  return Carrier() ? 0 : 1;
}

bool LinuxLine::PortQuiet() {
  if (options_.hangup_flag != nullptr && *options_.hangup_flag != 0) return false;
  if (!open_ || handed_down_) return true;  // only the signal is ever reported
  // Without a stream the answer is false, so the door makes the full check and learns that the
  // carrier is lost.
  return active_ != nullptr && active_->Quiet();
}

void LinuxLine::PortPace(bool on, int32_t speed) {
  if (!open_ || !active_ || handed_down_) return;
  // The drop file's speed where it gives one, else the speed the port was opened at.
  active_->SetPaceRate((speed > 0 ? speed : open_speed_) / 10);
  active_->SetPaced(on);
}

void LinuxLine::PortSetDtr(int16_t raise) {
  if (!open_ || !active_ || handed_down_) return;
  // active_ is set here and is one of the two streams, so without a serial port host_ cannot be
  // null below.
  if (serial_) {
    serial_->SetDtr(raise != 0, carrier_mode_);
  } else if (raise == 0) {
    host_->HangUp(carrier_mode_);  // a connection cannot be raised again
  }
}

void LinuxLine::Flush() {
  if (open_ && active_ && !handed_down_) active_->Flush(carrier_mode_);
}

void LinuxLine::AfterSleep() {
  if (open_ && active_ && !handed_down_) active_->AfterSleep();
}

int LinuxLine::WaitFd() const {
  if (!open_ || !active_ || handed_down_) return -1;
  return active_->WaitFd();
}

bool LinuxLine::UsesControllingTerminal() const {
  // Asks host_, not active_, so the answer is already right before PortOpen.
  return host_ && host_->UsesControllingTerminal();
}

void LinuxLine::ReleaseTypedAhead() {
  if (open_ && host_ && active_ == host_.get() && !handed_down_) host_->ReleaseTypedAhead();
}

// An empty result has two meanings: a serial port was closed for the child to reopen, or there was
// nothing to hand down. Only in the first case is handed_down_ set.
std::optional<std::string> LinuxLine::HandDownAddress() {
  if (!open_ || !active_ || handed_down_) return std::nullopt;
  std::optional<std::string> address;
  if (serial_) {
    serial_->Close(carrier_mode_);  // the child opens the port itself
  } else {
    address = host_->HandDown(carrier_mode_);
    if (!address) return std::nullopt;  // nothing left to hand down
  }
  handed_down_ = true;
  return address;
}

std::string LinuxLine::LineError() const {
  if (!open_error_.empty()) return open_error_;
  if (!no_carrier_at_open_.empty()) return no_carrier_at_open_;
  if (active_ && active_->lost()) return active_->lost_reason();
  return "";
}

// Can lower the limit but not raise it. With a limit of 30000 ms, "5000" gives 5000, while "0",
// "5s" and "60000" leave 30000.
std::chrono::milliseconds ShortenedStallLimit(const char* value, std::chrono::milliseconds limit) {
  if (value == nullptr || *value == '\0') return limit;
  int64_t ms = 0;
  const char* end = value + std::strlen(value);
  const auto [stop, error] = std::from_chars(value, end, ms);
  if (error != std::errc() || stop != end || ms < 1 || ms > limit.count()) return limit;
  return std::chrono::milliseconds(ms);
}

// On failure setup.line stays null and setup.error says why. Without a value the line has no host
// and serves local play and serial ports. options.getenv must be callable.
LinuxLineSetup MakeLinuxLine(const char* vornhalt_line_env, LinuxLineOptions options) {
  // Comes first because both the host line below and any serial port opened later take their limit
  // from options.
  options.stall_limit = ShortenedStallLimit(options.getenv(kStallLimitVariable), options.stall_limit);
  LinuxLineSetup setup;
  std::unique_ptr<HostLine> host;
  if (vornhalt_line_env && *vornhalt_line_env) {
    std::optional<LineAddress> address = ParseLineAddress(vornhalt_line_env, setup.error);
    if (!address) return setup;
    host = HostLine::Create(*address, options.stdin_fd, options.stdout_fd, options.hangup_flag,
                            options.stall_limit, setup.error);
    if (!host) return setup;
  }
  // options is moved last, since Create above still reads from it.
  setup.line = std::make_unique<LinuxLine>(std::move(host), std::move(options));
  return setup;
}

}  // namespace vornhalt
