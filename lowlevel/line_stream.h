// The byte pump under both Linux drivers of the caller's line: received bytes go
// through the 2048-byte ring, sent bytes are held in a bounded buffer and leave in
// few large writes. Every wait is bounded, so a caller that stops reading or
// floods the line cannot hang the door or grow its memory.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

#include "lowlevel/caller_charset.h"
#include "lowlevel/line_ring.h"
#include "lowlevel/monotonic.h"
#include "lowlevel/poll_clock.h"
#include "lowlevel/telnet.h"

namespace vornhalt {

// How long a send may make no progress at all before the caller counts as gone.
// Generous enough for a slow modem behind a telnet gateway and a caller who paused
// the screen with XOFF for a while; short against a call's time limit.
inline constexpr std::chrono::milliseconds kDefaultStallLimit{30000};

// Whether the descriptor is a socket (a closed or bad one is not).
bool IsSocket(int fd);

class LineStream {
 public:
  static constexpr size_t kOutputCapacity = 16384;
  // Received bytes are fetched from the device at most this often while the door is
  // busy (read on the kernel's coarse clock, so in practice once per kernel tick, 1 to
  // 4 ms); after the door slept (Flush) the next poll fetches at once. A screen sent
  // in 12-byte pieces with a key check after each then costs no system call a piece.
  static constexpr std::chrono::nanoseconds kServiceInterval{1000000};

  LineStream(const volatile std::sig_atomic_t* hangup_flag,
             std::chrono::milliseconds stall_limit);
  virtual ~LineStream() = default;
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

  // The carrier: the connection stands, no hang-up signal came, the modem says so.
  bool Carrier();
  bool CharReady();
  // True while Carrier() and CharReady() would answer "carrier, nothing waits"
  // without looking at the device: it is not due, and no hang-up came.
  bool Quiet() {
    if (lost_ || in_fd_ < 0 || *hangup_flag_ != 0 || service_due_ || !ring_.Empty()) return false;
    if (CoarseNow() - last_service_ >= kServiceInterval) return false;
    return ModemCarrier(false);
  }
  uint8_t ReadChar();
  void FlushInput();
  // Queues |text| for the caller; false when the carrier is gone and |carrier_mode|
  // is not 0, in which case nothing of it is sent.
  bool Send(std::string_view text, int16_t carrier_mode);
  // Pushes out everything held, waiting at most the stall limit for progress. Output
  // that the caller paused with XOFF stays held until XON comes.
  void Flush(int16_t carrier_mode);
  // While a screen is shown from a file, the line keeps only a little ahead of what
  // the caller has seen (what the kernel still holds counts), so that a pause or stop
  // key acts on what is on the caller's screen. |bytes_per_second| is the line's speed
  // where known (0: not known). A line that has shown itself fast is written as it is
  // outside a display, in whole buffers; the pace only holds back where the kernel's
  // queue builds up. Switching off sends nothing by itself.
  void SetPaced(bool on);
  void SetPaceRate(int32_t bytes_per_second) { pace_rate_ = bytes_per_second; }
  // How far ahead of the caller a paced display runs on a line not yet measured, in
  // bytes: half a second of its stated speed, within bounds.
  size_t PaceLead() const;
  // The door slept: the next carrier or key check fetches from the device at once.
  void AfterSleep() {
    service_due_ = true;
    if (poll_clock_) poll_clock_->Drop();
    // Time the door slept says nothing of the line's speed.
    if (paced_) StartPaceMeasure();
  }
  // The look interval goes by |poll| (null: the coarse clock read each time).
  void UsePollClock(PollClock* poll) { poll_clock_ = poll; }
  int WaitFd() const;
  // The caller's character set: what the door sends is translated to it, and what
  // the caller types back to CP437. CP437 leaves the bytes as they are.
  void SetCharset(CallerCharset set) {
    charset_ = set;
    utf8_keys_.Reset();
  }
  CallerCharset charset() const { return charset_; }
  // Asks the caller's terminal whether it takes UTF-8: a two-byte character after a
  // carriage return moves its cursor one column on a UTF-8 terminal and two on a
  // CP437 one, and the cursor position report (ESC [ 6 n) says which. Waits at most
  // |wait| for the report; none means CP437. The probe is wiped from the caller's
  // row, the report taken out of the input; what the caller typed meanwhile stays,
  // in order. A report that comes later is a key sequence the key reader drops.
  CallerCharset DetectCharset(std::chrono::milliseconds wait, int16_t carrier_mode);

  size_t Buffered() const { return out_.size() - out_pos_; }
  size_t Waiting() const { return ring_.Waiting(); }
  bool lost() const { return lost_; }
  const std::string& lost_reason() const { return lost_reason_; }

 protected:
  // The descriptors to read and write; -1 for none.
  void SetEnds(int in_fd, int out_fd);
  // A new PortOpen: empty ring, fresh flow flags.
  void Restart(bool xon_xoff, bool rts_cts);
  void MarkLost(std::string reason);
  // Drops everything queued for the caller.
  void DiscardOutput();
  // Queues bytes that must not wait behind the data (XON, XOFF); not held by XOFF.
  void QueueUrgent(uint8_t byte);
  // Queues protocol answers after the data; dropped past a bound, since a client
  // that floods negotiation and reads nothing is owed no answers.
  void QueueReply(std::string_view bytes);
  // Fetches what the device holds now; forced, not rate-limited.
  void Service(bool force);
  // Writes out everything queued, waiting while the device takes nothing, but never
  // longer than the stall limit without progress. Behind an XOFF it waits only when
  // |wait_through_hold|.
  void Drain(int16_t carrier_mode, bool wait_through_hold);

  // Puts |n| received data bytes (telnet taken out) into the ring as CP437, as many
  // or fewer; answers the flow actions the ring asks for.
  unsigned Store(const char* data, size_t n) {
    unsigned actions = 0;
    if (charset_ == CallerCharset::kCp437) {
      for (size_t i = 0; i < n; ++i) actions |= ring_.Receive(static_cast<uint8_t>(data[i]));
      return actions;
    }
    return StoreTranslated(data, n);
  }

  // A telnet connection: byte 255 of the data goes out doubled.
  void SetTelnetEscaping(bool on) { telnet_escaping_ = on; }

  // Driver hooks.
  // Stores |n| received bytes (never more than ring_.Free() come in one call).
  virtual void Decode(const char* raw, size_t n) = 0;
  virtual bool TransmitHeld() { return false; }
  virtual bool ClearToSend() { return true; }
  // Refreshes and answers the modem's carrier line; true where there is none.
  virtual bool ModemCarrier(bool refresh) {
    (void)refresh;
    return true;
  }
  virtual bool ModemPolled() const { return false; }
  // A UART takes a byte without carrier when it need not wait for it, so in
  // CarrierMode 1 a text still goes out; a FOSSIL-style line gives up at once.
  virtual bool WritesWithoutCarrier() const { return false; }
  // Carries out what the ring asks for; XON and XOFF here, RTS in the serial driver.
  virtual void OnFlow(unsigned actions);

  ReceiveRing ring_;
  int in_fd_ = -1, out_fd_ = -1;

 private:
  bool CarrierFor(int16_t carrier_mode);
  // CarrierMode 1 on a line that writes without carrier: what the device takes now.
  bool SendsWithoutCarrier(int16_t carrier_mode) const;
  void ReadInput();
  // Writes what the device accepts now, at most |limit| bytes: >0 progress, 0 none,
  // -1 line lost.
  long WriteSome(size_t limit = SIZE_MAX);
  // What the kernel still holds of what was written, or 0 where it cannot say; with
  // |unconfirmed|, also what the far end has not yet confirmed it has.
  size_t KernelQueued(size_t* unconfirmed = nullptr) const;
  // A paced display: once a piece is gathered, writes it if the line is far enough
  // along, else waits until it is or a key comes.
  void Pace(int16_t carrier_mode);
  // How far ahead the display may run now: the lead, or half a second of what the
  // line has been seen to carry (|unconfirmed|: what it has not yet carried).
  size_t PaceAhead(size_t unconfirmed, std::chrono::steady_clock::time_point now) const;
  void StartPaceMeasure();
  // The queue has built up: the line's speed is measured from here.
  void MeasureFrom(size_t unconfirmed, std::chrono::steady_clock::time_point now);
  // A paced TCP line: waits until at most |most| bytes are unsent, a caller's byte
  // comes, or a short while has passed.
  void WaitForUnsent(size_t most);
  // Gives the socket back the low-water mark it had before the display.
  void EndPaceMark();
  bool WriteUrgent();
  void WaitForDevice(bool want_out, std::chrono::milliseconds timeout);
  // Appends |text| to the output as the line carries it; not a driver hook, since it
  // runs for every piece of a screen.
  void Encode(std::string_view text) {
    if (charset_ != CallerCharset::kCp437) {
      // Neither set ever sends byte 255 (its UTF-8 is two other bytes): no doubling.
      AppendForCaller(charset_, text, out_);
    } else if (telnet_escaping_) {
      TelnetCodec::Encode(text, out_);
    } else {
      out_.append(text);
    }
  }
  // Drops what was written from the front of the output.
  void Compact() {
    if (out_pos_ != 0) CompactSent();
  }
  void CompactSent();
  unsigned StoreTranslated(const char* data, size_t n);
  // Takes the first cursor position report out of the ring: its column, or 0.
  int TakePositionReport();
  // A clock read costs several times more than the rest of a key check: the coarse
  // clock, and where the door shares one reading of it, that one.
  std::chrono::nanoseconds CoarseNow() {
    return std::chrono::nanoseconds(poll_clock_ ? poll_clock_->Now(PollClock::kLine)
                                                : CoarseMonotonicNanos());
  }

  const volatile std::sig_atomic_t* hangup_flag_;
  std::chrono::milliseconds stall_limit_;
  bool in_socket_ = false, out_socket_ = false;
  bool out_tcp_ = false, out_pipe_ = false;
  bool lost_ = false;
  std::string lost_reason_;
  std::string out_;
  size_t out_pos_ = 0;
  std::string urgent_;
  bool held_output_ = false;  // Flush left output behind an XOFF
  bool stalled_ = false;      // CarrierMode 0 gave up waiting; no new wait until progress
  bool service_due_ = true;
  bool carrier_just_looked_ = false;  // Carrier() ran and no CharReady() since
  std::chrono::nanoseconds last_service_{};
  PollClock* poll_clock_ = nullptr;
  bool telnet_escaping_ = false;
  uint64_t written_ = 0;  // bytes the device has taken from the output, ever
  bool paced_ = false;
  int32_t pace_rate_ = 0;
  size_t pace_piece_ = 0;  // gathered before the next look at the kernel's queue
  // What the kernel held at the last look of a paced display, and when it last went
  // down.
  size_t pace_queued_ = SIZE_MAX;
  std::chrono::steady_clock::time_point pace_progress_{};
  // Until the queue first builds up, the line keeps up with the door: how far ahead
  // that allows by now, and whether the last look was followed by a write and no wait.
  bool pace_keeping_up_ = true;
  size_t pace_grown_ = 0;
  bool pace_wrote_ = false;
  std::chrono::steady_clock::time_point pace_wrote_at_{};
  size_t pace_wrote_bytes_ = 0;
  // The line's speed is measured from here: what it had carried then, and when.
  uint64_t pace_carried_ = 0;
  std::chrono::steady_clock::time_point pace_since_{};
  // The TCP socket's mark for "little unsent" while a display waits on it, and the
  // one it had before.
  int pace_mark_ = -1, pace_mark_before_ = 0;
  bool pace_mark_set_ = false;
  CallerCharset charset_ = CallerCharset::kCp437;
  Utf8KeyDecoder utf8_keys_;
};

}  // namespace vornhalt
