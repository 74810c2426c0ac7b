// Whose terminal the door was started on: the sysop's, or one that may be the
// caller's. A BBS starts a stdio door on a pseudo-terminal it made for the caller,
// and whatever the drop file or the settings say, the door must not take that
// terminal as the sysop's console: a caller typing Alt+J there would get a shell.
//
// The rules, from facts the door can see for itself:
// - no controlling terminal, or the door in the background of it: no console;
// - the caller's line runs on the terminal (VORNHALT_LINE=stdio on it): the caller's;
// - the door that ran RETURN.BAT judged the terminal the caller's (it says so in
//   VORNHALT_CONSOLE=caller): the caller's;
// - the door leads the terminal's session (a program made the terminal and the
//   session for the door, as a BBS does for a caller), or runs in the session's
//   first process group (started by the session's leader without job control, as a
//   BBS's "sh -c" does): it may be the caller's;
// - otherwise the door is a job of a shell with job control on that terminal: a
//   person at a shell started it, and it is the sysop's.
// A remote call on a terminal that may be the caller's runs headless (the sysop
// watches with vornhalt-monitor). A local call has no other screen, so it still
// shows there, but the sysop's shell is only ever started on a terminal known as
// the sysop's.
#pragma once

#include <string>

namespace vornhalt {

enum class ConsoleOwner {
  kNone,         // no terminal the door could draw on
  kCallersLine,  // the terminal carries the caller's line
  kMaybeCaller,  // a terminal that may be the caller's
  kSysop,        // the sysop's, by every fact the door sees
};

struct TerminalFacts {
  bool has_terminal = false;        // a controlling terminal opens
  bool in_foreground = false;       // the door is in its foreground process group
  bool line_uses_terminal = false;  // the caller's line is this terminal
  bool handed_down_as_caller = false;  // VORNHALT_CONSOLE=caller from the door before
  bool leads_session = false;          // the door is its session's leader
  bool in_first_group = false;         // the door's process group is the session's
};

struct ConsoleVerdict {
  ConsoleOwner owner = ConsoleOwner::kNone;
  // Why, for the log: "the door leads the session of its terminal", ... Empty for
  // the sysop's own terminal.
  std::string reason;
};

// The environment variable a door sets for the door RETURN.BAT starts, so that it
// keeps this door's verdict; only "caller" is ever taken from it (the setting can
// take a console away, never give one).
inline constexpr const char* kConsoleVariable = "VORNHALT_CONSOLE";
inline constexpr const char* kConsoleCaller = "caller";

// The verdict's reason when the drop file asks for no local display.
inline constexpr const char* kNoLocalDisplayReason = "the BBS asked for no local display";

ConsoleVerdict JudgeTerminal(const TerminalFacts& facts);

// Whether the verdict lets the door draw on the terminal and read its keys: the
// sysop's always, a terminal that may be the caller's only on a local call.
bool UseTerminal(ConsoleOwner owner, bool remote_call);
// The sysop's shell runs only on the sysop's own terminal.
inline bool ShellAllowed(ConsoleOwner owner) { return owner == ConsoleOwner::kSysop; }

// The verdict on the controlling terminal as it stands, before the line is known:
// enough to tell whether a terminal on standard error may be the caller's.
ConsoleVerdict JudgeControllingTerminal(const char* handed_down);

// The facts of the terminal open on tty_fd (-1: none) for this process, with what
// the door knows of its line and what the environment handed down.
TerminalFacts ReadTerminalFacts(int tty_fd, bool line_uses_terminal,
                                const char* handed_down);

}  // namespace vornhalt
