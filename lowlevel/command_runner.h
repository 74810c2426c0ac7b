// Programs the door starts: the sysop's scripts and shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornhalt {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;

  // Runs the script at path with /bin/sh, each argument passed as its own word (no
  // shell parses them), with the door's terminal, and waits. The exit status (128 +
  // the signal for one that was killed), or -1 when it could not be started.
  virtual int RunScript(const std::string& path, const std::vector<std::string>& args) = 0;

  // Whether the sysop's shell may start: only on a console known as the sysop's.
  // Asked when the sysop's shell key is pressed; a refusal starts nothing.
  virtual bool ShellAvailable() { return true; }
  // The sysop's interactive shell ($SHELL, else /bin/sh) on the console; waits.
  virtual int RunShell() = 0;

  // A command line given by the host program, run by /bin/sh -c; waits.
  virtual int RunCommand(std::string_view command) = 0;
};

}  // namespace vornhalt
