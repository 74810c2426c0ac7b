// Whose terminal the real door takes as the sysop's console. A BBS that starts a
// stdio door on the caller's pseudo-terminal but writes COM1: into DOOR.SYS (and
// sets no VORNHALT_LINE) must not hand the caller the console, its hot keys or the
// sysop's shell; a sysop who starts the door from a shell keeps all three.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"

namespace vornhalt::e2e {
namespace {

// The port DOOR.SYS names: a pseudo-terminal standing in for /dev/ttyS0 with a
// caller's modem on it, read and typed into from its master side.
class SerialStandIn {
 public:
  SerialStandIn() {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    path_ = ttyname(slave);
    master_.Reset(master);
    slave_.Reset(slave);
    collector_ = std::make_unique<ByteCollector>(master);
  }
  ~SerialStandIn() { collector_.reset(); }
  const std::string& path() const { return path_; }
  bool WaitFor(std::string_view text) const { return collector_->WaitFor(text); }
  std::string Bytes() const { return collector_->Bytes(); }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(::write(master_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // The modem hangs up: the door sees the port's hang-up.
  void HangUp() {
    collector_->Stop();
    slave_.Reset();
    master_.Reset();
  }

 private:
  std::string path_;
  Fd master_, slave_;
  std::unique_ptr<ByteCollector> collector_;
};

// The shell the sysop's Alt+J would start: it leaves a mark and ends.
void WriteMarkingShell(const DoorDir& dir) {
  dir.Write("shell.sh", "#!/bin/sh\necho started >> \"$(dirname \"$0\")/shell.ran\"\nexit 0\n");
  fs::permissions(dir / "shell.sh", fs::perms::owner_all);
}

struct BbsCase {
  const char* name;
  bool through_sh;  // the BBS runs "sh -c" (no job control) rather than the door itself
};

void PrintTo(const BbsCase& c, std::ostream* out) { *out << c.name; }

class CallersTerminalTest : public ::testing::TestWithParam<BbsCase> {};

TEST_P(CallersTerminalTest, NoCallerKeyReachesTheSysopsPowers) {
  const BbsCase& c = GetParam();
  DoorDir dir;
  dir.WriteNodeBoard("door.sys", DoorSys("Jane Doe"), "Test Board", "e2e begin.dat\r\n");
  WriteMarkingShell(dir);
  SerialStandIn port;
  SpawnOptions options{.dir = dir.path(),
                       .env = {{"VORNHALT_COM1", port.path()},
                               {"SHELL", (dir / "shell.sh").string()}},
                       .terminal = SpawnOptions::Terminal::BbsPty};
  if (c.through_sh) {
    options.program = "/bin/sh";
    options.args = {"-c", "./vornhalt node1/door.sys; exit $?"};
  } else {
    options.args = {"node1/door.sys"};
  }
  DoorProcess door(options);

  // The call plays on the port the drop file names; the caller's terminal, which the
  // BBS made, shows nothing of the console.
  ASSERT_TRUE(port.WaitFor("What would you like your alias to be? ")) << Printable(port.Bytes());
  ASSERT_TRUE(door.WaitIdle());
  // Alt+J, Alt+X, Alt+H, Alt+= and Alt+C, as a terminal sends them, and in the form
  // the sysop's keyboard would give, typed on the terminal the door was started on.
  door.Type("\x1bj\x1bx\x1bh\x1b=\x1b" "c");
  ASSERT_TRUE(door.WaitIdle());
  EXPECT_TRUE(door.Running());
  EXPECT_EQ(door.Output().find("\x1b[?1049h"), std::string::npos)
      << "the door drew a console on the caller's terminal: " << Printable(door.Output());
  EXPECT_FALSE(dir.Exists("shell.ran"));

  // A new fighter: RETURN.BAT's door keeps the verdict and the same port.
  port.Type("Zed\r");
  ASSERT_TRUE(port.WaitFor("e2e begin.dat")) << Printable(port.Bytes());
  ASSERT_TRUE(door.WaitIdle());
  door.Type("\x1bj\x1bx");
  ASSERT_TRUE(door.WaitIdle());
  EXPECT_TRUE(door.Running());
  EXPECT_FALSE(dir.Exists("shell.ran"));

  port.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_FALSE(dir.Exists("shell.ran"));
  const std::string log = dir.Read("VORNHALT.LOG");
  EXPECT_NE(log.find("console: none, the door runs headless (watch it with vornhalt-monitor): "
                     "the door "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("so if the caller is on that terminal, the door needs VORNHALT_LINE=stdio"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("the door that started this one took the terminal for the caller's"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("sysop shell"), std::string::npos) << log;
  EXPECT_EQ(log.find("sysop key"), std::string::npos) << log;
  EXPECT_NE(log.find("call end: lost carrier"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Bbses, CallersTerminalTest,
                         ::testing::Values(BbsCase{"DoorLeadsItsSession", false},
                                           BbsCase{"ShellWithoutJobControl", true}));

TEST(SysopsTerminalTest, ASysopAtAShellKeepsTheConsoleTheKeysAndTheShell) {
  DoorDir dir;
  dir.WriteNodeBoard("door.sys", DoorSys("Jane Doe"), "Test Board", "e2e begin.dat\r\n");
  dir.Write("PLAYER.FIL", RecordText({"Jane Doe", "Zed", 500, 100, 0, 25, 15, 10}));
  WriteMarkingShell(dir);
  SerialStandIn port;
  DoorProcess door({.dir = dir.path(),
                    .args = {"node1/door.sys"},
                    .env = {{"VORNHALT_COM1", port.path()},
                            {"SHELL", (dir / "shell.sh").string()}}});
  ASSERT_TRUE(port.WaitFor("e2e begin.dat")) << Printable(port.Bytes());
  ASSERT_TRUE(door.WaitForOutput("\x1b[?1049h")) << Printable(door.Output());  // the console
  ASSERT_TRUE(door.WaitIdle());
  door.Type("\x1bj");
  ASSERT_TRUE(WaitFor([&] { return dir.Exists("shell.ran"); })) << Printable(door.Output());
  ASSERT_TRUE(port.WaitFor("Returned from DOS")) << Printable(port.Bytes());
  ASSERT_TRUE(door.WaitIdle());
  door.Type("\x1bx");  // the sysop sends the caller back to the BBS
  EXPECT_EQ(door.WaitExit(), 0);
  const std::string log = dir.Read("VORNHALT.LOG");
  EXPECT_NE(log.find("sysop shell start: " + (dir / "shell.sh").string()), std::string::npos)
      << log;
  EXPECT_NE(log.find("sysop shell end: exit status 0"), std::string::npos) << log;
  EXPECT_NE(log.find("call end: sysop key: back to the BBS"), std::string::npos) << log;
  EXPECT_EQ(log.find("console:"), std::string::npos) << log;
}

// A local game on a terminal that may be a caller's (a BBS that passes no drop file,
// or "xterm -e"): the game has no other screen, so it shows there, without the shell.
TEST(LocalGameTest, OnATerminalThatMayBeACallersTheGameShowsWithoutTheShell) {
  DoorDir dir;
  WriteMarkingShell(dir);
  DoorProcess door({.dir = dir.path(),
                    .env = {{"SHELL", (dir / "shell.sh").string()}},
                    .terminal = SpawnOptions::Terminal::BbsPty});
  ASSERT_TRUE(door.WaitForOutput("\x1b[?1049h")) << Printable(door.Output());
  ASSERT_TRUE(door.WaitIdle());
  door.Type("\x1bj");
  ASSERT_TRUE(door.WaitIdle());
  door.Type("\x1bx");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_FALSE(dir.Exists("shell.ran"));
  const std::string log = dir.Read("VORNHALT.LOG");
  EXPECT_NE(log.find("console: the local call shows on the door's terminal without the "
                     "sysop's shell: the door leads the session"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("sysop shell refused: the door leads the session"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("sysop shell start"), std::string::npos) << log;
}

}  // namespace
}  // namespace vornhalt::e2e
