/*
 * Sorts the terminal by owner from process, group and session ids. ReadTerminalFacts gathers the
 * facts, JudgeTerminal turns them into an owner with a reason, and UseTerminal reduces the owner
 * to yes or no. No state is kept between calls.
 */
#include "lowlevel/console_owner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace vornhalt {

// The first test that holds decides, so order matters: a session leader also has group == session,
// and must be caught before in_first_group to get its own reason.
ConsoleVerdict JudgeTerminal(const TerminalFacts& facts) {
  if (!facts.has_terminal) return {ConsoleOwner::kNone, "the door has no terminal"};
  // A caller's terminal is never the sysop's, wherever the door stands on it.
  if (facts.line_uses_terminal)
    return {ConsoleOwner::kCallersLine, "the caller's line is the door's terminal"};
  if (facts.handed_down_as_caller)
    return {ConsoleOwner::kMaybeCaller,
            "the door that started this one took the terminal for the caller's"};
  if (!facts.in_foreground)
    return {ConsoleOwner::kNone, "the door runs in the background of its terminal"};
  if (facts.leads_session)
    return {ConsoleOwner::kMaybeCaller,
            "the door leads the session of its terminal, as a door that a BBS starts on "
            "the caller's terminal does"};
  if (facts.in_first_group)
    return {ConsoleOwner::kMaybeCaller,
            "the door was started without job control by the leader of its terminal's "
            "session, not as a job of a shell"};
  return {ConsoleOwner::kSysop, ""};
}

bool UseTerminal(ConsoleOwner owner, bool remote_call) {
  return owner == ConsoleOwner::kSysop || (owner == ConsoleOwner::kMaybeCaller && !remote_call);
}

ConsoleVerdict JudgeControllingTerminal(const char* handed_down) {
  // Without a controlling terminal the open fails, and the -1 becomes a kNone verdict.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const ConsoleVerdict verdict = JudgeTerminal(ReadTerminalFacts(tty, false, handed_down));
  if (tty >= 0) close(tty);
  return verdict;
}

TerminalFacts ReadTerminalFacts(int tty_fd, bool line_uses_terminal, const char* handed_down) {
  TerminalFacts facts;
  facts.line_uses_terminal = line_uses_terminal;
  facts.handed_down_as_caller =
      handed_down != nullptr && std::strcmp(handed_down, kConsoleCaller) == 0;
  // The remaining facts keep their false defaults; JudgeTerminal stops at has_terminal.
  if (tty_fd < 0) return facts;
  facts.has_terminal = true;
  const pid_t self = getpid();
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  // A failed tcgetpgrp gives -1, which equals no group, so the door counts as in the background.
  facts.in_foreground = tcgetpgrp(tty_fd) == group;
  facts.leads_session = session == self;
  // Under a job-control shell with session 700, a door in its own group 812 gives false; started
  // by "sh -c" it stays in group 700, giving true.
  facts.in_first_group = group == session;
  return facts;
}

}  // namespace vornhalt
