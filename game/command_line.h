// The door's own command line: its options, read before anything else happens, and
// the drop file's path made of the other words.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/program_options.h"

namespace vornhalt {

// What `vornhalt --help` prints.
std::string DoorUsage();

// The options of the door's command line; |operands| joined with single blanks are
// the command tail (a BBS may split a path with blanks into several words).
// |bulletins|: `--bulletins`, the bulletins written from the current directory's
// PLAYER.FIL instead of a call (it takes no drop file).
struct DoorOptions : ProgramOptions {
  bool bulletins = false;
};
DoorOptions ReadDoorOptions(int argc, const char* const* argv);

// The words that are not options, joined with single blanks.
std::string DoorCommandTail(const ProgramOptions& options);

// The environment variable that tells RETURN.BAT where the door program is, and the
// door's own path for it (as the system knows it; "./vornhalt" when it cannot say).
inline constexpr const char* kDoorProgramVariable = "VORNHALT_DOOR";
std::string DoorProgramPath();

// For the log when a drop file cannot be used: the path as given and what the system
// says of it, e.g. " (/bbs/node1/door.sys: No such file or directory)".
std::string DropFileProblem(const std::string& tail);

// `vornhalt --league [--from ADDRESS] [FILE...]`: the league's run for the mailer's
// hook or cron. |wanted| only when --league is the first word.
struct LeagueOptions {
  bool wanted = false;
  std::optional<std::string> from;  // the sending node's address, as the mailer gives it
  std::vector<std::string> files;   // the files the mailer received
  std::string error;                // set for a word that is not one of these
};
LeagueOptions ReadLeagueOptions(int argc, const char* const* argv);

// The door's own version, as CMake sets it.
const char* DoorVersion();

// Prints what the options say on |out| and |err|; the exit status.
int FinishOptions(const ProgramOptions& options, std::FILE* out, std::FILE* err);

}  // namespace vornhalt
