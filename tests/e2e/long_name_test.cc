// A BBS that hands the door a caller's name far longer than any record line: the
// caller plays and saves under the longest name a record holds, and the callers
// after them still find PLAYER.FIL sound. Stdio doors on their own pseudo-terminals.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"

namespace vornhalt::e2e {
namespace {

// The sample's greeting, shown once a fighter is found.
const char kGreeting[] = "Welcome to the pits, fighter.";
// The lightbar's pointers drawn and the cursor moved back: the main menu waits.
const char kMenuReady[] = "<\x1b[D";
// The longest line a reader of PLAYER.FIL takes.
constexpr size_t kLongestLine = 32767;

::testing::AssertionResult Failed(const DoorProcess& door, const std::string& what) {
  const std::string out = door.Output();
  return ::testing::AssertionFailure()
         << what << "; the caller's last bytes:\n"
         << Printable(out.substr(out.size() > 800 ? out.size() - 800 : 0));
}

// A new caller from the alias prompt on: the alias, then the door RETURN.BAT starts
// must find the record just written, go to the main menu and save by Quit.
::testing::AssertionResult NewFighterPlaysAndQuits(const DoorDir& dir, const std::string& drop,
                                                   const std::string& alias) {
  DoorProcess door({.dir = dir.path(), .args = {drop}, .env = {{"VORNHALT_LINE", "stdio"}}});
  if (!door.WaitForOutput("What would you like your alias to be? "))
    return Failed(door, "no alias prompt");
  if (!door.Answer(alias + "\r", kGreeting)) return Failed(door, "the new fighter was not found");
  if (!door.Answer("\r", "\x1b[15;31H")) return Failed(door, "no fighter screen");
  if (!door.Answer("\r", "Would you like to see instructions? ")) return Failed(door, "no question");
  if (!door.Answer("6\r", kMenuReady)) return Failed(door, "no main menu");
  if (!door.Answer("Q", "Press Any Key To Continue......")) return Failed(door, "no quit");
  if (!door.WaitIdle()) return Failed(door, "never waited after the quit");
  door.Type("\r");
  const std::optional<int> status = door.WaitExit();
  if (status != 0) return Failed(door, "ended with " + (status ? std::to_string(*status) : "no end"));
  for (const char* notice : {"MISSING OR DAMAGED", "COULD NOT SAVE"})
    if (door.Output().find(notice) != std::string::npos) return Failed(door, notice);
  return ::testing::AssertionSuccess();
}

// Every control byte a drop-file line can hold (no CR, no LF), over and over.
std::string ControlBytes(size_t count) {
  std::string bytes;
  for (int c = 0; bytes.size() < count; c = (c + 1) % 32)
    if (c != '\n' && c != '\r') bytes += static_cast<char>(c);
  return bytes;
}

// The key such a name is stored under: each control byte as "%" and two hex digits.
std::string Escaped(std::string_view bytes) {
  std::string key;
  for (char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    key += hex;
  }
  return key;
}

struct LongName {
  const char* what;
  std::string name;         // DOOR.SYS line 10
  std::string stored;       // the record's first line
  std::string logged_size;  // the bytes of the cut name, as the log gives them
};

// For gtest's messages: the case's name, not its tens of thousands of bytes.
void PrintTo(const LongName& name, std::ostream* out) { *out << name.what; }

class LongNameTest : public ::testing::TestWithParam<LongName> {};

TEST_P(LongNameTest, PlaysAndSavesAndTheNextCallerFindsTheFileSound) {
  const LongName& c = GetParam();
  DoorDir dir;
  fs::create_directory(dir / "node1");
  fs::create_directory(dir / "node2");
  dir.Write("node1/door.sys", DoorSys(c.name));
  dir.Write("node2/door.sys", DoorSys("Jane Doe"));
  const FighterLines ann{"Ann Lee", "Viper", 700, 105, 50, 30, 20, 15};
  dir.Write("PLAYER.FIL", RecordText(ann));

  ASSERT_TRUE(NewFighterPlaysAndQuits(dir, "node1/door.sys", "Zed"));
  std::string problem;
  auto fighters = ParsePlayerFile(dir.Read("PLAYER.FIL"), &problem);
  ASSERT_TRUE(fighters) << problem;
  ASSERT_EQ(fighters->size(), 2u);
  EXPECT_EQ((*fighters)[0], ann);
  const FighterLines zed = (*fighters)[1];
  EXPECT_LE(zed.user_name.size(), kLongestLine);
  EXPECT_TRUE(zed.user_name == c.stored)
      << "stored " << zed.user_name.size() << " bytes, expected " << c.stored.size();
  EXPECT_EQ(zed.alias, "Zed");
  EXPECT_EQ(zed.money, 500);

  // The next caller is a new fighter like any other, not told the file is damaged.
  ASSERT_TRUE(NewFighterPlaysAndQuits(dir, "node2/door.sys", "Rex"));
  fighters = ParsePlayerFile(dir.Read("PLAYER.FIL"), &problem);
  ASSERT_TRUE(fighters) << problem;
  ASSERT_EQ(fighters->size(), 3u);
  EXPECT_EQ((*fighters)[0], ann);
  EXPECT_TRUE((*fighters)[1] == zed);
  EXPECT_EQ((*fighters)[2], (FighterLines{"Jane Doe", "Rex", 500, 100, 0, 25, 15, 10}));

  // The sysop is told of the cut when the call starts.
  const std::string log = dir.Read("VORNHALT.LOG");
  EXPECT_NE(log.find("the drop file's name of " + std::to_string(c.name.size()) +
                     " bytes cut to " + c.logged_size + ", the longest PLAYER.FIL holds"),
            std::string::npos)
      << Printable(log.substr(0, 2000));
}

std::vector<LongName> Names() {
  const std::string letters = "X" + std::string(39999, 'x');
  const std::string controls = ControlBytes(12000);
  // Plain bytes: a line holds the longest text; escaped ones take three bytes each.
  return {{"letters", letters, letters.substr(0, kLongestLine), std::to_string(kLongestLine)},
          {"control_bytes", controls, Escaped(controls.substr(0, kLongestLine / 3)),
           std::to_string(kLongestLine / 3)}};
}

INSTANTIATE_TEST_SUITE_P(Names, LongNameTest, ::testing::ValuesIn(Names()),
                         [](const auto& name) { return std::string(name.param.what); });

}  // namespace
}  // namespace vornhalt::e2e
