#include "game/game.h"

#include <optional>
#include <string>
#include <vector>

#include "doorlib/choice.h"
#include "doorlib/color.h"
#include "doorlib/display.h"
#include "doorlib/menu.h"
#include "game/activities.h"
#include "game/fight.h"
#include "game/monitor_info.h"
#include "game/new_fighter.h"
#include "game/opponent_menu.h"
#include "game/quit.h"

namespace vornhalt {

namespace {

// What each place takes from the record it loads; the alias and the skills are
// always taken, the stored full health always held apart.
struct LoadRow {
  LoadPlace place;
  bool money_and_score;     // false: read and dropped
  bool health_is_full;      // Health = the stored full health; false: untouched
  bool missing_is_notice;   // false: the caller goes back to the main loop
};

constexpr LoadRow kLoadTable[] = {
    {LoadPlace::ReturningCaller, true, true, true},
    {LoadPlace::Training, true, true, true},
    {LoadPlace::Win, true, false, false},
    {LoadPlace::Healing, true, false, true},
    {LoadPlace::Quit, false, true, true},
};

const LoadRow& RowFor(LoadPlace place) {
  for (const LoadRow& row : kLoadTable)
    if (row.place == place) return row;
  return kLoadTable[0];
}

const std::vector<std::string> kMainMenu = {"Fight", "Train", "View Stats", "Instructions",
                                            "Get Healed", "Quit"};

// One door at a time plays a fighter: each door saves what it loaded plus its own
// changes, so a second one would wipe out the first one's wins.
void ClaimFighter(Game& game) {
  Door& door = game.door;
  // A door refused meanwhile tells the sysop which node has the fighter.
  const uint16_t node = NodeOfCall(game.caller.Node, game.caller.CommandTail);
  KeyClaim claim = game.services.files.ClaimKey(
      kFighterClaimFile, FighterKeyOf(game.caller).line,
      node == 0 ? std::string("no node") : "node " + std::to_string(node));
  if (claim.result == ClaimResult::Claimed) {
    game.fighter_claim = std::move(claim.held);
    return;
  }
  if (claim.result == ClaimResult::Failed) {
    // Playing unguarded beats turning every caller away; the sysop is told.
    game.services.log.Event("fighter not guarded against a second door: " +
                            std::string(kFighterClaimFile) + ": " + claim.reason);
    return;
  }
  game.services.log.Event("refused: the fighter is already in play in another door" +
                          (claim.holder.empty() ? std::string() : " (" + claim.holder + ")"));
  door.AddExitReason("refused, fighter in play elsewhere");
  DoorCls(door);
  ShowNotice(door, {{Color::LightRed, " Your fighter is already in the arena on another node."},
                    {Color::LightGreen, " Finish that call first, then come back to play here."},
                    {Color::Blue, " Press Enter To Continue................"}});
  door.DoorExit();
}

// The game start: configuration, the fighter found or created, greeting and instructions.
void StartGame(Game& game) {
  Door& door = game.door;
  std::optional<GameConfig> config = ReadGameConfig(game.services.files);
  if (!config) ConfigNotice(door);
  game.config = *config;
  ClaimFighter(game);
  // Every call may end in a save; a directory where PLAYER.FIL cannot be replaced
  // is told now, before anything is played for nothing.
  if (!game.services.files.CanReplace(kPlayerFile))
    GameFileNotice(game, kPlayerFile, FileProblem::NotSaved);
  // A caller with no record yet creates a fighter.
  FileResult found = FindFighter(game.services.files, FighterKeyOf(game.caller));
  if (found == FileResult::Damaged)
    GameFileNotice(game, kPlayerFile, FileProblem::MissingOrDamaged);
  if (found == FileResult::NotFound) NewFighter(game);
  DoorCls(door);
  DoorShowFile(door, "begin.dat", 0);
  WaitForEnter(door);
  // The fighter as stored; the sysop's log names a returning caller's fighter.
  LoadFromFile(game, LoadPlace::ReturningCaller);
  if (found == FileResult::Done) game.services.log.Event("returning fighter " + game.fighter.Alias);
  ShowFighter(game);
  // Whether to show the instructions.
  DoorCls(door);
  DoorColor(door, Color::Red, Color::Black);
  door.DoorPrint("Would you like to see instructions? ");
  const int answer = DoorChoice(door, "Yes;No", 1);
  if (answer == 1) ShowInstructions(game);
}

}  // namespace

void WaitForEnter(Door& door) {
  while (door.DoorGetKey() != "\r") {
  }
}

void ShowNotice(Door& door, std::initializer_list<NoticeLine> lines) {
  for (const NoticeLine& line : lines) {
    DoorColor(door, line.color, Color::Black);
    door.DoorPrintLine(line.text);
  }
  WaitForEnter(door);
}

void GameFileNotice(Game& game, std::string_view file_name, FileProblem problem) {
  Door& door = game.door;
  std::string name(file_name);
  std::string headline;
  if (problem == FileProblem::NotSaved) {
    const std::string why = game.services.files.LastFailure();
    door.AddExitReason("notice: could not save to " + name + (why.empty() ? "" : ": " + why));
    headline = "             COULD NOT SAVE TO GAME FILE " + name + "......";
  } else {
    door.AddExitReason("notice: " + name + " is missing or damaged");
    headline = "             GAME FILE " + name + " IS MISSING OR DAMAGED......";
  }
  DoorCls(door);
  ShowNotice(door, {{Color::LightRed, headline},
                    {Color::LightGreen, " Please Tell The Sysop About It Right Away!!!!!!!!!"},
                    {Color::Blue, " Press Enter To Continue................"}});
  door.DoorExit();
}

bool LoadFromFile(Game& game, LoadPlace place) {
  const LoadRow& row = RowFor(place);
  FighterRecord record;
  FileResult result = LoadFighter(game.services.files, FighterKeyOf(game.caller), record);
  if (result == FileResult::NotFound && !row.missing_is_notice) return false;
  if (result != FileResult::Done)
    GameFileNotice(game, kPlayerFile, FileProblem::MissingOrDamaged);

  Fighter& f = game.fighter;
  f.Alias = record.Alias;
  game.caller.Alias = record.Alias;
  if (row.money_and_score) {
    f.Money = record.Money;
    f.Score = record.Score;
  }
  game.StoredFullHealth = record.FullHealth;
  if (row.health_is_full) f.Health = record.FullHealth;
  f.FaceSkill = record.FaceSkill;
  f.ChestSkill = record.ChestSkill;
  f.StomachSkill = record.StomachSkill;
  return true;
}

void SaveFighter(Game& game, int16_t health) {
  const Fighter& f = game.fighter;
  FighterRecord values{f.Alias, f.Money, health, f.Score, f.FaceSkill, f.ChestSkill,
                       f.StomachSkill};
  // The bulletins are ranked from the bytes the save writes, so the file is read once;
  // they are written after the save has let go of the lock, so no other door's save
  // waits on them, and their failure is only the sysop's to hear of.
  Bulletins* bulletins = game.services.bulletins;
  FighterRanking ranking;
  const FileResult saved = UpdateFighter(game.services.files, FighterKeyOf(game.caller), values,
                                         bulletins != nullptr ? &ranking : nullptr);
  if (saved != FileResult::Done) GameFileNotice(game, kPlayerFile, FileProblem::NotSaved);
  // What a refused save began to write is no file.
  std::optional<std::vector<RankedFighter>> best;
  if (bulletins != nullptr && saved == FileResult::Done && ranking.Fed()) best = ranking.Best();
  // The league first: its packet goes out and its ladder is the bulletins' own.
  if (game.services.after_save) game.services.after_save(best ? &*best : nullptr);
  if (best) bulletins->Publish(*best);
}

void RunGame(Door& door, CallerRecord& caller, const GameServices& services) {
  Game game{door, services, caller, {}, {}, 0, {}, {}};
  StartGame(game);

  for (;;) {
    // Read afresh each time, so the sysop's edits show at the next menu.
    std::optional<Opponents> opponents = ReadOpponents(services.files);
    if (!opponents) GameFileNotice(game, kOpponentFile, FileProblem::MissingOrDamaged);
    game.opponents = *opponents;
    DoorCls(door);
    DoorColor(door, Color::Blue, Color::Black);
    door.DoorPrint("What Would Like To Do? ");
    const int item = DoorMenu(door, "Main menu", kMainMenu, static_cast<int>(kMainMenu.size()),
                              kMenuColors, kMenuTop, kMenuFrameStyle, kMenuShadow);
    switch (item) {
      case 1: Fight(game, ChooseOpponent(door, game.opponents)); break;
      case 2: Train(game); break;
      case 3: ShowFighter(game); break;
      case 4: ShowInstructions(game); break;
      case 5: Heal(game); break;
      default: QuitGame(game);
    }
  }
}

}  // namespace vornhalt
