#include "doorlib/door.h"

namespace vornhalt {

Door::Door(const Platform& platform) : platform_(platform), local_(platform.screen) {}

}  // namespace vornhalt
