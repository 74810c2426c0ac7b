// The caller record: the door's one description of the caller, filled once at
// start-up from the drop file (or the local-mode defaults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vornhalt {

struct CallerRecord {
  std::string DropFilePath;   // the upper-cased command tail
  // The tail as the door was started with, case kept: the door that RETURN.BAT
  // starts gets it, so it continues the same call as the same caller.
  std::string CommandTail;
  int16_t DropFileType = -1;  // -1 not recognised, 0 local mode, 1..9 family
  int16_t DropFileRead = 0;   // 1 once the drop file has been read to its end

  std::string UserName;
  std::string City;
  std::string BaudText;
  std::string ComPort;
  std::string Graphics;
  std::string TimeLeft;
  std::string SecurityLevel;
  std::string BbsName;
  std::string FirstName;
  std::string LastName;
  std::string Alias;
  // The node number, for the sysop's log, where the drop file names one (DOOR.SYS
  // line 4, DOOR32.SYS line 11); empty otherwise.
  std::string Node;
  // The name's length in the drop file when it was cut to the longest one PLAYER.FIL
  // can hold (see StorableName); 0 when the name was taken whole.
  size_t UserNameCutFrom = 0;

  // DOOR32.SYS only: its lines 1 (0 local, 1 serial, 2 telnet) and 2 (the comm or
  // socket handle), for the code that opens the line. -1 and empty otherwise.
  int16_t Door32CommType = -1;
  std::string Door32Handle;

  // The caller's character set as the drop file names it (BBSDEV.DRP line 12); empty
  // when the drop file says nothing.
  std::string CharSet;
};

}  // namespace vornhalt
