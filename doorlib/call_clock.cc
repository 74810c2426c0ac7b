#include "doorlib/call_clock.h"

#include <algorithm>
#include <cmath>

namespace vornhalt {

namespace {

// The library counts 1092 ticks to a minute, 182 to ten seconds.
constexpr int32_t kTicksPerMinute = 1092;

// The sysop's time keys move the start of the call by 60 ticks (about 3.3 s).
constexpr int32_t kTimeKeyTicks = 60;

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void CallClock::Start(int64_t minutes) {
  start_ticks_ = last_tick_seen_ = clock_.TickCount();
  limit_ticks_ = ClampToInt32(minutes * kTicksPerMinute - 18);
}

int32_t CallClock::Elapsed() { return ElapsedAt(clock_.TickCount()); }

int32_t CallClock::ElapsedAt(int32_t now) {
  // Midnight is the counter going backwards. (Elapsed time alone can be negative
  // without one: the sysop's give-time key moves the start of the call later.)
  if (now < last_tick_seen_) midnight_offset_ += kLibraryTicksPerDay;
  last_tick_seen_ = now;
  return ClampToInt32(int64_t{midnight_offset_} + now - start_ticks_);
}

int32_t CallClock::SecondsLeft() {
  const int32_t now = clock_.TickCount();
  SecondsLeftSeen& seen = seconds_left_seen_;
  // The midnight offset moves only with the last tick seen, so that stands for both.
  if (seen.valid && seen.tick == now && now == last_tick_seen_ && seen.start == start_ticks_ &&
      seen.limit == limit_ticks_) {
    return seen.seconds;
  }
  // Ticks * 10 / 182 to the nearest second, in integers, as it runs after every
  // print. No tick count lies on a half second (ten times it is even; a half would be
  // an odd number of 91ths), so which way halves go never matters.
  const int64_t doubled = (int64_t{limit_ticks_} - ElapsedAt(now)) * 20 + 182;
  int64_t seconds = doubled / 364;
  if (doubled % 364 != 0 && doubled < 0) --seconds;  // towards minus infinity
  seen = {true, now, start_ticks_, limit_ticks_, ClampToInt32(seconds)};
  return seen.seconds;
}

int16_t CallClock::MinutesLeft(int64_t granted_minutes) {
  return static_cast<int16_t>(granted_minutes - Elapsed() / kTicksPerMinute);
}

void CallClock::SetLimit(int16_t minutes) {
  limit_ticks_ = ClampToInt32(int64_t{Elapsed()} + int64_t{minutes} * kTicksPerMinute - 18);
}

void CallClock::GiveTime() { start_ticks_ += kTimeKeyTicks; }

void CallClock::TakeTime() { start_ticks_ -= kTimeKeyTicks; }

bool CallClock::ReleaseLowTimeWarning() {
  const bool held = low_time_warning_held_;
  low_time_warning_held_ = false;
  return held;
}

int32_t CallClock::TicksUntilEvent(int16_t warning) {
  // The next moment the minutes shown, the low-time warning or the time limit can
  // change: the smallest seconds-left value below the present one that matters.
  const int64_t remaining = int64_t{limit_ticks_} - Elapsed();
  const int32_t seconds = SecondsLeft();
  int32_t target = -2;  // the limit ends the call below -1
  if (seconds >= 60) target = std::max(target, (seconds / 60) * 60 - 1);
  if (!low_time_warned_ && warning > 0 && warning <= seconds)
    target = std::max<int32_t>(target, warning - 1);
  if (target >= seconds) return 1;
  // seconds-left rounds (remaining * 10 / 182); it is at most target once remaining
  // is below (target + 0.5) * 18.2.
  const double bound = (target + 0.5) * 18.2;
  const double wait = static_cast<double>(remaining) - std::floor(bound);
  return static_cast<int32_t>(std::clamp(wait, 1.0, 1.0e6));
}

int64_t CallClock::TicksLeftAt(int32_t now) const {
  int64_t elapsed = int64_t{midnight_offset_} + now - start_ticks_;
  if (now < last_tick_seen_) elapsed += kLibraryTicksPerDay;  // midnight not yet seen
  return int64_t{limit_ticks_} - elapsed;
}

}  // namespace vornhalt
