#include "game/fight.h"

#include <algorithm>

#include "doorlib/choice.h"
#include "doorlib/color.h"
#include "doorlib/display.h"
#include "doorlib/text.h"
#include "game/game.h"
#include "game/quit.h"
#include "game/sums.h"

namespace vornhalt {

namespace {

struct Zone {
  int16_t Fighter::*skill;
  const char* screen;
};

// The caller's answers 1..3.
constexpr Zone kZones[] = {
    {&Fighter::FaceSkill, "Player4.dat"},
    {&Fighter::ChestSkill, "Player5.dat"},
    {&Fighter::StomachSkill, "Player3.dat"},
};

// The opponent's blows 1..3: which attack and which screen.
struct Blow {
  int16_t Opponent::*attack;
  const char* screen;
};
constexpr Blow kBlows[] = {
    {&Opponent::Attack1, "enemy2.dat"},
    {&Opponent::Attack2, "enemy1.dat"},
    {&Opponent::Attack3, "enemy3.dat"},
};

enum class Turn { Caller, Opponent, Won, Lost };

int16_t Subtract(int16_t health, int16_t damage) { return Sum16(health, -damage); }

// Both health lines on a row: the caller's from column 2, the opponent's from 35,
// or one blank after the caller's when a long alias reaches that far. A caller's
// line that fills the row (an alias edited into the file) is followed by the
// opponent's on the next line.
void HealthLines(Door& door, int row, const Fighter& f, const Opponent& o) {
  const std::string callers = HealthLine(f.Alias, f.Health);
  DoorLocate(door, row, 2);
  DoorColor(door, Color::Red, Color::Black);
  door.DoorPrintLine(callers);
  const size_t column = std::max<size_t>(35, 2 + callers.size() + 1);
  if (column <= 80) DoorLocate(door, row, static_cast<int>(column));
  door.DoorPrintLine(HealthLine(o.OpponentName, o.OpponentHealth));
}

Turn CallersTurn(Game& game, Opponent& o) {
  Door& door = game.door;
  Fighter& f = game.fighter;
  RandomDraws& random = game.services.random;
  // The caller's turn screen and both health lines.
  DoorCls(door);
  DoorColor(door, Color::White, Color::Blue);
  random.Reseed();
  DoorShowFile(door, "player2.dat", 0);
  HealthLines(door, 1, f, o);
  // Where to strike.
  DoorColor(door, Color::LightGreen, Color::Black);
  DoorLocate(door, 23, 1);
  door.DoorPrint("Where would you like to hit Computer? ");
  const int answer = DoorChoice(door, "Face;Chest;Stomach", 1);
  const Zone& zone = kZones[answer >= 1 && answer <= 3 ? answer - 1 : 0];
  random.Reseed();
  int16_t damage = DrawDamage(random, f.*zone.skill);
  DoorCls(door);
  DoorShowFile(door, zone.screen, 0);
  o.OpponentHealth = Subtract(o.OpponentHealth, damage);
  // A winning face blow shows its screen alone.
  bool face = &zone == &kZones[0];
  if (face && o.OpponentHealth < 1) return Turn::Won;
  // Both health lines again, under the blow.
  HealthLines(door, 2, f, o);
  DoorLocate(door, 23, 1);
  if (o.OpponentHealth < 1) return Turn::Won;
  door.DoorPrintLine("Press Enter For Computers Turn...");
  WaitForEnter(door);
  return Turn::Opponent;
}

Turn OpponentsTurn(Game& game, const Opponent& o) {
  Door& door = game.door;
  Fighter& f = game.fighter;
  RandomDraws& random = game.services.random;
  // All four are drawn every time, in this order.
  random.Reseed();
  int16_t damage[3];
  for (int i = 0; i < 3; ++i) damage[i] = DrawDamage(random, o.*kBlows[i].attack);
  int16_t blow = DrawDamage(random, 3);
  // A miss: straight back to the caller.
  if (blow < 1 || blow > 3) return Turn::Caller;
  DoorCls(door);
  DoorShowFile(door, kBlows[blow - 1].screen, 0);
  f.Health = Subtract(f.Health, damage[blow - 1]);
  // Both health lines again, under the blow.
  HealthLines(door, 2, f, o);
  DoorLocate(door, 23, 1);
  if (f.Health < 1) return Turn::Lost;
  door.DoorPrintLine("Press Enter For Your Turn...");
  WaitForEnter(door);
  return Turn::Caller;
}

// "Would you like to Play Again? ": true for "Yes".
bool PlayAgain(Door& door) {
  door.DoorPrint("Would you like to Play Again? ");
  const int answer = DoorChoice(door, "Yes;No(Save And Quit)", 1);
  return answer == 1;
}

void Won(Game& game, const Opponent& o) {
  Door& door = game.door;
  Fighter& f = game.fighter;
  // Money and score from the file again; Health stays as the fight left it.
  if (!LoadFromFile(game, LoadPlace::Win)) return;
  // The reward, then the notice.
  f.Money = Sum16(f.Money, o.Reward);
  f.Score = Sum16(f.Score, o.Reward);
  DoorCls(door);
  ShowNotice(door, {{Color::Red, "Congratulation You Won!!!!!!!!!!!!!!!!!!!!!!!!!!"},
                    {Color::Yellow, "You Win " + NumText(o.Reward) + " Money and Score!!!!"},
                    {Color::LightGreen, "Press Enter To Continue......."}});
  // The stored full health is written, not the health left after the fight.
  if (!PlayAgain(door)) QuitGame(game);
  SaveFighter(game, game.StoredFullHealth);
}

void Lost(Game& game) {
  Door& door = game.door;
  DoorCls(door);
  ShowNotice(door, {{Color::Yellow, "Sorry But You Lost!!!!!!!!!!!!!!!!!!!!!!!!!!"},
                    {Color::Red, "Press Enter To Continue......."}});
  // A fixed 100, whatever the stored full health; nothing saved.
  if (!PlayAgain(door)) QuitGame(game);
  game.fighter.Health = 100;
}

}  // namespace

std::string HealthLine(const std::string& name, int16_t health) {
  return name + "'s Health: " + NumText(health);
}

void Fight(Game& game, Opponent opponent) {
  Turn turn = Turn::Caller;
  while (turn == Turn::Caller || turn == Turn::Opponent)
    turn = turn == Turn::Caller ? CallersTurn(game, opponent) : OpponentsTurn(game, opponent);
  if (turn == Turn::Won)
    Won(game, opponent);
  else
    Lost(game);
}

}  // namespace vornhalt
