// Descriptors: owned ones, socket pairs and loopback connections, and a thread that
// gathers what arrives on one.
#include "tests/e2e/harness_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/e2e/harness_internal.h"
#include "tests/support/loopback.h"

namespace vornhalt::e2e {

// Release empties the source before Reset closes what this object held, so no descriptor has two
// owners at any point.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::pair<Fd, Fd> SocketPair() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Fail("socketpair");
  return {Fd(sv[0]), Fd(sv[1])};
}

LoopbackListener::LoopbackListener() { fd_.Reset(LoopbackListen(port_)); }

Fd LoopbackListener::Accept(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The time left is worked out anew each round, so an interrupted poll does not restart the
    // deadline. It is cut to whole milliseconds: 0.9 ms left counts as 0 and ends the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fd();
    pollfd p{fd_.get(), POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Fd();
    // A connection accepted here is close-on-exec from the start, so a door gets it only when told
    // to inherit it.
    int fd = accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Fd(fd);
  }
}

Fd ConnectLoopback(uint16_t port, std::chrono::milliseconds deadline) {
  Fd result;
  WaitFor(
      [&] {
        result.Reset(LoopbackConnect(port));
        return result.valid();
      },
      deadline);
  return result;
}

// The pipe must exist before the thread starts, because Run polls its read end; a byte written
// there is how Stop wakes a poll that has no timeout.
ByteCollector::ByteCollector(int fd) : fd_(fd) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) Fail("pipe2");
  stop_read_.Reset(p[0]);
  stop_write_.Reset(p[1]);
  thread_ = std::thread([this] { Run(); });
}

void ByteCollector::Stop() {
  // After the first join the thread is no longer joinable, so the destructor can call this again
  // after an explicit Stop.
  if (!thread_.joinable()) return;
  WriteAllTo(stop_write_.get(), "x");
  thread_.join();
}

void ByteCollector::Run() {
  char buf[8192];
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    int ready = poll(p, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The stop byte is looked at before the data, so bytes still unread when Stop is called may
    // stay in the descriptor, and ended_ is not set on this way out.
    if (ready < 0 || (p[1].revents & POLLIN)) break;
    if (p[0].revents == 0) continue;
    // A hang-up also brings us here: read then hands over what is left, and a later round gets the
    // end of file or the error. The lock is taken only afterwards, so Bytes and Size never wait
    // for a read.
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (n <= 0) {
      ended_ = true;
      return;
    }
    bytes_.append(buf, static_cast<size_t>(n));
  }
}

std::string ByteCollector::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

size_t ByteCollector::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_.size();
}

bool ByteCollector::Ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

bool ByteCollector::WaitFor(std::string_view text, size_t from,
                            std::chrono::milliseconds deadline) const {
  // Qualified because the member of the same name hides the free function.
  return e2e::WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        // substr throws when the offset lies past the end, so an offset not reached yet counts as
        // not found. Searching the whole stretch each time also finds text that came in two reads.
        return from <= bytes_.size() &&
               std::string_view(bytes_).substr(from).find(text) != std::string_view::npos;
      },
      deadline);
}

}  // namespace vornhalt::e2e
