// A command runner for tests: notes each run and answers with a set status.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/command_runner.h"

namespace vornhalt {

class FakeCommandRunner : public CommandRunner {
 public:
  struct Call {
    std::string what;  // "script", "shell" or "command"
    std::string path;
    std::vector<std::string> args;
  };
  int RunScript(const std::string& path, const std::vector<std::string>& args) override {
    calls.push_back({"script", path, args});
    if (while_running) while_running();
    return result;
  }
  bool ShellAvailable() override {
    ++shell_asked;
    return shell_available;
  }
  int RunShell() override {
    calls.push_back({"shell", {}, {}});
    if (while_running) while_running();
    return result;
  }
  int RunCommand(std::string_view command) override {
    calls.push_back({"command", std::string(command), {}});
    if (while_running) while_running();
    return result;
  }
  std::vector<Call> calls;
  int result = 0;
  bool shell_available = true;
  int shell_asked = 0;
  // Runs inside each run, as the program would: to look at the door meanwhile.
  std::function<void()> while_running;
};

}  // namespace vornhalt
