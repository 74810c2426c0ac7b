// The door's only two ways to sleep. Both first push out what the line and the
// console still hold, so the caller and the sysop see everything before the wait.
#include <algorithm>

#include "doorlib/door.h"

namespace vornhalt {

namespace {
// Sleep at most ten seconds at a time, whatever the clocks say.
constexpr int32_t kLongestSlice = 182;
constexpr int32_t kCarrierLookTicks = 18;
}  // namespace

void Door::Delay(int16_t ticks) {
  platform_.line.Flush();
  platform_.console.Flush(platform_.screen);
  platform_.clock.DelayTicks(ticks);
  AfterSleep();
}

void Door::IdleSlice(int32_t max_ticks) {
  platform_.line.Flush();
  platform_.console.Flush(platform_.screen);
  int32_t wait = std::min({max_ticks, kLongestSlice, TicksUntilClockEvent(),
                           TicksUntilIdleEvent()});
  // A carrier that cannot wake the wait is looked at once a second.
  if (!platform_.line.CarrierWakesWait()) wait = std::min(wait, kCarrierLookTicks);
  platform_.multitasker.GiveUpTimeSlice(std::max(wait, int32_t{1}));
  AfterSleep();
}

void Door::AfterSleep() {
  // However short the sleep, input may have come meanwhile: the first key check after
  // it must look, not go by a look taken before it.
  platform_.keyboard.AfterSleep();
  platform_.line.AfterSleep();
}

int32_t Door::TicksUntilIdleEvent() {
  // The inactivity test counts in 18-tick "seconds" from IdleStart; it can only
  // change its answer when TickCount / 18 moves past the warning or the limit.
  const int32_t now = platform_.clock.TickCount();
  const int32_t seconds = now / 18;
  int32_t idle = seconds - IdleStart;
  if (idle < 0) idle += kLibrarySecondsPerDay;
  int32_t next = IdleLimit - 30 + 1 > idle ? IdleLimit - 30 + 1 : IdleLimit + 1;
  if (next <= idle) return kLongestSlice;
  return std::max<int32_t>(1, (seconds + (next - idle)) * 18 - now);
}

}  // namespace vornhalt
