// The caller record: the door's one description of the caller, filled once at
// start-up from the drop file (or the local-mode defaults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vornhalt {

// Where the caller record came from: a BBS family's drop file, numbered in the order
// the family markers are tested; Local for a game without a drop file; Unknown
// while no family is recognised.
enum class DropFamily : int16_t {
  Unknown = -1,
  Local = 0,
  DorinfoDef = 1,
  DoorSys = 2,
  InfoBbs = 3,
  CallinfoBbs = 4,
  SfDat = 5,
  ChainTxt = 6,
  PcboardSys = 7,
  DobbsBat = 8,
  Door32Sys = 9,
  BbsdevDrp = 10,
};

struct CallerRecord {
  std::string DropFilePath;   // the upper-cased command tail
  // The tail as the door was started with, case kept: the door that RETURN.BAT
  // starts gets it, so it continues the same call as the same caller.
  std::string CommandTail;
  DropFamily DropFileType = DropFamily::Unknown;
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
  // The BBS's own key for the caller's account (BBSDEV.DRP line 5): when set, the
  // fighter is filed under it, so a caller who renames on the board keeps the
  // fighter. Empty for drop files that give none (the name is then the key).
  std::string AccountKey;
  // BBSDEV.DRP: the caller's screen (lines 6 and 7), 0 when the drop file says
  // nothing; the door is drawn for 80x24 and turns a smaller screen away.
  int32_t ScreenWidth = 0;
  int32_t ScreenHeight = 0;
  // BBSDEV.DRP line 19 N: the BBS wants no local (sysop's) screen, the door runs
  // headless.
  bool NoLocalDisplay = false;
  // BBSDEV.DRP line 11: when the call must end, in seconds since 1970 UTC; start-up
  // turns it into the minutes left. Nothing when no logoff time is given.
  std::optional<int64_t> LogoffTime;
  // BBSDEV.DRP: the connection lines 2 and 3 name, as a VORNHALT_LINE value ("stdio",
  // a socket descriptor as "socket:N"), empty for a local call or a serial port.
  std::string BbsdevLine;
  // What the sysop's log should hear about how the drop file was read (e.g. the
  // minutes assumed when no logoff time is given); empty when nothing.
  std::string ReadNote;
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
