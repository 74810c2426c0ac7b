// PLAYER.FIL's records as the game writes them, for tests to build files from.
#pragma once

#include <string>

namespace vornhalt {

// One record, line by line: the caller's name, the fighter's alias, then six numbers
// each with a blank before it (a minus sign takes the blank's place) and after it.
inline std::string PlayerRecord(const std::string& name, const std::string& alias, int money,
                                int health, int score, int face, int chest, int stomach) {
  auto num = [](int v) { return (v >= 0 ? " " : "") + std::to_string(v) + " \r\n"; };
  return name + "\r\n" + alias + "\r\n" + num(money) + num(health) + num(score) + num(face) +
         num(chest) + num(stomach);
}

}  // namespace vornhalt
