// Training, the fighter screen, the instructions and healing.
#pragma once

#include <cstdint>

namespace vornhalt {

struct Game;

inline constexpr int16_t kTrainingPrice = 1000;
inline constexpr int16_t kTrainingPoints = 5;
inline constexpr int16_t kHealingPrice = 100;

void Train(Game& game);
void ShowFighter(Game& game);
void ShowInstructions(Game& game);
void Heal(Game& game);

}  // namespace vornhalt
