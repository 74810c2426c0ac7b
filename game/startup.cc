#include "game/startup.h"

#include "doorlib/text.h"
#include "game/dropfile.h"
#include "game/game.h"
#include "game/settings.h"

namespace vornhalt {

namespace {

void SetLocalDefaults(CallerRecord& c) {
  c.DropFilePath = "No file Name";
  c.UserName = "Unknown";
  c.City = "Nowhere";
  c.BaudText = "0 BAUD,N,8,1";
  c.ComPort = "0";
  c.Graphics = "1";
  c.TimeLeft = "20";
  c.SecurityLevel = "32768";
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

StartUpOutcome StartUp(std::string_view command_tail, FileSystem& files, Multitasker& multitasker) {
  StartUpOutcome out;
  CallerRecord& caller = out.caller;

  // 1. The tail without its leading blanks, upper-cased.
  size_t first = command_tail.find_first_not_of(' ');
  command_tail.remove_prefix(first == std::string_view::npos ? command_tail.size() : first);
  caller.DropFileRead = 0;
  caller.DropFilePath = UpperCase(command_tail);
  caller.DropFileType = -1;

  if (caller.DropFilePath.empty()) {
    // 2. Local mode: the sysop at the keyboard.
    SetLocalDefaults(caller);
    caller.DropFileType = 0;
  } else {
    // 3. Only a file that exists, once, is tested against the family markers.
    if (files.FEXIST(caller.DropFilePath) == 1)
      caller.DropFileType = DropFileFamily(caller.DropFilePath);
    // 4, 5. Read it, or stop with the message for the local console.
    std::string error = DropFileNotFoundMessage(caller.DropFilePath);
    if (caller.DropFileType >= 1) ReadDropFile(files, caller, error);
    if (caller.DropFileRead == 0) {
      out.console_message = error;
      return out;
    }
  }

  // 6, 7. The proper-cased name, then the lists.
  ProperName(caller.UserName);
  out.texts = BuildDoorTexts(caller, multitasker.DetectMultitasker());
  out.settings = BuildDoorSettings(IdleReleaseProbe());
  out.ready = true;
  return out;
}

void TurnAwayCallersWithoutAnsi(Door& door) {
  if (door.DoorGetEmulation() != 0 && door.DoorGetEmulation() != 2) return;
  door.DoorCls();
  door.DoorPrintLine("Sorry, you need ANSI capabilities to run this door.");
  WaitForEnter(door);
  door.DoorExit();
}

}  // namespace vornhalt
