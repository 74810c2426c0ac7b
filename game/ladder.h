// A league's ladder as the bulletins show it: the best fighters of every board of the
// league, each with the board it fights on. The league keeps it; the bulletins print it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornhalt {

struct LadderEntry {
  std::string alias;  // caller text from another board: escape it wherever it is shown
  std::string board;  // the board's id (1-8 letters and digits)
  int32_t score = 0;
  int32_t money = 0;
};

struct LeagueLadder {
  int32_t league = 0;
  std::vector<LadderEntry> entries;  // best first, at most the first 100
};

}  // namespace vornhalt
