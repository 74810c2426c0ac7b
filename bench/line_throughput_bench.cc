// How long a 200 KB screen takes to reach a caller on a loopback socket when the
// door hands it to the line in 12-byte pieces (as the file display does), against
// one write(2) of the whole screen through the same kind of socket.
//
//   ./build/line_throughput_bench [rounds]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lowlevel/line_linux.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kScreenBytes = 200 * 1024;
constexpr size_t kPiece = 12;

std::string MakeScreen() {
  std::string screen;
  const std::string row = "\x1b[1;33m\xdb\xdb\xb1\xb1 VORNHALT \xb0\xb0\x1b[0m";
  while (screen.size() < kScreenBytes) {
    screen += row;
    screen += std::string(80 - 16, static_cast<char>('a' + screen.size() % 26));
    screen += "\r\n";
  }
  screen.resize(kScreenBytes);
  return screen;
}

int Listener(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 1);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// The caller: reads |rounds| screens, noting when each one is complete.
void Reader(int fd, int rounds, std::vector<Clock::time_point>& done) {
  std::vector<char> buf(65536);
  size_t got = 0;
  for (int r = 0; r < rounds; ++r) {
    while (got < kScreenBytes * static_cast<size_t>(r + 1)) {
      ssize_t n = read(fd, buf.data(), buf.size());
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
    done[static_cast<size_t>(r)] = Clock::now();
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename Send>
double Measure(int rounds, Send send_screen, int door_fd_for_wait, int caller_fd) {
  std::vector<Clock::time_point> done(static_cast<size_t>(rounds));
  std::vector<double> seconds;
  std::thread reader(Reader, caller_fd, rounds, std::ref(done));
  (void)door_fd_for_wait;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    send_screen();
    // Wait for the reader to finish this screen before the next round starts.
    while (done[static_cast<size_t>(r)] == Clock::time_point{}) std::this_thread::yield();
    seconds.push_back(std::chrono::duration<double>(done[static_cast<size_t>(r)] - start).count());
  }
  reader.join();
  return Median(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const std::string screen = MakeScreen();

  // One write of the whole screen, as cat would do it.
  uint16_t port = 0;
  int listener = Listener(port);
  int writer = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  connect(writer, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int caller = accept(listener, nullptr, nullptr);
  double plain = Measure(
      rounds,
      [&] {
        size_t off = 0;
        while (off < screen.size()) {
          ssize_t n = write(writer, screen.data() + off, screen.size() - off);
          if (n <= 0) break;
          off += static_cast<size_t>(n);
        }
      },
      writer, caller);
  close(writer);
  close(caller);

  // The door's line: connect:, 12-byte pieces, a key check after each, a flush at
  // the end as before the door waits.
  vornhalt::LinuxLineSetup setup =
      vornhalt::MakeLinuxLine(("connect:127.0.0.1:" + std::to_string(port)).c_str());
  if (!setup.line) {
    std::fprintf(stderr, "%s\n", setup.error.c_str());
    return 1;
  }
  caller = accept(listener, nullptr, nullptr);
  int16_t status = 0;
  setup.line->PortOpen(1, status, 8, 0, 0, 0, 2, 1);
  setup.line->PortSetCarrierMode(1);
  vornhalt::LinuxLine& line = *setup.line;
  double pieces = Measure(
      rounds,
      [&] {
        for (size_t i = 0; i < screen.size(); i += kPiece) {
          line.PortSendString(std::string_view(screen).substr(i, kPiece));
          line.PortCharReady();
          line.PortCarrierLost();
        }
        line.Flush();
      },
      line.WaitFd(), caller);
  double sends_only = Measure(
      rounds,
      [&] {
        for (size_t i = 0; i < screen.size(); i += kPiece) {
          line.PortSendString(std::string_view(screen).substr(i, kPiece));
        }
        line.Flush();
      },
      line.WaitFd(), caller);
  line.PortClose();
  setup.line.reset();
  close(caller);
  close(listener);

  std::printf("200 KB screen to a loopback reader, median of %d rounds\n", rounds);
  std::printf("  one write:                            %8.3f ms\n", plain * 1e3);
  std::printf("  12-byte pieces, key check after each: %8.3f ms  (%.1fx)\n", pieces * 1e3,
              pieces / plain);
  std::printf("  12-byte pieces, sends only:           %8.3f ms  (%.1fx)\n",
              sends_only * 1e3, sends_only / plain);
  return 0;
}
