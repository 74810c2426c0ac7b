// The programs the door starts on Linux: what each of them gets of the caller's line.
#include "lowlevel/command_runner_linux.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vornhalt {
namespace {

namespace fs = std::filesystem;

class CommandRunnerLinuxTest : public testing::Test {
 protected:
  CommandRunnerLinuxTest() {
    const char* before = getenv("VORNHALT_LINE");
    if (before != nullptr) saved_ = before;
    // The door's own variable, as a BBS set it for this door.
    setenv("VORNHALT_LINE", "telnet-fd:3", 1);
  }
  ~CommandRunnerLinuxTest() override {
    if (saved_) {
      setenv("VORNHALT_LINE", saved_->c_str(), 1);
    } else {
      unsetenv("VORNHALT_LINE");
    }
  }

  // What a child wrote into |name|: its VORNHALT_LINE, or "unset".
  std::string Seen(const std::string& name) const {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Report(const std::string& name) const {
    return "printf %s \"${VORNHALT_LINE-unset}\" > '" + Path(name) + "'";
  }

  TempDir dir_{"vh-runner"};
  std::optional<std::string> saved_;
};

TEST_F(CommandRunnerLinuxTest, OnlyTheScriptThatCarriesTheCallOnLearnsTheLine) {
  std::optional<std::string> handed_down;
  LinuxCommandRunner runner(-1, [&handed_down] { return handed_down; });
  std::ofstream(Path("return.sh")) << Report("script") << "\n";

  // The sysop's shell and command see nothing of the line, whatever the door was
  // given.
  EXPECT_EQ(runner.RunCommand(Report("command")), 0);
  EXPECT_EQ(Seen("command"), "unset");
  std::ofstream(Path("shell.sh")) << "#!/bin/sh\n" << Report("shell") << "\n";
  fs::permissions(Path("shell.sh"), fs::perms::owner_all);
  const char* shell_before = getenv("SHELL");
  const std::string kept_shell = shell_before != nullptr ? shell_before : "";
  setenv("SHELL", Path("shell.sh").c_str(), 1);
  const int console = open("/dev/null", O_RDWR | O_CLOEXEC);
  LinuxCommandRunner with_console(console, [] { return std::string("telnet-fd:7"); });
  EXPECT_EQ(with_console.RunShell(), 0);
  EXPECT_EQ(Seen("shell"), "unset");
  close(console);
  if (shell_before != nullptr) setenv("SHELL", kept_shell.c_str(), 1); else unsetenv("SHELL");

  // RETURN.BAT gets what the line hands down...
  handed_down = "telnet-fd:7";
  EXPECT_EQ(runner.RunScript(Path("return.sh"), {}), 0);
  EXPECT_EQ(Seen("script"), "telnet-fd:7");
  // ...and, with nothing handed down (a local game, a line already lost), nothing:
  // the door's own setting would send the next door to a line this call no longer has.
  handed_down.reset();
  EXPECT_EQ(runner.RunScript(Path("return.sh"), {}), 0);
  EXPECT_EQ(Seen("script"), "unset");
}

}  // namespace
}  // namespace vornhalt
