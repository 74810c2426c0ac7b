// Gives the sysop's terminal back when the door dies of a crash signal.
//
// This holds the one piece of process-wide state the console keeps: a signal handler
// can reach nothing else. While a guard lives, SIGSEGV, SIGABRT, SIGBUS, SIGFPE and
// SIGILL first write the reset bytes (attributes off, cursor on, leave the alternate
// screen) and put back the terminal settings found at start, then the signal goes on
// to whatever handled it before (the default: a core dump; a sanitizer's report).
#pragma once

#include <termios.h>

#include <string_view>

namespace vornhalt {

class CrashTerminalGuard {
 public:
  CrashTerminalGuard(int fd, const termios& found, std::string_view reset_bytes);
  ~CrashTerminalGuard();
  CrashTerminalGuard(const CrashTerminalGuard&) = delete;
  CrashTerminalGuard& operator=(const CrashTerminalGuard&) = delete;
};

}  // namespace vornhalt
