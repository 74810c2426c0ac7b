/*
 * Turns delays into jumps of a tick counter, so they cost no real time.
 */
#include "tests/support/fakes/clock_fake.h"

#include <cstdlib>

namespace vornhalt {

void FakeClock::DelayTicks(int16_t n) {
  delays_.push_back(n);
  Advance(std::abs(static_cast<int32_t>(n)));
}

double FakeClock::TimeOfDay() { return ticks_ * (86400.0 / kTicksPerDay); }

void FakeClock::Advance(int32_t n) {
  int64_t t = static_cast<int64_t>(ticks_) + n;
  // The second modulo lifts a negative remainder: -5 becomes kTicksPerDay - 5.
  ticks_ = static_cast<int32_t>(((t % kTicksPerDay) + kTicksPerDay) % kTicksPerDay);
}

}  // namespace vornhalt
