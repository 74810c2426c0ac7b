// Starting the sysop's programs on Linux: fork and exec, no shell parsing of
// arguments, the door waiting with the terminal's interrupt keys ignored.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lowlevel/command_runner.h"

namespace vornhalt {

class LinuxCommandRunner : public CommandRunner {
 public:
  // console_fd: the sysop's terminal for the interactive shell (-1: none, the shell
  // is not started). line_for_children: asked before a script runs, gives the
  // VORNHALT_LINE value that lets a door the script starts reach the same caller.
  LinuxCommandRunner(int console_fd,
                     std::function<std::optional<std::string>()> line_for_children)
      : console_fd_(console_fd), line_for_children_(std::move(line_for_children)) {}

  int RunScript(const std::string& path, const std::vector<std::string>& args) override;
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

  int console_fd_;
  std::function<std::optional<std::string>()> line_for_children_;
};

}  // namespace vornhalt
