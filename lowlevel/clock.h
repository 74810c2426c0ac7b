// The BIOS clock as the door sees it: ticks since local midnight and tick delays.
#pragma once

#include <cstdint>

namespace vornhalt {

// A day holds 1573040 BIOS ticks (about 18.2065 a second).
inline constexpr int32_t kTicksPerDay = 1573040;

class Clock {
 public:
  virtual ~Clock() = default;

  // Ticks since local midnight, 0..kTicksPerDay-1.
  virtual int32_t TickCount() = 0;

  // Returns after |n| tick changes (the sign is ignored; 0 returns at once), so the
  // delay lies between |n|-1 and |n| ticks. Sleeps; never busy-waits.
  virtual void DelayTicks(int16_t n) = 0;

  // Seconds since local midnight at the clock's full resolution, for seeding the
  // game's random generator: two calls within one second differ.
  virtual double TimeOfDay() = 0;
};

}  // namespace vornhalt
