// The inline choice: a row of short choices after a question, one of them in
// brackets, moved sideways until Enter takes it.
#pragma once

#include <string>

#include "doorlib/door.h"

namespace vornhalt {

// Shows the choices of |options| (separated by ";", at most ten) from the cursor on,
// with choice |first| (kept within them) in brackets; cursor keys, keypad digits and
// the space bar move the brackets. The choice taken with Enter, 1-based; 0 at once
// when there are no choices.
int DoorChoice(Door& door, const std::string& options, int first);

}  // namespace vornhalt
