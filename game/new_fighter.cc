#include "game/new_fighter.h"

#include <optional>
#include <vector>

#include "doorlib/color.h"
#include "doorlib/input.h"
#include "game/game.h"

namespace vornhalt {

namespace {

// RETURN.BAT missing or not startable: the caller is told and goes back to the BBS
// the ordinary way, since no new door has taken the call.
[[noreturn]] void ReturnScriptNotice(Door& door, const std::string& problem) {
  door.AddExitReason("notice: RETURN.BAT " + problem);
  DoorCls(door);
  ShowNotice(door,
             {{Color::LightRed, " RETURN.BAT " + problem + "."},
              {Color::LightGreen,
               " Your fighter is saved: choose the door again to play. Please tell the Sysop."},
              {Color::Blue, " Press Enter To Continue................"}});
  door.DoorExit();
}

}  // namespace

std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

void NewFighter(Game& game) {
  Door& door = game.door;
  const GameServices& services = game.services;
  DoorCls(door);
  DoorColor(door, Color::Red, Color::Black);
  // (The file is opened only once the alias is typed: the lock must not wait on
  // the caller.)
  int16_t length = 20;
  const std::string typed = DoorInputLine(door, "What would you like your alias to be? ",
                                          Color::Red, Color::Black, length);
  FighterRecord values{CleanAlias(typed), game.config.StartMoney, kNewFullHealth, kNewScore,
                       kNewFaceSkill, kNewChestSkill, kNewStomachSkill};
  game.caller.Alias = values.Alias;
  // Appended under the lock, in one atomic replacement; the bulletins then name the
  // newcomer too.
  FighterRanking ranking;
  const FileResult saved = AppendFighter(services.files, FighterKeyOf(game.caller), values,
                                         services.bulletins != nullptr ? &ranking : nullptr);
  if (saved != FileResult::Done) GameFileNotice(game, kPlayerFile, FileProblem::NotSaved);
  std::optional<std::vector<RankedFighter>> best;
  if (services.bulletins != nullptr && saved == FileResult::Done && ranking.Fed())
    best = ranking.Best();
  if (services.after_save) services.after_save(best ? &*best : nullptr);
  if (best) services.bulletins->Publish(*best);
  DoorCls(door);
  // The sysop's script, with this door's own command tail (not the first
  // configuration item, which is the same on every node) as separate words that no
  // shell parses, so the door it starts plays this caller's fighter.
  std::optional<std::string> script = services.files.Resolve(kReturnScript);
  if (!script) ReturnScriptNotice(door, "was not found in the door's directory");
  // The door RETURN.BAT starts plays this fighter now; it must find it free.
  game.fighter_claim.reset();
  const std::vector<std::string> args = SplitAtBlanks(game.caller.CommandTail);
  std::string shown;
  for (const std::string& a : args) shown += " " + a;
  services.log.Event("new fighter " + values.Alias + "; RETURN.BAT start:" +
                     (shown.empty() ? " no arguments" : shown));
  // The console is the script's while it runs, and the door it starts sets the
  // caller's terminal up again for itself.
  OutsideProgram return_script;
  return_script.kind = OutsideProgram::Kind::Script;
  return_script.text = *script;
  return_script.args = args;
  return_script.reset_caller_terminal = true;
  const int status = door.DoorRunOutside(return_script);
  if (status < 0) {
    services.log.Event("RETURN.BAT could not be started");
    ReturnScriptNotice(door, "could not be started");
  }
  services.log.Event("RETURN.BAT end: exit status " + std::to_string(status));
  door.AddExitReason("handed on to RETURN.BAT");
  // The program ends here, without DoorExit.
  throw DoorExitRequest{0};
}

}  // namespace vornhalt
