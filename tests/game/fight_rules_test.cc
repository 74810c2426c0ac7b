// The rules of the fight and of the paid activities that a caller notices: which
// health is carried and which is saved, what each answer does, and the colour of
// every line the game writes (seen on the local screen, as the caller sees it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/game_fixture.h"

namespace vornhalt {
namespace {

const std::string kAnn = PlayerRecord("Ann Lee", "John Smith", 10, 100, 5, 25, 15, 10);
const std::string kCy = PlayerRecord("Cy Dee", "Cat", 1, 2, 3, 4, 5, 6);

// A text on the screen and the attribute every one of its characters must have.
struct Colour {
  std::string text;
  uint8_t attr;
};

class FightRulesTest : public GameFixture {
 protected:
  FightRulesTest() {
    // The first opponent can be beaten by one chest or stomach blow and hits for 5
    // with the draws used below.
    std::string enemies = Opponents();
    files()["Enemy.fil"] = enemies.replace(0, enemies.find("Crusher"),
                                           "Brawler\r\n 15 \r\n 10 \r\n 10 \r\n 10 \r\n 50 \r\n");
    SetJohn(700, 130);
  }
  void SetJohn(int money, int health) { player_file() = FileWithJohn(money, health, 9); }
  std::string FileWithJohn(int money, int health, int score, int skill_bonus = 0) {
    return kAnn +
           PlayerRecord("John Smith", "Tank", money, health, score, 30 + skill_bonus,
                        20 + skill_bonus, 15 + skill_bonus) +
           kCy;
  }
  void Start() { Keys("\r\r6\r"); }
  void Quit() { Keys("q\r"); }
  // A loss against the crusher: 150 taken, then "Yes"; health is 100 afterwards.
  void LoseOnce() {
    Keys("f2\r\r");
    random.draws.insert(random.draws.end(), {0.0, 0.75, 0.75, 0.75, 0.5});
    Keys("\r\r\r");
  }
  // The screen as it stands when the door next waits for a key.
  void Snap() { Then([this] { snaps.push_back(door.fake.screen); }); }

  struct Placed {
    int row, col;
    std::string text;
  };
  // Each text stands on the screen from its row and column (1-based).
  static void ExpectAt(const TextBuffer& screen, const std::vector<Placed>& want) {
    for (const Placed& p : want)
      EXPECT_EQ(std::string(screen.RowText(p.row - 1)).substr(p.col - 1, p.text.size()), p.text)
          << "row " << p.row << ", column " << p.col;
  }

  static void ExpectColours(const TextBuffer& screen, const std::vector<Colour>& want) {
    for (const Colour& c : want) {
      bool found = false;
      for (int row = 0; row < kScreenRows && !found; ++row) {
        size_t col = std::string(screen.RowText(row)).find(c.text);
        if (col == std::string::npos) continue;
        found = true;
        for (size_t i = 0; i < c.text.size(); ++i)
          EXPECT_EQ(screen.At(row, static_cast<int>(col + i)).attr, c.attr)
              << "\"" << c.text << "\" at row " << row + 1 << ", column " << col + i + 1;
      }
      EXPECT_TRUE(found) << "not on the screen: " << c.text;
    }
  }

  std::vector<TextBuffer> snaps;
};

// Hurt to 125, then a chest blow wins; "Yes"; the next fight starts at 125 and a
// stomach blow wins; "No(Save And Quit)".
TEST_F(FightRulesTest, AWinSavesTheStoredFullHealthAndCarriesTheHealthLeft) {
  Start();
  Keys("f\r");
  Snap();                                          // 0: the caller's first turn
  Keys("\r\r");                                    // face: 0; Enter
  Snap();                                          // 1: the opponent's blow 1: 5
  Keys("\r");                                      // Enter
  Keys("6\r");                                     // chest: 20, wins
  Snap();                                          // 2: the win
  Keys("\r\r");                                    // Enter; play again: Yes
  Then([this] { EXPECT_EQ(player_file(), FileWithJohn(750, 130, 59)); });
  Keys("f\r");
  Snap();                                          // 3: the second fight
  Keys("66\r");                                    // stomach: 15, wins
  Keys("\r6\r");                                   // Enter; No(Save And Quit)
  Snap();                                          // 4: leaving
  Keys("\r");
  random.draws = {0.0, 0.5, 0.5, 0.5, 0.4, 0.99, 0.99};
  ASSERT_TRUE(Play());

  EXPECT_TRUE(InOrder({"[enemy2.dat]", "\x1b[2;2H", "Tank's Health: 125\r\n", "\x1b[2;35H",
                       "Brawler's Health: 15\r\n", "\x1b[23;1H", "Press Enter For Your Turn...",
                       "[Player5.dat]", "\x1b[2;2H", "Tank's Health: 125\r\n", "\x1b[2;35H",
                       "Brawler's Health: -5\r\n", "Congratulation",
                       // the next fight: the health left, not the full health
                       "[player2.dat]", "Tank's Health: 125\r\n", "Brawler's Health: 15\r\n",
                       "[Player3.dat]", "\x1b[2;2H", "Tank's Health: 125\r\n", "\x1b[2;35H",
                       "Brawler's Health: 0\r\n", "Congratulation", "Returning to My Board"}));
  EXPECT_EQ(player_file(), FileWithJohn(800, 130, 109));

  ASSERT_EQ(snaps.size(), 5u);
  ExpectAt(snaps[0], {{1, 2, "Tank's Health: 130"},
                      {1, 35, "Brawler's Health: 15"},
                      {23, 1, "Where would you like to hit Computer? "}});
  ExpectColours(snaps[0], {{"Tank's Health: 130", 0x04},
                           {"Brawler's Health: 15", 0x04},
                           {"Where would you like to hit Computer? ", 0x0A}});
  ExpectColours(snaps[1], {{"Tank's Health: 125", 0x04}, {"Brawler's Health: 15", 0x04}});
  ExpectColours(snaps[2], {{"Congratulation You Won!!!!!!!!!!!!!!!!!!!!!!!!!!", 0x04},
                           {"You Win 50 Money and Score!!!!", 0x0E},
                           {"Press Enter To Continue.......", 0x0A}});
  ExpectAt(snaps[3], {{1, 2, "Tank's Health: 125"}});
  ExpectAt(snaps[4], {{1, 1, "Returning to My Board"}, {2, 1, "Press Any Key To Continue......"}});
  ExpectColours(snaps[4], {{"Returning to My Board", 0x04},
                           {"Press Any Key To Continue......", 0x01}});
}

TEST_F(FightRulesTest, NoAfterALossSavesAndQuits) {
  Start();
  Keys("f2\r\r\r");  // the crusher; face: 0; Enter
  random.draws = {0.0, 0.75, 0.75, 0.75, 0.5};  // blow 2: 150
  Snap();            // the loss
  Keys("\r6\r");     // Enter; No(Save And Quit)
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"Tank's Health: -20\r\n", "Sorry But You Lost", "Would you like to Play Again? ",
                       "Returning to My Board\r\n"}));
  EXPECT_EQ(Count("What Would Like To Do? "), 1u);  // the menu before the fight only
  EXPECT_EQ(player_file(), FileWithJohn(700, 130, 9));
  ASSERT_EQ(snaps.size(), 1u);
  ExpectColours(snaps[0], {{"Sorry But You Lost!!!!!!!!!!!!!!!!!!!!!!!!!!", 0x0E},
                           {"Press Enter To Continue.......", 0x04}});
}

TEST_F(FightRulesTest, NoToHealingNeitherHealsNorCharges) {
  Start();
  LoseOnce();
  Keys("g");
  Snap();
  Keys("6\r");  // No
  Keys("v");
  Snap();
  Keys("\r");
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"Would you like to be healed? ", "[Stats.dat]", "\x1b[7;15H700\r\n",
                       "\x1b[8;15H100\r\n"}));
  EXPECT_EQ(player_file(), FileWithJohn(700, 130, 9));
  ASSERT_EQ(snaps.size(), 2u);
  ExpectColours(snaps[0], {{"You Have 100 Points Out of 130 Points Of Health!", 0x0A},
                           {"It Cost 100 Dollars To Get Healed......", 0x01},
                           {"Would you like to be healed? ", 0x0E}});
  ExpectColours(snaps[1], {{"Tank", 0x0A}, {"700", 0x0A}, {"100", 0x0A}, {"30", 0x0A}});
}

struct ColourCase {
  const char* name;
  int money;
  const char* missing;  // a file taken away first, or nullptr
  const char* before;   // keys before the screen is looked at
  std::vector<Colour> colours;
  const char* after;    // keys that end the call (none: the inactivity limit ends it)
};
void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class GameColourTest : public FightRulesTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(GameColourTest, EachLineInItsColour) {
  const ColourCase& c = GetParam();
  SetJohn(c.money, 130);
  if (c.missing != nullptr) files().erase(c.missing);
  Keys(c.before);
  Snap();
  Keys(c.after);
  ASSERT_TRUE(Play());
  ASSERT_EQ(snaps.size(), 1u);
  ExpectColours(snaps[0], c.colours);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, GameColourTest,
    ::testing::Values(
        ColourCase{"Instructions", 700, nullptr, "\r\r",
                   {{"Would you like to see instructions? ", 0x04}}, "6\rq\r"},
        ColourCase{"MainMenu", 700, nullptr, "\r\r6\r", {{"What Would Like To Do? ", 0x01}},
                   "q\r"},
        ColourCase{"OpponentMenu", 700, nullptr, "\r\r6\rf",
                   {{"Who Would You Like To fight? ", 0x04}}, ""},  // the caller leaves: idle
        ColourCase{"TrainingOffer", 1500, nullptr, "\r\r6\rt",
                   {{"It Cost 1000 Dollars To Train......", 0x0A},
                    {"Would you like to train? ", 0x0E}},
                   "6\rq\r"},
        ColourCase{"TooPoorToTrain", 999, nullptr, "\r\r6\rt",
                   {{"Sorry but you don't have enough money to train", 0x0A},
                    {"Press Enter To Continue.........", 0x04}},
                   "\rq\r"},
        ColourCase{"TooPoorToHeal", 50, nullptr, "\r\r6\rg",
                   {{"Sorry but you don't have enough money to be healed", 0x0A},
                    {"Press Enter To Continue.........", 0x04}},
                   "\rq\r"},
        ColourCase{"Healthy", 700, nullptr, "\r\r6\rg",
                   {{"You don't need to be healed.....", 0x0A},
                    {"Press Enter To Contiue......", 0x09}},
                   "\rq\r"},
        ColourCase{"ConfigNotice", 700, "VORNHALT.CFG", "",
                   {{"BAD OR MISSING CONFIG FILE......", 0x0C},
                    {" Inform Sysop Of This Problem Right Now!!!!!!!!!", 0x0A},
                    {" Press Enter To Continue................", 0x01}},
                   "\r"},
        ColourCase{"GameFileNotice", 700, "Enemy.fil", "\r\r6\r",
                   {{"GAME FILE Enemy.fil IS MISSING OR DAMAGED......", 0x0C},
                    {" Please Tell The Sysop About It Right Away!!!!!!!!!", 0x0A},
                    {" Press Enter To Continue................", 0x01}},
                   "\r"},
        ColourCase{"NewFighter", 700, "PLAYER.FIL", "",
                   {{"What would you like your alias to be? ", 0x04}}, "Tank\r"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vornhalt
