// A clock that moves only when a test (or a delay) moves it.
#pragma once

#include <vector>

#include "lowlevel/clock.h"

namespace vornhalt {

class FakeClock : public Clock {
 public:
  explicit FakeClock(int32_t start_ticks = 0) : ticks_(start_ticks) {}

  int32_t TickCount() override { return ticks_; }
  void DelayTicks(int16_t n) override;
  double TimeOfDay() override;

  // Moves the clock on by n ticks, wrapping at midnight as the BIOS counter does.
  void Advance(int32_t n);
  void Set(int32_t ticks) { ticks_ = ticks; }

  // Every DelayTicks argument, in order.
  const std::vector<int16_t>& delays() const { return delays_; }

 private:
  int32_t ticks_;
  std::vector<int16_t> delays_;
};

}  // namespace vornhalt
