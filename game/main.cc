// The door program: one run per call. Start-up reads the drop file, the library
// comes up on the Linux services, and the game plays until a way out unwinds here.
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
#include "game/call_setup.h"
#include "game/caller.h"
#include "game/command_line.h"
#include "game/dropfile.h"
#include "game/game.h"
#include "game/league_command.h"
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

// The sysop's terminal is ours and still cannot show the door; say why where the
// sysop looks, since the screen stays blank.
void HeadlessNotice(const std::string& why) {
  std::fprintf(stderr,
               "VORNHALT: the console cannot be used (%s): running headless, as on a BBS "
               "with no console.\n",
               why.c_str());
  std::fflush(stderr);
}

// Whether standard error is the sysop's: not the caller's own line, nor a terminal
// that may be the caller's (a BBS that started the door on the caller's terminal).
bool SysopReadsStderr(const std::string& line_address) {
  const bool callers_line = StderrIsCallersLine(line_address, 1, 2);
  std::optional<ConsoleOwner> terminal;
  if (!callers_line && isatty(2))
    terminal = JudgeControllingTerminal(std::getenv(kConsoleVariable)).owner;
  return StderrIsSysops(callers_line, terminal);
}

// What start-up settled, for the stages of the call after it.
struct CallStart {
  SysopNotices& notices;
  LinuxFileSystem& files;
  SysopLog& log;
  StartUpOutcome& start;
  std::string line_address;
  bool stdout_may_be_caller = false;
  bool stderr_is_sysops = false;
};

// The monitors' door list reads the call through |door| once the door exists;
// refused and dropped monitors go to the sysop's log, and to standard error where
// that is the sysop's.
MonitorServer::Options MonitorOptions(const CallStart& call, Clock& clock,
                                      const Door* const& door) {
  MonitorServer::Options options;
  const CallerRecord& caller = call.start.caller;
  const uint16_t node = NodeOfCall(caller.Node, caller.CommandTail);  // as the log has it
  const std::string line_kind = MonitorLineKind(LineKind(caller, call.line_address));
  const std::string user_name = call.start.texts[Text::UserName];
  options.info = [&door, &clock, user_name, node, line_kind] {
    if (door == nullptr) return monitor::DoorInfo{};
    return CallInfo(*door, clock, user_name, node, line_kind);
  };
  options.log = [&log = call.log,
                 stderr_is_sysops = call.stderr_is_sysops](const std::string& text) {
    log.Event(text);  // the server's texts say "monitor: " themselves
    if (!stderr_is_sysops) return;
    std::fprintf(stderr, "VORNHALT: %s\n", text.c_str());
    std::fflush(stderr);
  };
  return options;
}

// The sysop's shell and RETURN.BAT, run on the sysop's terminal when it is one.
LinuxCommandRunner::Options CommandOptions(const SysopTerminal& terminal, LinuxLine& line,
                                           SysopLog& log,
                                           std::unique_ptr<MonitorServer>& monitors) {
  LinuxCommandRunner::Options options;
  options.console_fd = terminal.console_fd;
  options.shell_allowed = ShellAllowed(terminal.verdict.owner);
  options.shell_refusal = terminal.verdict.reason;
  options.line_for_children = [&line] { return line.HandDownAddress(); };
  options.script_env = ReturnScriptEnvironment(terminal.verdict.owner, DoorProgramPath());
  options.note = [&log](const std::string& text) { log.Event(text); };
  // While RETURN.BAT runs, the door it starts has the call and its own monitor socket.
  options.handing_down = [&monitors] {
    if (monitors) monitors->HandOver("handed on to RETURN.BAT");
  };
  return options;
}

// The library's start and the game, until a way out unwinds here.
void PlayGame(Door& door, TextBuffer& screen, const CallStart& call, const GameServices& services,
              const LinuxLine& line, bool charset_asked) {
  try {
    int16_t comm_mode = kStartCommMode;
    int16_t irq = kStartIrqNumber;
    door.DoorInit(call.start.texts, call.start.settings, comm_mode, kStartFlowControl, irq);
    if (charset_asked) call.log.Event(CharsetAskedEvent(line.Charset()));
    // Until the caller's first key the monitors' list counts idle time from here.
    door.DoorResetIdle();
    screen.SetCursorVisible(true);
    TurnAwayCallersWithoutAnsi(door);
    TurnAwaySmallScreens(door, call.start.caller);
    RunGame(door, call.start.caller, services);
  } catch (const DoorExitRequest&) {
  }
}

// The door on its line and terminal, with the monitors' socket: the call itself.
int PlayCall(CallStart& call, LinuxLine& line, SysopTerminal& terminal, PollClock& poll_clock,
             bool charset_asked) {
  LinuxClock clock(&poll_clock);
  TextBuffer screen;
  const Door* door_for_monitors = nullptr;
  std::unique_ptr<MonitorServer> monitors =
      MonitorServer::Open(screen, MonitorOptions(call, clock, door_for_monitors));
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
  LinuxCommandRunner commands(CommandOptions(terminal, line, call.log, monitors));
  const Platform platform{clock, *keyboard,   *console,   screen,
                          line,  multitasker, call.files, commands};
  // The library's own events (a chat, the sysop's keys, a missing file) for the log.
  Door door(platform, [&log = call.log](std::string_view what) { log.Event(what); });
  door_for_monitors = &door;
  ClockRandom random(clock);
  BulletinFolder bulletin_folder(std::getenv(kBulletinsVariable));
  Bulletins bulletins(bulletin_folder.files(), call.log, [] { return int64_t{std::time(nullptr)}; });
  // A board of a league sends its packet after each save, and its bulletins show the
  // league's ladder; the caller never waits long for the mailer.
  std::unique_ptr<League> league = OpenLeague(call.files, call.log, 3);
  std::optional<LeagueLadder> ladder;
  PlayGame(door, screen, call,
           GameServices{call.files, random, call.log, &bulletins,
                        LeagueAfterSave(league.get(), bulletins, ladder)},
           line, charset_asked);
  if (HangupSignalled()) NoteHangupSignal(door);
  call.log.Event(CallEndEvent(door.ExitReason(), line.StartFailure()));
  if (monitors) monitors->EndOfCall(EndReasonOnStatusRow(screen));
  return 0;
}

// The caller's line, translating for the caller's character set, once a caller the
// door listens for itself has come; null when there is no call.
std::unique_ptr<LinuxLine> OpenCallerLine(CallStart& call, PollClock& poll_clock,
                                          const CallerCharsetChoice& charset) {
  LinuxLineOptions line_options;
  line_options.poll_clock = &poll_clock;
  line_options.charset = charset.set;
  line_options.detect_charset = charset.detect;
  const std::string& address = call.line_address;
  LinuxLineSetup setup = MakeLinuxLine(address.empty() ? nullptr : address.c_str(), line_options);
  if (!setup.line) {
    call.log.Event("no call: " + setup.error);
    ConsoleNotice(setup.error, call.stdout_may_be_caller || address == "stdio");
    return nullptr;
  }
  LinuxLine& line = *setup.line;
  // A caller who hangs up while a save waits for another node's lock ends the wait.
  call.files.WatchCaller([&line] { return line.PortCarrierLost() != 0; });
  if (std::optional<uint16_t> port = line.ListenPort()) {
    // The door waits for its caller itself; say where, for the sysop and for scripts.
    std::fprintf(stderr, "VORNHALT: waiting for a telnet caller on port %u\n",
                 static_cast<unsigned>(*port));
    std::fflush(stderr);
    if (!line.AwaitCaller()) {  // a hang-up signal came first
      call.log.Event("no call: a hang-up signal came before a caller");
      return nullptr;
    }
  }
  return std::move(setup.line);
}

// The caller's line and the sysop's terminal; then the call.
int OpenLineAndPlay(CallStart& call) {
  const CallerRecord& caller = call.start.caller;
  // One reading of the coarse clock serves the line, the keyboard, the console and the
  // call clock for each block of a screen.
  PollClock poll_clock;
  // The caller's terminal may not take CP437: the line translates for it.
  const CallerCharsetChoice charset =
      ChooseCallerCharset(caller.CharSet, std::getenv(kCharsetVariable));
  if (!charset.notice.empty()) {
    call.notices.Say(charset.notice);
    call.log.Event(charset.notice);
  }
  std::unique_ptr<LinuxLine> line = OpenCallerLine(call, poll_clock, charset);
  if (!line) return 0;
  // Whose terminal the door runs on decides whether it is the console at all.
  SysopTerminalOptions terminal_options;
  terminal_options.line_uses_terminal = line->UsesControllingTerminal();
  terminal_options.remote_call = StrToLong(call.start.texts[Text::ComPort]) != 0;
  terminal_options.handed_down = std::getenv(kConsoleVariable);
  terminal_options.poll = &poll_clock;
  terminal_options.no_local_display = caller.NoLocalDisplay;
  SysopTerminal terminal = OpenSysopTerminal(terminal_options);
  if (!terminal.unusable.empty()) HeadlessNotice(terminal.unusable);
  const std::string& address = call.line_address;
  call.log.Event(CallStartEvent(caller, LineKind(caller, address), DoorVersion()));
  if (std::optional<std::string> event = ConsoleEvent(
          caller.NoLocalDisplay, terminal.verdict, terminal_options.remote_call, address.empty()))
    call.log.Event(*event);
  return PlayCall(call, *line, terminal, poll_clock, charset.detect);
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
  LinuxLogFile log_file(LogPath(std::getenv(kLogEnvironment), files), notices);
  SysopLog log(log_file);
  StartUpMultitasker detect;
  const char* env_line = std::getenv("VORNHALT_LINE");
  StartUpEnvironment environment;
  environment.bbsdev_drp = std::getenv(kBbsdevVariable);
  const bool stdout_may_be_caller = StdoutMayBeCaller(env_line, tail, environment.bbsdev_drp);

  StartUpOutcome start = StartUp(tail, files, detect, environment);
  if (!start.ready) {
    log.Event("no call: " + start.console_message + DropFileProblem(start.caller.CommandTail));
    ConsoleNotice(start.console_message, stdout_may_be_caller);
    return 0;
  }
  ShortenIdleLimit(start.settings, std::getenv(kIdleLimitVariable));
  log.SetCaller(start.caller);
  if (!start.caller.ReadNote.empty()) log.Event("drop file: " + start.caller.ReadNote);

  // Which connection carries the caller: VORNHALT_LINE, or what DOOR32.SYS names.
  CallerLineChoice choice = ChooseCallerLine(start.caller, env_line);
  const bool stderr_is_sysops = SysopReadsStderr(choice.address);
  notices.SetFd(stderr_is_sysops ? 2 : SysopNotices::kNowhere);
  if (!choice.ignored_notice.empty()) notices.Say(choice.ignored_notice);
  start.texts[Text::ComPort] = ComPortForLine(start.texts[Text::ComPort], choice.address);
  CallStart call{notices, files, log, start, choice.address, stdout_may_be_caller,
                 stderr_is_sysops};
  return OpenLineAndPlay(call);
}

}  // namespace
}  // namespace vornhalt

int main(int argc, char** argv) {
  const vornhalt::LeagueOptions league = vornhalt::ReadLeagueOptions(argc, argv);
  if (league.wanted) return vornhalt::RunLeagueCommand(league, stdout, stderr);
  const vornhalt::DoorOptions options = vornhalt::ReadDoorOptions(argc, argv);
  if (options.done) return vornhalt::FinishOptions(options, stdout, stderr);
  if (options.bulletins)
    return vornhalt::RunBulletinsWithLeague(stderr);
  return vornhalt::RunDoor(vornhalt::DoorCommandTail(options));
}
