// Callers whose terminal is not ANSI are turned away once the library is up.
#include <gtest/gtest.h>

#include <string>

#include "game/startup.h"
#include "tests/game/program_init.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

const std::string kRefusal = "Sorry, you need ANSI capabilities to run this door.";

struct RefusalCase {
  const char* graphics;
  bool refused;
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << "graphics " << c.graphics << (c.refused ? ", refused" : ", let in");
}

class AnsiRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AnsiRefusalTest, OnlyPlainAndAvatarCallersAreTurnedAway) {
  const RefusalCase& c = GetParam();
  DoorFixture door;
  CallerSetup caller;
  caller.graphics = c.graphics;
  InitAsTheProgram(door, caller);
  std::string typed = "x\r";  // a stray key first: only Enter goes on
  // Hands the door one byte per time slice, and only once the keyboard is empty, so keys arrive
  // while the door is waiting. A door that waits takes the x, then the Enter, and leaves typed
  // empty; one that gives up no slice leaves it as it was.
  door.fake.multitasker.on_slice = [&](long) {
    if (!typed.empty() && door.fake.keyboard.pending() == 0) {
      door.fake.keyboard.Type(static_cast<uint8_t>(typed[0]));
      typed.erase(0, 1);
    }
  };
  // Whatever start-up put on the line is left out by counting from here, so the let-in cases can
  // demand that nothing at all was sent.
  const size_t before = door.fake.line.sent().size();
  EXPECT_EQ(door.Exits([&] { TurnAwayCallersWithoutAnsi(door.door); }), c.refused);
  const std::string sent = door.fake.line.sent().substr(before);
  if (c.refused) {
    EXPECT_NE(sent.find(kRefusal + "\r\n"), std::string::npos) << sent;
    EXPECT_TRUE(typed.empty());  // it waited for the Enter
    EXPECT_EQ(door.fake.line.closes(), 1);
    EXPECT_NE(door.Row(1).find(kRefusal), std::string::npos) << door.Row(1);  // at the top
  } else {
    EXPECT_EQ(sent, "");
    EXPECT_EQ(typed, "x\r");
  }
}

// The refused values 0 and 2 lie on either side of the accepted 1, so a check by a simple
// threshold would fail one of the four cases.
INSTANTIATE_TEST_SUITE_P(Graphics, AnsiRefusalTest,
                         ::testing::Values(RefusalCase{"0", true}, RefusalCase{"1", false},
                                           RefusalCase{"2", true}, RefusalCase{"3", false}));

}  // namespace
}  // namespace vornhalt
