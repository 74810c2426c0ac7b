// The programs the door starts on Linux: what each of them gets of the caller's line.
#include "lowlevel/command_runner_linux.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vornhalt {
namespace {

namespace fs = std::filesystem;

// $SHELL named for one test, as it was afterwards.
class ScopedShell {
 public:
  explicit ScopedShell(const std::string& path) {
    const char* before = getenv("SHELL");
    if (before != nullptr) before_ = before;
    setenv("SHELL", path.c_str(), 1);
  }
  ~ScopedShell() {
    if (before_) {
      setenv("SHELL", before_->c_str(), 1);
    } else {
      unsetenv("SHELL");
    }
  }
  ScopedShell(const ScopedShell&) = delete;
  ScopedShell& operator=(const ScopedShell&) = delete;

 private:
  std::optional<std::string> before_;
};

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
  {
    const ScopedShell shell(Path("shell.sh"));
    const int console = open("/dev/null", O_RDWR | O_CLOEXEC);
    LinuxCommandRunner with_console(console, [] { return std::string("telnet-fd:7"); });
    EXPECT_EQ(with_console.RunShell(), 0);
    EXPECT_EQ(Seen("shell"), "unset");
    close(console);
  }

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

TEST_F(CommandRunnerLinuxTest, TheShellStartsOnlyOnTheSysopsTerminalAndEveryStartIsTold) {
  std::ofstream(Path("shell.sh")) << "#!/bin/sh\necho ran >> '" << Path("ran") << "'\nexit 3\n";
  fs::permissions(Path("shell.sh"), fs::perms::owner_all);
  const ScopedShell shell(Path("shell.sh"));
  const int console = open("/dev/null", O_RDWR | O_CLOEXEC);

  std::vector<std::string> notes;
  LinuxCommandRunner::Options options;
  options.console_fd = console;
  options.shell_refusal = "the door leads the session of its terminal";
  options.note = [&notes](const std::string& text) { notes.push_back(text); };
  LinuxCommandRunner doubtful(options);
  EXPECT_FALSE(doubtful.ShellAvailable());
  EXPECT_EQ(doubtful.RunShell(), -1);  // not even when asked directly
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "sysop shell refused: the door leads the session of its terminal");

  notes.clear();
  options.console_fd = -1;
  options.shell_allowed = true;
  LinuxCommandRunner headless(options);
  EXPECT_FALSE(headless.ShellAvailable());
  EXPECT_EQ(headless.RunShell(), -1);
  EXPECT_EQ(notes, std::vector<std::string>{"sysop shell refused: the door has no console"});
  EXPECT_FALSE(fs::exists(Path("ran")));

  notes.clear();
  options.console_fd = console;
  LinuxCommandRunner sysops(options);
  EXPECT_TRUE(sysops.ShellAvailable());
  EXPECT_EQ(sysops.RunShell(), 3);
  EXPECT_EQ(Seen("ran"), "ran\n");
  EXPECT_EQ(notes, (std::vector<std::string>{"sysop shell start: " + Path("shell.sh"),
                                             "sysop shell end: exit status 3"}));
  close(console);
}

TEST_F(CommandRunnerLinuxTest, OnlyTheScriptGetsTheScriptsVariables) {
  LinuxCommandRunner::Options options;
  options.script_env = {"VORNHALT_CONSOLE=caller"};
  LinuxCommandRunner runner(options);
  const std::string report = "printf %s \"${VORNHALT_CONSOLE-unset}\" > '";
  std::ofstream(Path("return.sh")) << report << Path("script") << "'\n";
  EXPECT_EQ(runner.RunScript(Path("return.sh"), {}), 0);
  EXPECT_EQ(Seen("script"), "caller");
  EXPECT_EQ(runner.RunCommand(report + Path("command") + "'"), 0);
  EXPECT_EQ(Seen("command"), "unset");
}

// The door lets its monitors go once a script is sure to run, and only then: the
// script finds the hand-over done; a command, or a script that cannot run, is none.
TEST_F(CommandRunnerLinuxTest, TheHandOverIsToldOnceBeforeAScriptThatRunsAndNeverElse) {
  LinuxCommandRunner::Options options;
  int told = 0;
  options.handing_down = [&] {
    ++told;
    std::ofstream(Path("handed")) << "yes";
  };
  LinuxCommandRunner runner(options);
  std::ofstream(Path("return.sh")) << "test -e '" << Path("handed") << "' || exit 3\n";
  EXPECT_EQ(runner.RunScript(Path("missing.sh"), {}), -1);
  EXPECT_EQ(runner.RunCommand("true"), 0);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(runner.RunScript(Path("return.sh"), {}), 0);  // 3 had it not been told first
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace vornhalt
