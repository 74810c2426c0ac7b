// The real door turns away a caller whose drop file says plain text or AVATAR,
// before anything of the game, and ends the call normally after Enter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"

namespace vornhalt::e2e {
namespace {

namespace fs = std::filesystem;

// DORINFO1.DEF with the given graphics line (its tenth line).
std::string DorinfoWithGraphics(const std::string& graphics) {
  return "THE IRON KEEP\r\nARNE\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\nSMITH\r\n"
         "LAKESIDE\r\n" + graphics + "\r\n100\r\n60\r\n";
}

class AnsiRefusalDoorTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AnsiRefusalDoorTest, PlainAndAvatarCallersAreTurnedAway) {
  DoorDir dir;
  fs::create_directory(dir.path() / "node1");
  dir.Write("node1/dorinfo1.def", DorinfoWithGraphics(GetParam()));
  SpawnOptions options{.dir = dir.path(), .args = {"node1/dorinfo1.def"}};
  options.env["VORNHALT_LINE"] = "stdio";
  options.terminal = SpawnOptions::Terminal::BbsPty;
  DoorProcess door(options);
  ASSERT_TRUE(door.WaitForOutput("Sorry, you need ANSI capabilities to run this door.\r\n"))
      << door.Output();
  ASSERT_TRUE(door.WaitIdle());
  door.Type("x");  // only Enter goes on
  ASSERT_TRUE(door.WaitIdle());
  EXPECT_TRUE(door.Running());
  door.Type("\r");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Output().find("begin.dat"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "PLAYER.FIL"));
}

INSTANTIATE_TEST_SUITE_P(Graphics, AnsiRefusalDoorTest, ::testing::Values("0", "2"));

}  // namespace
}  // namespace vornhalt::e2e
