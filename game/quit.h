// The configuration notice and the way back to the BBS.
#pragma once

namespace vornhalt {

class Door;
struct Game;

// The configuration notice; ends the call.
[[noreturn]] void ConfigNotice(Door& door);

// Saves the fighter and hands the caller back to the BBS; ends the call.
[[noreturn]] void QuitGame(Game& game);

}  // namespace vornhalt
