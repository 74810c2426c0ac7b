// The configuration notice and the way back to the BBS.
#include "doorlib/door.h"
#include "game/config.h"
#include "game/game.h"
#include "game/quit.h"

namespace vornhalt {

void ConfigNotice(Door& door) {
  door.AddExitReason("notice: " + std::string(kConfigFile) + " is missing or too short");
  door.DoorCls();
  ShowNotice(door, {{12, "             BAD OR MISSING CONFIG FILE......"},
                    {10, " Inform Sysop Of This Problem Right Now!!!!!!!!!"},
                    {1, " Press Enter To Continue................"}});
  door.DoorExit();
}

void QuitGame(Game& game) {
  Door& door = game.door;
  // The alias, the skills and the full health from the file; the money and
  // the score of this call are the ones saved.
  LoadFromFile(game, LoadPlace::Quit);
  SaveFighter(game, game.fighter.Health);
  // The way back to the BBS.
  door.DoorColor(10, 0);
  door.DoorCls();
  door.DoorColor(4, 0);
  door.DoorPrintLine("Returning to " + game.config.BoardName);
  door.DoorColor(1, 0);
  door.DoorPrintLine("Press Any Key To Continue......");
  WaitForEnter(door);  // only Enter goes on, whatever the line says
  door.AddExitReason("quit");
  door.DoorExit();
}

}  // namespace vornhalt
