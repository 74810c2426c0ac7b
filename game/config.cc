/*
 * Reads the settings as four texts, then converts the fourth, so a caller never gets a half-filled
 * GameConfig.
 */
#include "game/config.h"

#include "game/items.h"

namespace vornhalt {

std::optional<GameConfig> ReadGameConfig(FileSystem& files) {
  auto items = ReadItems(files, kConfigFile, 4);
  if (!items) return std::nullopt;
  std::optional<int16_t> money = NumberItem((*items)[3]);
  if (!money) return std::nullopt;
  return GameConfig{(*items)[0], (*items)[1], (*items)[2], *money};
}

}  // namespace vornhalt
