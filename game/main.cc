// The door program: one run per call. Start-up reads the drop file, the library
// comes up on the Linux services, and the game plays until a way out unwinds here.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "doorlib/door.h"
#include "doorlib/text.h"
#include "game/caller.h"
#include "game/dropfile.h"
#include "game/game.h"
#include "game/random.h"
#include "game/startup.h"
#include "lowlevel/clock_linux.h"
#include "lowlevel/command_runner_linux.h"
#include "lowlevel/console_linux.h"
#include "lowlevel/files_linux.h"
#include "lowlevel/hangup_signal.h"
#include "lowlevel/line_choice.h"
#include "lowlevel/line_linux.h"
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

int RunDoor(int argc, char** argv) {
  InstallHangupSignalHandlers();

  LinuxFileSystem files;
  StartUpMultitasker detect;
  const char* env_line = std::getenv("VORNHALT_LINE");
  const std::string tail = CommandTail(argc, argv);
  // Standard output may be the caller: a stdio door, or a DOOR32.SYS door whose
  // handle says so. Notices before the line exists then go to standard error.
  const bool stdout_may_be_caller =
      (env_line != nullptr && std::string(env_line) == "stdio") ||
      UpperCase(tail).find("DOOR32.SYS") != std::string::npos;

  StartUpOutcome start = StartUp(tail, files, detect);
  if (!start.ready) {
    ConsoleNotice(start.console_message, stdout_may_be_caller);
    return 0;
  }
  CallerRecord& caller = start.caller;

  // Which connection carries the caller: VORNHALT_LINE, or what DOOR32.SYS names.
  std::string line_spec = env_line != nullptr ? env_line : "";
  if (caller.DropFileType == kDoor32Sys)
    line_spec = ChooseLineSpec(caller.Door32CommType, caller.Door32Handle, env_line);
  // A connection named for the caller is the line whatever port the drop file gives
  // (some packages write COM0: for such doors); port 0 would make it a local game.
  if (!line_spec.empty() && StrToLong(start.texts[Text::ComPort]) == 0)
    start.texts[Text::ComPort].assign(1, '1');
  LinuxLineSetup setup = MakeLinuxLine(line_spec.empty() ? nullptr : line_spec.c_str());
  if (!setup.line) {
    ConsoleNotice(setup.error, stdout_may_be_caller || line_spec == "stdio");
    return 0;
  }
  LinuxLine& line = *setup.line;

  if (std::optional<uint16_t> port = line.ListenPort()) {
    // The door waits for its caller itself; say where, for the sysop and for scripts.
    std::fprintf(stderr, "VORNHALT: waiting for a telnet caller on port %u\n",
                 static_cast<unsigned>(*port));
    std::fflush(stderr);
    if (!line.AwaitCaller()) return 0;  // a hang-up signal came first
  }
  SysopTerminal terminal = OpenSysopTerminal(line.UsesControllingTerminal());

  LinuxClock clock;
  TextBuffer screen;
  LinuxMultitasker multitasker(*terminal.keyboard, line);
  auto* sysop_console = dynamic_cast<LinuxConsole*>(terminal.console.get());
  LinuxCommandRunner commands(sysop_console != nullptr ? sysop_console->fd() : -1,
                              [&line] { return line.HandDownSpec(); });
  const Platform platform{clock, *terminal.keyboard, *terminal.console, screen,
                          line,  multitasker,        files,             commands};
  Door door(platform);
  ClockRandom random(clock);
  const GameServices services{files, commands, *terminal.console, random};

  try {
    int16_t comm_mode = kStartCommMode;
    int16_t irq = kStartIrqNumber;
    door.DoorInit(start.texts, start.settings, comm_mode, kStartFlowControl, irq);
    screen.SetCursorVisible(true);
    TurnAwayCallersWithoutAnsi(door);
    RunGame(door, caller, services);
  } catch (const DoorExitRequest&) {
  }
  return 0;
}

}  // namespace
}  // namespace vornhalt

int main(int argc, char** argv) { return vornhalt::RunDoor(argc, argv); }
