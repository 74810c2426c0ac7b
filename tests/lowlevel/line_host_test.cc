#include "lowlevel/line_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lowlevel/line_linux.h"
#include "tests/lowlevel/line_peer.h"
#include "tests/support/loopback.h"

namespace vornhalt {
namespace {

using testing_line::Bytes;
using testing_line::Eventually;
using testing_line::ReadBytes;
using testing_line::ReadNow;
using testing_line::SeesEnd;
using testing_line::WriteAll;

constexpr int IAC = 255, DO = 253, WONT = 252, WILL = 251, ECHO_ = 1, SGA = 3, TTYPE = 24;
const std::string kOffer = Bytes({IAC, WILL, ECHO_, IAC, WILL, SGA});

// Runs a program that writes |text| to descriptor |fd| it inherited; true when it
// could.
bool ChildWrites(int fd, const std::string& text) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string script = "printf " + text + " >&" + std::to_string(fd) + " 2>/dev/null";
    execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class HostLineTest : public testing::Test {
 public:
  void TearDown() override {
    line_.reset();
    for (int fd : fds_) close(fd);
  }

  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }

  LinuxLineOptions Options() {
    LinuxLineOptions options;
    options.hangup_flag = &hangup_;
    options.stall_limit = std::chrono::milliseconds(300);
    return options;
  }

  // A socket pair: the door's end named by |form| ("fd" or "telnet-fd") and open
  // across exec, as a BBS hands it over; the caller's end returned.
  int SocketLine(const std::string& form) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[1], F_SETFD, FD_CLOEXEC);
    Keep(sv[0]);
    Make(form + ":" + std::to_string(sv[0]));
    return Keep(sv[1]);
  }

  void Make(const std::string& address, LinuxLineOptions options) {
    LinuxLineSetup setup = MakeLinuxLine(address.c_str(), std::move(options));
    ASSERT_TRUE(setup.line) << setup.error;
    line_ = std::move(setup.line);
  }
  void Make(const std::string& address) { Make(address, Options()); }

  // As the library opens a FOSSIL line.
  int16_t Open(int16_t port = 1, int32_t speed = 0) {
    int16_t status = 0;
    line_->PortOpen(port, status, 8, 0, 0, speed, 2, 1);
    line_->PortSetCarrierMode(1);
    return status;
  }

  std::string DoorReads(size_t count) { return testing_line::DoorReads(*line_, count); }

  bool CarrierGoes() {
    return Eventually([&] { return line_->PortCarrierLost() == 1; });
  }

  volatile std::sig_atomic_t hangup_ = 0;
  std::unique_ptr<LinuxLine> line_;
  std::vector<int> fds_;
};

TEST_F(HostLineTest, ProbeAnswersAndOpeningGivesTheFossilSignature) {
  int caller = SocketLine("fd");
  (void)caller;
  EXPECT_TRUE(line_->FossilProbe());
  EXPECT_EQ(Open(), 0x1954);
  EXPECT_EQ(line_->PortCarrierLost(), 0);
  EXPECT_GE(line_->WaitFd(), 0);
}

TEST_F(HostLineTest, WithoutVornhaltLineThereIsNoFossil) {
  for (const char* env : {static_cast<const char*>(nullptr), ""}) {
    LinuxLineSetup setup = MakeLinuxLine(env, Options());
    ASSERT_TRUE(setup.line);
    EXPECT_FALSE(setup.line->FossilProbe());
    int16_t status = 77;
    setup.line->PortOpen(1, status, 8, 0, 0, 0, 2, 1);
    EXPECT_EQ(status, 0);  // no driver answers
    EXPECT_EQ(setup.line->PortCarrierLost(), 1);
    EXPECT_NE(setup.line->LineError().find("VORNHALT_LINE"), std::string::npos);
  }
}

TEST_F(HostLineTest, ASpeedNoFossilTakesIsRefused) {
  int caller = SocketLine("fd");
  EXPECT_EQ(Open(1, 600), 0);
  EXPECT_EQ(line_->PortCarrierLost(), 1);
  line_->PortSendString("x");
  line_->Flush();
  EXPECT_EQ(ReadNow(caller), "");
  EXPECT_EQ(Open(1, 2400), 0x1954);
  EXPECT_EQ(line_->PortCarrierLost(), 0);
}

TEST_F(HostLineTest, LocalModeTouchesNothing) {
  int caller = SocketLine("telnet-fd");
  int16_t status = 5;
  line_->PortOpen(0, status, 8, 0, 0, 0, 0, 0);
  line_->PortSetCarrierMode(1);
  EXPECT_EQ(status, 5);
  line_->PortSendString("hello");
  EXPECT_EQ(line_->PortSendChar('x'), 1);
  line_->Flush();
  WriteAll(caller, "abc");
  EXPECT_EQ(line_->PortCharReady(), 0);
  EXPECT_EQ(line_->PortCarrierLost(), 0);
  EXPECT_EQ(line_->WaitFd(), -1);
  EXPECT_EQ(ReadNow(caller), "");  // not even the telnet offer
}

TEST_F(HostLineTest, TelnetFdSpeaksTelnet) {
  int caller = SocketLine("telnet-fd");
  Open();
  line_->PortSendString(Bytes({'A', 255, 'B'}));
  line_->Flush();
  EXPECT_EQ(ReadBytes(caller, 10), kOffer + Bytes({'A', 255, 255, 'B'}));
  WriteAll(caller, Bytes({'x', IAC, DO, ECHO_, IAC, DO, SGA, IAC, DO, TTYPE, 13, 0, 'y', 13,
                          10, IAC, IAC}));
  EXPECT_EQ(DoorReads(5), Bytes({'x', 13, 'y', 13, 255}));
  line_->Flush();
  EXPECT_EQ(ReadBytes(caller, 3), Bytes({IAC, WONT, TTYPE}));
}

TEST_F(HostLineTest, WhereTheBbsSpeaksTelnetBytesPassUntouched) {
  const std::string raw = Bytes({IAC, DO, ECHO_, 13, 0, 13, 10, 0x11, 0x13, 0x80});
  for (const char* form : {"fd", "stdio", "connect"}) {
    SCOPED_TRACE(form);
    int caller = -1;
    if (std::string(form) == "fd") {
      caller = SocketLine("fd");
    } else if (std::string(form) == "stdio") {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
      Keep(sv[0]);
      caller = Keep(sv[1]);
      LinuxLineOptions options = Options();
      options.stdin_fd = options.stdout_fd = sv[0];
      Make("stdio", options);
    } else {
      uint16_t port = 0;
      int listener = Keep(LoopbackListen(port));
      Make("connect:127.0.0.1:" + std::to_string(port));
      caller = Keep(accept(listener, nullptr, nullptr));
    }
    Open();
    line_->PortSendString(raw);
    line_->Flush();
    EXPECT_EQ(ReadBytes(caller, raw.size()), raw);  // no offer, 255 not doubled
    WriteAll(caller, raw);
    EXPECT_EQ(DoorReads(raw.size()), raw);
    line_->PortClose();
  }
}

TEST_F(HostLineTest, ListenWaitsForOneTelnetCaller) {
  Make("listen:127.0.0.1:0");
  std::optional<uint16_t> port = line_->ListenPort();
  ASSERT_TRUE(port.has_value());
  int caller = Keep(LoopbackConnect(*port));
  ASSERT_GE(caller, 0);
  EXPECT_EQ(Open(), 0x1954);
  line_->PortSendString(Bytes({255}));
  line_->Flush();
  EXPECT_EQ(ReadBytes(caller, 8), kOffer + Bytes({255, 255}));
  WriteAll(caller, "k\r\n");
  EXPECT_EQ(DoorReads(2), "k\r");
  EXPECT_EQ(LoopbackConnect(*port), -1);  // one caller only
}

TEST_F(HostLineTest, ASignalEndsTheWaitForACaller) {
  Make("listen:127.0.0.1:0");
  hangup_ = 1;
  EXPECT_FALSE(line_->AwaitCaller());
  Open();
  EXPECT_EQ(line_->PortCarrierLost(), 1);
}

TEST_F(HostLineTest, OutputIsGatheredUntilFlushOrAFullBuffer) {
  int caller = SocketLine("fd");
  Open();
  std::string sent;
  for (int i = 0; i < 100; ++i) {
    std::string piece = "piece " + std::to_string(i % 10) + "....";
    line_->PortSendString(piece);
    sent += piece;
  }
  EXPECT_EQ(ReadNow(caller), "");  // nothing written yet
  EXPECT_EQ(line_->BufferedOutput(), sent.size());
  line_->Flush();
  EXPECT_EQ(ReadNow(caller), sent);

  const std::string big(LineStream::kOutputCapacity + 100, 'z');
  for (size_t i = 0; i < big.size(); i += 12) line_->PortSendString(big.substr(i, 12));
  EXPECT_GE(ReadNow(caller).size(), LineStream::kOutputCapacity);  // went without Flush
  EXPECT_LT(line_->BufferedOutput(), LineStream::kOutputCapacity);
}

// The door asks for the carrier and then for a key after every block of a screen;
// both answers come from one look at the connection, and a sleep in between (which
// the door always precedes with a Flush) makes the key check look afresh.
TEST_F(HostLineTest, AKeyCheckAfterACarrierCheckSeesWhatArrived) {
  int caller = SocketLine("fd");
  Open();
  WriteAll(caller, "k");
  line_->Flush();
  EXPECT_EQ(line_->PortCarrierLost(), 0);
  EXPECT_EQ(line_->PortCharReady(), 1);  // fetched by the carrier check
  EXPECT_EQ(line_->PortReadChar(), 'k');

  EXPECT_EQ(line_->PortCarrierLost(), 0);
  WriteAll(caller, "m");
  line_->Flush();
  EXPECT_EQ(line_->PortCharReady(), 1);  // arrived after the carrier check
  EXPECT_EQ(line_->PortReadChar(), 'm');
}

// Quiet: a carrier or key check now could only answer "carrier, nothing waits".
TEST_F(HostLineTest, QuietOnlyWhileNothingWaitsAndNoLookIsDue) {
  int caller = SocketLine("fd");
  Open();
  EXPECT_FALSE(line_->PortQuiet());  // a fresh line is due to be looked at
  EXPECT_TRUE(Eventually([&] {
    line_->PortCharReady();
    return line_->PortQuiet();
  }));
  EXPECT_TRUE(Eventually([&] { return !line_->PortQuiet(); }));  // due again in a while
  line_->Flush();
  EXPECT_FALSE(line_->PortQuiet());  // the door may sleep now: look afresh after it

  WriteAll(caller, "k");
  EXPECT_EQ(line_->PortCharReady(), 1);  // fetched at once after the Flush
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(line_->PortQuiet()) << "a byte waits";
  EXPECT_EQ(line_->PortReadChar(), 'k');

  hangup_ = 1;
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(line_->PortQuiet()) << "a hang-up came";
  hangup_ = 0;

  close(caller);
  EXPECT_TRUE(CarrierGoes());
  EXPECT_FALSE(line_->PortQuiet());
}

TEST_F(HostLineTest, LostLinesAreLostCarrier) {
  struct Case {
    const char* name;
    std::function<void(HostLineTest&, int caller)> lose;
  };
  const Case cases[] = {
      {"caller closes", [](HostLineTest&, int caller) { close(caller); }},
      {"caller stops reading (EPIPE)",
       [](HostLineTest& t, int caller) {
         shutdown(caller, SHUT_RD);
         t.line_->PortSendString("into nothing");
         t.line_->Flush();
       }},
      {"hang-up signal", [](HostLineTest& t, int) { t.hangup_ = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hangup_ = 0;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Make("fd:" + std::to_string(sv[0]));
    Open();
    ASSERT_EQ(line_->PortCarrierLost(), 0);
    c.lose(*this, sv[1]);
    EXPECT_TRUE(CarrierGoes());
    EXPECT_EQ(line_->PortSendChar('x'), 0);
    line_.reset();
    close(sv[0]);
    if (std::string(c.name) != "caller closes") close(sv[1]);
  }
}

TEST_F(HostLineTest, AResetConnectionIsLostCarrier) {
  uint16_t port = 0;
  int listener = Keep(LoopbackListen(port));
  Make("connect:127.0.0.1:" + std::to_string(port));
  int caller = accept(listener, nullptr, nullptr);
  Open();
  WriteAll(caller, "abc");
  linger hard{1, 0};
  setsockopt(caller, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(caller);  // with linger 0: a reset, not an orderly end
  EXPECT_TRUE(CarrierGoes());
  EXPECT_EQ(line_->WaitFd(), -1);  // nothing to wait on any more
  EXPECT_FALSE(line_->LineError().empty());
}

TEST_F(HostLineTest, CarrierModesGovernSendingWithoutCarrier) {
  struct Case {
    int16_t mode;
    bool sent, char_ready;
  };
  for (const Case& c : {Case{0, true, true}, Case{1, false, true}, Case{2, false, false}}) {
    SCOPED_TRACE(c.mode);
    hangup_ = 0;
    int caller = SocketLine("fd");
    Open();
    WriteAll(caller, "q");
    ASSERT_EQ(DoorReads(0), "");
    ASSERT_TRUE(Eventually([&] { return line_->ReceivedWaiting() == 1 || line_->PortCharReady(); }));
    hangup_ = 1;
    line_->PortSetCarrierMode(c.mode);
    EXPECT_EQ(line_->PortCharReady(), c.char_ready ? 1 : 0);
    line_->PortSendString("whole text");
    line_->Flush();
    EXPECT_EQ(ReadNow(caller), c.sent ? "whole text" : "");
    line_.reset();
  }
}

// Every PortOpen starts in mode 2 whatever was set before: with the carrier gone a
// byte still in the ring is not handed out.
TEST_F(HostLineTest, EveryOpenStartsInCarrierModeTwo) {
  int caller = SocketLine("fd");
  int16_t status = 0;
  line_->PortOpen(1, status, 8, 0, 0, 0, 2, 1);
  line_->PortSetCarrierMode(0);
  line_->PortClose();
  line_->PortOpen(1, status, 8, 0, 0, 0, 2, 1);
  WriteAll(caller, "q");
  ASSERT_TRUE(Eventually([&] { return line_->ReceivedWaiting() == 1 || line_->PortCharReady(); }));
  hangup_ = 1;
  EXPECT_EQ(line_->PortCharReady(), 0);
  line_->PortSetCarrierMode(0);
  EXPECT_EQ(line_->PortCharReady(), 1);  // the byte was there all along
}

TEST_F(HostLineTest, ACallerThatNeverReadsCannotHoldTheDoor) {
  const std::string block(4096, 'n');
  for (int16_t mode : {int16_t{1}, int16_t{0}}) {
    SCOPED_TRACE(mode);
    int caller = SocketLine("fd");
    (void)caller;  // never read
    Open();
    line_->PortSetCarrierMode(mode);
    size_t most = 0;
    for (int i = 0; i < 2000; ++i) {  // 8 MB, far more than the socket holds
      line_->PortSendString(block);
      most = std::max(most, line_->BufferedOutput());
    }
    line_->Flush();
    EXPECT_LE(most, LineStream::kOutputCapacity);
    EXPECT_EQ(line_->BufferedOutput(), 0u);
    // Mode 1 takes the stall as a lost caller; mode 0 ignores carrier and only
    // drops what could not go.
    EXPECT_EQ(line_->PortCarrierLost(), mode == 1 ? 1 : 0);
    if (mode == 1) {
      EXPECT_NE(line_->LineError().find("took nothing"), std::string::npos);
    }
    line_.reset();
  }
}

// A caller who stops reading and then ends the input (a half-close) is gone: the
// door must not wait out the stall limit for it, whether or not the caller's typed
// bytes fill the ring first.
TEST_F(HostLineTest, AHalfCloseWhileOutputIsStalledIsLostCarrierAtOnce) {
  const std::string block(4096, 'n');
  for (bool pipes : {false, true}) {
    for (size_t typed : {size_t{0}, size_t{10}, size_t{ReceiveRing::kSize + 500}}) {
      SCOPED_TRACE(std::string(pipes ? "stdio on pipes, " : "socket, ") + std::to_string(typed));
      LinuxLineOptions options = Options();
      options.stall_limit = std::chrono::seconds(10);  // never reached by a passing test
      int callers_input = -1;  // where the caller types; closed for the end of input
      if (pipes) {
        int to_door[2], from_door[2];
        ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
        options.stdin_fd = Keep(to_door[0]);
        options.stdout_fd = Keep(from_door[1]);
        Keep(from_door[0]);  // never read
        callers_input = to_door[1];
        Make("stdio", std::move(options));
      } else {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        Keep(sv[0]);
        callers_input = Keep(sv[1]);
        Make("fd:" + std::to_string(sv[0]), std::move(options));
      }
      Open();
      line_->PortSetCarrierMode(1);
      WriteAll(callers_input, std::string(typed, 'k'));
      if (pipes) {
        close(callers_input);
      } else {
        shutdown(callers_input, SHUT_WR);
      }
      for (int i = 0; i < 2000 && line_->PortCarrierLost() == 0; ++i) line_->PortSendString(block);
      line_->Flush();
      EXPECT_EQ(line_->PortCarrierLost(), 1);
      EXPECT_NE(line_->LineError().find("ended"), std::string::npos) << line_->LineError();
      line_.reset();
    }
  }
}

TEST_F(HostLineTest, AFloodingCallerWaitsInTheKernelNotInTheDoor) {
  int caller = SocketLine("fd");
  fcntl(caller, F_SETFL, O_NONBLOCK);
  std::string sent;
  for (size_t i = 0; sent.size() < 300000; ++i) {
    std::string chunk(1000, '\0');
    for (size_t j = 0; j < chunk.size(); ++j) {
      chunk[j] = static_cast<char>((sent.size() + j) % 251);
    }
    ssize_t n = write(caller, chunk.data(), chunk.size());
    if (n <= 0) break;  // the kernel holds no more
    sent.append(chunk, 0, static_cast<size_t>(n));
  }
  Open();
  ASSERT_TRUE(Eventually([&] { return line_->PortCharReady() == 1; }));
  for (int i = 0; i < 100; ++i) line_->PortCharReady();
  EXPECT_EQ(line_->ReceivedWaiting(), ReceiveRing::kSize);
  std::string got;
  Eventually([&] {
    while (line_->PortCharReady()) got.push_back(static_cast<char>(line_->PortReadChar()));
    EXPECT_LE(line_->ReceivedWaiting(), ReceiveRing::kSize);
    return got.size() >= sent.size();
  });
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
}

TEST_F(HostLineTest, FlushInputDropsWhatTheCallerTypedAhead) {
  int caller = SocketLine("fd");
  Open();
  WriteAll(caller, "typed ahead");
  line_->PortFlushInput();
  EXPECT_EQ(line_->PortCharReady(), 0);
  WriteAll(caller, "k");
  EXPECT_EQ(DoorReads(1), "k");
}

TEST_F(HostLineTest, DroppingDtrEndsTheCallAfterWhatWasSent) {
  int caller = SocketLine("telnet-fd");
  Open();
  line_->PortSendString("Hanging up");
  line_->PortSetDtr(0);
  std::string before;
  EXPECT_TRUE(SeesEnd(caller, &before));
  EXPECT_EQ(before, kOffer + "Hanging up");
  EXPECT_EQ(line_->PortCarrierLost(), 1);
  line_->PortSetDtr(1);
  EXPECT_EQ(line_->PortCarrierLost(), 1);
  line_->PortClose();
}

TEST_F(HostLineTest, ClosingForAShellKeepsTheCaller) {
  int caller = SocketLine("telnet-fd");
  Open();
  line_->Flush();
  ASSERT_EQ(ReadBytes(caller, kOffer.size()), kOffer);
  line_->PortSendString("before");
  line_->PortClose();
  EXPECT_EQ(ReadNow(caller), "before");  // pushed out at close
  EXPECT_EQ(Open(), 0x1954);
  line_->PortSendString("after");
  line_->Flush();
  EXPECT_EQ(ReadNow(caller), "after");  // same caller, no second offer
  WriteAll(caller, "z");
  EXPECT_EQ(DoorReads(1), "z");
}

TEST_F(HostLineTest, StdioOnATerminalIsRawWhileOpenAndPutBackAtClose) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Keep(master);
  Keep(slave);
  termios cooked{};
  tcgetattr(slave, &cooked);
  ASSERT_TRUE(cooked.c_lflag & ECHO);
  int flags = fcntl(slave, F_GETFL);
  LinuxLineOptions options = Options();
  options.stdin_fd = options.stdout_fd = slave;
  Make("stdio", options);
  EXPECT_FALSE(line_->UsesControllingTerminal());
  Open();
  termios raw{};
  tcgetattr(slave, &raw);
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
  EXPECT_TRUE(fcntl(slave, F_GETFL) & O_NONBLOCK);

  line_->PortSendString("line\n");
  line_->Flush();
  EXPECT_EQ(ReadBytes(master, 5), "line\n");  // no CR added
  WriteAll(master, "k\x03\r");
  EXPECT_EQ(DoorReads(3), "k\x03\r");  // Ctrl-C is a byte, CR stays CR
  EXPECT_EQ(ReadNow(master), "");       // and nothing was echoed

  line_->PortClose();
  termios back{};
  tcgetattr(slave, &back);
  EXPECT_EQ(back.c_lflag, cooked.c_lflag);
  EXPECT_EQ(back.c_iflag, cooked.c_iflag);
  EXPECT_EQ(back.c_oflag, cooked.c_oflag);
  EXPECT_EQ(back.c_cflag, cooked.c_cflag);
  EXPECT_EQ(fcntl(slave, F_GETFL), flags);
}

TEST_F(HostLineTest, AHungUpTerminalIsLostCarrier) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Keep(slave);
  LinuxLineOptions options = Options();
  options.stdin_fd = options.stdout_fd = slave;
  Make("stdio", options);
  Open();
  close(master);
  EXPECT_TRUE(CarrierGoes());
}

TEST_F(HostLineTest, TheDoorsOwnTerminalMakesTheConsoleHeadless) {
  // A child in a session of its own, whose controlling terminal is the pty.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    LinuxLineOptions options;
    options.stdin_fd = options.stdout_fd = slave;
    LinuxLineSetup setup = MakeLinuxLine("stdio", options);
    bool uses = setup.line && setup.line->UsesControllingTerminal();
    setup.line.reset();
    _exit(uses ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  close(slave);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(HostLineTest, HandingDownNamesTheConnectionForTheChild) {
  struct Case {
    const char* form;
    const char* handed;
  };
  for (const Case& c : {Case{"fd", "fd:"}, Case{"telnet-fd", "telnet-fd:"},
                        Case{"connect", "fd:"}, Case{"listen", "telnet-fd:"}}) {
    SCOPED_TRACE(c.form);
    std::string form = c.form;
    int caller = -1;
    if (form == "connect") {
      uint16_t port = 0;
      int listener = Keep(LoopbackListen(port));
      Make("connect:127.0.0.1:" + std::to_string(port));
      caller = Keep(accept(listener, nullptr, nullptr));
    } else if (form == "listen") {
      Make("listen:127.0.0.1:0");
      caller = Keep(LoopbackConnect(*line_->ListenPort()));
    } else {
      caller = SocketLine(form);
    }
    Open();
    line_->PortSendString("parent's last");
    EXPECT_FALSE(ChildWrites(line_->WaitFd(), "early"));  // not inherited before
    std::optional<std::string> address = line_->HandDownAddress();
    ASSERT_TRUE(address.has_value());
    ASSERT_EQ(address->rfind(c.handed, 0), 0u) << *address;
    int fd = std::stoi(address->substr(address->find(':') + 1));
    EXPECT_FALSE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

    // The child door: a real program started on the handed-down descriptor.
    EXPECT_TRUE(ChildWrites(fd, "child"));

    // The parent leaves the line alone from now on.
    line_->PortSendString("never");
    line_->Flush();
    WriteAll(caller, "for the child");
    EXPECT_EQ(line_->PortCharReady(), 0);
    EXPECT_EQ(line_->PortCarrierLost(), 0);
    std::string want = std::string(form == "telnet-fd" || form == "listen" ? kOffer : "") +
                       "parent's last" + "child";
    EXPECT_EQ(ReadBytes(caller, want.size()), want);
    EXPECT_EQ(ReadNow(caller), "");
    line_->PortClose();
    line_.reset();
  }
}

// The caller typed past the last key the door used; the next door gets those bytes
// at its first wait for a key, before what came on the connection meanwhile, and
// no sooner (a display before that wait must not take them).
TEST_F(HostLineTest, WhatWasTypedAheadIsHandedToTheNextDoor) {
  const int caller = SocketLine("fd");
  Open();
  WriteAll(caller, "Rex\rab");
  EXPECT_EQ(DoorReads(4), "Rex\r");
  ASSERT_TRUE(Eventually([&] { return line_->PortCharReady() == 1; }));  // "ab" is in
  std::optional<std::string> address = line_->HandDownAddress();
  ASSERT_TRUE(address.has_value());
  const size_t ahead = address->find(",ahead:");
  ASSERT_NE(ahead, std::string::npos) << *address;
  const int pipe_fd = std::stoi(address->substr(ahead + 7));
  EXPECT_FALSE(fcntl(pipe_fd, F_GETFD) & FD_CLOEXEC);

  LinuxLineSetup child = MakeLinuxLine(address->c_str(), Options());
  ASSERT_TRUE(child.line) << child.error;
  EXPECT_EQ(fcntl(pipe_fd, F_GETFD), -1) << "the child door keeps the pipe open";
  int16_t status = 0;
  child.line->PortOpen(1, status, 8, 0, 0, 0, 2, 1);
  child.line->PortSetCarrierMode(1);
  WriteAll(caller, "c");
  EXPECT_EQ(testing_line::DoorReads(*child.line, 1), "c");  // as a display reads
  EXPECT_EQ(child.line->PortCharReady(), 0);
  WriteAll(caller, "d");
  ASSERT_TRUE(Eventually([&] { return child.line->PortCharReady() == 1; }));
  child.line->ReleaseTypedAhead();
  EXPECT_EQ(testing_line::DoorReads(*child.line, 3), "abd");
  child.line->ReleaseTypedAhead();  // once only
  EXPECT_EQ(child.line->PortCharReady(), 0);

  // Nothing typed ahead: nothing handed down but the connection.
  std::optional<std::string> again = child.line->HandDownAddress();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->find(",ahead:"), std::string::npos) << *again;
  child.line.reset();
}

TEST_F(HostLineTest, HandingDownStdioPutsTheTerminalBackFirst) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Keep(master);
  Keep(slave);
  termios cooked{};
  tcgetattr(slave, &cooked);
  LinuxLineOptions options = Options();
  options.stdin_fd = options.stdout_fd = slave;
  Make("stdio", options);
  Open();
  EXPECT_EQ(line_->HandDownAddress(), std::optional<std::string>("stdio"));
  termios now{};
  tcgetattr(slave, &now);
  EXPECT_EQ(now.c_lflag, cooked.c_lflag);
  EXPECT_FALSE(fcntl(slave, F_GETFL) & O_NONBLOCK);  // a child may not expect it
}

TEST_F(HostLineTest, BadValuesAreReportedForTheSysop) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Keep(pipe_fds[0]);
  Keep(pipe_fds[1]);
  uint16_t free_port = 0;
  close(LoopbackListen(free_port));  // a port nobody listens on now
  uint16_t busy_port = 0;
  Keep(LoopbackListen(busy_port));
  struct Case {
    std::string value, mention;
  };
  const Case cases[] = {
      {"serial", "not a line the door knows"},
      {"fd:987", "not open"},
      {"fd:" + std::to_string(pipe_fds[0]), "neither a socket nor a terminal"},
      {"connect:127.0.0.1:" + std::to_string(free_port), "cannot connect"},
      {"listen:127.0.0.1:" + std::to_string(busy_port), "cannot listen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    LinuxLineSetup setup = MakeLinuxLine(c.value.c_str(), Options());
    EXPECT_FALSE(setup.line);
    EXPECT_NE(setup.error.find("VORNHALT_LINE=" + c.value), std::string::npos) << setup.error;
    EXPECT_NE(setup.error.find(c.mention), std::string::npos) << setup.error;
  }
}

// A sleep told to the line makes its next key check fetch from the socket at once,
// however little time has passed since the last look.
TEST_F(HostLineTest, ASleepToldToTheLineMakesTheNextKeyCheckLook) {
  int caller = SocketLine("fd");
  Open();
  Line& line = *line_;
  int quiet_before = 0;
  for (int i = 0; i < 50; ++i) {
    line.PortCharReady();  // a look, with nothing to see
    if (!line.PortQuiet()) continue;  // the interval ran out meanwhile: try again
    ++quiet_before;
    WriteAll(caller, "z");  // on loopback it is in the door's socket when this returns
    line.AfterSleep();
    ASSERT_FALSE(line.PortQuiet()) << "try " << i;
    ASSERT_EQ(line.PortCharReady(), 1) << "try " << i;
    ASSERT_EQ(line.PortReadChar(), 'z');
  }
  EXPECT_GT(quiet_before, 0);
}

// Given the door's shared reading of the coarse clock, the line's look interval goes
// by it, and a sleep told to the line drops it.
TEST_F(HostLineTest, TheLineLooksByTheSharedReadingAndASleepDropsIt) {
  int64_t now = 1'000'000'000;
  PollClock poll([&now] { return now; });
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[1], F_SETFD, FD_CLOEXEC);
  Keep(sv[0]);
  const int caller = Keep(sv[1]);
  LinuxLineOptions options = Options();
  options.poll_clock = &poll;
  Make("fd:" + std::to_string(sv[0]), options);
  Open();
  line_->PortCharReady();  // a look
  EXPECT_TRUE(line_->PortQuiet());
  WriteAll(caller, "q");
  EXPECT_TRUE(line_->PortQuiet());  // no time has passed on the shared clock
  now += 1'000'000;
  EXPECT_FALSE(line_->PortQuiet());
  EXPECT_EQ(line_->PortCharReady(), 1);
  EXPECT_EQ(line_->PortReadChar(), 'q');

  poll.Drop();
  poll.Now(PollClock::kConsole);  // a fresh reading, which the call clock has not had
  const uint64_t reads = poll.reads();
  line_->AfterSleep();
  poll.Now(PollClock::kCallClock);
  EXPECT_EQ(poll.reads(), reads + 1);
}

}  // namespace
}  // namespace vornhalt
