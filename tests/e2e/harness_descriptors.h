// Descriptors: owned ones, socket pairs and loopback connections, and a thread that
// gathers what arrives on one.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "tests/e2e/harness_basics.h"

namespace vornhalt::e2e {

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A connected pair of stream sockets (AF_UNIX); both ends close-on-exec, so only the
// descriptors a DoorProcess is told to inherit reach the door.
std::pair<Fd, Fd> SocketPair();

// A TCP listener on 127.0.0.1 at a port the kernel picks.
class LoopbackListener {
 public:
  LoopbackListener();
  uint16_t port() const { return port_; }
  // The next connection, or an invalid Fd when none came before the deadline.
  Fd Accept(std::chrono::milliseconds deadline = kDeadline);

 private:
  Fd fd_;
  uint16_t port_ = 0;
};

// Connects to 127.0.0.1:port, retrying until the deadline (the door may not be
// listening yet); an invalid Fd when it never could.
Fd ConnectLoopback(uint16_t port, std::chrono::milliseconds deadline = kDeadline);

// Everything that arrives on a descriptor, read by a thread of its own until end of
// file or an error, so that the door never blocks writing to the test.
class ByteCollector {
 public:
  explicit ByteCollector(int fd);
  ~ByteCollector() { Stop(); }
  ByteCollector(const ByteCollector&) = delete;
  ByteCollector& operator=(const ByteCollector&) = delete;

  // Stops reading; what was read stays. The descriptor is never closed here.
  void Stop();

  std::string Bytes() const;
  size_t Size() const;
  bool Ended() const;  // end of file or a read error (EIO once a pty's slave is gone)
  // Waits until the bytes from offset |from| on contain |text|.
  bool WaitFor(std::string_view text, size_t from = 0,
               std::chrono::milliseconds deadline = kDeadline) const;

 private:
  void Run();

  int fd_;
  Fd stop_read_, stop_write_;
  mutable std::mutex mutex_;
  std::string bytes_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace vornhalt::e2e
