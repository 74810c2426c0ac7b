// A paced line (a screen shown while the caller's keys are looked at) runs only a
// little ahead of a slow caller, so that the key he presses acts on what he has seen.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "lowlevel/line_linux.h"
#include "tests/lowlevel/line_peer.h"

namespace vornhalt {
namespace {

using Clock = std::chrono::steady_clock;

// A screen whose every byte says where it stands, so that order and loss show.
std::string Screen(size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += std::to_string(i % 100000) + ",";
  s.resize(size);
  return s;
}

// The caller on a slow line: takes at most |rate| bytes a second off the socket,
// presses |key| once |press_after| bytes came, and reads on until |end| arrives.
struct SlowCaller {
  int fd;
  size_t rate;
  size_t press_after;
  char key;
  std::string end;
  std::string got;
  std::atomic<size_t> at_press{0};
  bool pressed = false;

  void Run() {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(30);
    while (Clock::now() < deadline && got.find(end) == std::string::npos) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const size_t allowed = static_cast<size_t>(seconds * static_cast<double>(rate));
      if (allowed <= got.size()) {
        poll(nullptr, 0, 2);  // the line has carried nothing more yet
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2) != 1) continue;
      char buf[4096];
      const size_t want = std::min(sizeof buf, allowed - got.size());
      const ssize_t n = recv(fd, buf, want, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      if (!pressed && got.size() >= press_after) {
        pressed = true;
        at_press = got.size();
        testing_line::WriteAll(fd, std::string(1, key));
      }
    }
  }
};

struct PacingCase {
  int32_t speed;     // as the drop file gives it
  size_t rate;       // bytes a second the caller takes
  size_t most_after; // what may still arrive after the key: the lead and one block
};

class LinePacingTest : public testing::TestWithParam<PacingCase> {};

TEST_P(LinePacingTest, AKeyActsWithinTheLeadOfWhatTheCallerSaw) {
  const PacingCase c = GetParam();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[1], F_SETFD, FD_CLOEXEC);
  volatile std::sig_atomic_t hangup = 0;
  LinuxLineOptions options;
  options.hangup_flag = &hangup;
  options.stall_limit = std::chrono::milliseconds(5000);
  const std::string address = "fd:" + std::to_string(sv[0]);
  LinuxLineSetup setup = MakeLinuxLine(address.c_str(), std::move(options));
  ASSERT_TRUE(setup.line) << setup.error;
  LinuxLine& line = *setup.line;
  int16_t status = 0;
  line.PortOpen(1, status, 8, 0, 0, 0, 2, 0);  // the port as the BBS left it
  ASSERT_EQ(line.LineError(), "");
  line.PortSetCarrierMode(1);

  const size_t lead = c.most_after - 12;
  const std::string screen = Screen(lead * 8);
  const std::string end = "<end of screen>";
  SlowCaller caller{sv[1], c.rate, lead * 2, 'S', end, {}, {}, false};
  std::thread reader([&] { caller.Run(); });

  // As the display sends a file: 12-byte blocks, a key check after each.
  line.PortPace(true, c.speed);
  size_t sent = 0;
  bool key_seen = false;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (sent < screen.size() && Clock::now() < deadline) {
    line.PortSendString(std::string_view(screen).substr(sent, 12));
    sent += 12;
    if (line.PortCharReady() != 0) {
      key_seen = line.PortReadChar() == 'S';
      break;
    }
  }
  line.PortPace(false, c.speed);
  line.PortSendString(end);
  line.Flush();
  reader.join();

  ASSERT_TRUE(key_seen) << "the whole screen went out before the key was seen";
  const size_t end_at = caller.got.find(end);
  ASSERT_NE(end_at, std::string::npos);
  EXPECT_EQ(caller.got.substr(0, end_at), screen.substr(0, end_at));  // in order, none lost
  EXPECT_EQ(end_at, std::min(sent, screen.size()));
  EXPECT_LE(end_at - caller.at_press, c.most_after)
      << "the key came after " << caller.at_press << " bytes, the screen stopped at " << end_at;
  line.PortClose();
  close(sv[0]);
  close(sv[1]);
}

INSTANTIATE_TEST_SUITE_P(Speeds, LinePacingTest,
                         testing::Values(
                             // 960 bytes a second: half a second is 480 bytes.
                             PacingCase{9600, 960, 480 + 12},
                             PacingCase{38400, 3840, 1920 + 12},
                             // A fast line still holds no more than 4 KB on a socket.
                             PacingCase{115200, 8192, 4096 + 12},
                             // The speed is not known: 4 KB.
                             PacingCase{0, 8192, 4096 + 12}));

TEST(LinePacing, TheLeadIsHalfASecondOfTheLineWithinBounds) {
  struct Lead {
    int32_t rate;
    size_t lead;
  };
  for (const Lead& c : {Lead{960, 480}, Lead{30, 48}, Lead{3840, 1920}, Lead{11520, 4096},
                        Lead{0, 4096}, Lead{-5, 4096}}) {
    // A line with no descriptors still answers how far ahead it would run.
    struct Bare : LineStream {
      Bare() : LineStream(nullptr, std::chrono::milliseconds(1)) {}
      void Decode(const char*, size_t) override {}
    } bare;
    bare.SetPaceRate(c.rate);
    EXPECT_EQ(bare.PaceLead(), c.lead) << "rate " << c.rate;
  }
}

}  // namespace
}  // namespace vornhalt
