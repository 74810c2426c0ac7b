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
  int32_t wait = std::min({max_ticks, kLongestSlice,
                           call_clock_.TicksUntilEvent(settings_[Setting::LowTimeWarning]),
                           idle_timer_.TicksUntilEvent()});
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

}  // namespace vornhalt
