// The game: start, main loop and the state the activities share.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "doorlib/color.h"
#include "doorlib/door.h"
#include "doorlib/menu.h"
#include "game/bulletins.h"
#include "game/caller.h"
#include "game/config.h"
#include "game/opponents.h"
#include "game/player_file.h"
#include "game/random.h"
#include "game/sysop_log.h"
#include "lowlevel/files.h"

namespace vornhalt {

// The services the game uses beside the door.
struct GameServices {
  FileSystem& files;
  RandomDraws& random;
  SysopLog& log;
  // Written after every save; none where the door makes no bulletins (tests).
  Bulletins* bulletins = nullptr;
  // Told after each save that changed PLAYER.FIL (the league sends its packet), with
  // the board's ranking the save wrote where the bulletins made one. It runs outside
  // the file's lock and never ends the call.
  std::function<void(const std::vector<RankedFighter>* best)> after_save = {};
};

// Where the fighters in play are claimed, one key per fighter (the record key).
inline constexpr std::string_view kFighterClaimFile = "FIGHTERS.LCK";

// Plays the call: configuration, fighter lookup or creation, the main loop. Called
// once the library is up and the caller's terminal accepted. Never returns: every
// ending throws DoorExitRequest (through DoorExit, or directly once RETURN.BAT has
// run for a new fighter).
[[noreturn]] void RunGame(Door& door, CallerRecord& caller, const GameServices& services);

// Reads keys until Enter; nothing is echoed.
void WaitForEnter(Door& door);

// A notice's lines, each printed in its own colour on black, then the wait for Enter.
// The screen is cleared by the caller, since some notices follow a clear of their own.
struct NoticeLine {
  Color color;
  std::string text;
};
void ShowNotice(Door& door, std::initializer_list<NoticeLine> lines);

// The menus' layout: colours, top row, frame and shadow.
inline constexpr MenuColors kMenuColors{Color::White, Color::Yellow, Color::Blue};
inline constexpr int kMenuTop = 5, kMenuFrameStyle = 2, kMenuShadow = 1;

// The fighter in memory: Health is the current health, which fights lower.
struct Fighter {
  std::string Alias;
  int16_t Money = 0;
  int16_t Health = 0;
  int16_t Score = 0;
  int16_t FaceSkill = 0;
  int16_t ChestSkill = 0;
  int16_t StomachSkill = 0;
};

// The record key of the caller's fighter: the BBS's account key where the drop file
// gives one, else the caller's name.
inline FighterKey FighterKeyOf(const CallerRecord& caller) {
  return caller.AccountKey.empty() ? FighterKey(caller.UserName)
                                   : FighterKey::Account(caller.AccountKey);
}

struct Game {
  Door& door;
  const GameServices& services;
  CallerRecord& caller;
  GameConfig config;
  Fighter fighter;
  int16_t StoredFullHealth = 0;  // the file's full health, held apart from Health
  Opponents opponents;
  // Held from before the record is first read to the end of the call, so a second
  // door for the same fighter is turned away instead of saving over this one.
  std::unique_ptr<FileLock> fighter_claim{};
};

enum class FileProblem { MissingOrDamaged, NotSaved };

// A game file failed once play had begun: the notice, then the call ends.
[[noreturn]] void GameFileNotice(Game& game, std::string_view file_name, FileProblem problem);

// The places that load the fighter from PLAYER.FIL, each taking its own values.
enum class LoadPlace { ReturningCaller, Training, Win, Healing, Quit };

// Loads the caller's record into the fighter as the place says. False only for the
// win when the record is not there; every other failure ends the call with the
// GameFileNotice.
bool LoadFromFile(Game& game, LoadPlace place);

// UpdateFighter with the fighter's values and the given health; a failure ends the
// call with the GameFileNotice. The bulletins follow, made from the file just written.
void SaveFighter(Game& game, int16_t health);

}  // namespace vornhalt
