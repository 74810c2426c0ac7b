// A caller who is not in PLAYER.FIL creates a fighter, then RETURN.BAT runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornhalt {

struct Game;

inline constexpr std::string_view kReturnScript = "RETURN.BAT";

// Never returns: the program ends once RETURN.BAT has run (or could not be run).
[[noreturn]] void NewFighter(Game& game);

// The words of a text split at blanks, empty words dropped.
std::vector<std::string> SplitAtBlanks(std::string_view text);

}  // namespace vornhalt
