// Enemy.fil: the ten opponents.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lowlevel/files.h"

namespace vornhalt {

inline constexpr std::string_view kOpponentFile = "Enemy.fil";
inline constexpr int kOpponentCount = 10;
inline constexpr int kOpponentItems = 6;

struct Opponent {
  std::string OpponentName;
  int16_t OpponentHealth = 0;
  int16_t Attack1 = 0;  // the blow shown with enemy2.dat
  int16_t Attack2 = 0;  // enemy1.dat
  int16_t Attack3 = 0;  // enemy3.dat
  int16_t Reward = 0;
};

using Opponents = std::array<Opponent, kOpponentCount>;

// The first 60 items as ten records. Empty when the file is missing, holds fewer
// items, or has a number item that is no 16-bit number. An empty name is taken: the
// menu shows an empty line, chosen with the arrow keys since it has no letter.
std::optional<Opponents> ReadOpponents(FileSystem& files);

}  // namespace vornhalt
