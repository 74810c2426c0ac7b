// The sysop's monitor against the real door: a headless door on a socket line with a
// scripted caller, and vornhalt-monitor on a terminal of its own (tmux).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lowlevel/monitor_protocol.h"
#include "tests/e2e/harness.h"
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
  for (int i = 0; i < 40; ++i) monitor->Keys({"M-="});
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

}  // namespace
}  // namespace vornhalt::e2e
