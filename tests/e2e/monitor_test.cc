// The sysop's monitor against the real door: a headless door on a socket line with a
// scripted caller, and vornhalt-monitor on a terminal of its own (tmux).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lowlevel/monitor_protocol.h"
#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"
#include "tests/e2e/harness_tmux.h"
#include "tests/e2e/socket_caller.h"

namespace vornhalt::e2e {
namespace {

// The door's monitor socket, once it is there.
fs::path SocketOf(const DoorDir& dir, pid_t door) {
  return dir / ".monitor" / (std::to_string(door) + ".sock");
}

// A headless door with John Smith (Grimjaw) on a telnet socket, shown begin.dat.
struct Call {
  explicit Call(bool big_screen = false) {
    PrepareCall(dir, true);
    if (big_screen) {
      const std::string one = dir.Read("begin.dat");
      std::string screen;
      while (screen.size() < (4u << 20)) screen += one;
      dir.Write("begin.dat", screen);
    }
    TcpPair pair = MakeTcpPair();
    EXPECT_TRUE(pair.door.valid());
    door = StartHeadless(dir, std::move(pair.door));
    caller = std::make_unique<SocketCaller>(std::move(pair.caller), true);
  }
  bool AtGreeting() {
    return caller->WaitForData(dir.Read("begin.dat")) && door->WaitIdle() &&
           WaitFor([&] { return fs::exists(SocketOf(dir, door->pid())); });
  }

  DoorDir dir;
  std::unique_ptr<DoorProcess> door;
  std::unique_ptr<SocketCaller> caller;
};

std::unique_ptr<TmuxConsole> StartMonitor(const DoorDir& dir, std::vector<std::string> args = {}) {
  SpawnOptions options;
  options.dir = dir.path();
  options.program = VORNHALT_MONITOR_BINARY;
  options.args = std::move(args);
  return std::make_unique<TmuxConsole>(options);
}

// The minutes the status row shows (row 25 from column 72).
int MinutesShown(const std::vector<std::string>& rows) {
  return std::atoi(Columns(rows[24], 72, 4).c_str());
}

bool RowsEqualCaller(const TmuxConsole& monitor, SocketCaller& caller) {
  caller.Pump(milliseconds(0));
  const std::vector<std::string> screen = monitor.Screen();
  const std::vector<std::string> want = caller.RowsUtf8(1, 23);
  return std::equal(want.begin(), want.end(), screen.begin());
}

std::string Dump(const TmuxConsole& monitor) { return "monitor:\n" + monitor.ScreenText(); }

TEST(MonitorTest, TheSysopWatchesAndStepsIntoAHeadlessCall) {
  Call call;
  ASSERT_TRUE(call.AtGreeting()) << call.caller->ScreenDump();
  SocketCaller& caller = *call.caller;

  auto monitor = StartMonitor(call.dir);
  ASSERT_TRUE(monitor->WaitForScreen([](const std::vector<std::string>& rows) {
    return rows[3].find("John Smith") != std::string::npos &&
           rows[3].find("telnet-fd") != std::string::npos;
  })) << Dump(*monitor);

  monitor->Keys({"Enter"});
  ASSERT_TRUE(monitor->WaitForScreen("Ctrl+] detaches")) << Dump(*monitor);
  ASSERT_TRUE(WaitFor([&] { return RowsEqualCaller(*monitor, caller); }))
      << Dump(*monitor) << "\ncaller:\n" << caller.ScreenDump();
  // Once the word at attach has gone, rows 24 and 25 are the door's status.
  ASSERT_TRUE(monitor->WaitForScreen([](const std::vector<std::string>& rows) {
    return rows[24].find("John Smith") != std::string::npos && rows[24].find("min") != std::string::npos;
  })) << Dump(*monitor);
  EXPECT_FALSE(monitor->Screen()[23].empty());

  // The caller moves on; the monitor follows.
  caller.Enter();
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.Row(6).find("Grimjaw") != std::string::npos &&
                                            caller.Row(15).find("10") != std::string::npos; }));
  ASSERT_TRUE(WaitFor([&] { return RowsEqualCaller(*monitor, caller); }))
      << Dump(*monitor) << "\ncaller:\n" << caller.ScreenDump();

  // Alt+= gives time: about 3 seconds a press, so 40 presses show at least a minute more.
  const int before = MinutesShown(monitor->Screen());
  ASSERT_GT(before, 0) << Dump(*monitor);
  monitor->Keys(std::vector<std::string>(40, "M-="));
  EXPECT_TRUE(monitor->WaitForScreen([&](const std::vector<std::string>& rows) {
    return MinutesShown(rows) >= before + 1;
  })) << Dump(*monitor);

  // Alt+J is refused on the monitor; the caller hears of no shell.
  const size_t data_before_j = caller.data().size();
  monitor->Keys({"M-j"});
  EXPECT_TRUE(monitor->WaitForScreen("Alt+J refused")) << Dump(*monitor);

  // Alt+C: a chat both ways.
  monitor->Keys({"M-c"});
  ASSERT_TRUE(caller.WaitForData("this is the Sysop.", data_before_j)) << caller.ScreenDump();
  EXPECT_EQ(caller.data().find("shelled", data_before_j), std::string::npos);
  ASSERT_TRUE(call.door->WaitIdle());
  monitor->Type("Hello from the sysop");
  EXPECT_TRUE(caller.WaitForData("Hello from the sysop")) << caller.ScreenDump();
  caller.Send("Hi sysop");
  EXPECT_TRUE(monitor->WaitForScreen("Hi sysop")) << Dump(*monitor);
  monitor->Keys({"Escape"});
  EXPECT_TRUE(caller.WaitForData("Sysop Chat Mode Ended.")) << caller.ScreenDump();

  // Alt+H hangs up: the call ends, the monitor says why and goes back to the list.
  monitor->Keys({"M-h"});
  EXPECT_TRUE(caller.WaitForClose());
  EXPECT_EQ(call.door->WaitExit(), 0);
  EXPECT_TRUE(monitor->WaitForScreen("Call ended: Returning to BBS...")) << Dump(*monitor);
  EXPECT_TRUE(monitor->WaitForScreen("No door is running here.")) << Dump(*monitor);
  EXPECT_FALSE(fs::exists(SocketOf(call.dir, call.door->pid())));
  std::string problem;
  const auto fighters = ParsePlayerFile(call.dir.Read("PLAYER.FIL"), &problem);
  ASSERT_TRUE(fighters) << problem;
  EXPECT_EQ(fighters->size(), 2u);
}

TEST(MonitorTest, AMonitorDetachedOrKilledLeavesTheCallRunning) {
  Call call;
  ASSERT_TRUE(call.AtGreeting()) << call.caller->ScreenDump();
  SocketCaller& caller = *call.caller;

  // Attached at once by process id; Ctrl+] leaves for the list, the door runs on.
  auto monitor = StartMonitor(call.dir, {std::to_string(call.door->pid())});
  ASSERT_TRUE(WaitFor([&] { return RowsEqualCaller(*monitor, caller); })) << Dump(*monitor);
  monitor->Keys({"C-]"});
  ASSERT_TRUE(monitor->WaitForScreen("Left the door of John Smith running.")) << Dump(*monitor);
  EXPECT_TRUE(call.door->Running());

  // Watching again, then killed: the call goes on as if nothing had happened.
  monitor->Keys({"Enter"});
  ASSERT_TRUE(monitor->WaitForScreen("Ctrl+] detaches")) << Dump(*monitor);
  ASSERT_EQ(::kill(monitor->PanePid(), SIGKILL), 0);
  ASSERT_TRUE(monitor->WaitExit().has_value());
  ASSERT_TRUE(call.door->WaitIdle());
  caller.Enter();
  EXPECT_TRUE(caller.WaitUntil([&] { return caller.Row(6).find("Grimjaw") != std::string::npos; }))
      << caller.ScreenDump();
  EXPECT_TRUE(call.door->Running());
  caller.Close();
  EXPECT_EQ(call.door->WaitExit(), 0);
}

// Reads whatever a monitor connection holds into |screen|; false once it has ended.
bool ReadMonitor(int fd, monitor::MessageReader& reader, TextBuffer& screen) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN;
    EXPECT_TRUE(reader.Feed(std::string_view(buffer, static_cast<size_t>(n))));
    while (std::optional<monitor::Message> m = reader.Next()) {
      if (m->type == monitor::MessageType::Screen) {
        EXPECT_TRUE(monitor::ApplyScreen(m->payload, screen));
      } else if (m->type == monitor::MessageType::Changes) {
        EXPECT_TRUE(monitor::ApplyChanges(m->payload, screen));
      }
    }
  }
}

// Rows 1..23 of a monitor's copy of the screen are the caller's, cell by cell
// (character and colour).
bool SameAsCaller(const TextBuffer& screen, SocketCaller& caller) {
  caller.Pump(milliseconds(0));
  for (int row = 1; row <= 23; ++row)
    for (int col = 1; col <= kScreenCols; ++col)
      if (screen.At(row - 1, col - 1) != caller.screen().At(row, col)) return false;
  return true;
}

TEST(MonitorTest, AMonitorThatNeverReadsDoesNotHoldUpTheCaller) {
  Call call(true);  // a begin.dat of 4 MB, shown while the monitor reads nothing
  const fs::path socket_path = SocketOf(call.dir, call.door->pid());
  ASSERT_TRUE(WaitFor([&] { return fs::exists(socket_path); }));
  Fd stuck(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int small = 4096;
  setsockopt(stuck.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(connect(stuck.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string attach = monitor::EncodeAttach();
  ASSERT_EQ(send(stuck.get(), attach.data(), attach.size(), 0), static_cast<ssize_t>(attach.size()));

  ASSERT_TRUE(call.AtGreeting()) << call.caller->ScreenDump();
  // It reads at last: the whole screen as it is now comes, then the changes.
  monitor::MessageReader reader;
  TextBuffer screen;
  ASSERT_TRUE(WaitFor([&] {
    return ReadMonitor(stuck.get(), reader, screen) && SameAsCaller(screen, *call.caller);
  })) << call.caller->ScreenDump();
  call.caller->Enter();
  ASSERT_TRUE(call.caller->WaitUntil(
      [&] { return call.caller->Row(6).find("Grimjaw") != std::string::npos; }));
  EXPECT_TRUE(WaitFor([&] {
    return ReadMonitor(stuck.get(), reader, screen) && SameAsCaller(screen, *call.caller);
  })) << call.caller->ScreenDump();
  call.caller->Close();
  EXPECT_EQ(call.door->WaitExit(), 0);
}

// Root can be another user and still reach the socket (nobody's user id, root's file
// access), so the door's own credential check is what refuses it.
TEST(MonitorTest, AnotherUserIsRefusedAndTheRefusalLogged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  Call call;
  ASSERT_TRUE(call.AtGreeting()) << call.caller->ScreenDump();
  const std::string path = SocketOf(call.dir, call.door->pid()).string();
  int verdict_pipe[2];
  ASSERT_EQ(pipe(verdict_pipe), 0);
  const pid_t child = fork();
  if (child == 0) {
    char verdict = 'x';
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (setresuid(65534, 65534, 0) == 0 && (setfsuid(0), true) &&
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char byte;
      verdict = recv(fd, &byte, 1, 0) == 0 ? 'r' : 'a';  // refused: closed without a word
    }
    (void)!write(verdict_pipe[1], &verdict, 1);
    _exit(0);
  }
  close(verdict_pipe[1]);
  char verdict = 0;
  EXPECT_EQ(read(verdict_pipe[0], &verdict, 1), 1);
  close(verdict_pipe[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(verdict, 'r');
  EXPECT_TRUE(WaitFor([&] {
    return call.door->Output().find("refused a monitor of user id 65534") != std::string::npos;
  })) << call.door->Output();
  EXPECT_NE(ReadFile(call.dir.path() / "VORNHALT.LOG").find("refused a monitor of user id 65534"),
            std::string::npos);
  call.caller->Enter();  // the call goes on
  EXPECT_TRUE(call.caller->WaitUntil(
      [&] { return call.caller->Row(6).find("Grimjaw") != std::string::npos; }));
  call.caller->Close();
  EXPECT_EQ(call.door->WaitExit(), 0);
}

}  // namespace
}  // namespace vornhalt::e2e
