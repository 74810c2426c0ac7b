// The headless socket door and its caller.
#include "tests/e2e/harness_socket_door.h"

#include <utility>

namespace vornhalt::e2e {

std::unique_ptr<DoorProcess> StartSocketDoor(SpawnOptions options, int number, Fd door_end) {
  options.terminal = SpawnOptions::Terminal::None;
  options.inherit.emplace_back(number, door_end.get());
  return std::make_unique<DoorProcess>(options);  // |door_end| closes on return
}

SocketDoor::SocketDoor(const SpawnOptions& options, int number, CallerLine::Protocol protocol) {
  auto [door_end, caller_end] = SocketPair();
  door_ = StartSocketDoor(options, number, std::move(door_end));
  caller_ = std::make_unique<CallerLine>(std::move(caller_end), protocol);
}

}  // namespace vornhalt::e2e
