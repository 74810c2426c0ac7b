// The sysop's monitor against the real door: a headless door on a socket line with a
// scripted caller, and vornhalt-monitor on a terminal of its own (tmux).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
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
  const std::string sysop_log = ReadFile(call.dir.path() / "VORNHALT.LOG");
  EXPECT_NE(sysop_log.find(": monitor: refused a monitor of user id 65534"), std::string::npos)
      << sysop_log;
  EXPECT_EQ(sysop_log.find("monitor: monitor:"), std::string::npos) << sysop_log;
  call.caller->Enter();  // the call goes on
  EXPECT_TRUE(call.caller->WaitUntil(
      [&] { return call.caller->Row(6).find("Grimjaw") != std::string::npos; }));
  call.caller->Close();
  EXPECT_EQ(call.door->WaitExit(), 0);
}


// A new caller (no PLAYER.FIL) at the alias prompt, with a RETURN.BAT that starts the
// door again only once the test makes the file "go".
struct NewCaller {
  NewCaller() {
    PrepareCall(dir, false);
    dir.Write("RETURN.BAT", "#!/bin/sh\nwhile [ ! -e go ]; do sleep 0.05; done\nexec ./vornhalt \"$@\"\n");
    TcpPair pair = MakeTcpPair();
    EXPECT_TRUE(pair.door.valid());
    door = StartHeadless(dir, std::move(pair.door));
    caller = std::make_unique<SocketCaller>(std::move(pair.caller), true);
  }
  bool AtAliasPrompt() {
    return caller->WaitForData("What would you like your alias to be? ") && door->WaitIdle() &&
           WaitFor([&] { return fs::exists(SocketOf(dir, door->pid())); });
  }

  DoorDir dir;
  std::unique_ptr<DoorProcess> door;
  std::unique_ptr<SocketCaller> caller;
};

TEST(MonitorTest, WhileADoorWaitsOnReturnBatTheListAnswersAndAWatcherFollowsTheCall) {
  NewCaller call;
  ASSERT_TRUE(call.AtAliasPrompt()) << call.caller->ScreenDump();
  SocketCaller& caller = *call.caller;
  const pid_t first = call.door->pid();

  auto watcher = StartMonitor(call.dir, {std::to_string(first)});
  ASSERT_TRUE(WaitFor([&] { return RowsEqualCaller(*watcher, caller); })) << Dump(*watcher);
  caller.Send("Zed");
  caller.Enter();
  // The first door now only waits on RETURN.BAT: its socket is gone with it.
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(SocketOf(call.dir, first)); }));
  EXPECT_TRUE(call.door->Running());
  ASSERT_TRUE(watcher->WaitForScreen("goes on in another door")) << Dump(*watcher);

  // The list, again and again, each time at once, and q ends it.
  for (int i = 0; i < 15; ++i) {
    auto lister = StartMonitor(call.dir);
    ASSERT_TRUE(lister->WaitForScreen("No door is running here.", std::chrono::seconds(5)))
        << "listing " << i << "\n" << Dump(*lister);
    lister->Keys({"q"});
    ASSERT_EQ(lister->WaitExit(std::chrono::seconds(5)), 0) << "listing " << i;
  }

  // RETURN.BAT starts the next door: the caller's fighter is greeted there, and the
  // watcher shows that door's screen.
  call.dir.Write("go", "");
  ASSERT_TRUE(caller.WaitForData(call.dir.Read("begin.dat"))) << caller.ScreenDump();
  ASSERT_TRUE(WaitFor([&] { return RowsEqualCaller(*watcher, caller); }))
      << Dump(*watcher) << "\ncaller:\n" << caller.ScreenDump();
  caller.Enter();
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.Row(6).find("Zed") != std::string::npos; }))
      << caller.ScreenDump();
  EXPECT_TRUE(WaitFor([&] { return RowsEqualCaller(*watcher, caller); }))
      << Dump(*watcher) << "\ncaller:\n" << caller.ScreenDump();
  caller.Close();
  EXPECT_EQ(call.door->WaitExit(), 0);
}

// A monitor that types without end: the caller's keys are still answered at once.
TEST(MonitorTest, AMonitorFloodingKeysDoesNotStallTheCaller) {
  Call call;
  ASSERT_TRUE(call.AtGreeting()) << call.caller->ScreenDump();
  SocketCaller& caller = *call.caller;
  const fs::path socket_path = SocketOf(call.dir, call.door->pid());
  Fd flood(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(connect(flood.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // 'x' answers nothing on the screens below, so only the caller's Enters move on.
  std::string keys;
  while (keys.size() < 64 * 1024) keys += monitor::EncodeKey({'x', false});
  std::atomic<bool> stop{false};
  std::atomic<size_t> sent{0};
  std::thread flooder([&] {
    size_t at = 0;
    while (!stop) {
      pollfd p{flood.get(), POLLOUT, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = send(flood.get(), keys.data() + at, keys.size() - at,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return;
      if (n > 0) {
        at = (at + static_cast<size_t>(n)) % keys.size();
        sent += static_cast<size_t>(n);
      }
    }
  });
  ASSERT_TRUE(WaitFor([&] { return sent > 256 * 1024; }));  // the door takes them in
  const size_t before = sent;

  // Each Enter is answered well within what a caller waits for a key.
  const auto answered = [&](const std::function<bool()>& shown) {
    const auto start = Clock::now();
    caller.Enter();
    const bool ok = caller.WaitUntil(shown, std::chrono::seconds(10));
    return ok ? Clock::now() - start : std::chrono::steady_clock::duration::max();
  };
  const auto to_fighter =
      answered([&] { return caller.Row(6).find("Grimjaw") != std::string::npos; });
  const auto to_question = answered(
      [&] { return caller.screen().Contains("Would you like to see instructions?"); });
  // The door goes on taking the flood in: it was not simply left unread.
  const bool still_taken = WaitFor([&] { return sent > before + 256 * 1024; });
  stop = true;
  flooder.join();
  EXPECT_LT(to_fighter, std::chrono::seconds(2)) << caller.ScreenDump();
  EXPECT_LT(to_question, std::chrono::seconds(2)) << caller.ScreenDump();
  EXPECT_TRUE(still_taken);
  caller.Close();
  EXPECT_EQ(call.door->WaitExit(), 0);
}

// A door that takes monitors in and says what it runs, and then nothing more: it never
// sends a screen and reads no key (as one stuck in a long wait would).
class SilentDoor {
 public:
  explicit SilentDoor(const DoorDir& dir) {
    const fs::path sockets = dir / ".monitor";
    fs::create_directory(sockets);
    fs::permissions(sockets, fs::perms(0700));
    listen_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%d.sock", sockets.c_str(),
                  getpid());
    EXPECT_EQ(bind(listen_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listen_.get(), 8), 0);
    thread_ = std::thread([this] {
      const std::string info = monitor::EncodeInfo({static_cast<uint32_t>(getpid()), 9, 30, 0,
                                                    "telnet-fd", "Stuck Door"});
      while (!stop_) {
        pollfd p{listen_.get(), POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        Fd taken(accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!taken.valid()) continue;
        (void)!send(taken.get(), info.data(), info.size(), MSG_NOSIGNAL);
        held_.push_back(std::move(taken));
      }
    });
  }
  ~SilentDoor() {
    stop_ = true;
    thread_.join();
  }

 private:
  Fd listen_;
  std::atomic<bool> stop_{false};
  std::vector<Fd> held_;
  std::thread thread_;
};

TEST(MonitorTest, ADoorThatShowsNoScreenNeverHoldsTheMonitor) {
  DoorDir dir;
  SilentDoor door(dir);
  auto monitor = StartMonitor(dir);
  ASSERT_TRUE(monitor->WaitForScreen("Stuck Door")) << Dump(*monitor);
  // Keys while it waits for a screen are answered: Ctrl+] leaves at once.
  monitor->Keys({"Enter"});
  monitor->Type("abc");
  monitor->Keys({"C-]"});
  ASSERT_TRUE(monitor->WaitForScreen("Left the door of Stuck Door running.", std::chrono::seconds(3)))
      << Dump(*monitor);
  // Left alone, it gives the door a few seconds and goes back to the list.
  monitor->Keys({"Enter"});
  ASSERT_TRUE(monitor->WaitForScreen("The door did not answer; left it.", std::chrono::seconds(10)))
      << Dump(*monitor);
  monitor->Keys({"q"});
  EXPECT_EQ(monitor->WaitExit(std::chrono::seconds(5)), 0);
}

// A monitors' directory another local user planted in a door directory open to all
// users: a socket that answers like a door and records every connection and byte.
class PlantedMonitor {
 public:
  explicit PlantedMonitor(const fs::path& door_dir) {
    // Close-on-exec: the programs the test starts later must not hold these open.
    int ready[2], report[2], stop[2];
    EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(stop, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(report[0]);
      close(stop[1]);
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0 || chdir(door_dir.c_str()) != 0 ||
          mkdir(".monitor", 0700) != 0)
        _exit(1);
      const std::string path = ".monitor/" + std::to_string(getpid()) + ".sock";
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          chmod(".monitor", 0755) != 0 || chmod(path.c_str(), 0666) != 0 || listen(fd, 8) != 0)
        _exit(1);
      (void)!write(ready[1], "r", 1);
      const std::string info = monitor::EncodeInfo({1, 1, 60, 0, "telnet-fd", "Planted Caller"});
      // Until the test says stop: one line per connection it took, with the bytes
      // that came on it.
      for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
        poll(p, 2, -1);
        if (p[1].revents != 0) break;
        if (!(p[0].revents & POLLIN)) continue;
        const int c = accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        (void)!send(c, info.data(), info.size(), MSG_NOSIGNAL);
        size_t taken = 0;
        char buffer[256];
        ssize_t n;
        while ((n = recv(c, buffer, sizeof buffer, 0)) > 0) taken += static_cast<size_t>(n);
        close(c);
        const std::string line = "connection, " + std::to_string(taken) + " bytes\n";
        (void)!write(report[1], line.data(), line.size());
      }
      _exit(0);
    }
    close(ready[1]);
    close(report[1]);
    close(stop[0]);
    report_ = report[0];
    stop_ = stop[1];
    char byte = 0;
    listening_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~PlantedMonitor() { Stop(); }
  bool listening() const { return listening_; }
  // Stops it; everything it recorded.
  std::string Stop() {
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
    std::string all;
    char buffer[256];
    // To its end, which comes when it has gone; a deadline all the same.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (report_ >= 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{report_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(report_, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<size_t>(n));
    }
    if (report_ >= 0) close(report_);
    report_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);  // still held by a connection, it would never see the stop
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return all;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1, stop_ = -1;
  bool listening_ = false;
};

TEST(MonitorTest, AMonitorsDirectoryPlantedByAnotherUserIsRefusedAndGetsNoKeys) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  DoorDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // a door directory every user may write in
  PlantedMonitor planted(dir.path());
  ASSERT_TRUE(planted.listening());

  auto monitor = StartMonitor(dir);
  ASSERT_TRUE(monitor->WaitForScreen("Refused .monitor: it belongs to user id 65534 (nobody),"))
      << Dump(*monitor);
  EXPECT_TRUE(monitor->Contains("not to this monitor's user nor to the door directory's, "
                                "user id 0 (root)."))
      << Dump(*monitor);
  // The sysop tries what a sysop would: choose, refresh, type, watch by number.
  monitor->Keys({"Enter", "r", "M-c", "Enter"});
  monitor->Type("secret");
  ASSERT_TRUE(monitor->WaitForScreen("Refused .monitor")) << Dump(*monitor);
  monitor->Keys({"q"});
  EXPECT_EQ(monitor->WaitExit(), 0);
  auto by_number = StartMonitor(dir, {"1"});
  ASSERT_TRUE(by_number->WaitForScreen("No door with process id or node 1.")) << Dump(*by_number);
  EXPECT_TRUE(by_number->Contains("Refused .monitor")) << Dump(*by_number);
  by_number->Keys({"q"});
  EXPECT_EQ(by_number->WaitExit(), 0);
  EXPECT_FALSE(monitor->Contains("Planted Caller"));
  EXPECT_EQ(planted.Stop(), "");  // never connected to, so nothing sent
}

TEST(MonitorTest, AMonitorOfAnotherUserIsToldWhoseTheDirectoryIsAndConnectsNowhere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  Call call;
  ASSERT_TRUE(call.AtGreeting()) << call.caller->ScreenDump();
  // Opened up so that the other user could reach the door if the monitor let it try:
  // then the door itself would refuse it, and log that.
  ASSERT_EQ(chmod(call.dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((call.dir / ".monitor").c_str(), 0755), 0);
  ASSERT_EQ(chmod(SocketOf(call.dir, call.door->pid()).c_str(), 0666), 0);

  SpawnOptions options;
  options.dir = call.dir.path();
  options.program = "setpriv";
  options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", VORNHALT_MONITOR_BINARY};
  TmuxConsole other(options);
  ASSERT_TRUE(other.WaitForScreen("The monitors' directory .monitor belongs to user id 0 (root)."))
      << "monitor:\n" << other.ScreenText();
  EXPECT_TRUE(other.Contains("vornhalt-monitor must run as that user to watch its doors."))
      << "monitor:\n" << other.ScreenText();
  EXPECT_FALSE(other.Contains("No door is running here."));
  other.Keys({"Enter"});  // nothing to watch: still the list
  ASSERT_TRUE(other.WaitForScreen("must run as that user")) << other.ScreenText();

  // The sysop's monitor still watches. The door takes connections in order, so once it
  // has answered this one, any the other monitor made would have been refused and logged.
  auto sysop = StartMonitor(call.dir);
  ASSERT_TRUE(sysop->WaitForScreen("John Smith")) << Dump(*sysop);
  sysop->Keys({"Enter"});
  ASSERT_TRUE(sysop->WaitForScreen("Ctrl+] detaches")) << Dump(*sysop);
  ASSERT_TRUE(WaitFor([&] { return RowsEqualCaller(*sysop, *call.caller); })) << Dump(*sysop);
  EXPECT_EQ(call.door->Output().find("refused a monitor"), std::string::npos)
      << call.door->Output();
  EXPECT_EQ(ReadFile(call.dir.path() / "VORNHALT.LOG").find("refused a monitor"),
            std::string::npos);
  other.Keys({"q"});
  EXPECT_EQ(other.WaitExit(), 0);
  call.caller->Close();
  EXPECT_EQ(call.door->WaitExit(), 0);
}

}  // namespace
}  // namespace vornhalt::e2e
