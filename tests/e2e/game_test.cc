// The whole game played on the real door program in local mode, as the sysop plays
// it at the console: tmux is the terminal, the test reads the screen and types.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_tmux.h"

namespace vornhalt::e2e {
namespace {

using Rows = std::vector<std::string>;

bool Has(const Rows& rows, std::string_view text) {
  for (const auto& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// The lightbar menu is ready once the pointers stand on its first item: they are
// drawn last.
bool MenuReady(const Rows& rows, std::string_view first_item) {
  for (const auto& row : rows) {
    size_t at = row.find(std::string("> ") + std::string(first_item));
    if (at != std::string::npos && row.find('<', at) != std::string::npos) return true;
  }
  return false;
}

// A sysop at the console of a local game.
class LocalGame {
 public:
  explicit LocalGame(const DoorDir& dir) : console_({.dir = dir.path()}) {}

  const TmuxConsole& console() const { return console_; }
  Rows Screen() const { return console_.Screen(); }

  // Waits for every text to be on the screen at once.
  ::testing::AssertionResult Shows(const std::vector<std::string>& texts) const {
    if (console_.WaitForScreen([&](const Rows& rows) {
          for (const auto& t : texts)
            if (!Has(rows, t)) return false;
          return true;
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the console never showed \"" << texts.back() << "\"; it showed:\n"
           << console_.ScreenText();
  }

  // Keys typed once the door waits for them (a screen file on its way out would
  // swallow them).
  void Press(const std::vector<std::string>& keys) const {
    EXPECT_TRUE(console_.WaitIdle()) << "the door never waited for a key";
    console_.Keys(keys);
  }
  void Type(const std::string& text) const {
    EXPECT_TRUE(console_.WaitIdle()) << "the door never waited for a key";
    console_.Type(text);
  }

  // Keys typed at a screen that shows |gone|; returns once it no longer does, so
  // that the next wait cannot be answered by the screen just left.
  ::testing::AssertionResult Answer(const std::vector<std::string>& keys, std::string_view gone) {
    Press(keys);
    if (console_.WaitForScreen([&](const Rows& rows) { return !Has(rows, gone); }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\"" << gone << "\" stayed after " << keys.back() << ":\n"
           << console_.ScreenText();
  }

  ::testing::AssertionResult MainMenu() const {
    if (console_.WaitForScreen([](const Rows& rows) {
          return Has(rows, "What Would Like To Do?") && Has(rows, "Main menu") &&
                 MenuReady(rows, "Fight");
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no main menu:\n" << console_.ScreenText();
  }

  // From the main menu: the opponent by its hot key, then blow after blow to the
  // face until the fight ends; the screen then shows its "Press Enter" line.
  enum class End { Won, Lost, Stuck };
  End Fight(const std::string& hot_key, int& blows) {
    if (!Answer({hot_key}, "Main menu")) return End::Stuck;
    if (!Shows({"Who Would You Like To fight?", "Fighter menu"})) return End::Stuck;
    if (!console_.WaitForScreen([](const Rows& r) { return MenuReady(r, "Practice Post"); }))
      return End::Stuck;
    // The opponent menu takes the hot key of the opponent wanted.
    Press({hot_key_of_opponent_});
    struct Step {
      std::vector<std::string> shows;
      const char* gone;  // empty: the fight is over
      End end;
    };
    const Step steps[] = {
        {{"Congratulation You Won!!!", "Press Enter To Continue......."}, "", End::Won},
        {{"Sorry But You Lost!!!", "Press Enter To Continue......."}, "", End::Lost},
        {{"Where would you like to hit Computer? ", "[Face]"},
         "Where would you like to hit",
         End::Stuck},
        {{"Press Enter For Computers Turn..."}, "Press Enter For Computers Turn...", End::Stuck},
        {{"Press Enter For Your Turn..."}, "Press Enter For Your Turn...", End::Stuck},
    };
    for (int turn = 0; turn < 100; ++turn) {
      const Step* seen = nullptr;
      console_.WaitForScreen([&](const Rows& rows) {
        for (const Step& s : steps) {
          bool all = true;
          for (const auto& t : s.shows) all = all && Has(rows, t);
          if (all) {
            seen = &s;
            return true;
          }
        }
        return false;
      });
      if (seen == nullptr) {
        ADD_FAILURE() << "the fight stopped at:\n" << console_.ScreenText();
        return End::Stuck;
      }
      if (*seen->gone == '\0') return seen->end;
      if (seen == &steps[2]) {
        ++blows;
        first_turn_ = first_turn_.empty() ? Screen() : first_turn_;
      }
      if (!Answer({"Enter"}, seen->gone)) return End::Stuck;
    }
    ADD_FAILURE() << "the fight did not end in 100 turns";
    return End::Stuck;
  }

  void SetOpponentKey(const std::string& key) { hot_key_of_opponent_ = key; }
  // The first caller's-turn screen of the last fights, for its health lines.
  Rows first_turn_;

 private:
  TmuxConsole console_;
  std::string hot_key_of_opponent_;
};

void ExpectPlayerFile(const DoorDir& dir, const std::vector<FighterLines>& expected,
                      const char* when) {
  std::string text;
  for (const auto& f : expected) text += RecordText(f);
  // Byte for byte: a blank before and after every number, CR LF after every line.
  EXPECT_EQ(Printable(dir.Read("PLAYER.FIL")), Printable(text)) << when;
  std::string problem;
  auto parsed = ParsePlayerFile(dir.Read("PLAYER.FIL"), &problem);
  ASSERT_TRUE(parsed.has_value()) << when << ": " << problem;
  EXPECT_EQ(*parsed, expected) << when;
}

// The values the fighter screen writes over Stats.dat, at their rows and columns. The
// console is read until they are all there (a frame may reach tmux in pieces), then
// each is checked on the last screen read.
void ExpectFighterScreen(const TmuxConsole& console, const std::string& alias, int money,
                         int health, int score, int face, int chest, int stomach) {
  const std::vector<std::tuple<int, int, std::string>> values = {{6, 15, alias},
                                                                 {7, 15, std::to_string(money)},
                                                                 {8, 15, std::to_string(health)},
                                                                 {9, 15, std::to_string(score)},
                                                                 {13, 31, std::to_string(face)},
                                                                 {14, 31, std::to_string(chest)},
                                                                 {15, 31, std::to_string(stomach)}};
  auto at = [](const Rows& rows, int row, int col, const std::string& text) {
    return Columns(rows[static_cast<size_t>(row - 1)], col, static_cast<int>(text.size()));
  };
  Rows rows;
  console.WaitForScreen([&](const Rows& screen) {
    rows = screen;
    for (const auto& [row, col, text] : values)
      if (at(rows, row, col, text) != text) return false;
    return true;
  });
  for (const auto& [row, col, text] : values)
    EXPECT_EQ(at(rows, row, col, text), text) << "row " << row << ":\n"
                                              << rows[static_cast<size_t>(row - 1)];
}

TEST(GameTest, NewFighterReturnsThroughReturnBatWinsTrainsLosesHealsAndQuits) {
  DoorDir dir;
  ASSERT_FALSE(dir.Exists("PLAYER.FIL"));
  dir.CopyFixture("arena_enemy.fil", "Enemy.fil");
  dir.Write("begin.dat", "\x1b[2J  e2e begin.dat: welcome back\r\n");
  dir.Write("instruct.dat", "\x1b[2J  e2e instruct.dat: how to fight\r\n");
  std::set<fs::path> files_before;
  for (const auto& e : fs::directory_iterator(dir.path())) files_before.insert(e.path().filename());

  LocalGame game(dir);

  // A new caller: the alias, then the record is appended.
  ASSERT_TRUE(game.Shows({"What would you like your alias to be?"}));
  game.Type("Rex");
  ASSERT_TRUE(game.Shows({"What would you like your alias to be? Rex"}));
  ASSERT_TRUE(game.Answer({"Enter"}, "alias to be?"));
  FighterLines rex{"Unknown", "Rex", 500, 100, 0, 25, 15, 10};

  // RETURN.BAT starts the door again, which greets a returning fighter.
  ASSERT_TRUE(game.Shows({"e2e begin.dat: welcome back"}));
  ExpectPlayerFile(dir, {rex}, "after the new fighter");
  ASSERT_TRUE(game.Answer({"Enter"}, "e2e begin.dat"));
  // The fighter screen, then the instructions offer.
  ASSERT_TRUE(game.Shows({"Rex"}));
  ExpectFighterScreen(game.console(), "Rex", 500, 100, 0, 25, 15, 10);
  ASSERT_TRUE(game.Answer({"Enter"}, "Rex"));
  ASSERT_TRUE(game.Shows({"Would you like to see instructions? ", "[Yes]"}));
  ASSERT_TRUE(game.Answer({"Enter"}, "Would you like to see instructions?"));
  ASSERT_TRUE(game.Shows({"e2e instruct.dat: how to fight"}));
  ASSERT_TRUE(game.Answer({"Enter"}, "e2e instruct.dat"));
  ASSERT_TRUE(game.MainMenu());

  // A win against an opponent that cannot hit back; "Yes" saves it.
  int blows = 0;
  game.SetOpponentKey("P");
  ASSERT_EQ(game.Fight("F", blows), LocalGame::End::Won);
  ASSERT_FALSE(game.first_turn_.empty());
  EXPECT_EQ(Columns(game.first_turn_[0], 2, 17), "Rex's Health: 100");
  EXPECT_EQ(Columns(game.first_turn_[0], 35, 25), "Practice Post's Health: 1");
  ASSERT_TRUE(game.Shows({"You Win 600 Money and Score!!!!"}));
  // The question comes on the same screen.
  game.Press({"Enter"});
  ASSERT_TRUE(
      game.Shows({"Press Enter To Continue.......", "Would you like to Play Again? ", "[Yes]"}));
  ASSERT_TRUE(game.Answer({"Enter"}, "Would you like to Play Again?"));
  ASSERT_TRUE(game.MainMenu());
  rex.money = 1100;
  rex.score = 600;
  ExpectPlayerFile(dir, {rex}, "after the win");

  // Training for 1000.
  ASSERT_TRUE(game.Answer({"T"}, "Main menu"));
  ASSERT_TRUE(
      game.Shows({"It Cost 1000 Dollars To Train......", "Would you like to train? ", "[Yes]"}));
  ASSERT_TRUE(game.Answer({"Enter"}, "Would you like to train?"));
  ASSERT_TRUE(game.MainMenu());
  rex.money = 100;
  rex.full_health = 105;
  rex.face = 30;
  rex.chest = 20;
  rex.stomach = 15;
  ExpectPlayerFile(dir, {rex}, "after training");

  // A loss; "Yes" plays on at a fixed 100 health, nothing saved.
  game.SetOpponentKey("H");
  ASSERT_EQ(game.Fight("F", blows), LocalGame::End::Lost);
  // The question comes on the same screen.
  game.Press({"Enter"});
  ASSERT_TRUE(
      game.Shows({"Press Enter To Continue.......", "Would you like to Play Again? ", "[Yes]"}));
  ASSERT_TRUE(game.Answer({"Enter"}, "Would you like to Play Again?"));
  ASSERT_TRUE(game.MainMenu());
  ExpectPlayerFile(dir, {rex}, "after the loss");

  // Healing with exactly 100: paid in memory only.
  ASSERT_TRUE(game.Answer({"G"}, "Main menu"));
  ASSERT_TRUE(game.Shows({"You Have 100 Points Out of 105 Points Of Health!",
                          "It Cost 100 Dollars To Get Healed......",
                          "Would you like to be healed? ", "[Yes]"}));
  ASSERT_TRUE(game.Answer({"Enter"}, "Would you like to be healed?"));
  ASSERT_TRUE(game.MainMenu());
  ExpectPlayerFile(dir, {rex}, "after healing");

  // The fighter screen shows the fighter in memory.
  ASSERT_TRUE(game.Answer({"V"}, "Main menu"));
  ASSERT_TRUE(game.Shows({"Rex"}));
  ExpectFighterScreen(game.console(), "Rex", 0, 105, 600, 30, 20, 15);
  ASSERT_TRUE(game.Answer({"Enter"}, "Rex"));
  ASSERT_TRUE(game.MainMenu());

  // Quit saves the money spent on healing and returns to the BBS with status 0.
  ASSERT_TRUE(game.Answer({"Q"}, "Main menu"));
  ASSERT_TRUE(game.Shows({"Returning to VORNHALT Test Board", "Press Any Key To Continue......"}));
  rex.money = 0;
  ExpectPlayerFile(dir, {rex}, "after quitting");
  game.Press({"Enter"});
  EXPECT_EQ(game.console().WaitExit(), 0);

  // Nothing left behind but the fighter file, its locks, the sysop's log, the
  // bulletins, the monitors' directory with no socket in it and the claims' with no
  // holder in it.
  const std::set<fs::path> made = {"PLAYER.FIL", "PLAYER.FIL.lck", "FIGHTERS.LCK", "VORNHALT.LOG",
                                   "SCORES.ANS", "SCORES.ASC",     "scores.html",  "scores.json",
                                   ".monitor",   ".claims"};
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const fs::path name = e.path().filename();
    EXPECT_TRUE(files_before.count(name) || made.count(name)) << "left behind: " << name;
    if (name == ".monitor") {
      EXPECT_TRUE(fs::is_empty(e.path())) << "a monitor socket left behind";
    }
    if (name == ".claims") {
      EXPECT_TRUE(fs::is_empty(e.path())) << "a holder's record left behind";
    }
  }
  RecordProperty("fight_blows", blows);
}

}  // namespace
}  // namespace vornhalt::e2e
