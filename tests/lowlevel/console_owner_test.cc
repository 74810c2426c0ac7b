#include "lowlevel/console_owner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

namespace vornhalt {
namespace {

struct VerdictCase {
  const char* name;
  TerminalFacts facts;
  ConsoleOwner owner;
  bool local_shows;   // a local call draws on the terminal
  bool remote_shows;  // a remote call does
  bool shell;         // the sysop's shell may start there
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

TerminalFacts Facts(bool terminal, bool foreground, bool line, bool handed, bool leads,
                    bool first) {
  TerminalFacts f;
  f.has_terminal = terminal;
  f.in_foreground = foreground;
  f.line_uses_terminal = line;
  f.handed_down_as_caller = handed;
  f.leads_session = leads;
  f.in_first_group = first;
  return f;
}

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, WhoseTerminalAndWhatTheDoorDoesWithIt) {
  const VerdictCase& c = GetParam();
  const ConsoleVerdict verdict = JudgeTerminal(c.facts);
  EXPECT_EQ(verdict.owner, c.owner);
  EXPECT_EQ(UseTerminal(verdict.owner, false), c.local_shows);
  EXPECT_EQ(UseTerminal(verdict.owner, true), c.remote_shows);
  EXPECT_EQ(ShellAllowed(verdict.owner), c.shell);
  // Every verdict but the sysop's says why, for the log.
  EXPECT_EQ(verdict.reason.empty(), c.owner == ConsoleOwner::kSysop) << verdict.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, VerdictTest,
    ::testing::Values(
        // A job of the sysop's shell on the terminal.
        VerdictCase{"ShellJob", Facts(true, true, false, false, false, false),
                    ConsoleOwner::kSysop, true, true, true},
        VerdictCase{"NoTerminal", Facts(false, false, false, false, false, false),
                    ConsoleOwner::kNone, false, false, false},
        VerdictCase{"Background", Facts(true, false, false, false, false, false),
                    ConsoleOwner::kNone, false, false, false},
        // A BBS that made the terminal and the session for the door.
        VerdictCase{"LeadsSession", Facts(true, true, false, false, true, true),
                    ConsoleOwner::kMaybeCaller, true, false, false},
        // A BBS that runs the door through "sh -c".
        VerdictCase{"FirstGroup", Facts(true, true, false, false, false, true),
                    ConsoleOwner::kMaybeCaller, true, false, false},
        // RETURN.BAT's door of a door that judged the terminal the caller's, even
        // when it stands as a shell's job.
        VerdictCase{"HandedDown", Facts(true, true, false, true, false, false),
                    ConsoleOwner::kMaybeCaller, true, false, false},
        VerdictCase{"HandedDownInBackground", Facts(true, false, false, true, false, false),
                    ConsoleOwner::kMaybeCaller, true, false, false},
        // The caller's line on the terminal: never the console, not even locally, and
        // whatever else holds.
        VerdictCase{"LineOnTerminal", Facts(true, true, true, false, false, false),
                    ConsoleOwner::kCallersLine, false, false, false},
        VerdictCase{"LineOnTerminalLeadingSession", Facts(true, true, true, false, true, true),
                    ConsoleOwner::kCallersLine, false, false, false}));

TEST(VerdictTest, OnlyTheWordCallerIsTakenFromTheEnvironment) {
  EXPECT_TRUE(ReadTerminalFacts(-1, false, "caller").handed_down_as_caller);
  for (const char* other : {"", "sysop", "CALLER", "caller ", "none"})
    EXPECT_FALSE(ReadTerminalFacts(-1, false, other).handed_down_as_caller) << other;
  EXPECT_FALSE(ReadTerminalFacts(-1, false, nullptr).handed_down_as_caller);
  EXPECT_FALSE(ReadTerminalFacts(-1, false, nullptr).has_terminal);
}

// The facts read off real processes on a real pseudo-terminal, in the shapes a BBS
// and a sysop's shell start a door in. The child opens /dev/tty as the door does and
// answers with the verdict as its exit status.
enum class Shape { LeadsSession, ChildOfLeader, ShellJob, BackgroundJob };

int VerdictOfChildIn(Shape shape) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(100);
    if (shape != Shape::LeadsSession) {
      // The session's leader stands in for the BBS's "sh -c" or the sysop's shell.
      const pid_t door = fork();
      if (door < 0) _exit(101);
      if (door == 0) {
        if (shape == Shape::ShellJob || shape == Shape::BackgroundJob) setpgid(0, 0);
        if (shape == Shape::ShellJob) {
          signal(SIGTTOU, SIG_IGN);
          tcsetpgrp(slave, getpgrp());
        }
        const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
        _exit(static_cast<int>(JudgeTerminal(ReadTerminalFacts(tty, false, nullptr)).owner));
      }
      int status = 0;
      if (waitpid(door, &status, 0) != door || !WIFEXITED(status)) _exit(102);
      _exit(WEXITSTATUS(status));
    }
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    _exit(static_cast<int>(JudgeTerminal(ReadTerminalFacts(tty, false, nullptr)).owner));
  }
  close(slave);
  int status = 0;
  const pid_t reaped = waitpid(child, &status, 0);
  close(master);
  if (reaped != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(TerminalFactsTest, ABbsStartingTheDoorIsToldFromASysopsShell) {
  EXPECT_EQ(VerdictOfChildIn(Shape::LeadsSession), static_cast<int>(ConsoleOwner::kMaybeCaller));
  EXPECT_EQ(VerdictOfChildIn(Shape::ChildOfLeader), static_cast<int>(ConsoleOwner::kMaybeCaller));
  EXPECT_EQ(VerdictOfChildIn(Shape::ShellJob), static_cast<int>(ConsoleOwner::kSysop));
  EXPECT_EQ(VerdictOfChildIn(Shape::BackgroundJob), static_cast<int>(ConsoleOwner::kNone));
}

}  // namespace
}  // namespace vornhalt
