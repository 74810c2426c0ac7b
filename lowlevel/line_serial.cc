/*
 * Drives a serial device through termios and the modem-control ioctls. Open records the settings
 * and modem lines it finds, then switches the device to raw use; Close or the destructor puts the
 * settings back. Received bytes go through Decode into the ring, and the flow actions that come
 * back reach OnFlow, which moves RTS. ClearToSend and ModemCarrier share one cached carrier state,
 * refreshed whenever either reads the modem lines.
 */
#include "lowlevel/line_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "lowlevel/line_termios.h"

namespace vornhalt {

namespace {

struct SpeedCode {
  int32_t speed;
  speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

constexpr tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};

}  // namespace

// Data bits are clamped to 5 through 8, so 9 becomes 8 and picks index 3, CS8. Parity 1 is odd, 2
// is even, and other values mean none. A speed missing from kSpeeds leaves the speed already in
// |t|.
void ProgramSerialFormat(termios& t, const SerialSettings& s) {
  int16_t bits = s.data_bits < 5 ? 5 : s.data_bits > 8 ? 8 : s.data_bits;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= kDataBits[bits - 5];
  if (s.parity == 1) t.c_cflag |= PARENB | PARODD;
  if (s.parity == 2) t.c_cflag |= PARENB;
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  for (const SpeedCode& entry : kSpeeds) {
    if (entry.speed == s.speed) {
      cfsetispeed(&t, entry.code);
      cfsetospeed(&t, entry.code);
    }
  }
}

// The environment wins over the built-in names. Unset, port 1 gives /dev/ttyS0 and port 4
// /dev/ttyS3; port 5 gives an empty string.
std::string SerialDeviceFor(int16_t port,
                            const std::function<const char*(const char*)>& getenv) {
  if (port < 1) return "";
  std::string name = "VORNHALT_COM" + std::to_string(port);
  const char* named = getenv(name.c_str());
  if (named && *named) return named;
  if (port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
  return "";
}

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& device,
                                             const SerialSettings& settings,
                                             const volatile std::sig_atomic_t* hangup_flag,
                                             std::chrono::milliseconds stall_limit,
                                             std::string& error) {
  // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the device from
  // becoming the controlling terminal.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the serial line " + device + ": " + std::strerror(errno);
    return nullptr;
  }
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    error = device + " is not a serial line: " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  std::unique_ptr<SerialPort> port(new SerialPort(fd, hangup_flag, stall_limit));
  // Must be set before any return below, because the destructor writes it back to the device.
  port->saved_ = found;
  termios raw = RawTerminal(found, true);
  // The door watches DCD itself; the kernel must not hang the device up under it.
  raw.c_cflag |= CLOCAL;
  // Speed 0 skips the whole format: data bits, parity and stop bits are not applied either.
  if (settings.speed != 0) ProgramSerialFormat(raw, settings);
  if (!SetTerminal(fd, raw)) {
    error = "cannot set up the serial line " + device + ": " + std::strerror(errno);
    return nullptr;  // the destructor closes it
  }
  int bits = 0;
  // Read before DTR and RTS are raised, so Close can restore them as found. Where the ioctl fails,
  // as on a pseudo-terminal, modem_lines_ stays unset and carrier counts as present.
  if (ioctl(fd, TIOCMGET, &bits) == 0) {
    port->modem_lines_ = true;
    port->saved_modem_ = bits;
    port->SetModemBits(TIOCM_DTR | TIOCM_RTS, true);
    port->dcd_ = (bits & TIOCM_CAR) != 0;
  }
  port->rts_cts_ = settings.rts_cts;
  port->SetEnds(fd, fd);
  port->Restart(settings.xon_xoff, settings.rts_cts);
  return port;
}

SerialPort::SerialPort(int fd, const volatile std::sig_atomic_t* hangup_flag,
                       std::chrono::milliseconds stall_limit)
    : LineStream(hangup_flag, stall_limit), fd_(fd), stall_limit_(stall_limit) {}

// The descriptor is closed only here; Close leaves it open. closed_ keeps the settings from being
// restored twice.
SerialPort::~SerialPort() {
  if (!closed_) {
    closed_ = true;
    SetTerminal(fd_, saved_);
  }
  close(fd_);
}

void SerialPort::Close(int16_t carrier_mode) {
  if (closed_) return;
  // Output must leave both the door's buffer and the kernel's queue first, since restoring the old
  // speed would garble bytes still queued.
  Flush(carrier_mode);
  WaitUntilSent();
  closed_ = true;
  SetTerminal(fd_, saved_);
  if (modem_lines_) {
    SetModemBits(TIOCM_RTS, (saved_modem_ & TIOCM_RTS) != 0);
    SetModemBits(TIOCM_DTR, (saved_modem_ & TIOCM_DTR) != 0);
  }
}

void SerialPort::SetDtr(bool raise, int16_t carrier_mode) {
  if (raise) {
    // The saved state follows the change, so a later Close does not raise DTR again after a
    // hang-up.
    saved_modem_ |= TIOCM_DTR;
  } else {
    // What the door wrote must reach the caller before the modem hangs up.
    Flush(carrier_mode);
    WaitUntilSent();
    saved_modem_ &= ~TIOCM_DTR;
  }
  if (modem_lines_) SetModemBits(TIOCM_DTR, raise);
}

void SerialPort::SetModemBits(int bits, bool on) {
  ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void SerialPort::WaitUntilSent() {
  // The limit keeps a caller who holds the output back from blocking the close forever.
  auto deadline = std::chrono::steady_clock::now() + stall_limit_;
  int queued = 0;
  while (!lost() && ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    poll(nullptr, 0, 5);
  }
}

void SerialPort::Decode(const char* raw, size_t n) {
  OnFlow(Store(raw, n));
}

void SerialPort::OnFlow(unsigned actions) {
  LineStream::OnFlow(actions);
  if (!modem_lines_) return;
  if (actions & kFlowDropRts) SetModemBits(TIOCM_RTS, false);
  if (actions & kFlowRaiseRts) SetModemBits(TIOCM_RTS, true);
}

bool SerialPort::ClearToSend() {
  if (!rts_cts_ || !modem_lines_) return true;  // no modem lines: CTS counts as set
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) return true;
  // The same reading carries DCD, so the cached carrier is updated at no extra cost.
  dcd_ = (bits & TIOCM_CAR) != 0;
  return (bits & TIOCM_CTS) != 0;
}

bool SerialPort::ModemCarrier(bool refresh) {
  if (!modem_lines_) return true;  // carrier until the device reports a hang-up
  if (refresh) {
    int bits = 0;
    // A failed reading keeps the last known carrier state.
    if (ioctl(fd_, TIOCMGET, &bits) == 0) dcd_ = (bits & TIOCM_CAR) != 0;
  }
  return dcd_;
}

}  // namespace vornhalt
