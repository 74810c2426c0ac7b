#include "game/startup.h"

#include "doorlib/color.h"
#include "doorlib/text.h"
#include "game/bbsdev_drp.h"
#include "game/dropfile.h"
#include "game/game.h"
#include "game/settings.h"
#include "lowlevel/line_choice.h"
#include "lowlevel/text_services.h"

#include <ctime>

namespace vornhalt {

// std::string literals where a short C string would be assigned: GCC 12 at -O3
// reports a false -Wrestrict overlap inside std::string for those.
using namespace std::string_literals;

namespace {

void SetLocalDefaults(CallerRecord& c) {
  c.DropFilePath = "No file Name"s;
  c.UserName = "Unknown"s;
  c.City = "Nowhere"s;
  c.BaudText = "0 BAUD,N,8,1"s;
  c.ComPort = "0"s;
  c.Graphics = "1"s;
  c.TimeLeft = "20"s;
  c.SecurityLevel = "32768"s;
}

}  // namespace

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

StartUpOutcome StartUp(std::string_view command_tail, FileSystem& files, Multitasker& multitasker,
                       const StartUpEnvironment& environment) {
  StartUpOutcome out;
  CallerRecord& caller = out.caller;

  // The tail without its leading blanks, upper-cased.
  size_t first = command_tail.find_first_not_of(' ');
  command_tail.remove_prefix(first == std::string_view::npos ? command_tail.size() : first);
  caller.DropFileRead = 0;
  caller.DropFilePath = UpperCase(command_tail);
  caller.CommandTail = std::string(command_tail);
  caller.DropFileType = DropFamily::Unknown;
  // A BBS that names the drop file in BBSDEV_DRP passes no argument: that call is
  // not a local game.
  bool named_by_environment = false;
  if (caller.DropFilePath.empty() && environment.bbsdev_drp != nullptr &&
      *environment.bbsdev_drp != 0) {
    caller.CommandTail = environment.bbsdev_drp;
    caller.DropFilePath = UpperCase(caller.CommandTail);
    named_by_environment = true;
  }

  if (caller.DropFilePath.empty()) {
    // Local mode: the sysop at the keyboard.
    SetLocalDefaults(caller);
    caller.DropFileType = DropFamily::Local;
  } else {
    // Only a file that exists, once, is tested against the family markers.
    if (files.FEXIST(caller.DropFilePath) == 1)
      caller.DropFileType =
          named_by_environment ? DropFamily::BbsdevDrp : DropFileFamily(caller.DropFilePath);
    // Read it, or stop with the message for the local console.
    std::string error = DropFileNotFoundMessage(caller.DropFilePath);
    if (caller.DropFileType > DropFamily::Local) ReadDropFile(files, caller, error);
    if (caller.DropFileRead == 0) {
      out.console_message = error;
      return out;
    }
    if (caller.DropFileType == DropFamily::BbsdevDrp) {
      const int64_t now = environment.now_unix ? *environment.now_unix
                                               : static_cast<int64_t>(std::time(nullptr));
      caller.TimeLeft = std::to_string(caller.LogoffTime ? MinutesUntil(*caller.LogoffTime, now)
                                                         : kBbsdevMinutesWithoutLimit);
    }
  }

  // The proper-cased name, then the lists.
  ProperName(caller.UserName);
  out.texts = BuildDoorTexts(caller, multitasker.DetectMultitasker());
  out.settings = BuildDoorSettings(IdleReleaseProbe());
  out.ready = true;
  return out;
}

CallerLineChoice ChooseCallerLine(const CallerRecord& caller, const char* env_vornhalt_line) {
  CallerLineChoice choice;
  const bool env_set = env_vornhalt_line != nullptr && *env_vornhalt_line != 0;
  if (caller.DropFileType == DropFamily::Local) {
    if (env_set)
      choice.ignored_notice = std::string("VORNHALT: VORNHALT_LINE=") + env_vornhalt_line +
                              " is ignored: without a drop file this is a local game.";
    return choice;
  }
  if (caller.DropFileType == DropFamily::Door32Sys) {
    choice.address = ChooseLineAddress(caller.Door32CommType, caller.Door32Handle, env_vornhalt_line);
  } else if (caller.DropFileType == DropFamily::BbsdevDrp) {
    // A local call stays local; otherwise an explicit VORNHALT_LINE wins, and a socket
    // descriptor is looked at as a DOOR32.SYS handle is.
    if (StrToLong(caller.ComPort) == 0) return choice;
    if (env_set) choice.address = env_vornhalt_line;
    else if (caller.BbsdevLine.starts_with("socket:"))
      choice.address = ChooseLineAddress(2, caller.BbsdevLine.substr(7), nullptr);
    else
      choice.address = caller.BbsdevLine;
  } else if (env_set)
    choice.address = env_vornhalt_line;
  return choice;
}

std::string LineKind(const CallerRecord& caller, std::string_view address) {
  if (!address.empty()) return std::string(address);
  const int32_t port = StrToLong(caller.ComPort);
  return port == 0 ? "none" : "serial port " + std::to_string(port);
}

void TurnAwayCallersWithoutAnsi(Door& door) {
  const Emulation emulation = door.DoorGetEmulation();
  if (emulation != Emulation::Ascii && emulation != Emulation::Avatar) return;
  door.AddExitReason("refused, no ANSI");
  DoorCls(door);
  door.DoorPrintLine("Sorry, you need ANSI capabilities to run this door.");
  WaitForEnter(door);
  door.DoorExit();
}

void TurnAwaySmallScreens(Door& door, const CallerRecord& caller) {
  if (caller.ScreenWidth == 0 && caller.ScreenHeight == 0) return;
  if (caller.ScreenWidth >= 80 && caller.ScreenHeight >= 24) return;
  door.AddExitReason("refused, screen smaller than 80x24");
  DoorCls(door);
  door.DoorPrintLine("Sorry, this door needs a screen of at least 80x24; yours is " +
                     std::to_string(caller.ScreenWidth) + "x" +
                     std::to_string(caller.ScreenHeight) + ".");
  door.DoorPrintLine("Press Enter to go back to the BBS.");
  WaitForEnter(door);
  door.DoorExit();
}

}  // namespace vornhalt
