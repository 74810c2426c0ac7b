// The real door in local mode on a terminal of its own (a tmux pane): keys are typed
// as a sysop's terminal sends them, and the pane is read back as the sysop sees it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_tmux.h"

namespace vornhalt::e2e {
namespace {

TEST(ConsoleKeysTest, SysopDrivesTheChoiceAndTheMenuWithCursorKeys) {
  DoorDir dir;
  // A returning fighter for the local caller, so the game goes on to its menus.
  dir.Write("PLAYER.FIL", RecordText({"Unknown", "Kane", 500, 100, 0, 25, 15, 10}));
  // Screens of one display block each: once one is seen, its display is over and the
  // next key goes to the game's wait for Enter, not to the display.
  dir.Write("begin.dat", "GREETING\r\n");
  dir.Write("Stats.dat", "FIGHTER\r\n");
  TmuxConsole console({.dir = dir.path()});  // no drop file: a local game
  auto shows = [&console](std::string_view text) -> ::testing::AssertionResult {
    if (console.WaitForScreen(text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never shown: \"" << text << "\"; the screen:\n"
                                         << console.ScreenText();
  };

  ASSERT_TRUE(shows("Local Mode"));
  ASSERT_TRUE(shows("GREETING"));
  console.Keys({"Enter"});
  ASSERT_TRUE(shows("FIGHTER"));
  ASSERT_TRUE(shows("Kane"));  // written over the screen once it is shown
  console.Keys({"Enter"});

  // The inline choice: the brackets follow the arrow keys; letters do nothing.
  ASSERT_TRUE(shows("Would you like to see instructions?  [Yes]    No"));
  console.Keys({"Right"});
  ASSERT_TRUE(shows("Would you like to see instructions?   Yes    [No]"));
  console.Keys({"Left"});
  ASSERT_TRUE(shows("Would you like to see instructions?  [Yes]    No"));
  console.Keys({"n", "Right"});  // a letter that took "No" would have left the question
  ASSERT_TRUE(shows("Would you like to see instructions?   Yes    [No]"));
  console.Keys({"Enter"});

  // The main menu: pointers on both sides of the chosen line.
  ASSERT_TRUE(shows("> Fight        <"));
  console.Keys({"Down", "Down"});
  ASSERT_TRUE(shows("> View Stats   <"));
  EXPECT_TRUE(console.Contains("   Fight          ")) << console.ScreenText();
  console.Keys({"Up", "Up", "Up"});  // past the top to the last line
  ASSERT_TRUE(shows("> Quit         <"));
  console.Keys({"Home"});
  ASSERT_TRUE(shows("> Fight        <"));
  console.Keys({"End"});
  ASSERT_TRUE(shows("> Quit         <"));
  console.Keys({"7", "2"});  // keypad digits: first line, then down one
  ASSERT_TRUE(shows("> Train        <"));

  // A first letter takes its line at once: "q" quits.
  console.Keys({"q"});
  ASSERT_TRUE(shows("Press Any Key To Continue"));
  console.Keys({"Enter"});  // the game's wait for Enter
  EXPECT_EQ(console.WaitExit(), std::optional<int>(0));
}

}  // namespace
}  // namespace vornhalt::e2e
