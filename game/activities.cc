/*
 * Runs the fighter's activities outside a fight, all on the one shared Game: two sell something,
 * two only show a screen and wait for Enter. The selling ones keep one order: load from the file,
 * refuse when money is short, ask, and change the fighter only on "Yes". Only training saves what
 * it changed.
 */
#include "game/activities.h"

#include "doorlib/text.h"
#include "game/game.h"
#include "game/sums.h"

namespace vornhalt {

void Train(Game& game) {
  Door& door = game.door;
  Fighter& f = game.fighter;
  // The stored values first.
  door.DoorCls();
  LoadFromFile(game, LoadPlace::Training);
  // Not enough money.
  if (f.Money < kTrainingPrice) {
    door.DoorCls();
    ShowNotice(door, {{10, "Sorry but you don't have enough money to train"},
                      {4, "Press Enter To Continue........."}});
    return;
  }
  // The offer.
  door.DoorCls();
  door.DoorColor(10, 0);
  door.DoorPrintLine("It Cost 1000 Dollars To Train......");
  door.DoorColor(14, 0);
  door.DoorPrint("Would you like to train? ");
  int16_t answer = 1;
  door.DoorChoice("Yes;No", 1, answer);
  // Paid for and saved.
  if (answer != 1) return;
  // The check above lets exactly 1000 through, which leaves 0 here.
  f.Money = Sum16(f.Money, -kTrainingPrice);
  f.Health = Sum16(f.Health, kTrainingPoints);
  // The skills are what a fight hands to DrawDamage, so a FaceSkill of 10 going to 15 changes the
  // blows to the face.
  f.FaceSkill = Sum16(f.FaceSkill, kTrainingPoints);
  f.ChestSkill = Sum16(f.ChestSkill, kTrainingPoints);
  f.StomachSkill = Sum16(f.StomachSkill, kTrainingPoints);
  // Comes after all the sums, so that price and points are saved together. The raised Health is
  // passed here, where a won fight passes StoredFullHealth.
  SaveFighter(game, f.Health);
}

void ShowFighter(Game& game) {
  Door& door = game.door;
  const Fighter& f = game.fighter;
  // The screen first.
  door.DoorCls();
  door.DoorShowFile("Stats.dat", 0);
  // The values over the labels of Stats.dat.
  struct Value {
    int16_t row, col;
    std::string text;
  };
  // Rows and columns follow the layout of Stats.dat: moving a label there means changing its pair
  // here.
  const Value values[] = {
      {6, 15, f.Alias},
      {7, 15, NumText(f.Money)},
      {8, 15, NumText(f.Health)},
      {9, 15, NumText(f.Score)},
      {13, 31, NumText(f.FaceSkill)},
      {14, 31, NumText(f.ChestSkill)},
      {15, 31, NumText(f.StomachSkill)},
  };
  door.DoorColor(10, 0);
  for (const Value& v : values) {
    door.DoorLocate(v.row, v.col);
    door.DoorPrintLine(v.text);
  }
  WaitForEnter(door);
}

void ShowInstructions(Game& game) {
  Door& door = game.door;
  door.DoorCls();
  door.DoorShowFile("instruct.dat", 0);
  WaitForEnter(door);
}

// A won fight leaves Health where it ended; this sets it back to StoredFullHealth.
void Heal(Game& game) {
  Door& door = game.door;
  Fighter& f = game.fighter;
  LoadFromFile(game, LoadPlace::Healing);
  // Money is asked about before health.
  if (f.Money < kHealingPrice) {
    door.DoorCls();
    ShowNotice(door, {{10, "Sorry but you don't have enough money to be healed"},
                      {4, "Press Enter To Continue........."}});
    return;
  }
  // Already at full health.
  door.DoorCls();
  if (game.StoredFullHealth == f.Health) {
    ShowNotice(door, {{10, "You don't need to be healed....."},
                      {9, "Press Enter To Contiue......"}});
    return;
  }
  // The offer.
  door.DoorColor(10, 0);
  door.DoorPrintLine("You Have " + NumText(f.Health) + " Points Out of " +
                     NumText(game.StoredFullHealth) + " Points Of Health!");
  door.DoorColor(1, 0);
  door.DoorPrintLine("It Cost 100 Dollars To Get Healed......");
  door.DoorColor(14, 0);
  door.DoorPrint("Would you like to be healed? ");
  int16_t answer = 1;
  door.DoorChoice("Yes;No", 1, answer);
  // In memory only: the quit save writes the money.
  if (answer != 1) return;
  // The price is flat, however many points are missing: Money 250 and Health 60 of 100 become 150
  // and 100.
  f.Money = Sum16(f.Money, -kHealingPrice);
  f.Health = game.StoredFullHealth;
}

}  // namespace vornhalt
