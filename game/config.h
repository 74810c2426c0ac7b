// VORNHALT.CFG and the way back to the BBS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lowlevel/files.h"

namespace vornhalt {

inline constexpr std::string_view kConfigFile = "VORNHALT.CFG";

struct GameConfig {
  std::string DropFileArg;  // the command tail for `start`; RETURN.BAT gets the door's own
  std::string BoardName;    // shown as "Returning to " + BoardName
  std::string SpareItem;    // read, not used
  int16_t StartMoney = 0;   // a new fighter's money
};

// The four items; empty when the file is missing, ends before the fourth item, or
// its fourth item is not a 16-bit number.
std::optional<GameConfig> ReadGameConfig(FileSystem& files);

}  // namespace vornhalt
