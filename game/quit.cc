// The configuration notice and the way back to the BBS.
#include "doorlib/color.h"
#include "doorlib/door.h"
#include "game/config.h"
#include "game/game.h"
#include "game/quit.h"

namespace vornhalt {

void ConfigNotice(Door& door) {
  door.AddExitReason("notice: " + std::string(kConfigFile) + " is missing or too short");
  DoorCls(door);
  ShowNotice(door, {{Color::LightRed, "             BAD OR MISSING CONFIG FILE......"},
                    {Color::LightGreen, " Inform Sysop Of This Problem Right Now!!!!!!!!!"},
                    {Color::Blue, " Press Enter To Continue................"}});
  door.DoorExit();
}

void QuitGame(Game& game) {
  Door& door = game.door;
  // The alias, the skills and the full health from the file; the money and
  // the score of this call are the ones saved.
  LoadFromFile(game, LoadPlace::Quit);
  SaveFighter(game, game.fighter.Health);
  DoorColor(door, Color::LightGreen, Color::Black);
  DoorCls(door);
  DoorColor(door, Color::Red, Color::Black);
  door.DoorPrintLine("Returning to " + game.config.BoardName);
  DoorColor(door, Color::Blue, Color::Black);
  door.DoorPrintLine("Press Any Key To Continue......");
  WaitForEnter(door);  // only Enter goes on, whatever the line says
  door.AddExitReason("quit");
  door.DoorExit();
}

}  // namespace vornhalt
