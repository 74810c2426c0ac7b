// What the library tells the sysop's log: the sysop's own doings during a call and
// the display files that were not there.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doorlib/display.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

using Notes = std::vector<std::string>;

TEST(DoorNotesTest, NothingIsToldOfAnOrdinaryCall) {
  DoorFixture f;
  f.Init();
  f.door.DoorPrintLine("hello");
  f.fake.keyboard.Alt(37);  // Alt+K: no hot key
  f.door.DoorSysopKeys();
  EXPECT_EQ(f.notes, Notes{});
}

TEST(DoorNotesTest, TimeKeysSayWhatIsLeft) {
  DoorFixture f;
  f.Init();  // 30 minutes: 1799 s left
  f.fake.keyboard.Alt(scan::kAltEquals);
  f.door.DoorSysopKeys();
  f.fake.keyboard.Alt(scan::kAltMinus);
  f.door.DoorSysopKeys();
  f.fake.keyboard.Alt(scan::kAltMinus);
  f.door.DoorSysopKeys();
  // A key moves the end of the call by 60 ticks: about three seconds.
  EXPECT_EQ(f.notes, (Notes{"sysop key: gave the caller time (30 min 2 s left)",
                            "sysop key: took time from the caller (29 min 59 s left)",
                            "sysop key: took time from the caller (29 min 56 s left)"}));
  // A refused time key did nothing, and says nothing.
  f.notes.clear();
  f.door.DoorSetTimeKeys(0);
  f.fake.keyboard.Alt(scan::kAltEquals);
  f.door.DoorSysopKeys();
  EXPECT_EQ(f.notes, Notes{});
}

TEST(DoorNotesTest, HangUpIsToldBeforeTheLineDrops) {
  DoorFixture f;
  f.Init();
  f.fake.keyboard.Alt(scan::kAltH);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorSysopKeys(); }));
  EXPECT_EQ(f.notes, Notes{"sysop key: Alt+H hangs up on the caller"});
}

TEST(DoorNotesTest, AChatIsToldWhenItBeginsAndEnds) {
  DoorFixture f;
  f.Init();
  Notes during;
  int slices = 0;
  f.fake.multitasker.on_slice = [&](long) {
    if (slices++ == 0) {
      during = f.notes;
      f.fake.keyboard.Type('\x1b');
    }
  };
  f.fake.keyboard.Alt(scan::kAltC);
  f.door.DoorSysopKeys();
  f.fake.multitasker.on_slice = nullptr;
  EXPECT_EQ(during, Notes{"chat: the sysop began a chat"});
  EXPECT_EQ(f.notes, (Notes{"chat: the sysop began a chat", "chat: the sysop ended the chat"}));
}

TEST(DoorNotesTest, AMissingDisplayFileIsNamed) {
  struct Case {
    const char* what;
    std::function<void(Door&)> call;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"show", [](Door& d) { DoorShowFile(d, "NOTHERE.DAT", 0); }, "NOTHERE.DAT"},
      {"paged", [](Door& d) { DoorShowFilePaged(d, "gone/x.txt", 1); }, "gone/x.txt"},
      {"send", [](Door& d) { DoorSendFile(d, "nothere.dat"); }, "nothere.dat"},
      {"screen",
       [](Door& d) {
         std::string answer;
         answer = DoorShowScreen(d, "MENU", "Q", 1);
       },
       "MENU.ANS or MENU.ASC"},
      {"plain screen",
       [](Door& d) {
         d.DoorSetEmulation(Emulation::Ascii);
         std::string answer;
         answer = DoorShowScreen(d, "MENU", "Q", 1);
       },
       "MENU.ASC"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    f.door.DoorSetEmulation(Emulation::Ansi);
    c.call(f.door);
    EXPECT_EQ(f.notes, Notes{"Data file not found: " + c.note}) << c.what;
  }
  // A file that is there says nothing.
  DoorFixture f;
  f.Init();
  f.fake.files.files["HERE.DAT"] = "x";
  DoorShowFile(f.door, "HERE.DAT", 0);
  EXPECT_EQ(f.notes, Notes{});
}

}  // namespace
}  // namespace vornhalt
