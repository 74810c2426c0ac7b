/*
 * Runs four screens on the shared Game state: paid training, the fighter's values, the
 * instructions and paid healing. Both purchases take the same path: they call LoadFromFile for
 * their place, turn away a fighter with too little money, ask a Yes/No question, and change the
 * fighter only on answer 1. Training ends with a call to SaveFighter, while healing leaves its
 * changes in the Game. The other two screens show a data file and wait for Enter.
 */
#include "game/activities.h"

#include "doorlib/choice.h"
#include "doorlib/color.h"
#include "doorlib/display.h"
#include "doorlib/text.h"
#include "game/game.h"
#include "game/sums.h"

namespace vornhalt {

void Train(Game& game) {
  Door& door = game.door;
  Fighter& f = game.fighter;
  DoorCls(door);
  LoadFromFile(game, LoadPlace::Training);
  // Not enough money.
  if (f.Money < kTrainingPrice) {
    DoorCls(door);
    ShowNotice(door, {{Color::LightGreen, "Sorry but you don't have enough money to train"},
                      {Color::Red, "Press Enter To Continue........."}});
    return;
  }
  DoorCls(door);
  DoorColor(door, Color::LightGreen, Color::Black);
  door.DoorPrintLine("It Cost 1000 Dollars To Train......");
  DoorColor(door, Color::Yellow, Color::Black);
  door.DoorPrint("Would you like to train? ");
  const int answer = DoorChoice(door, "Yes;No", 1);
  // Paid for and saved.
  if (answer != 1) return;
  // All the new values are set before SaveFighter is called, so one call covers the price and the
  // gains. A fighter with exactly 1000 dollars passes the price test, is left with 0, and gains 5
  // in health and in each skill.
  f.Money = Sum16(f.Money, -kTrainingPrice);
  f.Health = Sum16(f.Health, kTrainingPoints);
  f.FaceSkill = Sum16(f.FaceSkill, kTrainingPoints);
  f.ChestSkill = Sum16(f.ChestSkill, kTrainingPoints);
  f.StomachSkill = Sum16(f.StomachSkill, kTrainingPoints);
  SaveFighter(game, f.Health);
}

void ShowFighter(Game& game) {
  Door& door = game.door;
  const Fighter& f = game.fighter;
  DoorCls(door);
  DoorShowFile(door, "Stats.dat", 0);
  // The values over the labels of Stats.dat.
  struct Value {
    int row, col;
    std::string text;
  };
  // The values are placed by fixed row and column after the file is shown, so a changed layout in
  // Stats.dat needs the same change here.
  const Value values[] = {
      {6, 15, f.Alias},
      {7, 15, NumText(f.Money)},
      {8, 15, NumText(f.Health)},
      {9, 15, NumText(f.Score)},
      {13, 31, NumText(f.FaceSkill)},
      {14, 31, NumText(f.ChestSkill)},
      {15, 31, NumText(f.StomachSkill)},
  };
  DoorColor(door, Color::LightGreen, Color::Black);
  for (const Value& v : values) {
    DoorLocate(door, v.row, v.col);
    door.DoorPrintLine(v.text);
  }
  WaitForEnter(door);
}

void ShowInstructions(Game& game) {
  Door& door = game.door;
  DoorCls(door);
  DoorShowFile(door, "instruct.dat", 0);
  WaitForEnter(door);
}

void Heal(Game& game) {
  Door& door = game.door;
  Fighter& f = game.fighter;
  LoadFromFile(game, LoadPlace::Healing);
  // Money is asked about before health.
  if (f.Money < kHealingPrice) {
    DoorCls(door);
    ShowNotice(door, {{Color::LightGreen, "Sorry but you don't have enough money to be healed"},
                      {Color::Red, "Press Enter To Continue........."}});
    return;
  }
  // Already at full health.
  DoorCls(door);
  // The price is flat: at 40 of 60 points healing costs the same 100 dollars as at 59. This test
  // stops a fighter at full health from paying for nothing.
  if (game.StoredFullHealth == f.Health) {
    ShowNotice(door, {{Color::LightGreen, "You don't need to be healed....."},
                      {Color::LightBlue, "Press Enter To Contiue......"}});
    return;
  }
  DoorColor(door, Color::LightGreen, Color::Black);
  door.DoorPrintLine("You Have " + NumText(f.Health) + " Points Out of " +
                     NumText(game.StoredFullHealth) + " Points Of Health!");
  DoorColor(door, Color::Blue, Color::Black);
  door.DoorPrintLine("It Cost 100 Dollars To Get Healed......");
  DoorColor(door, Color::Yellow, Color::Black);
  door.DoorPrint("Would you like to be healed? ");
  const int answer = DoorChoice(door, "Yes;No", 1);
  // In memory only: the quit save writes the money.
  if (answer != 1) return;
  f.Money = Sum16(f.Money, -kHealingPrice);
  f.Health = game.StoredFullHealth;
}

}  // namespace vornhalt
