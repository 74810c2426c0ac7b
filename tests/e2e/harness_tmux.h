// The sysop's console in a private tmux server, read back and typed into.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_processes.h"

namespace vornhalt::e2e {

// The sysop's console: a program run in a detached 80x25 tmux session on a private
// server, whose screen the test reads and into which it types. tmux is the terminal
// emulator, so the screen is what a sysop would see.
class TmuxConsole {
 public:
  // Starts options.program with options.args in options.dir, with CleanEnvironment
  // plus options.env, TERM being tmux's own (terminal, rows, cols and inherit do not
  // apply: tmux's server passes no descriptors on; start a helper in the pane that
  // opens them, as bash's /dev/tcp does, then execs the door).
  explicit TmuxConsole(const SpawnOptions& options);
  ~TmuxConsole();  // ends the server and with it the program
  TmuxConsole(const TmuxConsole&) = delete;
  TmuxConsole& operator=(const TmuxConsole&) = delete;

  // The 25 rows as UTF-8, trailing blanks removed; empty rows when tmux is gone.
  std::vector<std::string> Screen() const;
  std::string ScreenText() const;  // the rows joined by line feeds
  // The 25 rows with their colours as escape sequences and trailing blanks kept, one
  // line each (tmux capture-pane -e -N).
  std::string ScreenWithColours() const;
  bool Contains(std::string_view text) const;
  bool WaitForScreen(std::string_view text, std::chrono::milliseconds deadline = kDeadline) const;
  bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& predicate,
                     std::chrono::milliseconds deadline = kDeadline) const;

  // Text typed literally, byte for byte.
  void Type(std::string_view text) const;
  // tmux key names: "Enter", "Escape", "Up", "M-x", ...
  void Keys(const std::vector<std::string>& names) const;

  // The pane's process: the shell that runs the program and records its status
  // (WaitIdle looks at its newest descendant, the program or what it started).
  pid_t PanePid() const;
  bool WaitIdle(std::chrono::milliseconds deadline = kDeadline) const {
    return e2e::WaitIdle(PanePid(), deadline);
  }
  // Waits for the program to end; its exit status (128 + the signal that ended it,
  // -1 when none was recorded), or nullopt at the deadline.
  std::optional<int> WaitExit(std::chrono::milliseconds deadline = kDeadline) const;

 private:
  std::string Tmux(const std::vector<std::string>& args) const;

  fs::path dir_;  // the server's socket and configuration
  fs::path socket_;
  std::map<std::string, std::string> env_;
};

}  // namespace vornhalt::e2e
