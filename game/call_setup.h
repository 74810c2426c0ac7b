// The decisions the door program makes around the library for one call: which of
// its standard streams belong to the sysop, what the library is told of the port,
// and what the sysop's log and the monitors learn at either end of the call.
// game/main.cc reads the environment and the descriptors and wires these in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorlib/door.h"
#include "lowlevel/caller_charset.h"
#include "lowlevel/console_owner.h"
#include "lowlevel/files.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt {

// The sysop's log: |named| (VORNHALT_LOG) when set, else VORNHALT.LOG in the door
// directory, an existing file in any case spelling.
std::string LogPath(const char* named, FileSystem& files);

// Before the line exists: whether standard output may be the caller, so that
// notices go to standard error instead. A stdio line (|env_line|), or a drop file
// that can name standard output as the caller's handle: DOOR32.SYS or BBSDEV.DRP in
// the command tail, or an empty tail with |env_bbsdev| set.
bool StdoutMayBeCaller(const char* env_line, std::string_view tail, const char* env_bbsdev);

// Whether standard error (|err_fd|) is the caller's own line: a stdio line whose
// standard output (|out_fd|) and standard error are the same file.
bool StderrIsCallersLine(std::string_view line_address, int out_fd, int err_fd);

// Whether the sysop reads standard error: not when it is the caller's line, nor
// when it is a terminal (|terminal_owner| set) that may be the caller's.
bool StderrIsSysops(bool stderr_is_callers_line, std::optional<ConsoleOwner> terminal_owner);

// The port the library is told: a connection named for the caller is the line,
// whatever the drop file says (some packages write COM0: for such doors), so a
// port 0 becomes 1; port 0 would make the call a local game.
std::string ComPortForLine(std::string com_port, std::string_view line_address);

// The line kind the monitors' door list shows: the log's kind up to its first ':'
// ("telnet" of "telnet:127.0.0.1:2323").
std::string MonitorLineKind(std::string_view log_line_kind);

// What the log says of the sysop's terminal at the call's start, if anything: that
// the door runs headless as asked, or why a terminal that may be the caller's is
// not the sysop's console.
std::optional<std::string> ConsoleEvent(bool no_local_display, const ConsoleVerdict& verdict,
                                        bool remote_call, bool serial_line);

// The environment the door adds for RETURN.BAT: the door it starts keeps this
// door's doubt about the terminal, and finds this very program wherever it was
// installed (|door_program|).
std::vector<std::string> ReturnScriptEnvironment(ConsoleOwner owner, std::string_view door_program);

// What the log says once the caller's terminal was asked for its character set.
std::string CharsetAskedEvent(CallerCharset answered);

// Once a hang-up signal came: the library saw only a lost line, and the sysop wants
// the cause, so it takes the lost carrier's place or follows the other reasons.
void NoteHangupSignal(Door& door);

// Why the call ended, for the monitors: the status row's last words, trimmed.
std::string EndReasonOnStatusRow(const TextBuffer& screen);

}  // namespace vornhalt
