#include "game/monitor_info.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/game/program_init.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

// The minutes the status row shows, from column 72 of row 25.
int MinutesOnStatusRow(const TextBuffer& screen) {
  return std::atoi(std::string(screen.RowText(24).substr(71, 5)).c_str());
}

TEST(MonitorInfoTest, TheListsMinutesAreTheStatusRowsAndIdleCountsFromTheLastKey) {
  DoorFixture f;
  InitAsTheProgram(f, {.time_left = "30"});
  f.door.DoorResetIdle();  // as the door program does once the library is up
  struct Step {
    const char* what;
    int32_t advance_ticks;
    int sysop_gives;  // Alt+= presses: the start of the call moves
  };
  const Step steps[] = {
      {"at the start", 0, 0},
      {"a minute and a half on", 1638, 0},
      {"the sysop gave time", 0, 40},
      {"ten minutes on", 10920, 0},
  };
  int32_t since_key = 0;
  for (const Step& s : steps) {
    f.fake.clock.Advance(s.advance_ticks);
    since_key += s.advance_ticks;
    for (int i = 0; i < s.sysop_gives; ++i) {
      f.fake.keyboard.Alt(scan::kAltEquals);
      f.door.DoorSysopKeys();
      since_key = 0;  // the sysop's key counts as one
    }
    f.door.DoorStatus(0);
    const monitor::DoorInfo info = CallInfo(f.door, f.fake.clock, "John Smith", 2, "fd");
    EXPECT_EQ(info.minutes_left, MinutesOnStatusRow(f.fake.screen)) << s.what;
    EXPECT_NEAR(info.idle_seconds, since_key / 18, 1) << s.what;
  }
  f.door.DoorResetIdle();  // a key
  EXPECT_EQ(CallInfo(f.door, f.fake.clock, "", 0, "").idle_seconds, 0u);
  EXPECT_EQ(CallInfo(f.door, f.fake.clock, "John Smith", 2, "fd").user_name, "John Smith");
}

TEST(MonitorInfoTest, TheNodeEndsTheDropFilesDirectory) {
  struct Case {
    const char* tail;
    uint16_t node;
  };
  const Case cases[] = {
      {"/bbs/node3/door.sys", 3},
      {"/BBS/NODE12/DOOR32.SYS", 12},
      {"/bbs/temp7/DORINFO1.DEF", 7},
      {"door.sys", 0},                 // in the door directory: no node
      {"/bbs/nodes/door.sys", 0},
      {"/bbs/node123456/door.sys", 3456},  // a number that long is not a node's; it stays small
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NodeOfDropFile(c.tail), c.node) << c.tail;
}

TEST(MonitorInfoTest, TheNodeNamedByTheDropFileComesFirst) {
  EXPECT_EQ(NodeOfCall("4", "/bbs/node2/door.sys"), 4);
  EXPECT_EQ(NodeOfCall("", "/bbs/node2/door.sys"), 2);
  EXPECT_EQ(NodeOfCall(" 0", "/bbs/node2/door.sys"), 2);
  EXPECT_EQ(NodeOfCall("70000", ""), 65535);
}

}  // namespace
}  // namespace vornhalt
