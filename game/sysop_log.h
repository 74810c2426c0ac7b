// What the door tells the sysop afterwards: the events of a call, each naming the
// node and the caller once they are known.
#pragma once

#include <string>
#include <string_view>

#include "game/caller.h"
#include "lowlevel/console_owner.h"
#include "lowlevel/log_file.h"

namespace vornhalt {

// The log's name when the environment names none.
inline constexpr std::string_view kLogFile = "VORNHALT.LOG";
// The environment variable that names another log file.
inline constexpr const char* kLogEnvironment = "VORNHALT_LOG";

class SysopLog {
 public:
  explicit SysopLog(LogSink& sink) : sink_(sink) {}

  // From now on events begin "node N, NAME: ", N as the monitors show it: the drop
  // file's node, else the number that ends the drop file's directory (no node part
  // when neither gives one).
  void SetCaller(const CallerRecord& caller);
  void Event(std::string_view what);

 private:
  LogSink& sink_;
  std::string who_;
};

// The call's first line: how it came (drop-file family and path, or a local game),
// on which line, with how many minutes, by which version of the door; and a name cut
// to fit PLAYER.FIL.
std::string CallStartEvent(const CallerRecord& caller, std::string_view line_kind,
                           std::string_view version);

// The call's last line: why it ended ("ended" when nothing said), and for a lost
// carrier why the line never carried the caller, when that is known.
std::string CallEndEvent(std::string_view exit_reason, std::string_view line_start_failure);

// Said when the door's terminal may be the caller's: whether the door runs headless
// (a remote call) or shows the local call there without the sysop's shell, and why.
// On a serial port (|serial_line|) the caller may well be on that terminal instead,
// which is said too.
std::string ConsoleVerdictEvent(const ConsoleVerdict& verdict, bool remote_call,
                                bool serial_line = false);

// The name of a drop-file family, as the sysop knows it; "no drop file" for Local.
std::string_view DropFamilyName(DropFamily family);

}  // namespace vornhalt
