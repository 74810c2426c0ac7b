// The menu from which the caller picks an opponent.
#include <vector>

#include "doorlib/door.h"
#include "game/game.h"
#include "game/opponent_menu.h"

namespace vornhalt {

Opponent ChooseOpponent(Door& door, const Opponents& opponents) {
  // The question.
  door.DoorCls();
  door.DoorColor(4, 0);
  door.DoorPrint("Who Would You Like To fight? ");
  // The menu of the ten names.
  std::vector<std::string> items;
  for (const Opponent& o : opponents) items.push_back(o.OpponentName);
  int16_t chosen = 1;
  door.DoorMenu("Fighter menu", items, kOpponentCount, chosen, kMenuTextColor, kMenuHotColor,
                kMenuBackColor, kMenuTop, kMenuFrameStyle, kMenuShadow);
  return opponents.at(static_cast<size_t>(chosen - 1));
}

}  // namespace vornhalt
