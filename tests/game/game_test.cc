// Whole calls of the game on fake services: what the caller sees, and PLAYER.FIL
// after each, record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/game/game_fixture.h"

namespace vornhalt {
namespace {

const std::string kAnn = PlayerRecord("Ann Lee", "John Smith", 10, 100, 5, 25, 15, 10);
const std::string kCy = PlayerRecord("Cy Dee", "Cat", 1, 2, 3, 4, 5, 6);

// John Smith is a returning fighter between two others; Ann's alias is his name.
class ReturningTest : public GameFixture {
 protected:
  ReturningTest() { SetJohn(700); }
  void SetJohn(int money, int health = 130, int score = 9) {
    player_file() = kAnn + PlayerRecord("John Smith", "Tank", money, health, score, 30, 20, 15) + kCy;
  }
  std::string FileWithJohn(int money, int health, int score, int face = 30, int chest = 20,
                           int stomach = 15) {
    return kAnn + PlayerRecord("John Smith", "Tank", money, health, score, face, chest, stomach) +
           kCy;
  }
  // begin.dat, the fighter screen, "No" to the instructions.
  void Start() { Keys("\r\r6\r"); }
  void Quit() { Keys("q\r"); }
};

TEST_F(ReturningTest, GreetedShownTheFighterThenOfferedTheInstructions) {
  Start();
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"[begin.dat]", "[Stats.dat]",
                       // The values over Stats.dat's labels, in memory: health is full.
                       "\x1b[6;15HTank\r\n", "\x1b[7;15H700\r\n", "\x1b[8;15H130\r\n",
                       "\x1b[9;15H9\r\n", "\x1b[13;31H30\r\n", "\x1b[14;31H20\r\n",
                       "\x1b[15;31H15\r\n", "Would you like to see instructions? ",
                       "What Would Like To Do? ", "Main menu", "ight", "uit",
                       "Returning to My Board\r\n", "Press Any Key To Continue......"}));
  EXPECT_FALSE(Shown("[instruct.dat]"));
  // The quit save writes what was loaded: the file is the same, byte for byte.
  EXPECT_EQ(player_file(), FileWithJohn(700, 130, 9));
  EXPECT_EQ(door.fake.line.closes(), 1);  // ended through DoorExit
}

TEST_F(ReturningTest, InstructionsAtTheStartAndFromTheMenu) {
  Keys("\r\r\r");  // "Yes" to the instructions question
  Keys("\r");      // leaves instruct.dat
  Keys("i\r");     // and once more from the menu
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_EQ(Count("[instruct.dat]"), 2u);
  EXPECT_TRUE(InOrder({"Would you like to see instructions? ", "[instruct.dat]",
                       "What Would Like To Do? ", "[instruct.dat]", "What Would Like To Do? "}));
}

TEST_F(ReturningTest, WinningPaysMoneyAndScoreAndSavesOnPlayAgain) {
  Start();
  Keys("f\r");  // the first opponent: 3 health, cannot hit
  Keys("\r");   // strike the face
  random.draws = {0.5};  // 0.5 x 30 = 15
  Keys("\r");   // "Press Enter To Continue......."
  Keys("\r");   // play again: Yes
  Then([this] {
    // Saved at once, with the stored full health.
    EXPECT_EQ(player_file(), FileWithJohn(750, 130, 59));
  });
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"Who Would You Like To fight? ", "Fighter menu", "ummy", "[player2.dat]",
                       "\x1b[1;2H", "Tank's Health: 130\r\n", "\x1b[1;35H", "Dummy's Health: 3\r\n",
                       "\x1b[23;1H", "Where would you like to hit Computer? ", "[Player4.dat]",
                       "Congratulation You Won!!!!!!!!!!!!!!!!!!!!!!!!!!\r\n",
                       "You Win 50 Money and Score!!!!\r\n", "Press Enter To Continue.......\r\n",
                       "Would you like to Play Again? ", "What Would Like To Do? "}));
  // A winning face blow shows its screen alone, without the health lines.
  size_t hit = sent().find("[Player4.dat]");
  size_t won = sent().find("Congratulation");
  EXPECT_EQ(sent().substr(hit, won - hit).find("Health:"), std::string::npos);
  EXPECT_EQ(random.reseeds, 2);
  EXPECT_EQ(player_file(), FileWithJohn(750, 130, 59));
}

TEST_F(ReturningTest, LosingRestoresAHundredAndSavesNothing) {
  Start();
  Keys("f2\r");  // the second opponent: the crusher
  Keys("66\r");  // stomach
  Keys("\r");    // "Press Enter For Computers Turn..."
  Keys("6\r");   // the opponent missed; chest
  Keys("\r");
  Keys("\r");    // "Press Enter To Continue......."
  Keys("\r");    // play again: Yes
  Keys("v\r");   // the fighter screen
  Quit();
  random.draws = {0.0,                      // stomach: 0
                  0.5, 0.25, 0.1, 0.1,      // the three blows drawn, then blow 0: a miss
                  0.5,                      // chest: 10
                  0.5, 0.75, 0.05, 0.5};    // blow 2 (1.5 goes to 2): 150
  ASSERT_TRUE(Play());
  EXPECT_EQ(random.reseeds, 6);
  EXPECT_TRUE(InOrder({"[player2.dat]", "[Player3.dat]", "\x1b[2;2H", "Tank's Health: 130\r\n",
                       "\x1b[2;35H", "Crusher's Health: 500\r\n", "\x1b[23;1H",
                       "Press Enter For Computers Turn...\r\n",
                       // the miss: straight back to the caller's turn
                       "[player2.dat]", "[Player5.dat]", "Crusher's Health: 490\r\n",
                       "Press Enter For Computers Turn...\r\n", "[enemy1.dat]",
                       "Tank's Health: -20\r\n", "Crusher's Health: 490\r\n",
                       "Sorry But You Lost!!!!!!!!!!!!!!!!!!!!!!!!!!\r\n",
                       "Press Enter To Continue.......\r\n", "Would you like to Play Again? ",
                       // after "Yes" the health is a fixed 100, not the stored 130
                       "[Stats.dat]", "\x1b[8;15H100\r\n"}));
  EXPECT_EQ(Count("[enemy"), 1u);
  EXPECT_FALSE(Shown("Press Enter For Your Turn..."));
  // Damage never reaches the file; the quit save writes the stored full health.
  EXPECT_EQ(player_file(), FileWithJohn(700, 130, 9));
}

TEST_F(ReturningTest, TheOpponentsBlowsUseTheirOwnAttacksAndScreens) {
  Start();
  Keys("f22\r");  // the third opponent: 40 health, attacks 10, 20, 30
  random.draws = {
      0.0, 0.5, 0.5, 0.5, 0.4,  // face 0; blows 5, 10, 15; blow 1 (1.2): enemy2.dat, 5
      0.0, 0.5, 0.5, 0.5, 0.6,  // blow 2 (1.8): enemy1.dat, 10
      0.0, 0.5, 0.5, 0.5, 0.9,  // blow 3 (2.7): enemy3.dat, 15
      0.9};                     // face 27: 40 - 27 = 13 left... then the test quits by losing
  for (int turn = 0; turn < 3; ++turn) Keys("\r\r\r");  // strike, Enter, Enter
  Keys("\r\r");   // strike (27), Enter
  random.draws.insert(random.draws.end(), {0.99, 0.99, 0.99, 0.99});  // blow 3: 30
  Keys("\r");     // after enemy3: Enter
  random.draws.insert(random.draws.end(), {0.99});  // face 30: 13 - 30, won
  Keys("\r\r");   // strike; the win's Enter
  Keys("6\r");    // No(Save And Quit)
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"[enemy2.dat]", "Tank's Health: 125\r\n", "Press Enter For Your Turn...",
                       "[enemy1.dat]", "Tank's Health: 115\r\n", "[enemy3.dat]",
                       "Tank's Health: 100\r\n", "Sparrer's Health: 13\r\n", "[enemy3.dat]",
                       "Tank's Health: 70\r\n", "[Player4.dat]", "Congratulation",
                       "You Win 60 Money and Score!!!!", "Returning to My Board"}));
  // "No(Save And Quit)": the quit path saves the win.
  EXPECT_EQ(player_file(), FileWithJohn(760, 130, 69));
}

struct TrainCase {
  int money;
  const char* keys;  // after the menu's "t"
  const char* shown;
  int saved_money, saved_health, skill_bonus;
};
void PrintTo(const TrainCase& c, std::ostream* out) {
  *out << c.money << " money, keys " << ::testing::PrintToString(std::string(c.keys));
}

class TrainingTest : public ReturningTest, public ::testing::WithParamInterface<TrainCase> {};

TEST_P(TrainingTest, CostsAThousandForFivePointsEach) {
  const TrainCase& c = GetParam();
  SetJohn(c.money);
  Start();
  Keys("t");
  Keys(c.keys);
  Then([this, &c] {
    EXPECT_EQ(player_file(), FileWithJohn(c.saved_money, c.saved_health, 9, 30 + c.skill_bonus,
                                          20 + c.skill_bonus, 15 + c.skill_bonus));
  });
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown(c.shown));
  EXPECT_EQ(player_file(), FileWithJohn(c.saved_money, c.saved_health, 9, 30 + c.skill_bonus,
                                        20 + c.skill_bonus, 15 + c.skill_bonus));
}

INSTANTIATE_TEST_SUITE_P(
    Money, TrainingTest,
    ::testing::Values(
        TrainCase{999, "\r", "Sorry but you don't have enough money to train\r\n", 999, 130, 0},
        TrainCase{1000, "\r", "It Cost 1000 Dollars To Train......\r\n", 0, 135, 5},
        TrainCase{5000, "6\r", "Would you like to train? ", 5000, 130, 0}));

// After the loss the health is 100 of the stored 130: training starts from the 130.
TEST_F(ReturningTest, TrainingAfterALossLeavesTheFighterFullyHealedPlusFive) {
  SetJohn(1500);
  Start();
  Keys("f2\r\r");                       // the crusher; face
  random.draws = {0.0, 0.75, 0.75, 0.75, 0.5};  // 0; blow 2: 150
  Keys("\r\r\r");                       // Enter, lost: Enter, play again
  Keys("t\r");                          // train: Yes
  Keys("v\r");
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"Tank's Health: -20\r\n", "Sorry But You Lost", "[Stats.dat]",
                       "\x1b[7;15H500\r\n", "\x1b[8;15H135\r\n", "\x1b[13;31H35\r\n"}));
  EXPECT_EQ(player_file(), FileWithJohn(500, 135, 9, 35, 25, 20));
}

// Healing: hurt first by a lost fight (health 100 of 130 afterwards).
class HealingTest : public ReturningTest {
 protected:
  void LoseOnce() {
    Keys("f2\r\r");
    random.draws.insert(random.draws.end(), {0.0, 0.75, 0.75, 0.75, 0.5});  // 0; then 150
    Keys("\r\r\r");  // Enter for its turn, Enter after the loss, play again: Yes
  }
};

TEST_F(HealingTest, AHurtFighterPaysAHundredForFullHealthSavedOnQuit) {
  SetJohn(100);
  Start();
  LoseOnce();
  Keys("g\r");  // heal: Yes
  Keys("v\r");
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"You Have 100 Points Out of 130 Points Of Health!\r\n",
                       "It Cost 100 Dollars To Get Healed......\r\n",
                       "Would you like to be healed? ", "[Stats.dat]", "\x1b[7;15H0\r\n",
                       "\x1b[8;15H130\r\n"}));
  EXPECT_EQ(player_file(), FileWithJohn(0, 130, 9));
}

TEST_F(HealingTest, MoneyIsAskedAboutBeforeHealth) {
  SetJohn(50);
  Start();
  Keys("g\r");  // healthy, but poor
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"Sorry but you don't have enough money to be healed\r\n",
                       "Press Enter To Continue.........\r\n"}));
  EXPECT_FALSE(Shown("You don't need to be healed"));
  EXPECT_EQ(player_file(), FileWithJohn(50, 130, 9));
}

TEST_F(HealingTest, AHealthyFighterNeedsNoHealing) {
  Start();
  Keys("g\r");
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("You don't need to be healed.....\r\n"));
  EXPECT_TRUE(Shown("Press Enter To Contiue......\r\n"));
  EXPECT_EQ(player_file(), FileWithJohn(700, 130, 9));
}

TEST_F(HealingTest, AWinAfterHealingLoadsTheMoneyFromTheFileAgain) {
  Start();
  LoseOnce();
  Keys("g\r");         // 700 -> 600 in memory only
  Keys("f\r\r");       // the dummy; face
  random.draws.push_back(0.5);
  Keys("\r\r");        // won: Enter, play again: Yes
  Quit();
  ASSERT_TRUE(Play());
  // The win took 700 from the file: the 100 paid for healing is not deducted.
  EXPECT_EQ(player_file(), FileWithJohn(750, 130, 59));
}

// Sums stop at the ends of the 16-bit fields instead of wrapping: a win of 50 at the
// top, or near it, leaves the most a field holds, never a negative value.
struct TopCase {
  int money, score;
  int saved_money, saved_score;
};
void PrintTo(const TopCase& c, std::ostream* out) {
  *out << "money " << c.money << " score " << c.score;
}

class WinAtTheTopTest : public ReturningTest, public ::testing::WithParamInterface<TopCase> {};

TEST_P(WinAtTheTopTest, MoneyAndScoreStopAt32767) {
  const TopCase& c = GetParam();
  SetJohn(c.money, 130, c.score);
  Start();
  Keys("f\r\r");
  random.draws = {0.5};
  Keys("\r\r");
  Keys("v\r");
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("\x1b[7;15H" + std::to_string(c.saved_money) + "\r\n"));
  EXPECT_EQ(player_file(), FileWithJohn(c.saved_money, 130, c.saved_score));
}

INSTANTIATE_TEST_SUITE_P(Sums, WinAtTheTopTest,
                         ::testing::Values(TopCase{32767, 32767, 32767, 32767},
                                           TopCase{32765, 32717, 32767, 32767},
                                           TopCase{32717, 32716, 32767, 32766},
                                           TopCase{-32768, -5, -32718, 45}));

TEST_F(ReturningTest, TrainingAtTheTopStopsEachFieldAt32767) {
  player_file() =
      kAnn + PlayerRecord("John Smith", "Tank", 1000, 32765, 9, 32767, 32763, 32762) + kCy;
  Start();
  Keys("t\r");
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_EQ(player_file(),
            kAnn + PlayerRecord("John Smith", "Tank", 0, 32767, 9, 32767, 32767, 32767) + kCy);
}

TEST_F(ReturningTest, ABlowOfNegativeDamageStopsTheOpponentsHealthAt32767) {
  // A hand-edited file: skills below zero heal the opponent rather than hurt it.
  player_file() = kAnn + PlayerRecord("John Smith", "Tank", 700, 130, 9, -32768, 20, 15) + kCy;
  files()["Enemy.fil"].replace(0, std::string("Dummy\r\n 3 ").size(), "Dummy\r\n 32760 ");
  Start();
  Keys("f\r\r");  // the dummy; face
  random.draws = {0.5};  // -16384 damage
  ASSERT_TRUE(Play());   // the caller types no more: the inactivity limit ends the call
  EXPECT_TRUE(InOrder({"[Player4.dat]", "Dummy's Health: 32767\r\n"}));
}

// Both health lines must stay whole on row 1 of the caller's turn: the opponent's
// keeps column 35 while the caller's ends before it, else it moves one blank after.
struct HealthRowCase {
  const char* alias;
  int opponents_column;
};
void PrintTo(const HealthRowCase& c, std::ostream* out) {
  *out << "alias " << c.alias << ", column " << c.opponents_column;
}

class HealthRowTest : public ReturningTest, public ::testing::WithParamInterface<HealthRowCase> {};

TEST_P(HealthRowTest, NeitherHealthLineOverwritesTheOther) {
  const HealthRowCase& c = GetParam();
  player_file() = kAnn + PlayerRecord("John Smith", c.alias, 700, 100, 9, 30, 20, 15) + kCy;
  Start();
  Keys("f\r");
  Then([this, &c] {
    const std::string callers = std::string(c.alias) + "'s Health: 100";
    const std::string row = door.Row(1);
    EXPECT_EQ(row.substr(1, callers.size()), callers) << row;
    EXPECT_EQ(row.substr(c.opponents_column - 1, 17), "Dummy's Health: 3") << row;
  });
  Keys("\r");
  random.draws = {0.5};
  Keys("\r6\r\r");  // won: Enter; No(Save And Quit); the goodbye
  ASSERT_TRUE(Play());
}

INSTANTIATE_TEST_SUITE_P(
    Aliases, HealthRowTest,
    ::testing::Values(HealthRowCase{"Tank", 35},
                      HealthRowCase{"ABCDEFGHIJKLMNOPQR", 35},     // ends at column 33
                      HealthRowCase{"ABCDEFGHIJKLMNOPQRS", 36},    // would touch column 35
                      HealthRowCase{"ABCDEFGHIJKLMNOPQRST", 37}));

TEST_F(ReturningTest, EnemyFileIsReadAgainForEveryMenu) {
  Start();
  Keys("i");
  Then([this] {
    std::string& enemies = files()["Enemy.fil"];
    enemies.replace(0, 5, "Newcomer");
  });
  Keys("\r");   // leaves the instructions; the main menu reads Enemy.fil again
  Keys("f\r\r");
  random.draws = {0.5};
  Keys("\r6\r");  // won: Enter; No(Save And Quit)
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"[instruct.dat]", "Fighter menu", "ewcomer", "Newcomer's Health: 3"}));
  EXPECT_FALSE(Shown("Dummy"));
}

TEST_F(ReturningTest, AMissingEnemyFileEndsTheCallWithTheNotice) {
  files().erase("Enemy.fil");
  Start();
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"Would you like to see instructions? ",
                       "             GAME FILE Enemy.fil IS MISSING OR DAMAGED......\r\n"}));
  EXPECT_FALSE(Shown("Main menu"));
  EXPECT_EQ(door.fake.line.closes(), 1);
  EXPECT_EQ(door.door.ExitReason(), "notice: Enemy.fil is missing or damaged");
}

TEST_F(ReturningTest, ADamagedRecordEndsTheCallWithTheNotice) {
  player_file() = kAnn + PlayerRecord("John Smith", "Tank", 700, 130, 9, 30, 20, 15).replace(
                             std::string("John Smith\r\nTank\r\n").size(), 6, " lots \r\n") + kCy;
  Keys("\r\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"[begin.dat]",
                       "             GAME FILE PLAYER.FIL IS MISSING OR DAMAGED......\r\n",
                       " Please Tell The Sysop About It Right Away!!!!!!!!!\r\n",
                       " Press Enter To Continue................\r\n"}));
  EXPECT_FALSE(Shown("[Stats.dat]"));
}

// The sysop may leave an opponent unnamed: its menu line has no letter to type,
// but the arrow keys and Enter still choose it.
TEST_F(ReturningTest, AnOpponentWithoutANameCanStillBeFought) {
  std::string enemies = Opponents();
  files()["Enemy.fil"] = enemies.replace(0, 5, "");
  Start();
  Keys("f\r");  // the first opponent, by Enter
  Keys("\r");   // strike the face
  random.draws = {0.5};
  Keys("\r\r");  // won: Enter, play again: Yes
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"Fighter menu", "[player2.dat]", "\x1b[1;35H", "'s Health: 3\r\n",
                       "You Win 50 Money and Score!!!!"}));
  EXPECT_EQ(player_file(), FileWithJohn(750, 130, 59));
}

TEST_F(ReturningTest, AnEnemyFileInTwoCaseSpellingsEndsTheCallWithTheNotice) {
  files()["ENEMY.FIL"] = files()["Enemy.fil"];
  files()["enemy.fil"] = files()["Enemy.fil"];
  files().erase("Enemy.fil");
  Start();
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("             GAME FILE Enemy.fil IS MISSING OR DAMAGED......\r\n"));
  EXPECT_FALSE(Shown("Main menu"));
}

// A save that cannot read PLAYER.FIL to its end, or cannot get its lock in time,
// ends the call with a notice and leaves the file as it was.
TEST_F(ReturningTest, AReadErrorAtTheQuitSaveChangesNothing) {
  Start();
  // The error falls right after John's record: a save that took the short read for
  // the whole file would drop Cy.
  Then([this] { door.fake.files.read_errors["PLAYER.FIL"] = player_file().size() - kCy.size(); });
  Keys("q\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("             GAME FILE PLAYER.FIL IS MISSING OR DAMAGED......\r\n"));
  EXPECT_FALSE(Shown("Returning to My Board"));
  EXPECT_EQ(player_file(), FileWithJohn(700, 130, 9));
  EXPECT_EQ(door.fake.files.replacements, 0);
}

TEST_F(ReturningTest, ALockThatCannotBeHadGivesTheNotSavedNotice) {
  SetJohn(1000);
  Start();
  Then([this] {
    door.fake.files.fail_locks = true;
    door.fake.files.last_failure = "another process held PLAYER.FIL.lck for 20000 ms";
  });
  Keys("t\r");  // train: Yes
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"Would you like to train? ",
                       "             COULD NOT SAVE TO GAME FILE PLAYER.FIL......\r\n"}));
  EXPECT_EQ(player_file(), FileWithJohn(1000, 130, 9));
  EXPECT_EQ(door.fake.line.closes(), 1);
  // The sysop learns why, in the system's words.
  EXPECT_EQ(door.door.ExitReason(),
            "notice: could not save to PLAYER.FIL: another process held PLAYER.FIL.lck for 20000 ms");
}

TEST_F(ReturningTest, QuittingIsTheReasonTheCallEnded) {
  Start();
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_EQ(door.door.ExitReason(), "quit");
}

// --- One door at a time for a fighter -----------------------------------------

TEST_F(ReturningTest, TheFighterIsClaimedForTheWholeCallAndFreedAtItsEnd) {
  bool held_in_play = false;
  Start();
  Then([&] { held_in_play = door.fake.files.claimed.count("John Smith") == 1; });
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(held_in_play);
  EXPECT_EQ(door.fake.files.claim_files, (std::vector<std::string>{"FIGHTERS.LCK"}));
  EXPECT_TRUE(door.fake.files.claimed.empty());
}

// Another door plays the fighter: this one tells the caller, touches nothing and
// ends the call the ordinary way.
struct InPlayCase {
  const char* name;
  bool has_record;
};
void PrintTo(const InPlayCase& c, std::ostream* out) { *out << c.name; }

class FighterInPlayTest : public ReturningTest, public ::testing::WithParamInterface<InPlayCase> {};

TEST_P(FighterInPlayTest, ASecondDoorIsTurnedAwayChangingNothing) {
  if (!GetParam().has_record) player_file() = kAnn + kCy;
  const std::string before = player_file();
  door.fake.files.claimed_elsewhere.insert("John Smith");
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({" Your fighter is already in the arena on another node.\r\n",
                       " Press Enter To Continue................\r\n"}));
  EXPECT_FALSE(Shown("[begin.dat]"));
  EXPECT_FALSE(Shown("alias to be?"));
  EXPECT_EQ(player_file(), before);
  EXPECT_EQ(door.fake.files.replacements, 0);
  EXPECT_EQ(door.fake.files.locks_taken, 0);
  EXPECT_TRUE(door.fake.commands.calls.empty());
  EXPECT_EQ(door.fake.line.closes(), 1);
  EXPECT_EQ(log_events.events, (std::vector<std::string>{
                                   "John Smith: refused: the fighter is already in play in another door"}));
  EXPECT_EQ(door.door.ExitReason(), "refused, fighter in play elsewhere");
}

// The refusal names the door that holds the fighter when it is known; the claim
// says which node this door is, for the doors it refuses.
TEST_F(ReturningTest, ARefusalNamesTheDoorThatHoldsTheFighter) {
  caller.Node = "3";
  door.fake.files.claimed_elsewhere.insert("John Smith");
  door.fake.files.holder_elsewhere = "pid 4321, node 1";
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_EQ(door.fake.files.claim_whos, std::vector<std::string>{"node 3"});
  EXPECT_EQ(log_events.events,
            (std::vector<std::string>{"node 3, John Smith: refused: the fighter is already in "
                                      "play in another door (pid 4321, node 1)"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, FighterInPlayTest,
                         ::testing::Values(InPlayCase{"Returning", true},
                                           InPlayCase{"New", false}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The log names the caller's own fighter (Ann Lee's fighter is called John Smith).
TEST_F(ReturningTest, TheLogNamesTheReturningFighter) {
  Start();
  Quit();
  ASSERT_TRUE(Play());
  ASSERT_FALSE(log_events.events.empty());
  EXPECT_EQ(log_events.events[0], "John Smith: returning fighter Tank");
  EXPECT_EQ(std::count(log_events.events.begin(), log_events.events.end(), log_events.events[0]), 1);
}

TEST_F(ReturningTest, AnotherCallersClaimDoesNotStandInTheWay) {
  door.fake.files.claimed_elsewhere.insert("Ann Lee");
  Start();
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("Returning to My Board"));
}

TEST_F(ReturningTest, AClaimFileThatCannotBeUsedIsLoggedAndThePlayGoesOn) {
  door.fake.files.fail_claims = true;
  Start();
  Quit();
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("Returning to My Board"));
  ASSERT_FALSE(log_events.events.empty());
  EXPECT_EQ(log_events.events[0],
            "John Smith: fighter not guarded against a second door: FIGHTERS.LCK: Permission denied");
}

// --- The configuration --------------------------------------------------------

struct ConfigCase {
  const char* name;
  const char* contents;  // nullptr: no file
};
void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

class ConfigNoticeTest : public GameFixture, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigNoticeTest, ShownBeforeAnyPlayerFileAccess) {
  if (GetParam().contents)
    files()["VORNHALT.CFG"] = GetParam().contents;
  else
    files().erase("VORNHALT.CFG");
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(InOrder({"             BAD OR MISSING CONFIG FILE......\r\n",
                       " Inform Sysop Of This Problem Right Now!!!!!!!!!\r\n",
                       " Press Enter To Continue................\r\n"}));
  EXPECT_EQ(files().count("PLAYER.FIL"), 0u);
  EXPECT_EQ(door.fake.files.locks_taken, 0);
  EXPECT_EQ(door.fake.line.closes(), 1);
}

TEST_F(GameFixture, AConfigurationInTwoCaseSpellingsGivesTheConfigurationNotice) {
  files()["vornhalt.cfg"] = files()["VORNHALT.CFG"];
  files()["Vornhalt.Cfg"] = files()["VORNHALT.CFG"];
  files().erase("VORNHALT.CFG");
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("             BAD OR MISSING CONFIG FILE......\r\n"));
  EXPECT_EQ(files().count("PLAYER.FIL"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigNoticeTest,
    ::testing::Values(ConfigCase{"Missing", nullptr},
                      ConfigCase{"ThreeLines", "door.sys\r\nMy Board\r\nspare\r\n"},
                      ConfigCase{"MoneyNotANumber", "door.sys\r\nMy Board\r\nspare\r\nlots\r\n"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// --- New fighters -------------------------------------------------------------

class NewFighterTest : public GameFixture {};

TEST_F(NewFighterTest, RecordWrittenThenReturnBatRunsWithThisDoorsTailAsWords) {
  // The configuration names node 1's drop file; this door was started for node 2.
  caller.CommandTail = "/bbs/node2/door.sys  extra";
  bool claim_free_meanwhile = false;
  door.fake.commands.while_running = [&] { claim_free_meanwhile = door.fake.files.claimed.empty(); };
  door.fake.commands.result = 3;
  Keys("Rex\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("What would you like your alias to be? "));
  EXPECT_EQ(player_file(),
            "John Smith\r\nRex\r\n 500 \r\n 100 \r\n 0 \r\n 25 \r\n 15 \r\n 10 \r\n");
  ASSERT_EQ(door.fake.commands.calls.size(), 1u);
  const auto& call = door.fake.commands.calls[0];
  EXPECT_EQ(call.what, "script");
  EXPECT_EQ(call.path, "RETURN.BAT");
  EXPECT_EQ(call.args, (std::vector<std::string>{"/bbs/node2/door.sys", "extra"}));
  // The door RETURN.BAT starts must find the fighter free to play it.
  EXPECT_TRUE(claim_free_meanwhile);
  // The console was the script's while it ran.
  EXPECT_EQ(door.fake.console.suspends(), 1);
  EXPECT_EQ(door.fake.console.resumes(), 1);
  // The program ended without DoorExit: the line was not closed by the door.
  EXPECT_EQ(door.fake.line.closes(), 0);
  EXPECT_FALSE(Shown("[begin.dat]"));
  EXPECT_EQ(door.fake.files.locks_held, 0);
  EXPECT_EQ(log_events.events,
            (std::vector<std::string>{
                // The drop file's directory gives the node, as the monitors show it.
                "node 2, John Smith: new fighter Rex; RETURN.BAT start: /bbs/node2/door.sys extra",
                "node 2, John Smith: RETURN.BAT end: exit status 3"}));
  EXPECT_EQ(door.door.ExitReason(), "handed on to RETURN.BAT");
}

TEST_F(NewFighterTest, ALocalGameHandsReturnBatNoArguments) {
  caller.CommandTail = "";
  Keys("Rex\r");
  ASSERT_TRUE(Play());
  ASSERT_EQ(door.fake.commands.calls.size(), 1u);
  EXPECT_TRUE(door.fake.commands.calls[0].args.empty());
}

TEST_F(NewFighterTest, TheCallersTerminalIsGivenBackBeforeReturnBatStartsTheNextDoor) {
  Keys("Rex\r");
  std::string sent_before_script;
  door.fake.commands.while_running = [&] { sent_before_script = door.fake.line.sent(); };
  ASSERT_TRUE(Play());
  ASSERT_EQ(door.fake.commands.calls.size(), 1u);
  // Default colours, then the scroll region ended with the cursor kept.
  const std::string goodbye = "\x1b[0m\x1b" "7\x1b[r\x1b" "8";
  ASSERT_GE(sent_before_script.size(), goodbye.size());
  EXPECT_EQ(sent_before_script.substr(sent_before_script.size() - goodbye.size()), goodbye);
  EXPECT_EQ(door.fake.line.sent(), sent_before_script);  // nothing after the script
}

TEST_F(NewFighterTest, AppendsAfterTheOtherFightersAndIgnoresAnAliasEqualToTheName) {
  player_file() = kAnn;  // Ann's alias is "John Smith"
  Keys("Rex\r");
  ASSERT_TRUE(Play());
  EXPECT_EQ(player_file(), kAnn + PlayerRecord("John Smith", "Rex", 500, 100, 0, 25, 15, 10));
}

TEST_F(NewFighterTest, TheAliasIsStoredWithoutCodesOrQuotes) {
  Keys("R\x07" "e\"x, \x01the\r");
  ASSERT_TRUE(Play());
  EXPECT_EQ(player_file().substr(0, 31), "John Smith\r\n\"Rex, the\"\r\n 500 \r\n");
}

TEST_F(NewFighterTest, ANameWithACommaReadsBackOnTheNextCall) {
  caller.UserName = "Smith, John";
  Keys("Rex\r");
  ASSERT_TRUE(Play());
  EXPECT_EQ(player_file().substr(0, 20), "\"Smith, John\"\r\nRex\r\n");
  EXPECT_EQ(FindFighter(door.fake.files, "Smith, John"), FileResult::Done);
}

TEST_F(NewFighterTest, AMissingReturnBatIsExplainedAndTheCallEndsNormally) {
  files().erase("RETURN.BAT");
  Keys("Rex\r\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("RETURN.BAT was not found in the door's directory."));
  EXPECT_TRUE(door.fake.commands.calls.empty());
  EXPECT_EQ(player_file(),
            "John Smith\r\nRex\r\n 500 \r\n 100 \r\n 0 \r\n 25 \r\n 15 \r\n 10 \r\n");
  EXPECT_EQ(door.fake.line.closes(), 1);
}

TEST_F(NewFighterTest, AReturnBatThatCannotStartIsExplained) {
  door.fake.commands.result = -1;
  Keys("Rex\r\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("RETURN.BAT could not be started."));
  EXPECT_EQ(door.fake.line.closes(), 1);
}

// A PLAYER.FIL that could not take a new record is told before the caller types an
// alias for nothing, and is never replaced by a fresh one.
struct DamagedForNewCase {
  const char* name;
  std::map<std::string, std::string> files;  // PLAYER.FIL and its case variants
};
void PrintTo(const DamagedForNewCase& c, std::ostream* out) { *out << c.name; }

class NewFighterDamagedTest : public GameFixture,
                              public ::testing::WithParamInterface<DamagedForNewCase> {};

TEST_P(NewFighterDamagedTest, GetsTheNoticeBeforeTheAliasIsAsked) {
  for (const auto& [name, contents] : GetParam().files) files()[name] = contents;
  const std::map<std::string, std::string> before = files();
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("             GAME FILE PLAYER.FIL IS MISSING OR DAMAGED......\r\n"));
  EXPECT_FALSE(Shown("What would you like your alias to be? "));
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(door.fake.commands.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, NewFighterDamagedTest,
    ::testing::Values(
        DamagedForNewCase{"TornRecord", {{"PLAYER.FIL", kAnn + "Bob Ray\r\nTank\r\n"}}},
        DamagedForNewCase{"BlankLineBetween", {{"PLAYER.FIL", kAnn + "\r\n" + kCy}}},
        DamagedForNewCase{"TwoCaseSpellings", {{"Player.fil", kAnn}, {"player.fil", kCy}}},
        DamagedForNewCase{"TwoSpellingsAndAnEmptyOne", {{"Player.fil", ""}, {"player.FIL", kCy}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(NewFighterTest, WhatAnEditorLeftAtTheEndDoesNotStopANewFighter) {
  player_file() = kAnn + "\r\n\r\n\x1A";
  Keys("Rex\r");
  ASSERT_TRUE(Play());
  EXPECT_EQ(player_file(), kAnn + PlayerRecord("John Smith", "Rex", 500, 100, 0, 25, 15, 10));
}

TEST_F(NewFighterTest, AFailedWriteLeavesTheFileAndRunsNothing) {
  player_file() = kAnn;
  door.fake.files.fail_writes = true;
  Keys("Rex\r\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("             COULD NOT SAVE TO GAME FILE PLAYER.FIL......\r\n"));
  EXPECT_EQ(player_file(), kAnn);
  EXPECT_TRUE(door.fake.commands.calls.empty());
  EXPECT_EQ(door.fake.line.closes(), 1);
}

// A directory where PLAYER.FIL cannot be replaced is told before anything is
// played: a returning caller sees no greeting, a new one is asked for no alias.
class CannotReplaceTest : public GameFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(CannotReplaceTest, IsToldBeforeThePlay) {
  const bool returning = GetParam();
  player_file() =
      kAnn + (returning ? PlayerRecord("John Smith", "Tank", 700, 130, 9, 30, 20, 15) : "");
  const std::string before = player_file();
  door.fake.files.read_only = true;
  Keys("\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(Shown("             COULD NOT SAVE TO GAME FILE PLAYER.FIL......\r\n"));
  EXPECT_FALSE(Shown("[begin.dat]"));
  EXPECT_FALSE(Shown("alias"));
  EXPECT_EQ(player_file(), before);
  EXPECT_TRUE(door.fake.commands.calls.empty());
  EXPECT_EQ(door.fake.line.closes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Callers, CannotReplaceTest, ::testing::Bool());

}  // namespace
}  // namespace vornhalt
