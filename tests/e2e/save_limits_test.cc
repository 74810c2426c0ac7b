// Saves of the real door where the system refuses the write: the caller is told, the
// file stays as it was, and the door ends as every call does, with status 0.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"

namespace vornhalt::e2e {
namespace {

// Forty other fighters: more than the 1024 bytes the limit below lets a file have.
std::string ManyFighters() {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += RecordText({"Fighter Number " + std::to_string(i), "Alias", 700, 100, 0, 25, 15, 10});
  return text;
}

TEST(SaveLimitsTest, AFileSizeLimitRefusesTheNewFightersSaveWithTheNotice) {
  DoorDir dir;
  fs::create_directory(dir / "node1");
  dir.Write("node1/door.sys", DoorSys("Jane Doe"));
  dir.Write("VORNHALT.CFG", "node1/door.sys\r\nTest Board\r\nspare\r\n 500 \r\n");
  const std::string before = ManyFighters();
  ASSERT_GT(before.size(), 1024u);
  dir.Write("PLAYER.FIL", before);
  DoorProcess door({.dir = dir.path(),
                    .program = "/bin/bash",
                    .args = {"-c", "ulimit -f 1 && exec ./vornhalt node1/door.sys"},
                    .env = {{"VORNHALT_LINE", "stdio"}}, .terminal = SpawnOptions::Terminal::BbsPty});

  ASSERT_TRUE(door.WaitForOutput("What would you like your alias to be? "))
      << Printable(door.Output());
  ASSERT_TRUE(door.WaitIdle());
  door.Type("Zed\r");
  ASSERT_TRUE(door.WaitForOutput("COULD NOT SAVE TO GAME FILE PLAYER.FIL"))
      << Printable(door.Output());
  ASSERT_TRUE(door.WaitIdle());
  door.Type("\r");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(dir.Read("PLAYER.FIL"), before);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
        << "a temporary was left: " << entry.path();
}

}  // namespace
}  // namespace vornhalt::e2e
