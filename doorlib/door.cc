/*
 * Binds a Door to its services; DoorInit starts it up.
 */
#include "doorlib/door.h"

#include <utility>

namespace vornhalt {

// Platform holds references, so the services must outlive the Door.
Door::Door(const Platform& platform, Note note)
    : platform_(platform), note_(std::move(note)), local_(platform.screen), call_clock_(platform.clock),
      line_state_(platform.line),
      idle_timer_(platform.clock) {}

}  // namespace vornhalt
