// The built-in driver on a Linux serial device: raw mode, the ring with XON/XOFF
// and RTS/CTS done by the door itself, DCD as the carrier, DTR by hand.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>

#include "lowlevel/line_stream.h"

namespace vornhalt {

// The device for built-in port |port|: VORNHALT_COM<n> when set, else /dev/ttyS0 to
// /dev/ttyS3 for ports 1 to 4. Above 4 the number is a UART base address on a PC,
// which means nothing here: only VORNHALT_COM<n> names a device. Empty: none.
std::string SerialDeviceFor(int16_t port, const std::function<const char*(const char*)>& getenv);

struct SerialSettings {
  int16_t data_bits = 8, parity = 0, stop_bits = 0;
  int32_t speed = 0;  // 0: speed and format stay as the BBS left them
  bool xon_xoff = false, rts_cts = false;
};

// Puts the data bits, parity, stop bits and speed of |s| into |t| (a speed Linux has
// no code for keeps the speed found).
void ProgramSerialFormat(termios& t, const SerialSettings& s);

class SerialPort : public LineStream {
 public:
  // Opens |device|; nothing and a message in |error| when it cannot be used.
  static std::unique_ptr<SerialPort> Open(const std::string& device,
                                          const SerialSettings& settings,
                                          const volatile std::sig_atomic_t* hangup_flag,
                                          std::chrono::milliseconds stall_limit,
                                          std::string& error);
  ~SerialPort() override;

  // Puts the device back as found, except DTR, which stays as last set.
  void Close(int16_t carrier_mode);
  void SetDtr(bool raise, int16_t carrier_mode);
  bool has_modem_lines() const { return modem_lines_; }

 private:
  SerialPort(int fd, const volatile std::sig_atomic_t* hangup_flag,
             std::chrono::milliseconds stall_limit);

  void Decode(const char* raw, size_t n) override;
  bool TransmitHeld() override { return ring_.transmit_paused(); }
  bool ClearToSend() override;
  bool ModemCarrier(bool refresh) override;
  bool ModemPolled() const override { return modem_lines_; }
  bool WritesWithoutCarrier() const override { return true; }
  void OnFlow(unsigned actions) override;
  void SetModemBits(int bits, bool on);
  // Waits until the device has sent what it holds, at most the stall limit.
  void WaitUntilSent();

  int fd_;
  std::chrono::milliseconds stall_limit_;
  termios saved_{};
  bool modem_lines_ = false;
  int saved_modem_ = 0;  // the lines found at open; DTR follows SetDtr
  bool dcd_ = true;
  bool rts_cts_ = false;
  bool closed_ = false;
};

}  // namespace vornhalt
