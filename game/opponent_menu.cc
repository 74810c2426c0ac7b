// The menu from which the caller picks an opponent.
#include <vector>

#include "doorlib/color.h"
#include "doorlib/door.h"
#include "doorlib/menu.h"
#include "game/game.h"
#include "game/opponent_menu.h"

namespace vornhalt {

Opponent ChooseOpponent(Door& door, const Opponents& opponents) {
  DoorCls(door);
  DoorColor(door, Color::Red, Color::Black);
  door.DoorPrint("Who Would You Like To fight? ");
  std::vector<std::string> items;
  // Empty names are pushed too: each item's position must match its record's index for the lookup
  // below.
  for (const Opponent& o : opponents) items.push_back(o.OpponentName);
  const int chosen = DoorMenu(door, "Fighter menu", items, kOpponentCount, kMenuColors, kMenuTop,
                              kMenuFrameStyle, kMenuShadow);
  // The menu counts from 1, so choice 10 reads index 9; a 0 would wrap to a huge index, and at()
  // throws.
  return opponents.at(static_cast<size_t>(chosen - 1));
}

}  // namespace vornhalt
