// The inactivity timer: how long the caller has typed nothing, counted in the
// library's 18-tick seconds, against the limit after which the call is hung up
// (with a warning 30 seconds before it).
#pragma once

#include <cstdint>

#include "doorlib/call_clock.h"
#include "lowlevel/clock.h"

namespace vornhalt {

class IdleTimer {
 public:
  explicit IdleTimer(Clock& clock) : clock_(clock) {}
  IdleTimer(const IdleTimer&) = delete;
  IdleTimer& operator=(const IdleTimer&) = delete;

  // The seconds without a key after which the call ends.
  void SetLimit(int16_t seconds) { limit_ = seconds; }

  // A key wait begins: idle time counts from now, and the warning may come again.
  void Restart();
  // A key, or the sysop stepping in: idle time counts from now.
  void Reset();

  // Seconds idle at the tick count now (the counter passing midnight counted in).
  int32_t SecondsIdleAt(int32_t now) const;
  int32_t SecondsIdle() const { return SecondsIdleAt(clock_.TickCount()); }

  // True once in a wait, when more than the limit less 30 seconds are idle.
  bool TakeWarning(int32_t seconds_idle);
  // True when more than the limit is idle.
  bool Expired(int32_t seconds_idle) const { return seconds_idle > limit_; }

  // Ticks until the warning or the limit is next reached (at least 1), or INT32_MAX
  // when both have passed.
  int32_t TicksUntilEvent() const;

 private:
  Clock& clock_;
  int16_t limit_ = 120;
  int32_t start_ = 0;  // in 18-tick seconds
  bool warned_ = false;
};

}  // namespace vornhalt
