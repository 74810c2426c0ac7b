// The caller's line: the communication port operations the door library uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornhalt {

class Line {
 public:
  virtual ~Line() = default;

  // True when a host driver (the FOSSIL's place) answers the probe.
  virtual bool FossilProbe() = 0;

  // port 0 opens nothing (local mode). irq_or_status: in the IRQ (0 = standard),
  // out the FOSSIL status. speed 0 keeps the line as the BBS left it.
  virtual void PortOpen(int16_t port, int16_t& irq_or_status, int16_t data_bits,
                        int16_t parity, int16_t stop_bits, int32_t speed, int16_t flow,
                        int16_t fossil) = 0;
  virtual void PortClose() = 0;
  virtual void PortFlushInput() = 0;
  virtual int16_t PortCharReady() = 0;           // 1 when a received byte waits
  virtual uint8_t PortReadChar() = 0;            // 0 when nothing waits
  virtual int16_t PortSendChar(uint8_t ch) = 0;  // 1 sent (or no line), 0 carrier lost
  virtual void PortSendString(std::string_view text) = 0;
  virtual int16_t PortCarrierLost() = 0;         // 0 while carrier, and with no line
  // True when a carrier or key check now could only repeat the last one's "carrier,
  // no byte": nothing waits, no hang-up came, the device is not due to be looked at.
  // A busy door asks this after every block of a screen; false is always safe.
  virtual bool PortQuiet() { return false; }
  virtual void PortSetDtr(int16_t raise) = 0;
  virtual void PortSetCarrierMode(int16_t mode) = 0;

  // A screen from a file is being shown: the line keeps only about half a second
  // ahead of the caller, so that his pause and stop keys act on what he sees.
  // |speed| is the caller's speed in bits a second as the drop file gives it (0: not
  // known); it sets the pace only, never the port.
  virtual void PortPace(bool on, int32_t speed) {
    (void)on;
    (void)speed;
  }

  // Pushes out output held for coalescing; called before the door sleeps.
  virtual void Flush() {}

  // The door slept: the next carrier or key check looks at the device whatever
  // interval the line keeps between looks.
  virtual void AfterSleep() {}

  // False when losing the carrier does not wake a wait on WaitFd (a serial line's
  // DCD): the door then looks at the carrier at least once a second while it waits.
  virtual bool CarrierWakesWait() const { return true; }

  // Descriptor to wait on for received bytes, or -1.
  virtual int WaitFd() const { return -1; }

  // True when the caller's line is the door's own terminal (a stdio door), so the
  // console must stay headless.
  virtual bool UsesControllingTerminal() const { return false; }

  // Before a child door is started on the same caller (RETURN.BAT): pushes out what
  // is held, puts the line back as it was found, makes its descriptor inheritable and
  // leaves the line alone from then on. Returns the VORNHALT_LINE value the child
  // must get, or nothing when the child needs none (local mode, a serial port that
  // the child opens again from the drop file).
  virtual std::optional<std::string> HandDownAddress() { return std::nullopt; }

  // The door waits for a key: what the caller typed before this door started (the
  // door before it had read it) becomes input now, older than any byte waiting.
  // Until then no display sees it: it was typed as an answer to a question.
  virtual void ReleaseTypedAhead() {}
};

}  // namespace vornhalt
