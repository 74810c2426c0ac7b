#include "lowlevel/monitor_server.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vornhalt {

using monitor::MessageType;

namespace {

constexpr int64_t kFrameNs = 1'000'000'000 / 60;
// A key queue is typing, not storage: beyond this a monitor's keys are dropped.
constexpr size_t kMaxKeys = 256;
// How long the end of a call waits for monitors to take the last words.
constexpr int kEndWaitMs = 250;
// What one wake takes from one monitor: hundreds of keys, and then the caller's turn.
constexpr size_t kReadPerWake = 4096;
// A refusal of the same kind is logged once in this time; a churn of connections
// would otherwise fill the log.
constexpr int64_t kRefusalLogNs = int64_t{60} * 1'000'000'000;

int64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The kernel recorded this user id when the connection was made; it is not something the peer
// states. Without an answer Accept refuses the connection.
std::optional<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::nullopt;
  return cred.uid;
}

// A path as long as sun_path is refused too, since the zero byte that ends it must fit: of Linux's
// 108 bytes, 107 can be used.
bool FillAddress(sockaddr_un& address, const std::string& path) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

// The whole name must be a positive number plus the suffix: "1234.sock" gives 1234, while
// "12x.sock", "0.sock" and ".sock" give nothing, so CleanStale passes over such files.
std::optional<pid_t> MonitorSocketPid(std::string_view name) {
  constexpr std::string_view kSuffix = ".sock";
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - kSuffix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc{} || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

struct MonitorServer::Monitor {
  int fd = -1;
  monitor::MessageReader reader;
  bool attached = false;
  bool resync = false;  // its queue was dropped: a whole screen is owed
  bool dead = false;
  // Mirrors EPOLLOUT in the epoll set, so WantWrite makes a system call only on a change.
  bool want_write = false;
  std::deque<std::string> out;
  size_t offset = 0;  // bytes of out.front() already sent
  size_t queued = 0;  // bytes in out not yet sent
};

std::unique_ptr<MonitorServer> MonitorServer::Open(const TextBuffer& screen, Options options) {
  std::unique_ptr<MonitorServer> server(new MonitorServer(screen, std::move(options)));
  if (!server->Start()) return nullptr;
  return server;
}

MonitorServer::MonitorServer(const TextBuffer& screen, Options options)
    : screen_(screen), options_(std::move(options)) {
  if (!options_.now_ns) options_.now_ns = MonotonicNanos;
  if (!options_.log) options_.log = [](const std::string&) {};
  if (!options_.peer_uid) options_.peer_uid = PeerUid;
  if (!options_.info) options_.info = [] { return monitor::DoorInfo{}; };
}

bool MonitorServer::Start() {
  const std::string& dir = options_.dir;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    options_.log("monitor: cannot make " + dir + ": " + std::strerror(errno));
    return false;
  }
  // Only a directory of our own, not a link to one, keeps other users out.
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    options_.log("monitor: " + dir + " is not a directory of this user; no monitor socket");
    return false;
  }
  if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) {
    options_.log("monitor: cannot make " + dir + " private: " + std::strerror(errno));
    return false;
  }
  CleanStale();

  path_ = dir + "/" + std::to_string(getpid()) + ".sock";
  sockaddr_un address;
  if (!FillAddress(address, path_)) {
    options_.log("monitor: socket path too long: " + path_);
    return false;
  }
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  unlink(path_.c_str());  // a socket of an earlier process that had our pid
  // Gives the socket mode 0600 from the moment bind makes it (0777 without 0177). The mask belongs
  // to the whole process, so it is put back at once.
  const mode_t mask = umask(0177);
  const int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(mask);
  if (bound != 0 || listen(listen_fd_, 8) != 0) {
    options_.log("monitor: cannot listen on " + path_ + ": " + std::strerror(errno));
    close(listen_fd_);
    listen_fd_ = -1;
    path_.clear();
    return false;
  }
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;  // the listening socket
  if (epoll_fd_ < 0 || epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev) != 0) {
    options_.log(std::string("monitor: epoll: ") + std::strerror(errno));
    return false;  // the destructor closes and removes what was made
  }
  return true;
}

MonitorServer::~MonitorServer() {
  for (auto& m : monitors_) close(m->fd);
  if (epoll_fd_ >= 0) close(epoll_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
  if (!path_.empty()) unlink(path_.c_str());
}

// Sockets whose door has died are removed; a live door's socket is never touched.
// A door that ends, or hands its call on, takes its socket with it: one left behind
// is a door that was killed or crashed, which nobody else will tell the sysop. Of
// doors starting together only the one that removes it says so.
void MonitorServer::CleanStale() {
  DIR* d = opendir(options_.dir.c_str());
  if (d == nullptr) return;
  while (dirent* entry = readdir(d)) {
    const std::optional<pid_t> pid = MonitorSocketPid(entry->d_name);
    if (!pid || *pid == getpid()) continue;
    if (kill(*pid, 0) == 0 || errno == EPERM) continue;
    const std::string path = options_.dir + "/" + entry->d_name;
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && unlink(path.c_str()) == 0)
      options_.log("monitor: door " + std::to_string(*pid) +
                   " ended without a word (killed?): its socket was left behind");
  }
  closedir(d);
}

void MonitorServer::Wake() {
  epoll_event events[16];
  const int n = epoll_wait(epoll_fd_, events, 16, 0);
  bool accept = false;
  for (int i = 0; i < n; ++i) {
    auto* m = static_cast<Monitor*>(events[i].data.ptr);
    if (m == nullptr) {
      accept = true;
      continue;
    }
    if (events[i].events & EPOLLOUT) Send(*m);
    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) Read(*m, kReadPerWake);
  }
  Sweep();
  if (accept) {
    Accept();
    Sweep();  // a monitor that had gone before it was taken in
  }
}

void MonitorServer::Accept() {
  if (listen_fd_ < 0) return;
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: no more; anything else: try at the next wake
    const std::optional<uid_t> uid = options_.peer_uid(fd);
    if (!uid || (*uid != geteuid() && *uid != 0)) {
      Refused("monitor: refused a monitor of user id " +
                  (uid ? std::to_string(*uid) : std::string("unknown")) + ": only user id " +
                  std::to_string(geteuid()) + " or root may attach",
              last_user_refusal_ns_, unsaid_user_refusals_);
      close(fd);
      continue;
    }
    // Monitors that have gone since the last wake do not count.
    if (monitors_.size() >= options_.max_monitors) DropDead();
    if (monitors_.size() >= options_.max_monitors) {
      Refused("monitor: refused a monitor: " + std::to_string(options_.max_monitors) +
                  " already attached",
              last_full_refusal_ns_, unsaid_full_refusals_);
      close(fd);
      continue;
    }
    auto m = std::make_unique<Monitor>();
    m->fd = fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = m.get();
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      close(fd);
      continue;
    }
    Monitor& added = *m;
    monitors_.push_back(std::move(m));
    Enqueue(added, monitor::EncodeInfo(options_.info()));
  }
}

// A connection whose monitor has closed it, or that has failed, is let go now.
void MonitorServer::DropDead() {
  for (auto& m : monitors_) {
    if (m->dead) continue;
    pollfd p{m->fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)))
      Drop(*m, nullptr);
  }
  Sweep();
}

void MonitorServer::Refused(const std::string& text, int64_t& last_ns, size_t& unsaid) {
  const int64_t now = options_.now_ns();
  if (now - last_ns < kRefusalLogNs) {
    ++unsaid;
    return;
  }
  last_ns = now;
  std::string line = text;
  if (unsaid > 0)
    line += " (and " + std::to_string(unsaid) + " more such refusals in the last minute or more)";
  unsaid = 0;
  options_.log(line);
}

void MonitorServer::Read(Monitor& m, size_t budget) {
  char buffer[512];
  size_t taken = 0;
  while (!m.dead && taken < budget) {
    const ssize_t n = recv(m.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Drop(m, nullptr);  // gone: nothing to say about it
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    taken += static_cast<size_t>(n);
    if (!m.reader.Feed(std::string_view(buffer, static_cast<size_t>(n)))) {
      Drop(m, "sent garbage");
      return;
    }
    while (std::optional<monitor::Message> message = m.reader.Next()) {
      if (message->type == MessageType::Attach && message->payload.empty()) {
        if (m.attached) continue;
        // Its first screen is the one the others have, so one set of changes
        // serves them all from here on.
        if (attached_ == 0) last_ = screen_;
        m.attached = true;
        ++attached_;
        pending_ = true;
        options_.log("monitor: a monitor attached (" + std::to_string(attached_) + " watching)");
        Enqueue(m, monitor::EncodeScreen(last_));
      } else if (message->type == MessageType::Key) {
        const std::optional<monitor::MonitorKey> key = monitor::DecodeKey(message->payload);
        if (!key) {
          Drop(m, "sent a key that no keyboard gives");
          return;
        }
        if (key->alt && key->code == -scan::kAltJ) {  // no terminal for a shell
          Refused("monitor: refused Alt+J from a monitor: the sysop's shell runs only on "
                  "the door's own terminal",
                  last_shell_refusal_ns_, unsaid_shell_refusals_);
          continue;
        }
        if (keys_.size() < kMaxKeys) keys_.push_back(*key);
      } else {
        Drop(m, "sent garbage");
        return;
      }
    }
  }
}

void MonitorServer::Enqueue(Monitor& m, std::string bytes) {
  if (m.dead || bytes.empty()) return;
  if (m.queued + bytes.size() > options_.queue_limit) {
    // It is not reading: forget what it has not begun to take, owe it a whole screen.
    while (m.out.size() > (m.offset > 0 ? 1u : 0u)) {
      m.queued -= m.out.back().size();
      m.out.pop_back();
    }
    // The front message is partly sent and must go out to its end, or the reader would lose the
    // frame boundaries. With 10 of its 40 bytes sent, queued becomes 30.
    if (m.offset > 0) m.queued = m.out.front().size() - m.offset;
    if (m.attached) m.resync = true;
    return;
  }
  m.queued += bytes.size();
  m.out.push_back(std::move(bytes));
  Send(m);
}

void MonitorServer::Send(Monitor& m) {
  while (!m.dead && !m.out.empty()) {
    const std::string& front = m.out.front();
    const ssize_t n = send(m.fd, front.data() + m.offset, front.size() - m.offset,
                           MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WantWrite(m, true);
        return;
      }
      Drop(m, nullptr);
      return;
    }
    m.offset += static_cast<size_t>(n);
    m.queued -= static_cast<size_t>(n);
    if (m.offset == front.size()) {
      m.out.pop_front();
      m.offset = 0;
    }
  }
  if (m.out.empty()) {
    WantWrite(m, false);
    if (m.resync && !m.dead) {
      // Cleared first, since Enqueue calls Send again. The screen sent is last_, not screen_,
      // because the next changes are computed against last_.
      m.resync = false;
      Enqueue(m, monitor::EncodeScreen(last_));
    }
  }
}

// EPOLLOUT is asked for only while bytes wait; a socket with room would otherwise report itself at
// every wait. The flag changes only when epoll_ctl succeeds, so a failed call is tried again.
void MonitorServer::WantWrite(Monitor& m, bool want) {
  if (m.want_write == want || m.dead) return;
  epoll_event ev{};
  ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
  ev.data.ptr = &m;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, m.fd, &ev) == 0) m.want_write = want;
}

void MonitorServer::Drop(Monitor& m, const char* why) {
  if (m.dead) return;
  if (why != nullptr) options_.log(std::string("monitor: dropped a monitor that ") + why);
  m.dead = true;
  if (m.attached) {
    --attached_;
    if (why == nullptr && !saying_farewell_)
      options_.log("monitor: a monitor detached (" + std::to_string(attached_) + " watching)");
  }
  close(m.fd);  // also takes it out of the epoll set
}

void MonitorServer::Sweep() {
  std::erase_if(monitors_, [](const std::unique_ptr<Monitor>& m) { return m->dead; });
}

monitor::MonitorKey MonitorServer::PopKey() {
  const monitor::MonitorKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void MonitorServer::ServeAll() {
  for (auto& m : monitors_) {
    if (!m->out.empty()) Send(*m);
    Read(*m, kReadPerWake);
  }
  Sweep();
}

void MonitorServer::SendScreen(bool changed, bool urgent) {
  if (monitors_.empty()) return;
  // Remembered before the time check, so a change that comes too early goes out with a later
  // frame: 10 ms after a frame a call that is not urgent returns, at 17 ms it sends (kFrameNs is
  // about 16.7 ms).
  pending_ = pending_ || changed;
  const int64_t now = options_.now_ns();
  if (!urgent && now - last_frame_ns_ < kFrameNs) return;
  last_frame_ns_ = now;
  // While the door is busy it does not sleep, so keys and slow monitors are seen here.
  ServeAll();
  if (!pending_ || attached_ == 0) return;
  pending_ = false;
  const std::string changes = monitor::EncodeChanges(screen_, last_);
  last_ = screen_;
  if (changes.empty()) return;
  // A monitor owed a whole screen is skipped: Send will give it last_, which already holds these
  // changes.
  for (auto& m : monitors_)
    if (m->attached && !m->resync) Enqueue(*m, changes);
  Sweep();
}

void MonitorServer::EndOfCall(std::string_view reason) { Farewell(monitor::EncodeEnd(reason)); }

void MonitorServer::HandOver(std::string_view reason) {
  Farewell(monitor::EncodeHandOver(reason));
  if (listen_fd_ >= 0) close(listen_fd_);  // also takes it out of the epoll set
  listen_fd_ = -1;
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

// The last screen, then |last_words| to the attached monitors; every monitor is let go.
void MonitorServer::Farewell(const std::string& last_words) {
  if (monitors_.empty()) return;
  saying_farewell_ = true;
  pending_ = true;
  SendScreen(true, true);
  for (auto& m : monitors_)
    if (m->attached) Enqueue(*m, last_words);
  const int64_t deadline = options_.now_ns() + int64_t{kEndWaitMs} * 1'000'000;
  for (auto& m : monitors_) {
    while (!m->dead && !m->out.empty()) {
      const int64_t left_ms = (deadline - options_.now_ns()) / 1'000'000;
      if (left_ms <= 0) break;
      pollfd p{m->fd, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(left_ms)) <= 0) break;
      Send(*m);
    }
    if (!m->dead) Drop(*m, nullptr);
  }
  Sweep();
  saying_farewell_ = false;
}

void MonitorConsole::Refresh(TextBuffer& buffer) {
  // Runs after every print: without a monitor, only the sysop's console is served.
  if (server_.connections() == 0) return inner_.Refresh(buffer);
  // Asked before the inner call, which may clear the flag; SendScreen needs to know of the change.
  const bool changed = buffer.dirty();
  inner_.Refresh(buffer);
  server_.SendScreen(changed, false);
}

void MonitorConsole::Flush(TextBuffer& buffer) {
  const bool changed = buffer.dirty();
  inner_.Flush(buffer);
  server_.SendScreen(changed, true);
}

// With no monitor key waiting, each call is the sysop keyboard's alone: the door asks
// after every block of a screen it sends, so nothing more may be added there.
bool MonitorKeyboard::KbdAltUp() {
  if (!server_.HasKey() || inner_.KbdKeyWaiting() || !MonitorKey()) return inner_.KbdAltUp();
  return !server_.FrontKey().alt;
}

int16_t MonitorKeyboard::KbdReadKey() {
  if (!server_.HasKey() || inner_.KbdKeyWaiting() || !MonitorKey()) return inner_.KbdReadKey();
  return server_.PopKey().code;
}

bool MonitorKeyboard::KbdKeyWaiting() {
  if (server_.HasKey() && MonitorKey()) return true;
  return inner_.KbdKeyWaiting();
}

}  // namespace vornhalt
