// A library door started as the door program starts it, for the game's tests.
#pragma once

#include "game/caller.h"
#include "game/settings.h"
#include "lowlevel/multitasker.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {

// DoorInit with the texts and settings the door program builds, for a caller set up
// as the library's tests set one up.
inline void InitAsTheProgram(DoorFixture& door, const CallerSetup& setup = {}) {
  CallerRecord record;
  record.UserName = setup.user_name;
  record.BaudText = setup.baud;
  record.ComPort = setup.com_port;
  record.Graphics = setup.graphics;
  record.TimeLeft = setup.time_left;
  door.InitWith(BuildDoorTexts(record, /*multitasker_kind=*/0),
                BuildDoorSettings(IdleReleaseProbe()));
}

}  // namespace vornhalt
