// The door program: one run per call. Start-up reads the drop file, the library
// comes up on the Linux services, and the game plays until a way out unwinds here.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "doorlib/door.h"
#include "doorlib/text.h"
#include "game/bbsdev_drp.h"
#include "game/bulletins.h"
#include "game/caller.h"
#include "game/command_line.h"
#include "game/dropfile.h"
#include "game/game.h"
#include "game/monitor_info.h"
#include "game/random.h"
#include "game/settings.h"
#include "game/startup.h"
#include "game/sysop_log.h"
#include "lowlevel/caller_charset.h"
#include "lowlevel/clock_linux.h"
#include "lowlevel/command_runner_linux.h"
#include "lowlevel/console_linux.h"
#include "lowlevel/console_owner.h"
#include "lowlevel/files_linux.h"
#include "lowlevel/hangup_signal.h"
#include "lowlevel/line_choice.h"
#include "lowlevel/line_linux.h"
#include "lowlevel/log_file.h"
#include "lowlevel/monitor_server.h"
#include "lowlevel/sysop_notices.h"
#include "lowlevel/text_services.h"
#include "lowlevel/multitasker_linux.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt {
namespace {

// Before the library exists the only screen is the terminal the door was started
// from; a stdio door's standard output is the caller, who must see none of it.
void ConsoleNotice(const std::string& message, bool stdout_is_caller) {
  FILE* out = stdout_is_caller ? stderr : stdout;
  if (isatty(fileno(out))) std::fputs("\x1b[0m\x1b[2J\x1b[H", out);
  std::fprintf(out, "\n%s\n", message.c_str());
  std::fflush(out);
}

// A detection-only stand-in for start-up, before the line and keyboard exist.
class StartUpMultitasker : public Multitasker {
 public:
  int16_t DetectMultitasker() override { return 0; }
  void GiveUpTimeSlice(int32_t) override {}
};

// The log named by VORNHALT_LOG, else VORNHALT.LOG in the door directory (an
// existing file in any case spelling).
std::string LogPath(FileSystem& files) {
  const char* named = std::getenv(kLogEnvironment);
  if (named != nullptr && *named != 0) return named;
  std::optional<std::string> existing = files.Resolve(kLogFile);
  return existing ? *existing : std::string(kLogFile);
}

// The sysop's terminal is ours and still cannot show the door; say why where the
// sysop looks, since the screen stays blank.
void HeadlessNotice(const std::string& why) {
  std::fprintf(stderr,
               "VORNHALT: the console cannot be used (%s): running headless, as on a BBS "
               "with no console.\n",
               why.c_str());
  std::fflush(stderr);
}

// Refusals of monitors are the sysop's to read on standard error, unless standard
// error is the caller's own line (a stdio door with both on one terminal or socket).
bool StderrIsCaller(const std::string& line_address) {
  if (line_address != "stdio") return false;
  struct stat out{}, err{};
  if (fstat(1, &out) != 0 || fstat(2, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

int RunDoor(const std::string& tail) {
  InstallHangupSignalHandlers();
  // Under a file-size limit a write past it must fail (EFBIG) like any failed write,
  // so that a save is refused with the notice and the old file kept; by default
  // the signal would kill the door in the middle of the call.
  std::signal(SIGXFSZ, SIG_IGN);

  // What the door has to tell the sysop waits until it knows whose standard error is.
  SysopNotices notices(SysopNotices::kHeld);
  LinuxFileSystem files({}, {}, &notices);
  LinuxLogFile log_file(LogPath(files), notices);
  SysopLog log(log_file);
  StartUpMultitasker detect;
  const char* env_line = std::getenv("VORNHALT_LINE");
  // Standard output may be the caller: a stdio door, or a DOOR32.SYS door whose
  // handle says so. Notices before the line exists then go to standard error.
  const char* env_bbsdev = std::getenv(kBbsdevVariable);
  StartUpEnvironment environment;
  environment.bbsdev_drp = env_bbsdev;
  const bool stdout_may_be_caller =
      (env_line != nullptr && std::string(env_line) == "stdio") ||
      UpperCase(tail).find("DOOR32.SYS") != std::string::npos ||
      UpperCase(tail).find("BBSDEV.DRP") != std::string::npos ||
      (tail.find_first_not_of(' ') == std::string::npos && env_bbsdev != nullptr &&
       *env_bbsdev != 0);

  StartUpOutcome start = StartUp(tail, files, detect, environment);
  if (!start.ready) {
    log.Event("no call: " + start.console_message + DropFileProblem(start.caller.CommandTail));
    ConsoleNotice(start.console_message, stdout_may_be_caller);
    return 0;
  }
  ShortenIdleLimit(start.settings, std::getenv(kIdleLimitVariable));
  CallerRecord& caller = start.caller;
  log.SetCaller(caller);
  if (!caller.ReadNote.empty()) log.Event("drop file: " + caller.ReadNote);

  // Which connection carries the caller: VORNHALT_LINE, or what DOOR32.SYS names.
  CallerLineChoice choice = ChooseCallerLine(caller, env_line);
  const std::string& line_address = choice.address;
  // Standard error is the sysop's unless it is the caller's line, or a terminal that
  // may be the caller's (a BBS that started the door on the caller's terminal).
  const bool stderr_is_sysops =
      !StderrIsCaller(line_address) &&
      !(isatty(2) &&
        JudgeControllingTerminal(std::getenv(kConsoleVariable)).owner != ConsoleOwner::kSysop);
  notices.SetFd(stderr_is_sysops ? 2 : SysopNotices::kNowhere);
  if (!choice.ignored_notice.empty()) notices.Say(choice.ignored_notice);
  // A connection named for the caller is the line whatever port the drop file gives
  // (some packages write COM0: for such doors); port 0 would make it a local game.
  if (!line_address.empty() && StrToLong(start.texts[Text::ComPort]) == 0)
    start.texts[Text::ComPort].assign(1, '1');
  // One reading of the coarse clock serves the line, the keyboard, the console and the
  // call clock for each block of a screen.
  PollClock poll_clock;
  LinuxLineOptions line_options;
  line_options.poll_clock = &poll_clock;
  // The caller's terminal may not take CP437: the line translates for it.
  const CallerCharsetChoice charset =
      ChooseCallerCharset(caller.CharSet, std::getenv(kCharsetVariable));
  line_options.charset = charset.set;
  line_options.detect_charset = charset.detect;
  if (!charset.notice.empty()) {
    notices.Say(charset.notice);
    log.Event(charset.notice);
  }
  LinuxLineSetup setup =
      MakeLinuxLine(line_address.empty() ? nullptr : line_address.c_str(), line_options);
  if (!setup.line) {
    log.Event("no call: " + setup.error);
    ConsoleNotice(setup.error, stdout_may_be_caller || line_address == "stdio");
    return 0;
  }
  LinuxLine& line = *setup.line;
  // A caller who hangs up while a save waits for another node's lock ends the wait.
  files.WatchCaller([&line] { return line.PortCarrierLost() != 0; });

  if (std::optional<uint16_t> port = line.ListenPort()) {
    // The door waits for its caller itself; say where, for the sysop and for scripts.
    std::fprintf(stderr, "VORNHALT: waiting for a telnet caller on port %u\n",
                 static_cast<unsigned>(*port));
    std::fflush(stderr);
    if (!line.AwaitCaller()) {  // a hang-up signal came first
      log.Event("no call: a hang-up signal came before a caller");
      return 0;
    }
  }
  // Whose terminal the door runs on decides whether it is the console at all.
  SysopTerminalOptions terminal_options;
  terminal_options.line_uses_terminal = line.UsesControllingTerminal();
  terminal_options.remote_call = StrToLong(start.texts[Text::ComPort]) != 0;
  terminal_options.handed_down = std::getenv(kConsoleVariable);
  terminal_options.poll = &poll_clock;
  terminal_options.no_local_display = caller.NoLocalDisplay;
  SysopTerminal terminal = OpenSysopTerminal(terminal_options);
  if (!terminal.unusable.empty()) HeadlessNotice(terminal.unusable);
  log.Event(CallStartEvent(caller, LineKind(caller, line_address), DoorVersion()));
  if (caller.NoLocalDisplay)
    log.Event("console: none, the door runs headless (watch it with vornhalt-monitor): " +
              terminal.verdict.reason);
  else if (terminal.verdict.owner == ConsoleOwner::kMaybeCaller)
    log.Event(ConsoleVerdictEvent(terminal.verdict, terminal_options.remote_call,
                                  line_address.empty()));

  LinuxClock clock(&poll_clock);
  TextBuffer screen;
  // The monitors' door list reads the call through this once the door exists.
  const Door* door_for_monitors = nullptr;
  MonitorServer::Options monitor_options;
  const uint16_t node = NodeOfCall(caller.Node, caller.CommandTail);  // as the log has it
  const std::string line_named = LineKind(caller, line_address);
  const std::string line_kind = line_named.substr(0, line_named.find(':'));
  const std::string user_name = start.texts[Text::UserName];
  monitor_options.info = [&] {
    if (door_for_monitors == nullptr) return monitor::DoorInfo{};
    return CallInfo(*door_for_monitors, clock, user_name, node, line_kind);
  };
  // Refused and dropped monitors go to the sysop's log, and to standard error where
  // that is the sysop's.
  monitor_options.log = [&log, stderr_is_sysops](const std::string& text) {
    log.Event(text);  // the server's texts say "monitor: " themselves
    if (!stderr_is_sysops) return;
    std::fprintf(stderr, "VORNHALT: %s\n", text.c_str());
    std::fflush(stderr);
  };
  std::unique_ptr<MonitorServer> monitors = MonitorServer::Open(screen, monitor_options);
  std::optional<MonitorConsole> monitor_console;
  std::optional<MonitorKeyboard> monitor_keyboard;
  Console* console = terminal.console.get();
  Keyboard* keyboard = terminal.keyboard.get();
  if (monitors) {
    console = &monitor_console.emplace(*terminal.console, *monitors);
    keyboard = &monitor_keyboard.emplace(*terminal.keyboard, *monitors,
                                         [&line] { return line.PortCharReady() != 0; });
  }
  // The sleep watches the sysop's own terminal, and wakes for monitors besides.
  LinuxMultitasker multitasker(*terminal.keyboard, line, &poll_clock);
  multitasker.SetWakeSource(monitors.get());
  LinuxCommandRunner::Options command_options;
  command_options.console_fd = terminal.console_fd;
  command_options.shell_allowed = ShellAllowed(terminal.verdict.owner);
  command_options.shell_refusal = terminal.verdict.reason;
  command_options.line_for_children = [&line] { return line.HandDownAddress(); };
  // The door RETURN.BAT starts keeps this door's doubt about the terminal.
  if (terminal.verdict.owner == ConsoleOwner::kMaybeCaller ||
      terminal.verdict.owner == ConsoleOwner::kCallersLine)
    command_options.script_env.push_back(std::string(kConsoleVariable) + "=" + kConsoleCaller);
  // RETURN.BAT starts this very program again, wherever it was installed.
  command_options.script_env.push_back(std::string(kDoorProgramVariable) + "=" + DoorProgramPath());
  command_options.note = [&log](const std::string& text) { log.Event(text); };
  // While RETURN.BAT runs, the door it starts has the call and its own monitor socket.
  command_options.handing_down = [&monitors] {
    if (monitors) monitors->HandOver("handed on to RETURN.BAT");
  };
  LinuxCommandRunner commands(std::move(command_options));
  const Platform platform{clock, *keyboard,   *console, screen,
                          line,  multitasker, files,    commands};
  // The library's own events (a chat, the sysop's keys, a missing file) for the log.
  Door door(platform, [&log](std::string_view what) { log.Event(what); });
  door_for_monitors = &door;
  ClockRandom random(clock);
  BulletinFolder bulletin_folder(std::getenv(kBulletinsVariable));
  Bulletins bulletins(bulletin_folder.files(), log, [] { return int64_t{std::time(nullptr)}; });
  const GameServices services{files, random, log, &bulletins};

  try {
    int16_t comm_mode = kStartCommMode;
    int16_t irq = kStartIrqNumber;
    door.DoorInit(start.texts, start.settings, comm_mode, kStartFlowControl, irq);
    if (charset.detect)
      log.Event(std::string("the caller's terminal was asked for its character set: ") +
                CallerCharsetName(line.Charset()));
    // Until the caller's first key the monitors' list counts idle time from here.
    door.DoorResetIdle();
    screen.SetCursorVisible(true);
    TurnAwayCallersWithoutAnsi(door);
    TurnAwaySmallScreens(door, caller);
    RunGame(door, caller, services);
  } catch (const DoorExitRequest&) {
  }
  // A hang-up signal shows to the library as a lost line; the sysop wants the cause.
  if (HangupSignalled()) {
    if (door.ExitReason() == "lost carrier") door.ClearExitReason();
    door.AddExitReason("hang-up signal");
  }
  log.Event(CallEndEvent(door.ExitReason(), line.StartFailure()));
  if (monitors) {
    // The monitors learn why the call ended: the status row's last words.
    std::string reason(screen.RowText(kScreenRows - 1));
    reason.erase(0, reason.find_first_not_of(' '));
    reason.erase(reason.find_last_not_of(' ') + 1);
    monitors->EndOfCall(reason);
  }
  return 0;
}

}  // namespace
}  // namespace vornhalt

int main(int argc, char** argv) {
  const vornhalt::DoorOptions options = vornhalt::ReadDoorOptions(argc, argv);
  if (options.done) return vornhalt::FinishOptions(options, stdout, stderr);
  if (options.bulletins)
    return vornhalt::RunBulletinsCommand(std::getenv(vornhalt::kBulletinsVariable), stderr);
  return vornhalt::RunDoor(vornhalt::DoorCommandTail(options));
}
