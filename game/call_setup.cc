/*
 * Small decisions made around one call, nearly all computed from their arguments alone. The stream
 * tests build on each other: the caller's-line answer is passed into the sysop test, which checks
 * it before looking at who owns the terminal. The remaining functions build text for the log, the
 * monitors and the return script. NoteHangupSignal is the exception, since it changes the door it
 * is given.
 */
#include "game/call_setup.h"

#include <sys/stat.h>

#include "doorlib/text.h"
#include "game/command_line.h"
#include "game/sysop_log.h"
#include "lowlevel/text_services.h"

namespace vornhalt {

std::string LogPath(const char* named, FileSystem& files) {
  // A set but empty name counts as unset; any other name is returned untouched, without the lookup
  // used for the default.
  if (named != nullptr && *named != 0) return named;
  std::optional<std::string> existing = files.Resolve(kLogFile);
  return existing ? *existing : std::string(kLogFile);
}

bool StdoutMayBeCaller(const char* env_line, std::string_view tail, const char* env_bbsdev) {
  const std::string upper = UpperCase(tail);
  return (env_line != nullptr && std::string_view(env_line) == "stdio") ||
         upper.find("DOOR32.SYS") != std::string::npos ||
         upper.find("BBSDEV.DRP") != std::string::npos ||
         (tail.find_first_not_of(' ') == std::string_view::npos && env_bbsdev != nullptr &&
          *env_bbsdev != 0);
}

bool StderrIsCallersLine(std::string_view line_address, int out_fd, int err_fd) {
  if (line_address != "stdio") return false;
  struct stat out{}, err{};
  // If either descriptor cannot be examined the answer is no, and StderrIsSysops then decides by
  // the terminal's owner alone.
  if (fstat(out_fd, &out) != 0 || fstat(err_fd, &err) != 0) return false;
  // Inode numbers repeat across devices, so both fields must match.
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

bool StderrIsSysops(bool stderr_is_callers_line, std::optional<ConsoleOwner> terminal_owner) {
  if (stderr_is_callers_line) return false;
  return !terminal_owner || *terminal_owner == ConsoleOwner::kSysop;
}

std::string ComPortForLine(std::string com_port, std::string_view line_address) {
  if (!line_address.empty() && StrToLong(com_port) == 0) com_port.assign(1, '1');
  return com_port;
}

std::string MonitorLineKind(std::string_view log_line_kind) {
  // Without a colon find gives npos and substr keeps the whole text, so "stdio" stays "stdio".
  return std::string(log_line_kind.substr(0, log_line_kind.find(':')));
}

std::optional<std::string> ConsoleEvent(bool no_local_display, const ConsoleVerdict& verdict,
                                        bool remote_call, bool serial_line) {
  if (no_local_display)
    return "console: none, the door runs headless (watch it with vornhalt-monitor): " +
           verdict.reason;
  if (verdict.owner == ConsoleOwner::kMaybeCaller)
    return ConsoleVerdictEvent(verdict, remote_call, serial_line);
  return std::nullopt;
}

std::vector<std::string> ReturnScriptEnvironment(ConsoleOwner owner,
                                                 std::string_view door_program) {
  std::vector<std::string> env;
  if (owner == ConsoleOwner::kMaybeCaller || owner == ConsoleOwner::kCallersLine)
    env.push_back(std::string(kConsoleVariable) + "=" + kConsoleCaller);
  env.push_back(std::string(kDoorProgramVariable) + "=" + std::string(door_program));
  return env;
}

std::string CharsetAskedEvent(CallerCharset answered) {
  return std::string("the caller's terminal was asked for its character set: ") +
         CallerCharsetName(answered);
}

void NoteHangupSignal(Door& door) {
  // Only this exact reason is cleared; any other stays and the signal is added to it.
  if (door.ExitReason() == "lost carrier") door.ClearExitReason();
  door.AddExitReason("hang-up signal");
}

std::string EndReasonOnStatusRow(const TextBuffer& screen) {
  std::string reason(screen.RowText(kScreenRows - 1));
  // A blank row gives npos here, which empties the string; the next erase then starts at npos + 1,
  // which wraps to 0, and is harmless.
  reason.erase(0, reason.find_first_not_of(' '));
  reason.erase(reason.find_last_not_of(' ') + 1);
  return reason;
}

}  // namespace vornhalt
