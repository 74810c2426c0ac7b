#include "tests/support/door_fixture.h"

#include "game/caller.h"
#include "game/settings.h"
#include "lowlevel/multitasker.h"

namespace vornhalt {

// The library is tested with the very texts and settings the door program builds.
DoorTexts StandardDoorTexts(const CallerSetup& caller) {
  CallerRecord record;
  record.UserName = caller.user_name;
  record.BaudText = caller.baud;
  record.ComPort = caller.com_port;
  record.Graphics = caller.graphics;
  record.TimeLeft = caller.time_left;
  return BuildDoorTexts(record, /*multitasker_kind=*/0);
}

DoorSettings StandardDoorSettings() { return BuildDoorSettings(IdleReleaseProbe()); }

void DoorFixture::Init(const CallerSetup& caller, const DoorSettings& settings) {
  int16_t comm_mode = 0;
  int16_t irq = 0;
  door.DoorInit(StandardDoorTexts(caller), settings, comm_mode, 2, irq);
}

}  // namespace vornhalt
