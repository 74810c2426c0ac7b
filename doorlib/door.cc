/*
 * Builds a Door, handing its parts the platform services they run on.
 */
#include "doorlib/door.h"

namespace vornhalt {

Door::Door(const Platform& platform) : platform_(platform), local_(platform.screen), call_clock_(platform.clock),
      line_state_(platform.line),
      idle_timer_(platform.clock) {}

}  // namespace vornhalt
