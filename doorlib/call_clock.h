// The call clock: the caller's time against the minutes the BBS granted, in BIOS
// ticks of the platform clock. It keeps the start and the limit, counts the
// midnights the counter passes, notes the minutes left over a chat and knows when
// the low-time warning is owed. Drawing and ending the call stay with the Door.
#pragma once

#include <cstdint>

#include "lowlevel/clock.h"

namespace vornhalt {

// The library's day is 1573032 ticks (the clock's own day, kTicksPerDay, is a little
// longer); the inactivity limit and the display pause count it in 18-tick seconds.
inline constexpr int32_t kLibraryTicksPerDay = 1573032;
inline constexpr int32_t kLibrarySecondsPerDay = kLibraryTicksPerDay / 18;

class CallClock {
 public:
  explicit CallClock(Clock& clock) : clock_(clock) {}
  CallClock(const CallClock&) = delete;
  CallClock& operator=(const CallClock&) = delete;

  // Starts the call now with the granted minutes: minutes * 60 - 1 seconds left.
  void Start(int64_t minutes);
  // Ticks since the start, the midnights passed counted in. A look at the clock:
  // the counter found lower than at the last look is a midnight.
  int32_t Elapsed();
  // Seconds left, rounded half to even; below zero once the limit has passed.
  int32_t SecondsLeft();
  // The granted minutes less the whole minutes elapsed.
  int16_t MinutesLeft(int64_t granted_minutes);
  // From now on minutes * 60 - 1 seconds are left.
  void SetLimit(int16_t minutes);

  // The minutes left when the clock was stopped for a chat, given back after it.
  void SaveMinutes(int16_t minutes) { saved_minutes_ = minutes; }
  int16_t SavedMinutes() const { return saved_minutes_; }

  // The sysop's time keys move the start of the call later (more time left) or
  // earlier (less).
  void GiveTime();
  void TakeTime();

  // The low-time warning is owed while fewer than warning seconds are left (a
  // warning of 0 or less is never owed), and only until it has been given.
  // (Both here, not in call_clock.cc: the status asks after every print.)
  bool LowTimeWarningDue(int32_t seconds_left, int16_t warning) const {
    return !low_time_warned_ && warning > 0 && warning > seconds_left;
  }
  // True once, when the warning is owed and not held back: it then counts as given.
  bool TakeLowTimeWarning(int32_t seconds_left, int16_t warning) {
    if (low_time_warning_held_ || !LowTimeWarningDue(seconds_left, warning)) return false;
    low_time_warned_ = true;
    return true;
  }
  // A held warning waits (start-up holds it so its clearing cannot wipe it).
  void HoldLowTimeWarning(bool held) { low_time_warning_held_ = held; }
  // Ends the hold; true when there was one.
  bool ReleaseLowTimeWarning();

  // Ticks until the next moment the minutes shown, the warning or the limit can
  // change (at least 1).
  int32_t TicksUntilEvent(int16_t warning);

  // Ticks left at the tick count now, a midnight not yet seen counted in, without
  // taking it as a look at the clock: for readers outside the call.
  int64_t TicksLeftAt(int32_t now) const;

 private:
  int32_t ElapsedAt(int32_t now);

  Clock& clock_;
  int32_t start_ticks_ = 0;
  int32_t limit_ticks_ = 0;
  int32_t midnight_offset_ = 0;
  int32_t last_tick_seen_ = 0;
  int16_t saved_minutes_ = 0;
  bool low_time_warned_ = false;
  bool low_time_warning_held_ = false;

  // The seconds left as last worked out, and what they were worked out from: the
  // status asks after every print, and within one tick the answer stays.
  struct SecondsLeftSeen {
    bool valid = false;
    int32_t tick = 0, start = 0, limit = 0;
    int32_t seconds = 0;
  };
  SecondsLeftSeen seconds_left_seen_;
};

}  // namespace vornhalt
