// The fight's random draws: uniform numbers in [0, 1), re-seeded from the time of day.
#pragma once

#include <cstdint>

#include "lowlevel/clock.h"

namespace vornhalt {

// What the fight needs from a generator; tests script the draws.
class RandomDraws {
 public:
  virtual ~RandomDraws() = default;
  // Sets the state afresh from the time of day.
  virtual void Reseed() = 0;
  // The next number, uniform in [0, 1).
  virtual double Draw() = 0;
};

// A 64-bit generator whose state comes from Clock::TimeOfDay at its full
// resolution, so two re-seeds within one second give different draws.
class ClockRandom : public RandomDraws {
 public:
  explicit ClockRandom(Clock& clock) : clock_(clock) { Reseed(); }

  void Reseed() override;
  double Draw() override;
  // A fixed state, for reproducible runs.
  void Seed(uint64_t seed) { state_ = seed; }

 private:
  Clock& clock_;
  uint64_t state_ = 0;
};

// The nearest integer, a value exactly halfway going to the even neighbour.
int32_t RoundHalfEven(double value);

// A blow of at most `most` points: r x most, rounded half to even.
int16_t DrawDamage(RandomDraws& random, int16_t most);

}  // namespace vornhalt
