#include "lowlevel/line_host.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lowlevel/line_termios.h"

namespace vornhalt {

namespace {

// Applies to each address tried, so a name with three silent addresses can take about 30 seconds.
constexpr int kConnectTimeoutMs = 10000;

// Names the setting at the start of Create's messages, such as VORNHALT_LINE=fd:5 for descriptor
// 5.
std::string Describe(const LineAddress& address) {
  switch (address.kind) {
    case LineAddress::Kind::kStdio: return "VORNHALT_LINE=stdio";
    case LineAddress::Kind::kFd: return "VORNHALT_LINE=fd:" + std::to_string(address.fd);
    case LineAddress::Kind::kTelnetFd:
      return "VORNHALT_LINE=telnet-fd:" + std::to_string(address.fd);
    case LineAddress::Kind::kConnect:
      return "VORNHALT_LINE=connect:" + address.host + ":" + std::to_string(address.port);
    case LineAddress::Kind::kListen:
      return "VORNHALT_LINE=listen:" + address.host + ":" + std::to_string(address.port);
  }
  return "VORNHALT_LINE";
}

// The descriptor |fd| is the terminal that controls the door's session. (/dev/tty
// itself cannot be compared with it: it is a device of its own.)
bool IsControllingTerminal(int fd) {
  if (!isatty(fd)) return false;
  pid_t session = tcgetsid(fd);
  // tcgetsid fails for a terminal that controls no session, and that -1 must not count as a match.
  return session != -1 && session == getsid(0);
}

void SetNoDelay(int fd) {
  // The door gathers its output itself; waiting for acknowledgements only slows
  // the echo of a key.
  int one = 1;
  // The result is ignored: an inherited socket that is not TCP, such as a Unix one, refuses the
  // option and still works as a line.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The stream addresses for HOST:PORT (passive: to listen on); null and why when none.
addrinfo* StreamAddresses(const LineAddress& address, bool passive, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (passive) hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
  if (rc != 0) {
    why = gai_strerror(rc);
    return nullptr;
  }
  // The list belongs to the caller, who must release it with freeaddrinfo.
  return found;
}

// Tries the addresses in order and keeps the first that connects. When all fail, why holds the
// reason of the last one tried.
int ConnectTo(const LineAddress& address, std::string& why) {
  addrinfo* found = StreamAddresses(address, false, why);
  if (found == nullptr) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    // Non-blocking, so that connect returns at once and poll below can bound the wait.
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int err = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
          ready = poll(&p, 1, kConnectTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        socklen_t len = sizeof err;
        if (ready == 1) {
          // A writable socket only means the attempt has ended; SO_ERROR tells whether it
          // succeeded, with 0 for a connection.
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        } else {
          err = ETIMEDOUT;
        }
      }
    }
    if (err != 0) {
      why = std::strerror(err);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    // Only the connect needed non-blocking mode, so the flag is taken off again; Open leaves a
    // socket's flags alone too.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SetNoDelay(fd);
  }
  return fd;
}

// Binds the first address that works, so a name with several addresses is listened on at one of
// them only.
int ListenOn(const LineAddress& address, std::string& why) {
  addrinfo* found = StreamAddresses(address, true, why);
  if (found == nullptr) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int one = 1;
    // Without this, bind can fail for a while after an earlier door on the same port ended, as its
    // old connections linger in the kernel.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      why = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// Closes a socket the door made so that what it sent still arrives: unread input
// at close would make the kernel reset the connection instead.
void CloseGently(int fd) {
  shutdown(fd, SHUT_WR);
  char sink[4096];
  // Discards at most 64 reads of 4096 bytes (256 KiB) and does not wait for more, so a caller who
  // keeps sending cannot hold up the close.
  for (int i = 0; i < 64 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  close(fd);
}

}  // namespace

std::unique_ptr<HostLine> HostLine::Create(const LineAddress& address, int stdin_fd, int stdout_fd,
                                           const volatile std::sig_atomic_t* hangup_flag,
                                           std::chrono::milliseconds stall_limit,
                                           std::string& error) {
  std::unique_ptr<HostLine> line(new HostLine(address, hangup_flag, stall_limit));
  const std::string name = Describe(address);
  std::string why;
  switch (address.kind) {
    case LineAddress::Kind::kStdio:
      if (fcntl(stdin_fd, F_GETFL) < 0 || fcntl(stdout_fd, F_GETFL) < 0) {
        error = name + ": standard input or output is not open";
        return nullptr;
      }
      line->in_ = stdin_fd;
      line->out_ = stdout_fd;
      line->controlling_terminal_ =
          IsControllingTerminal(stdin_fd) || IsControllingTerminal(stdout_fd);
      break;
    case LineAddress::Kind::kFd:
    case LineAddress::Kind::kTelnetFd:
      if (fcntl(address.fd, F_GETFL) < 0) {
        error = name + ": descriptor " + std::to_string(address.fd) +
                " is not open in the door (did the BBS pass it on?)";
        return nullptr;
      }
      if (!IsSocket(address.fd) && !isatty(address.fd)) {
        error = name + ": descriptor " + std::to_string(address.fd) +
                " is neither a socket nor a terminal";
        return nullptr;
      }
      line->in_ = line->out_ = address.fd;
      // The BBS hands the descriptor over open across exec; from here on only a door
      // RETURN.BAT starts may have it (HandDown), never the sysop's shell.
      fcntl(address.fd, F_SETFD, fcntl(address.fd, F_GETFD) | FD_CLOEXEC);
      line->controlling_terminal_ = IsControllingTerminal(address.fd);
      // Screens go out in bursts; waiting for the caller's acknowledgement before the
      // last piece of each (the stream default) stalls a screen by tens of ms.
      if (IsSocket(address.fd)) SetNoDelay(address.fd);
      break;
    case LineAddress::Kind::kConnect:
      line->in_ = line->out_ = ConnectTo(address, why);
      if (line->in_ < 0) {
        error = name + ": cannot connect: " + why;
        return nullptr;
      }
      line->owns_connection_ = true;
      break;
    case LineAddress::Kind::kListen:
      line->listen_fd_ = ListenOn(address, why);
      if (line->listen_fd_ < 0) {
        error = name + ": cannot listen: " + why;
        return nullptr;
      }
      break;
  }
  line->SetEnds(line->in_, line->out_);
  if (address.ahead_fd >= 0) line->TakeTypedAhead(address.ahead_fd);
  return line;
}

void HostLine::TakeTypedAhead(int fd) {
  // The door before this one wrote it all and closed its end before this door
  // started: what is there is all there will be. A descriptor that is something
  // else must not hold the door, so nothing waits for it.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char buf[ReceiveRing::kSize];
  while (typed_ahead_.size() < sizeof buf) {
    const ssize_t n = read(fd, buf, sizeof buf - typed_ahead_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    typed_ahead_.append(buf, static_cast<size_t>(n));
  }
  close(fd);
}

HostLine::HostLine(const LineAddress& address, const volatile std::sig_atomic_t* hangup_flag,
                   std::chrono::milliseconds stall_limit)
    : LineStream(hangup_flag, stall_limit), address_(address) {
  SetTelnetEscaping(address_.telnet());
}

HostLine::~HostLine() {
  Restore();
  if (ahead_fd_ >= 0) close(ahead_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
  if (owns_connection_ && in_ >= 0) CloseGently(in_);
}

// Asks the kernel rather than address_, since port 0 there means the kernel picked one. Gives
// nothing once a caller is accepted, because the listening socket is closed then.
std::optional<uint16_t> HostLine::ListenPort() const {
  if (listen_fd_ < 0) return std::nullopt;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return std::nullopt;
  }
  if (addr.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  }
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  return std::nullopt;
}

bool HostLine::AwaitCaller() {
  if (in_ >= 0) return true;
  if (listen_fd_ < 0) return false;
  while (!lost()) {
    if (!Carrier()) return false;  // a hang-up signal ends the wait
    pollfd p{listen_fd_, POLLIN, 0};
    // Wakes now and then to see the hang-up flag even where no signal interrupts.
    if (poll(&p, 1, 250) != 1) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A caller who gave up before being accepted shows as ECONNABORTED; that and an interruption
      // just resume the wait.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      MarkLost(std::string("waiting for a caller: ") + std::strerror(errno));
      return false;
    }
    SetNoDelay(fd);
    close(listen_fd_);  // one caller only
    listen_fd_ = -1;
    in_ = out_ = fd;
    owns_connection_ = true;
    SetEnds(fd, fd);
    return true;
  }
  return false;
}

// Can block until a caller connects when the line listens. Calling it again on an open line is
// allowed, as the earlier state is restored first.
void HostLine::Open() {
  Restart(false, false);
  // hung_up_ is not cleared again, so after HangUp no later Open touches the terminal.
  if (!AwaitCaller() || hung_up_) return;
  // Without this, a second Open would save the raw settings as if they were the ones found.
  Restore();
  // Everything is saved before anything changes: standard input and output often
  // share one open file, and a flag set through one shows through the other.
  for (int fd : {in_, out_}) {
    // With one descriptor for both directions, the second round has nothing to save.
    if (!saved_.empty() && saved_.front().fd == fd) continue;
    SavedFd s{fd, false, {}, false, fcntl(fd, F_GETFL)};
    s.terminal = isatty(fd) && tcgetattr(fd, &s.settings) == 0;
    // Set only when this code must add the flag itself. A descriptor found non-blocking is neither
    // changed here nor by Restore.
    s.set_nonblocking = !IsSocket(fd) && s.flags >= 0 && !(s.flags & O_NONBLOCK);
    saved_.push_back(s);
  }
  for (const SavedFd& s : saved_) {
    if (s.terminal) SetTerminal(s.fd, RawTerminal(s.settings, false));
    if (s.set_nonblocking) fcntl(s.fd, F_SETFL, s.flags | O_NONBLOCK);
  }
  if (address_.telnet() && !offered_) {
    // Stays set through Close, so a line reopened after a shell does not start the negotiation
    // over.
    offered_ = true;
    QueueReply(codec_.Offer());
  }
}

// Clearing the list makes a repeated call do nothing, so the destructor can follow Close or
// HandDown.
void HostLine::Restore() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->set_nonblocking) fcntl(it->fd, F_SETFL, it->flags);
    if (it->terminal) SetTerminal(it->fd, it->settings);
  }
  saved_.clear();
}

void HostLine::Close(int16_t carrier_mode) {
  // Output goes first, while the terminal is still raw; the restored settings could alter the
  // bytes.
  Flush(carrier_mode);
  Restore();
}

void HostLine::HangUp(int16_t carrier_mode) {
  if (hung_up_) return;
  // Must precede the shutdown, after which nothing more can be sent.
  Flush(carrier_mode);
  hung_up_ = true;
  if (in_ >= 0 && IsSocket(in_)) shutdown(in_, SHUT_RDWR);
  MarkLost("the door hung up");
}

std::optional<std::string> HostLine::HandDown(int16_t carrier_mode) {
  if (in_ < 0 || lost()) return std::nullopt;
  Flush(carrier_mode);
  Restore();
  for (int fd : {in_, out_}) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
  std::string address;
  switch (address_.kind) {
    case LineAddress::Kind::kStdio: address = "stdio"; break;
    case LineAddress::Kind::kFd:
    case LineAddress::Kind::kConnect: address = "fd:" + std::to_string(in_); break;
    case LineAddress::Kind::kTelnetFd:
    case LineAddress::Kind::kListen: address = "telnet-fd:" + std::to_string(in_); break;
  }
  return address + HandDownTypedAhead();
}

void HostLine::ReleaseTypedAhead() {
  if (typed_ahead_.empty()) return;
  // Older than what came on the connection meanwhile: it goes before it. Beyond a
  // ring's worth in all (kilobytes typed ahead) the newest bytes are dropped.
  unsigned actions = 0;
  std::string newer;
  while (!ring_.Empty()) newer.push_back(static_cast<char>(ring_.Take(actions)));
  const std::string all = typed_ahead_ + newer;
  typed_ahead_.clear();
  for (size_t i = 0; i < all.size() && ring_.Free() > 0; ++i)
    ring_.Receive(static_cast<uint8_t>(all[i]));
}

std::string HostLine::HandDownTypedAhead() {
  // What the caller typed after the last key this door used is in the ring, no
  // longer on the connection: the next door gets it through a pipe it reads first.
  // The ring holds less than a pipe takes, so writing never blocks.
  std::string bytes = typed_ahead_;
  typed_ahead_.clear();
  unsigned actions = 0;
  while (!ring_.Empty()) bytes.push_back(static_cast<char>(ring_.Take(actions)));
  if (bytes.empty()) return "";
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return "";
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(ends[1]);
  // Open for the next door only; this one keeps it until it ends, which is after
  // the next door has read it.
  fcntl(ends[0], F_SETFD, 0);
  ahead_fd_ = ends[0];
  return ",ahead:" + std::to_string(ends[0]);
}

void HostLine::Decode(const char* raw, size_t n) {
  if (!address_.telnet()) {
    Store(raw, n);
    return;
  }
  data_.clear();
  replies_.clear();
  codec_.Decode(std::string_view(raw, n), data_, replies_);
  Store(data_.data(), data_.size());
  if (!replies_.empty()) QueueReply(replies_);
}

}  // namespace vornhalt
