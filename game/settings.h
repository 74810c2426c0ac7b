// The texts and settings the door program hands to the library at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorlib/door_texts.h"
#include "game/caller.h"

namespace vornhalt {

// Our own wording for the start of the status banner; ends before column 66.
inline constexpr std::string_view kBannerText =
    " VORNHALT - the fighting door  -  ten opponents, one arena";

// The 80-column status banner (text 24): the banner text, the emulation label
// from column 66 and the multitasker label from column 74.
std::string StatusBanner(std::string_view graphics, int16_t multitasker_kind);

// Texts 1 to 37 for a caller whose UserName is already proper-cased.
DoorTexts BuildDoorTexts(const CallerRecord& caller, int16_t multitasker_kind);

// Settings 1 to 20; idle_release_probe is what IdleReleaseProbe gave.
DoorSettings BuildDoorSettings(int16_t idle_release_probe);

// The environment variable that shortens the inactivity limit, for tests only: a test
// of a caller who stops typing then waits seconds, not two minutes. Its value is a
// whole number of seconds from 1 up to the limit |settings| holds; anything else
// (unset, not a number, 0, or longer) leaves the limit as it is. The warning still
// comes 30 seconds before the end, so under a limit of 30 s or less it comes as soon
// as the door waits for a key.
inline constexpr const char* kIdleLimitVariable = "VORNHALT_IDLE_LIMIT_S";
void ShortenIdleLimit(DoorSettings& settings, const char* value);

}  // namespace vornhalt
