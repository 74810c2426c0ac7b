#include "game/opponents.h"

#include <vector>

#include "doorlib/door.h"
#include "game/game.h"
#include "game/items.h"

namespace vornhalt {

std::optional<Opponents> ReadOpponents(FileSystem& files) {
  auto items = ReadItems(files, kOpponentFile, kOpponentCount * kOpponentItems);
  if (!items) return std::nullopt;
  Opponents opponents;
  for (int k = 0; k < kOpponentCount; ++k) {
    const std::string* field = items->data() + k * kOpponentItems;
    std::array<std::optional<int16_t>, 5> n;
    for (size_t i = 0; i < n.size(); ++i) n[i] = NumberItem(field[i + 1]);
    for (const auto& v : n)
      if (!v) return std::nullopt;
    if (field[0].empty()) return std::nullopt;
    opponents[k] = Opponent{field[0], *n[0], *n[1], *n[2], *n[3], *n[4]};
  }
  return opponents;
}

Opponent ChooseOpponent(Door& door, const Opponents& opponents) {
  // 1.
  door.DoorCls();
  door.DoorColor(4, 0);
  door.DoorPrint("Who Would You Like To fight? ");
  // 2, 3.
  std::vector<std::string> items;
  for (const Opponent& o : opponents) items.push_back(o.OpponentName);
  int16_t chosen = 1;
  door.DoorMenu("Fighter menu", items, kOpponentCount, chosen, kMenuTextColor, kMenuHotColor,
                kMenuBackColor, kMenuTop, kMenuFrameStyle, kMenuShadow);
  // 4.
  return opponents.at(static_cast<size_t>(chosen - 1));
}

}  // namespace vornhalt
