// The scratch door directory, PLAYER.FIL read strictly, and drop files as BBS
// packages write them.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness_basics.h"

namespace vornhalt::e2e {

// A scratch directory made from the sample door directory door/, with ./vornhalt
// linked to the door program under test; removed at the end of the test.
class DoorDir {
 public:
  // |copy_sample| false: an empty directory with only ./vornhalt in it.
  explicit DoorDir(bool copy_sample = true);
  ~DoorDir();
  DoorDir(const DoorDir&) = delete;
  DoorDir& operator=(const DoorDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }
  void Write(std::string_view name, std::string_view contents) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // A file of the e2e fixtures (tests/e2e/fixtures) copied in under |name|.
  void CopyFixture(std::string_view fixture, std::string_view name) const;
  // A one-node board: node1/<drop_name> holding |drop|, a VORNHALT.CFG naming it with
  // |board| as the BBS's name and 500 as the start money, and |begin| as begin.dat.
  void WriteNodeBoard(std::string_view drop_name, std::string_view drop, std::string_view board,
                      std::string_view begin) const;

 private:
  fs::path path_;
};

// One fighter of PLAYER.FIL, as its eight lines.
struct FighterLines {
  std::string user_name, alias;
  int money = 0, full_health = 0, score = 0, face = 0, chest = 0, stomach = 0;
  bool operator==(const FighterLines&) const = default;
};
void PrintTo(const FighterLines& fighter, std::ostream* out);  // for gtest's messages

// The eight lines of a record as the game writes them: texts as they are, numbers
// with one leading blank (or the minus sign) and one trailing blank, CR LF after each.
std::string RecordText(const FighterLines& fighter);

// PLAYER.FIL read strictly: every line ends in CR LF, the lines come in complete
// records of eight, and every number line is exactly as RecordText writes it.
// nullopt, with the reason in |problem|, for anything else.
std::optional<std::vector<FighterLines>> ParsePlayerFile(std::string_view contents,
                                                         std::string* problem = nullptr);

// Drop files as Linux BBS packages write them; |line_end| "\r\n" or "\n".
// DOOR.SYS: the caller on COM1 with ANSI ("GR"), 60 minutes.
std::string DoorSys(std::string_view user_name, std::string_view line_end = "\r\n",
                    std::string_view port = "COM1:");
// DOOR32.SYS: comm type (0 local, 1 serial, 2 telnet), the handle, ANSI, 60 minutes;
// the caller logs in under the real name (lines 6 and 7 alike), on node 3.
std::string Door32Sys(std::string_view user_name, int comm_type, std::string_view handle,
                      std::string_view line_end = "\r\n");
// DORINFO1.DEF: the caller on COM1 with ANSI.
std::string DorinfoDef(std::string_view first_name, std::string_view last_name,
                       std::string_view line_end = "\r\n");
// CHAIN.TXT: the caller on port 1 with ANSI, 3600 seconds left.
std::string ChainTxt(std::string_view user_name, std::string_view line_end = "\r\n");

}  // namespace vornhalt::e2e
