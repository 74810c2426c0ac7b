// Program start-up, up to the library's start: the command tail, the drop file
// and the lists handed to DoorInit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doorlib/door.h"
#include "doorlib/door_texts.h"
#include "game/caller.h"
#include "lowlevel/files.h"
#include "lowlevel/multitasker.h"

namespace vornhalt {

// The last three arguments of DoorInit: use a host driver when one answers
// (else the built-in one), RTS/CTS flow control, the port's standard interrupt.
inline constexpr int16_t kStartCommMode = 0;
inline constexpr int16_t kStartFlowControl = 2;
inline constexpr int16_t kStartIrqNumber = 0;

struct StartUpOutcome {
  // True: the caller record and both lists are ready for DoorInit. False: the
  // program clears the local console, writes an empty line, then console_message,
  // and ends with status 0; nothing reaches the caller.
  bool ready = false;
  CallerRecord caller;
  DoorTexts texts;
  DoorSettings settings;
  std::string console_message;
};

// argv[1..] joined by single blanks: one quoted argument and several words give
// the same tail.
std::string CommandTail(int argc, char** argv);

// The start-up sequence up to the lists for DoorInit: the tail (leading blanks
// removed, upper-cased) names the drop file, found DOS-style; empty is local mode.
// What start-up takes from outside the command tail: BBSDEV_DRP (with an empty tail
// it makes the call a BBSDEV.DRP call, not a local game), and the time now, in
// seconds since 1970 UTC, for the minutes until a logoff time (none: the system's
// clock).
struct StartUpEnvironment {
  const char* bbsdev_drp = nullptr;
  std::optional<int64_t> now_unix;
};
StartUpOutcome StartUp(std::string_view command_tail, FileSystem& files, Multitasker& multitasker,
                       const StartUpEnvironment& environment = {});

// The connection that carries the caller, as a VORNHALT_LINE value ("" for none:
// a serial port or a local game), from the environment's VORNHALT_LINE and what a
// DOOR32.SYS names. A local game (no drop file) is the sysop at the keyboard and
// never takes a caller's line: a VORNHALT_LINE then is ignored, and ignored_notice
// says so for standard error.
struct CallerLineChoice {
  std::string address;
  std::string ignored_notice;
};
CallerLineChoice ChooseCallerLine(const CallerRecord& caller, const char* env_vornhalt_line);

// The kind of line for the sysop's log: the VORNHALT_LINE value, "serial port N",
// or "none" for a local call.
std::string LineKind(const CallerRecord& caller, std::string_view address);

// Once the library is up: a caller whose terminal is plain text or AVATAR is told
// the door needs ANSI, waits for Enter and the call ends (DoorExit); an ANSI
// caller goes on.
void TurnAwayCallersWithoutAnsi(Door& door);

// Then: a caller whose drop file gives a screen smaller than the 80x24 the door draws
// on is told so, waits for Enter and the call goes back to the BBS (DoorExit).
void TurnAwaySmallScreens(Door& door, const CallerRecord& caller);

}  // namespace vornhalt
