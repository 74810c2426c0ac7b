/*
 * Cuts the flat item list into one record per opponent and gives up at the first record with a bad
 * number.
 */
#include "game/opponents.h"

#include "game/items.h"

namespace vornhalt {

std::optional<Opponents> ReadOpponents(FileSystem& files) {
  auto items = ReadItems(files, kOpponentFile, kOpponentCount * kOpponentItems);
  if (!items) return std::nullopt;
  Opponents opponents;
  for (int k = 0; k < kOpponentCount; ++k) {
    // Record 2 starts at item 2 * 6 = 12: its name there, its numbers in items 13 to 17.
    const std::string* field = items->data() + k * kOpponentItems;
    std::array<std::optional<int16_t>, 5> n;
    for (size_t i = 0; i < n.size(); ++i) n[i] = NumberItem(field[i + 1]);
    for (const auto& v : n)
      if (!v) return std::nullopt;
    opponents[k] = Opponent{field[0], *n[0], *n[1], *n[2], *n[3], *n[4]};
  }
  return opponents;
}

}  // namespace vornhalt
