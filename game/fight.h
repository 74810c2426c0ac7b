// The fight: the caller's blows chosen, the opponent's drawn, until one side falls.
#pragma once

#include <string>

#include "game/opponents.h"

namespace vornhalt {

struct Game;

// Returns to the main loop after "Play Again" (won or lost); "No(Save And Quit)"
// ends the call through the quit path.
void Fight(Game& game, Opponent opponent);

// Name + "'s Health: " + the health without a leading blank.
std::string HealthLine(const std::string& name, int16_t health);

}  // namespace vornhalt
