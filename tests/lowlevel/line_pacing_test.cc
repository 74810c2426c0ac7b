// A paced line (a screen shown while the caller's keys are looked at) runs only a
// little ahead of a slow caller, so that the key he presses acts on what he has seen.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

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

// The caller on a slow line: takes at most |rate| bytes a second off the socket (and
// |gulp| bytes at once at the start, as a terminal's empty buffers do), presses |key|
// once |press_after| bytes came, and reads on until |end| arrives.
struct SlowCaller {
  int fd;
  size_t rate;
  size_t press_after;
  char key;
  std::string end;
  std::string got;
  std::atomic<size_t> at_press{0};
  bool pressed = false;
  size_t gulp = 0;
  int key_fd = -1;  // where the key goes; -1: |fd|
  int held_at_press = 0;  // what his own end held unread as he pressed

  void Run() {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(30);
    while (Clock::now() < deadline && got.find(end) == std::string::npos) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const size_t allowed = gulp + static_cast<size_t>(seconds * static_cast<double>(rate));
      if (allowed <= got.size()) {
        poll(nullptr, 0, 2);  // the line has carried nothing more yet
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2) != 1) continue;
      char buf[4096];
      const size_t want = std::min(sizeof buf, allowed - got.size());
      const ssize_t n = read(fd, buf, want);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      if (!pressed && got.size() >= press_after) {
        pressed = true;
        at_press = got.size();
        ioctl(fd, FIONREAD, &held_at_press);
        testing_line::WriteAll(key_fd >= 0 ? key_fd : fd, std::string(1, key));
      }
    }
  }
};

struct PacingCase {
  int32_t speed;     // as the drop file gives it
  size_t rate;       // bytes a second the caller takes
  size_t most_after; // what may still arrive after the key: the lead and one block
  size_t gulp = 0;   // what the caller takes at once at the start
};

// As the display sends a file, paced at |speed|: 12-byte blocks, a key check after
// each, until the caller's S (or the end, or 30 s). What was handed to the line by
// then, and whether S was the key.
struct Shown {
  size_t sent = 0;
  bool key_seen = false;
};
Shown ShowUntilStopKey(LinuxLine& line, const std::string& screen, int32_t speed) {
  Shown shown;
  line.PortPace(true, speed);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (shown.sent < screen.size() && Clock::now() < deadline) {
    line.PortSendString(std::string_view(screen).substr(shown.sent, 12));
    shown.sent += 12;
    if (line.PortCharReady() != 0) {
      shown.key_seen = line.PortReadChar() == 'S';
      break;
    }
  }
  line.PortPace(false, speed);
  return shown;
}

// The caller's line: a local socket (whose queue the kernel counts with its own
// bookkeeping on top), or a pipe each way (counted to the byte).
enum class Transport { kSocket, kPipes };

class LinePacingTest : public testing::TestWithParam<std::tuple<PacingCase, Transport>> {};

TEST_P(LinePacingTest, AKeyActsWithinTheLeadOfWhatTheCallerSaw) {
  const PacingCase c = std::get<0>(GetParam());
  const Transport transport = std::get<1>(GetParam());
  // sv[0]: the door's end, sv[1]: the caller's; with pipes, keys[0] the door reads
  // from and keys[1] the caller writes to.
  int sv[2], keys[2] = {-1, -1};
  volatile std::sig_atomic_t hangup = 0;
  LinuxLineOptions options;
  options.hangup_flag = &hangup;
  options.stall_limit = std::chrono::milliseconds(5000);
  std::string address;
  if (transport == Transport::kSocket) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    address = "fd:" + std::to_string(sv[0]);
  } else {
    int screen_pipe[2];
    ASSERT_EQ(pipe(screen_pipe), 0);
    ASSERT_EQ(pipe(keys), 0);
    sv[0] = screen_pipe[1];
    sv[1] = screen_pipe[0];
    options.stdin_fd = keys[0];
    options.stdout_fd = sv[0];
    address = "stdio";
  }
  fcntl(sv[1], F_SETFD, FD_CLOEXEC);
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
  // The key comes just after the line has been given more: the most is then ahead.
  SlowCaller caller{sv[1], c.rate, lead * 2 + 12, 'S', end, {}, {}, false, c.gulp, keys[1]};
  std::thread reader([&] { caller.Run(); });

  const auto [sent, key_seen] = ShowUntilStopKey(line, screen, c.speed);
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
  for (int fd : {sv[0], sv[1], keys[0], keys[1]})
    if (fd >= 0) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Speeds, LinePacingTest,
                         testing::Combine(testing::Values(
                             // 960 bytes a second: half a second is 480 bytes.
                             PacingCase{9600, 960, 480 + 12},
                             PacingCase{38400, 3840, 1920 + 12},
                             // A fast line still holds no more than 4 KB on a socket.
                             PacingCase{115200, 8192, 4096 + 12},
                             // The speed is not known: 4 KB.
                             PacingCase{0, 8192, 4096 + 12},
                             // What a caller swallows at once at the start does not
                             // make his line look faster than it is.
                             PacingCase{9600, 960, 480 + 12, 240},
                             PacingCase{38400, 3840, 1920 + 12, 960}),
                                          testing::Values(Transport::kSocket, Transport::kPipes)),
                         [](const auto& param_info) {
                           const PacingCase& c = std::get<0>(param_info.param);
                           return std::to_string(c.speed) + "_" + std::to_string(c.rate) +
                                  (c.gulp != 0 ? "_gulp" + std::to_string(c.gulp) : "") +
                                  (std::get<1>(param_info.param) == Transport::kSocket ? "_socket"
                                                                                 : "_pipes");
                         });

// A caller whose line takes everything at once: the display goes out in writes of
// the whole output buffer, as it does outside a display, whatever the drop file says.
// A packet socket keeps each write apart, so the far end counts them.
TEST(LinePacing, ALineThatKeepsUpIsWrittenInWholeBuffers) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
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
  line.PortOpen(1, status, 8, 0, 0, 0, 2, 0);
  ASSERT_EQ(line.LineError(), "");
  line.PortSetCarrierMode(1);

  const std::string screen = Screen(256 * 1024);
  std::string got;
  size_t writes = 0;
  std::thread reader([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    std::string buf(1 << 17, '\0');
    while (got.size() < screen.size() && Clock::now() < deadline) {
      pollfd p{sv[1], POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      const ssize_t n = recv(sv[1], buf.data(), buf.size(), 0);
      if (n <= 0) break;
      got.append(buf, 0, static_cast<size_t>(n));
      ++writes;
    }
  });
  line.PortPace(true, 9600);  // a slow modem, says the drop file
  for (size_t sent = 0; sent < screen.size(); sent += 12) {
    line.PortSendString(std::string_view(screen).substr(sent, 12));
    ASSERT_EQ(line.PortCharReady(), 0);
  }
  line.PortPace(false, 9600);
  line.Flush();
  reader.join();

  EXPECT_EQ(got, screen);
  // A few small writes while the line is measured, then whole buffers: written at the
  // drop file's pace it would be over a thousand.
  EXPECT_LE(writes, screen.size() / LineStream::kOutputCapacity + 16);
  line.PortClose();
  close(sv[0]);
  close(sv[1]);
}

// A caller on TCP: what has left the door's socket is on its way (here: in the
// caller's small receive buffer, which swallows the start at once), what has not
// counts as ahead. The socket's own
// low-water mark, which the display borrows to wait on, is given back.
TEST(LinePacing, ATcpCallerGetsOnlyTheLeadBeyondWhatHisBuffersHold) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int caller_fd = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ASSERT_EQ(setsockopt(caller_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  ASSERT_EQ(connect(caller_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const int door_fd = accept(listener, nullptr, nullptr);
  ASSERT_GE(door_fd, 0);
  close(listener);
  const int mark_before = 12345;
  ASSERT_EQ(setsockopt(door_fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark_before, sizeof mark_before),
            0);

  volatile std::sig_atomic_t hangup = 0;
  LinuxLineOptions options;
  options.hangup_flag = &hangup;
  options.stall_limit = std::chrono::milliseconds(5000);
  const std::string address = "fd:" + std::to_string(door_fd);
  LinuxLineSetup setup = MakeLinuxLine(address.c_str(), std::move(options));
  ASSERT_TRUE(setup.line) << setup.error;
  LinuxLine& line = *setup.line;
  int16_t status = 0;
  line.PortOpen(1, status, 8, 0, 0, 0, 2, 0);
  ASSERT_EQ(line.LineError(), "");
  line.PortSetCarrierMode(1);

  const size_t lead = 1920;  // half a second at 38400 bit/s
  const std::string screen = Screen(64 * 1024);
  const std::string end = "<end of screen>";
  // Pressed once what his buffers swallowed at the start has long been read.
  SlowCaller caller{caller_fd, 3840, 16 * 1024, 'S', end, {}, {}, false};
  std::thread reader([&] { caller.Run(); });
  const auto [sent, key_seen] = ShowUntilStopKey(line, screen, 38400);
  int mark_after = 0;
  socklen_t mark_size = sizeof mark_after;
  ASSERT_EQ(getsockopt(door_fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark_after, &mark_size), 0);
  EXPECT_EQ(mark_after, mark_before);
  line.PortSendString(end);
  line.Flush();
  reader.join();

  ASSERT_TRUE(key_seen) << "the whole screen went out before the key was seen";
  const size_t end_at = caller.got.find(end);
  ASSERT_NE(end_at, std::string::npos);
  EXPECT_EQ(caller.got.substr(0, end_at), screen.substr(0, end_at));
  EXPECT_LE(end_at - caller.at_press, lead + 12 + static_cast<size_t>(caller.held_at_press))
      << "the key came after " << caller.at_press << " bytes, the screen stopped at " << end_at;
  line.PortClose();
  close(door_fd);
  close(caller_fd);
}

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
