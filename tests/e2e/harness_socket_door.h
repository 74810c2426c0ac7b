// The door as a BBS starts a socket door: headless, the caller's connection handed
// over as an inherited descriptor, and the caller at the other end.
#pragma once

#include <memory>

#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_processes.h"
#include "tests/e2e/harness_telnet.h"

namespace vornhalt::e2e {

// Starts |options| headless (Terminal::None: standard output and error in Output())
// with |door_end| as descriptor |number| in the door, besides any inherited already.
// The test's copy of |door_end| is closed once the door holds it, so that the door
// sees the caller hang up when the caller's end closes.
std::unique_ptr<DoorProcess> StartSocketDoor(SpawnOptions options, int number, Fd door_end);

// A headless socket door and its caller, the two ends of a socket pair: the door's end
// is descriptor |number| in the door (the handle DOOR32.SYS names, or VORNHALT_LINE's
// fd:N or telnet-fd:N), the test's end the caller's line.
class SocketDoor {
 public:
  SocketDoor(const SpawnOptions& options, int number,
             CallerLine::Protocol protocol = CallerLine::Protocol::Telnet);
  SocketDoor(const SocketDoor&) = delete;
  SocketDoor& operator=(const SocketDoor&) = delete;

  DoorProcess& door() { return *door_; }
  const DoorProcess& door() const { return *door_; }
  CallerLine& caller() { return *caller_; }
  const CallerLine& caller() const { return *caller_; }

 private:
  std::unique_ptr<DoorProcess> door_;
  std::unique_ptr<CallerLine> caller_;  // stops reading before the door is killed
};

}  // namespace vornhalt::e2e
