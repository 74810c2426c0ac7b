#include "game/random.h"

#include <bit>
#include <cmath>

namespace vornhalt {

void ClockRandom::Reseed() {
  // Every bit of the double counts, so sub-second differences change the state.
  state_ = std::bit_cast<uint64_t>(clock_.TimeOfDay());
}

double ClockRandom::Draw() {
  // splitmix64: each state gives a well-mixed output, even for nearby seeds.
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;  // 53 bits: always below 1
}

int32_t RoundHalfEven(double value) {
  double floor = std::floor(value);
  double diff = value - floor;
  int32_t low = static_cast<int32_t>(floor);
  if (diff < 0.5) return low;
  if (diff > 0.5) return low + 1;
  return (low % 2 == 0) ? low : low + 1;
}

int16_t DrawDamage(RandomDraws& random, int16_t most) {
  // |r x most| stays below 32768, so the rounded value fits.
  return static_cast<int16_t>(RoundHalfEven(random.Draw() * most));
}

}  // namespace vornhalt
