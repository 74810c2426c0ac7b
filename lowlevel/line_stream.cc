#include "lowlevel/line_stream.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lowlevel/monotonic.h"

namespace vornhalt {

namespace {

using Clock = std::chrono::steady_clock;

// Errors after which the line can carry nothing more.
std::string LostReason(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

bool IsSocket(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

LineStream::LineStream(const volatile std::sig_atomic_t* hangup_flag,
                       std::chrono::milliseconds stall_limit)
    : hangup_flag_(hangup_flag), stall_limit_(stall_limit) {}

void LineStream::SetEnds(int in_fd, int out_fd) {
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  in_socket_ = IsSocket(in_fd);
  out_socket_ = out_fd == in_fd ? in_socket_ : IsSocket(out_fd);
  int protocol = 0;
  socklen_t size = sizeof protocol;
  out_tcp_ = out_socket_ && getsockopt(out_fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) == 0 &&
             protocol == IPPROTO_TCP;
  struct stat st {};
  out_pipe_ = out_fd >= 0 && fstat(out_fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

void LineStream::Restart(bool xon_xoff, bool rts_cts) {
  ring_.Reset(xon_xoff, rts_cts);
  held_output_ = false;
  service_due_ = true;
}

void LineStream::MarkLost(std::string reason) {
  if (lost_) return;
  lost_ = true;
  lost_reason_ = std::move(reason);
  DiscardOutput();
}

void LineStream::DiscardOutput() {
  out_.clear();
  out_pos_ = 0;
  urgent_.clear();
  held_output_ = false;
}

bool LineStream::Carrier() {
  Service(false);
  carrier_just_looked_ = true;
  return !lost_ && *hangup_flag_ == 0 && ModemCarrier(false);
}

bool LineStream::CarrierFor(int16_t carrier_mode) {
  if (lost_) return false;
  if (carrier_mode == 0) return true;
  return *hangup_flag_ == 0 && ModemCarrier(false);
}

bool LineStream::SendsWithoutCarrier(int16_t carrier_mode) const {
  return carrier_mode == 1 && !lost_ && WritesWithoutCarrier();
}

bool LineStream::CharReady() {
  // A key check right after a carrier check is the same look at the line: the
  // device was just fetched from, or was not due yet. After a Flush (the door may
  // have slept since) it is due whatever came before.
  if (!carrier_just_looked_ || service_due_) Service(false);
  carrier_just_looked_ = false;
  return !ring_.Empty();
}

uint8_t LineStream::ReadChar() {
  unsigned actions = kFlowNone;
  uint8_t byte = ring_.Take(actions);
  if (actions != kFlowNone) OnFlow(actions);
  return byte;
}

void LineStream::FlushInput() {
  // On Linux the caller's typed-ahead bytes sit in the kernel as well as in the
  // ring: both go. Bounded, so a flood cannot keep the door here.
  for (int round = 0; round < 4; ++round) {
    unsigned actions = ring_.Clear();
    if (actions != kFlowNone) OnFlow(actions);
    Service(true);
    if (ring_.Empty()) break;
  }
  unsigned actions = ring_.Clear();
  if (actions != kFlowNone) OnFlow(actions);
}

void LineStream::OnFlow(unsigned actions) {
  if (actions & kFlowSendXoff) QueueUrgent(ReceiveRing::kXoff);
  if (actions & kFlowSendXon) QueueUrgent(ReceiveRing::kXon);
}

bool LineStream::Send(std::string_view text, int16_t carrier_mode) {
  // The carrier as last seen: the key checks between sends refresh it, and a line
  // that is gone shows at the next write anyway.
  if (!CarrierFor(carrier_mode) && !SendsWithoutCarrier(carrier_mode)) return false;
  // A piece that fits what is held, as a screen's small blocks do: one round of the
  // loop below.
  if (Buffered() < kOutputCapacity && text.size() <= kOutputCapacity - Buffered()) {
    Compact();
    Encode(text);
    // A paced display looks at the line once a piece is gathered, not per block.
    if (paced_ && Buffered() >= pace_piece_) Pace(carrier_mode);
    if (Buffered() >= kOutputCapacity) Drain(carrier_mode, true);
    return true;
  }
  while (!text.empty()) {
    if (Buffered() >= kOutputCapacity) {
      Drain(carrier_mode, true);
      if (lost_ || (carrier_mode != 0 && !CarrierFor(carrier_mode) &&
                    !SendsWithoutCarrier(carrier_mode))) {
        return false;
      }
      if (Buffered() >= kOutputCapacity) return true;  // could not be sent: dropped
    }
    Compact();
    size_t piece = std::min(text.size(), kOutputCapacity - Buffered());
    Encode(text.substr(0, piece));
    text.remove_prefix(piece);
  }
  if (Buffered() >= kOutputCapacity) Drain(carrier_mode, true);
  return true;
}

void LineStream::Flush(int16_t carrier_mode) {
  Drain(carrier_mode, false);
  service_due_ = true;  // the door may sleep now: its next poll must look at the device
}

int LineStream::WaitFd() const { return lost_ ? -1 : in_fd_; }

void LineStream::QueueUrgent(uint8_t byte) {
  // Only the latest flow state matters: an XON that replaces an XOFF never sent
  // cancels both.
  if (!urgent_.empty()) {
    urgent_.clear();
    return;
  }
  urgent_.push_back(static_cast<char>(byte));
  WriteUrgent();
}

void LineStream::QueueReply(std::string_view bytes) {
  if (lost_ || Buffered() + bytes.size() > kOutputCapacity + 1024) return;
  Compact();
  out_.append(bytes);
}

void LineStream::CompactSent() {
  if (out_pos_ == out_.size()) {
    out_.clear();
  } else {
    out_.erase(0, out_pos_);
  }
  out_pos_ = 0;
}

unsigned LineStream::StoreTranslated(const char* data, size_t n) {
  unsigned actions = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t byte = static_cast<uint8_t>(data[i]);
    int key = byte;
    if (charset_ == CallerCharset::kUtf8) {
      key = utf8_keys_.Feed(byte);
    } else if (byte >= 128) {
      key = -1;  // no 7-bit terminal sends it: line noise
    }
    if (key >= 0) actions |= ring_.Receive(static_cast<uint8_t>(key));
  }
  return actions;
}

int LineStream::TakePositionReport() {
  unsigned actions = kFlowNone;
  std::string held;
  while (!ring_.Empty()) held.push_back(static_cast<char>(ring_.Take(actions)));
  int column = 0;
  for (size_t at = held.find("\x1b["); at != std::string::npos && column == 0;
       at = held.find("\x1b[", at + 1)) {
    // ESC [ row ; column R
    size_t i = at + 2;
    const size_t row_start = i;
    while (i < held.size() && held[i] >= '0' && held[i] <= '9') ++i;
    if (i == row_start || i >= held.size() || held[i] != ';') continue;
    const size_t col_start = ++i;
    int value = 0;
    while (i < held.size() && held[i] >= '0' && held[i] <= '9' && value < 1000)
      value = value * 10 + (held[i++] - '0');
    if (i == col_start || i >= held.size() || held[i] != 'R') continue;
    column = value;
    held.erase(at, i + 1 - at);
  }
  for (char c : held) actions |= ring_.Receive(static_cast<uint8_t>(c));
  if (actions != kFlowNone) OnFlow(actions);
  return column;
}

CallerCharset LineStream::DetectCharset(std::chrono::milliseconds wait, int16_t carrier_mode) {
  // Sent as bytes: the probe is the same whatever set the line is on.
  Compact();
  out_.append("\r\xc3\xa9\x1b[6n");
  Drain(carrier_mode, false);
  const auto deadline = Clock::now() + wait;
  int column = 0;
  for (;;) {
    Service(true);
    column = TakePositionReport();
    const auto now = Clock::now();
    if (column != 0 || lost_ || in_fd_ < 0 || now >= deadline) break;
    WaitForDevice(false, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - now),
                                  std::chrono::milliseconds(1)));
  }
  Compact();
  out_.append("\r\x1b[K");
  Drain(carrier_mode, false);
  return column == 2 ? CallerCharset::kUtf8 : CallerCharset::kCp437;
}

void LineStream::Service(bool force) {
  if (lost_ || in_fd_ < 0) return;
  auto now = CoarseNow();
  if (!force && !service_due_ && now - last_service_ < kServiceInterval) return;
  last_service_ = now;
  service_due_ = false;
  ModemCarrier(true);
  ReadInput();
  WriteUrgent();
  if (held_output_ && !TransmitHeld()) {
    held_output_ = false;
    while (Buffered() > 0 && ClearToSend() && WriteSome() > 0) {
    }
  }
}

void LineStream::ReadInput() {
  char buf[ReceiveRing::kSize];
  while (!lost_ && ring_.Free() > 0) {
    size_t want = ring_.Free();
    ssize_t n = in_socket_ ? recv(in_fd_, buf, want, MSG_DONTWAIT) : read(in_fd_, buf, want);
    if (n > 0) {
      Decode(buf, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < want) return;
      continue;
    }
    if (n == 0) {
      MarkLost("the caller's connection ended");
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    MarkLost(LostReason("reading the line", errno));
    return;
  }
  if (lost_) return;
  // Ring full: bytes stay in the kernel, but a hang-up behind them must still show.
  pollfd p{in_fd_, POLLIN, 0};
  if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    MarkLost("the caller's connection ended");
  }
}

long LineStream::WriteSome(size_t limit) {
  if (lost_ || out_fd_ < 0) return -1;
  const char* data = out_.data() + out_pos_;
  size_t size = std::min(Buffered(), limit);
  for (;;) {
    ssize_t n = out_socket_ ? send(out_fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                            : write(out_fd_, data, size);
    if (n >= 0) {
      out_pos_ += static_cast<size_t>(n);
      written_ += static_cast<uint64_t>(n);
      if (out_pos_ == out_.size()) Compact();
      return static_cast<long>(n);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    MarkLost(LostReason("writing to the line", errno));
    return -1;
  }
}

bool LineStream::WriteUrgent() {
  while (!urgent_.empty() && !lost_ && out_fd_ >= 0) {
    ssize_t n = out_socket_ ? send(out_fd_, urgent_.data(), urgent_.size(),
                                   MSG_DONTWAIT | MSG_NOSIGNAL)
                            : write(out_fd_, urgent_.data(), urgent_.size());
    if (n > 0) {
      urgent_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      MarkLost(LostReason("writing to the line", errno));
    }
    return false;
  }
  return urgent_.empty();
}

namespace {
// A display on a line of unknown speed, and on any socket, runs at most this far
// ahead before the line is measured; a line's stated speed gives at least this.
constexpr size_t kMostLead = 4096, kLeastLead = 48;
// A line measured fast may run this far ahead, and is written in whole buffers as
// outside a display.
constexpr size_t kMostAhead = 4 * LineStream::kOutputCapacity;
}  // namespace

size_t LineStream::PaceLead() const {
  // Half a second of the line where its speed is known; a socket's speed is only
  // what the drop file claims, so it never runs more than a few KB ahead.
  size_t lead = pace_rate_ > 0 ? static_cast<size_t>(pace_rate_) / 2 : kMostLead;
  return std::clamp(lead, kLeastLead, kMostLead);
}

void LineStream::SetPaced(bool on) {
  paced_ = on;
  EndPaceMark();
  pace_queued_ = SIZE_MAX;  // the caller's progress is looked at afresh
  pace_progress_ = Clock::now();
  pace_piece_ = PaceLead() / 2;
  if (on) StartPaceMeasure();
}

void LineStream::StartPaceMeasure() {
  pace_keeping_up_ = true;
  pace_grown_ = PaceLead();
  pace_wrote_ = false;
}

void LineStream::MeasureFrom(size_t unconfirmed, Clock::time_point now) {
  pace_keeping_up_ = false;
  pace_carried_ = written_ - std::min<uint64_t>(written_, unconfirmed);
  pace_since_ = now;
}

size_t LineStream::KernelQueued(size_t* unconfirmed) const {
  // A TCP socket: what it has not sent yet. What is on its way waits only for an
  // acknowledgement, which a receiver may hold back for tens of milliseconds, so
  // counting it would hold a fast line to a few KB per round trip. Yet what it sends
  // before any acknowledgement (a dozen KB on a new connection) leaves at once even
  // towards the slowest caller: only what he acknowledged counts as carried. Other
  // sockets (a local stream: what the far end has not read), pipes (the same, asked
  // on either end) and ttys (not yet on the wire) answer the one request; a
  // pseudo-terminal may say nothing.
  const auto ask = [this](unsigned long request) {
    int queued = 0;
    if (ioctl(out_fd_, request, &queued) != 0) return size_t{0};
    return queued > 0 ? static_cast<size_t>(queued) : size_t{0};
  };
  size_t queued = 0;
  if (out_fd_ >= 0)
    queued = ask(out_tcp_ ? SIOCOUTQNSD : out_socket_ ? SIOCOUTQ : out_pipe_ ? FIONREAD : TIOCOUTQ);
  if (unconfirmed != nullptr) *unconfirmed = out_tcp_ ? std::max(queued, ask(SIOCOUTQ)) : queued;
  return queued;
}

size_t LineStream::PaceAhead(size_t unconfirmed, Clock::time_point now) const {
  const size_t lead = PaceLead();
  const uint64_t carried = written_ - std::min<uint64_t>(written_, unconfirmed);
  const uint64_t taken = carried > pace_carried_ ? carried - pace_carried_ : 0;
  // Measured over everything since the queue first built up, not over the last
  // piece: a caller who reads in bursts cannot beat his own average. Half the lead is
  // taken off what he took, so that what he swallowed at once proves nothing.
  if (taken < lead) return lead;
  const double seconds = std::chrono::duration<double>(now - pace_since_).count();
  const double half_second = seconds > 0
                                 ? static_cast<double>(taken - lead / 2) / seconds / 2
                                 : static_cast<double>(kMostAhead);
  if (half_second >= static_cast<double>(kMostAhead)) return kMostAhead;
  return std::max(lead, static_cast<size_t>(half_second));
}

void LineStream::Pace(int16_t carrier_mode) {
  while (Buffered() >= pace_piece_ && !lost_ && CarrierFor(carrier_mode)) {
    // While the line keeps up only what is unsent matters: what the caller has not
    // confirmed is asked for once it does not.
    size_t unconfirmed = 0;
    size_t queued = KernelQueued(pace_keeping_up_ ? nullptr : &unconfirmed);
    const auto now = Clock::now();
    // While the line takes each piece before the next is gathered, without a wait,
    // it keeps up with the door: where it took the last write quickly enough that
    // half a second of it is twice the lead (a door that was itself held up proves
    // nothing), the lead doubles, up to whole buffers. The first look that finds
    // something still queued ends that; from then on the line's speed is measured
    // (what its buffers swallowed at once left out).
    if (pace_keeping_up_) {
      if (queued > 0) {
        queued = KernelQueued(&unconfirmed);
        MeasureFrom(unconfirmed, now);
      } else if (pace_wrote_ &&
                 std::chrono::duration<double>(now - pace_wrote_at_).count() * 4 *
                         static_cast<double>(pace_grown_) <=
                     static_cast<double>(pace_wrote_bytes_)) {
        pace_grown_ = std::min(pace_grown_ * 2, kMostAhead);
      }
    }
    pace_wrote_ = false;
    const size_t ahead = pace_keeping_up_ ? pace_grown_ : PaceAhead(unconfirmed, now);
    // The next piece is gathered while the kernel holds the rest: what is queued and
    // what is gathered stay within |ahead| together.
    pace_piece_ = std::min(ahead / 2, kOutputCapacity);
    // Progress is the caller taking something: a queue that only grows (the
    // ordinary send filling the kernel behind a stalled caller) is none.
    if (queued < pace_queued_) pace_progress_ = now;
    pace_queued_ = queued;
    // A key waits: the display looks at it before anything more goes.
    if (!ring_.Empty()) return;
    const size_t room = ahead - std::min(ahead, queued + pace_piece_);
    // Whole when it fits; a part only once the kernel has taken everything, so that
    // a line that keeps up is not written in slivers.
    if ((room >= Buffered() || (queued == 0 && room > 0)) && !TransmitHeld() && ClearToSend()) {
      const long n = WriteSome(room);
      if (n < 0) return;
      if (n > 0) {
        pace_queued_ = queued + static_cast<size_t>(n);
        pace_wrote_ = true;
        pace_wrote_at_ = Clock::now();
        pace_wrote_bytes_ = static_cast<size_t>(n);
        continue;
      }
    }
    // A caller who has taken nothing for the stall limit is left to the ordinary
    // send, which knows when to give up on him; the next blocks wait no more.
    if (now - pace_progress_ >= stall_limit_) return;
    // A TCP socket says itself when so little is left unsent: the wait ends the
    // moment the caller's side takes more, however fast the line.
    if (out_tcp_ && !TransmitHeld() && ClearToSend()) {
      const size_t target = ahead - std::min(ahead, pace_piece_ + Buffered());
      WaitForUnsent(target);
      continue;
    }
    // Until the line has carried enough for the gathered piece: short, since the
    // line may be faster than the drop file says. A caller's byte (his key, his XON)
    // ends the wait at once.
    const size_t need = queued + pace_piece_ + Buffered();
    const size_t over = need > ahead ? need - ahead : 0;
    long wait_ms = pace_rate_ > 0 ? static_cast<long>(over * 1000 / static_cast<size_t>(pace_rate_))
                                  : 5;
    wait_ms = std::clamp(wait_ms, 1L, TransmitHeld() || !ClearToSend() ? 20L : 5L);
    pollfd p{in_fd_, POLLIN, 0};
    const int ready = in_fd_ >= 0 && ring_.Free() > 0 ? poll(&p, 1, static_cast<int>(wait_ms))
                                                       : poll(nullptr, 0, static_cast<int>(wait_ms));
    if (poll_clock_) poll_clock_->Drop();
    if (ready > 0) Service(true);
  }
}

void LineStream::WaitForUnsent(size_t most) {
  // Writable, while this is set, means under half the mark unsent.
  const int mark = static_cast<int>(std::min<size_t>(2 * most + 1, 1 << 30));
  if (mark != pace_mark_) {
    if (!pace_mark_set_) {
      socklen_t size = sizeof pace_mark_before_;
      if (getsockopt(out_fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &pace_mark_before_, &size) != 0)
        pace_mark_before_ = 0;
    }
    if (setsockopt(out_fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark, sizeof mark) != 0) {
      poll(nullptr, 0, 1);  // an old kernel: a short sleep instead
      return;
    }
    pace_mark_ = mark;
    pace_mark_set_ = true;
  }
  pollfd fds[2];
  nfds_t count = 0;
  fds[count++] = {out_fd_, POLLOUT, 0};
  const short in_events = in_fd_ >= 0 && ring_.Free() > 0 ? POLLIN : 0;
  if (in_fd_ == out_fd_) {
    fds[0].events = static_cast<short>(fds[0].events | in_events);
  } else if (in_fd_ >= 0) {
    fds[count++] = {in_fd_, in_events, 0};
  }
  // Bounded, so that the stall rule and the carrier are looked at now and then.
  const int ready = poll(fds, count, 50);
  if (poll_clock_) poll_clock_->Drop();
  if (ready <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      Service(true);  // a key, or the end of the connection, shows there
      return;
    }
  }
}

void LineStream::EndPaceMark() {
  if (!pace_mark_set_) return;
  setsockopt(out_fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &pace_mark_before_, sizeof pace_mark_before_);
  pace_mark_set_ = false;
  pace_mark_ = -1;
}

void LineStream::Drain(int16_t carrier_mode, bool wait_through_hold) {
  auto deadline = Clock::now() + stall_limit_;
  while (Buffered() > 0 || !urgent_.empty()) {
    if (!CarrierFor(carrier_mode)) {
      if (SendsWithoutCarrier(carrier_mode)) {
        // No waiting without carrier: what the device takes now goes, the rest not.
        WriteUrgent();
        while (Buffered() > 0 && !TransmitHeld() && WriteSome() > 0) {
        }
      }
      DiscardOutput();
      return;
    }
    bool urgent_done = WriteUrgent();
    bool held = TransmitHeld();
    bool clear = ClearToSend();
    if (urgent_done && Buffered() == 0) return;
    if (!held && clear && Buffered() > 0) {
      long n = WriteSome();
      if (n > 0) {
        stalled_ = false;
        deadline = Clock::now() + stall_limit_;
        continue;
      }
      if (n < 0) return;
    }
    if (held && !wait_through_hold && urgent_done) {
      held_output_ = true;
      return;
    }
    if (stalled_) {  // the caller still takes nothing: no second wait
      DiscardOutput();
      return;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      if (carrier_mode != 0) {
        long ms = static_cast<long>(stall_limit_.count());
        MarkLost("the caller took nothing for " +
                 (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                 : std::to_string(ms) + " ms"));
      } else {
        stalled_ = true;
        DiscardOutput();
      }
      return;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // A modem line changes without waking poll: look again soon.
    if (ModemPolled() || held || !clear) left = std::min(left, std::chrono::milliseconds(20));
    WaitForDevice(!held && clear, std::max(left, std::chrono::milliseconds(1)));
  }
}

void LineStream::WaitForDevice(bool want_out, std::chrono::milliseconds timeout) {
  pollfd fds[2];
  nfds_t count = 0;
  bool want_in = ring_.Free() > 0 && in_fd_ >= 0;
  if (want_out || !urgent_.empty()) fds[count++] = {out_fd_, POLLOUT, 0};
  if (in_fd_ >= 0) {
    // With the ring full the input is not read, but its end must still wake the
    // wait: a caller who takes nothing and has ended the input (a half-close, a
    // closed pipe) is gone, not slow. Hang-ups are reported without being asked for.
    const short events = want_in ? POLLIN : (in_socket_ ? POLLRDHUP : 0);
    if (count == 1 && in_fd_ == out_fd_) {
      fds[0].events = static_cast<short>(fds[0].events | events);
    } else {
      fds[count++] = {in_fd_, events, 0};
    }
  }
  int ready = poll(fds, count, static_cast<int>(timeout.count()));
  if (poll_clock_) poll_clock_->Drop();
  if (ready <= 0) return;  // timeout, or a signal: the caller of this looks again
  for (nfds_t i = 0; i < count; ++i) {
    short ev = fds[i].revents;
    if (ev & POLLNVAL) {
      MarkLost("the line's descriptor is closed");
      return;
    }
    if (!want_in && fds[i].fd == in_fd_ && (ev & (POLLRDHUP | POLLHUP | POLLERR))) {
      MarkLost("the caller's connection ended");
      return;
    }
    if ((ev & POLLIN) || ((ev & (POLLHUP | POLLERR)) && fds[i].fd == in_fd_)) {
      Service(true);  // reads the bytes first; an end of the connection shows there
    } else if (ev & (POLLHUP | POLLERR)) {
      MarkLost("the caller's connection ended");
    }
  }
}

}  // namespace vornhalt
