// The far end of a caller's line in tests: reads and writes with deadlines, never
// with fixed sleeps.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lowlevel/line.h"

namespace vornhalt::testing_line {

inline constexpr std::chrono::milliseconds kDeadline{5000};

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Polls |done| until it holds or the deadline passes; sleeps a millisecond between.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = kDeadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    poll(nullptr, 0, 1);
  }
}

inline void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

// Reads until |count| bytes came, the far end closed, or the deadline passed.
inline std::string ReadBytes(int fd, size_t count,
                             std::chrono::milliseconds deadline = kDeadline) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + deadline;
  while (got.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char buf[65536];
    size_t want = std::min(sizeof buf, count - got.size());
    ssize_t n = read(fd, buf, want);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// What is readable now, without waiting.
inline std::string ReadNow(int fd) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) return got;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

// True when the far end sees the end of the connection within the deadline, after
// reading whatever came before it.
inline bool SeesEnd(int fd, std::string* before = nullptr) {
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return true;
    if (before) before->append(buf, static_cast<size_t>(n));
  }
  return false;
}

// The next |count| bytes the door reads from |line|; fewer when they do not come
// within the deadline.
inline std::string DoorReads(Line& line, size_t count) {
  std::string got;
  Eventually([&] {
    while (got.size() < count && line.PortCharReady()) {
      got.push_back(static_cast<char>(line.PortReadChar()));
    }
    return got.size() >= count;
  });
  return got;
}

}  // namespace vornhalt::testing_line
