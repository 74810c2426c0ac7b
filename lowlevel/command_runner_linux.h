// Starting the sysop's programs on Linux: fork and exec, no shell parsing of
// arguments, the door waiting with the terminal's interrupt keys ignored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/command_runner.h"

namespace vornhalt {

class LinuxCommandRunner : public CommandRunner {
 public:
  struct Options {
    // The sysop's terminal for the programs run on it (-1: none).
    int console_fd = -1;
    // Whether the terminal is known as the sysop's: the shell starts only then.
    bool shell_allowed = false;
    // Why the shell is refused, for the log.
    std::string shell_refusal;
    // Asked before a script runs: the VORNHALT_LINE value that lets a door the script
    // starts reach the same caller.
    std::function<std::optional<std::string>()> line_for_children;
    // NAME=value entries that only a script (RETURN.BAT and the door it starts) gets.
    std::vector<std::string> script_env;
    // Told of every start and refusal of the sysop's shell, for the log.
    std::function<void(const std::string&)> note;
    // Called once a script is sure to start, just before: the call is the script's
    // from then on, and this door only waits for it to end.
    std::function<void()> handing_down;
  };
  explicit LinuxCommandRunner(Options options) : options_(std::move(options)) {}
  // The common case: a console (or -1) whose shell is allowed when there is one.
  LinuxCommandRunner(int console_fd,
                     std::function<std::optional<std::string>()> line_for_children) {
    options_.console_fd = console_fd;
    options_.shell_allowed = console_fd >= 0;
    options_.line_for_children = std::move(line_for_children);
  }

  int RunScript(const std::string& path, const std::vector<std::string>& args) override;
  bool ShellAvailable() override;
  int RunShell() override;
  int RunCommand(std::string_view command) override;

 private:
  // Runs argv[0] with argv; stdio_fd, when not -1, becomes the child's standard input,
  // output and error. extra_env entries are NAME=value. for_the_call: the child
  // carries the call on (RETURN.BAT and the door it starts): a hang-up signal that
  // comes while it runs is sent on to it, and it keeps VORNHALT_LINE; every other
  // child gets no VORNHALT_LINE.
  int Spawn(const std::vector<std::string>& argv, int stdio_fd,
            const std::vector<std::string>& extra_env, bool for_the_call);

  void Note(const std::string& text) const {
    if (options_.note) options_.note(text);
  }

  Options options_;
};

}  // namespace vornhalt
