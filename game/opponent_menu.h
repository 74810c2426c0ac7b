// The menu the caller picks an opponent from.
#pragma once

#include "game/opponents.h"

namespace vornhalt {

class Door;

// The opponent menu; the chosen record, copied.
Opponent ChooseOpponent(Door& door, const Opponents& opponents);

}  // namespace vornhalt
