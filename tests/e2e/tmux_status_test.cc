// The sysop's console reports how its program ended: a program killed by a signal
// must never look like a clean exit.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness_processes.h"
#include "tests/e2e/harness_tmux.h"

namespace vornhalt::e2e {
namespace {

TEST(TmuxConsoleTest, WaitExitGivesTheProgramsOwnStatus) {
  const struct {
    const char* script;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -KILL $$", 128 + 9},
      {"kill -SEGV $$", 128 + 11},
      {"kill -TERM $$", 128 + 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SpawnOptions options;
    options.dir = "/tmp";
    options.program = "/bin/sh";
    options.args = {"-c", c.script};
    TmuxConsole console(options);
    EXPECT_EQ(console.WaitExit(), c.status);
  }
}

// The words reach the program as they are, not parsed by a shell once more.
TEST(TmuxConsoleTest, TheProgramGetsItsWordsUntouched) {
  SpawnOptions options;
  options.dir = "/tmp";
  options.program = "/bin/sh";
  options.args = {"-c", "[ \"$1\" = 'a b;$HOME' ] && [ $# -eq 1 ]", "sh", "a b;$HOME"};
  TmuxConsole console(options);
  EXPECT_EQ(console.WaitExit(), 0);
}

}  // namespace
}  // namespace vornhalt::e2e
