// The status rows, the call clock and the time limit. Served from every output and
// every key poll, so the cheap path (mode 0) is a tick read, a division and a short
// buffer write.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "doorlib/door.h"
#include "lowlevel/text_services.h"

namespace vornhalt {

namespace {

// The library counts 1092 ticks to a minute, 182 to ten seconds.
constexpr int32_t kTicksPerMinute = 1092;

// The minutes (or the paused text) as cells from column 72 on; how many there are.
// Kept out of ShowMinutes, whose every-print path then needs no registers saved.
[[gnu::noinline]] size_t MinutesCells(std::array<Cell, 9>& cells, bool running, int32_t shown, uint8_t attr,
                    const std::string& words) {
  std::string text;
  if (running) {
    char minutes[16];
    const auto made = std::to_chars(minutes, minutes + sizeof minutes, shown);
    if (shown >= 0) text.push_back(' ');
    text.append(minutes, made.ptr);
  }
  text.append(words);
  const size_t count = std::min(text.size(), cells.size());
  for (size_t i = 0; i < count; ++i) cells[i] = Cell{static_cast<uint8_t>(text[i]), attr};
  return count;
}

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t Door::Elapsed() { return ElapsedAt(platform_.clock.TickCount()); }

int32_t Door::ElapsedAt(int32_t now) {
  // Midnight is the counter going backwards. (Elapsed time alone can be negative
  // without one: the sysop's give-time key moves the start of the call later.)
  if (now < LastTickSeen) MidnightOffset += kLibraryTicksPerDay;
  LastTickSeen = now;
  return ClampToInt32(int64_t{MidnightOffset} + now - CallStartTicks);
}

int32_t Door::SecondsLeft() {
  const int32_t now = platform_.clock.TickCount();
  SecondsLeftSeen& seen = seconds_left_seen_;
  // The midnight offset moves only with the last tick seen, so that stands for both.
  if (seen.valid && seen.tick == now && now == LastTickSeen && seen.start == CallStartTicks &&
      seen.limit == CallLimitTicks) {
    return seen.seconds;
  }
  // Ticks * 10 / 182 to the nearest second, in integers, as it runs after every
  // print. No tick count lies on a half second (ten times it is even; a half would be
  // an odd number of 91ths), so which way halves go never matters.
  const int64_t doubled = (int64_t{CallLimitTicks} - ElapsedAt(now)) * 20 + 182;
  int64_t seconds = doubled / 364;
  if (doubled % 364 != 0 && doubled < 0) --seconds;  // towards minus infinity
  seen = {true, now, CallStartTicks, CallLimitTicks, ClampToInt32(seconds)};
  return seen.seconds;
}

void Door::DoorStatus(int16_t mode) {
  if (mode == 1) {
    Elapsed();
    if (settings_[Setting::StatusLine] != 0) {
      DoorClearStatus();
      const auto attr = static_cast<uint8_t>(settings_[Setting::StatusColor]);
      TextBuffer& screen = platform_.screen;
      screen.FastPrint(texts_[Text::UserName], 25, 2, attr);
      screen.FastPrint(LocalMode ? texts_[Text::LocalModeText] : texts_[Text::BaudText], 25,
                       settings_[Setting::StatusSpeedColumn], attr);
      if (WindowLastRow < 24) screen.FastPrint(texts_[Text::StatusBannerText], 24, 1, attr);
    }
    mode = 0;
  }
  if (mode != 0) {
    Elapsed();
    return;
  }

  const int32_t seconds = SecondsLeft();
  if (settings_[Setting::StatusLine] != 0) ShowMinutes(seconds);

  if (seconds < -1) DoorTimeExpired();

  if (!LowTimeWarningHeld && LowTimeWarningDue(seconds)) {
    LowTimeWarned = true;
    DoorBeep();
    DoorPrintDirect(LineEnd + texts_[Text::LowTimeText] + LineEnd);
  }
}

bool Door::LowTimeWarningDue(int32_t seconds_left) {
  const int16_t warning = settings_[Setting::LowTimeWarning];
  return !LowTimeWarned && warning > 0 && warning > seconds_left;
}

void Door::ShowMinutes(int32_t seconds) {
  constexpr int kRow = 25, kCol = 72;
  const auto attr = static_cast<uint8_t>(settings_[Setting::StatusColor]);
  const bool running = settings_[Setting::ClockRunning] == 1;
  const int32_t shown = running ? seconds / 60 + 1 : 0;
  const DoorTexts& texts = texts_;
  MinutesShown& last = minutes_shown_;
  if (!last.valid || last.running != running || last.shown != shown || last.attr != attr ||
      last.texts_changes != texts.changes()) {
    last.count = MinutesCells(last.cells, running, shown, attr,
                              running ? texts[Text::MinutesText] : texts[Text::PausedText]);
    last.valid = true;
    last.running = running;
    last.shown = shown;
    last.attr = attr;
    last.texts_changes = texts.changes();
  }
  // Copied whole: cheaper than looking whether the row still holds them.
  Cell* const row = platform_.screen.MutableRow(kRow - 1) + kCol - 1;
  if (last.count == last.cells.size()) {  // the usual width: a copy of known size
    std::memcpy(static_cast<void*>(row), last.cells.data(), sizeof last.cells);
  } else {
    std::memcpy(static_cast<void*>(row), last.cells.data(), last.count * sizeof(Cell));
  }
}

void Door::DoorStatusMessage(std::string_view text) {
  const auto attr = static_cast<uint8_t>(settings_[Setting::StatusColor]);
  platform_.screen.FastPrint(std::string(80, ' '), 25, 1, attr);
  platform_.screen.FastPrint(text, 25, (80 - static_cast<int>(text.size())) / 2, attr);
}

void Door::DoorClearStatus() {
  if (settings_[Setting::StatusLine] == 0) return;
  const auto attr = static_cast<uint8_t>(settings_[Setting::StatusColor]);
  const std::string blanks(80, ' ');
  for (int row = WindowLastRow + 1; row <= 25; ++row)
    platform_.screen.FastPrint(blanks, row, 1, attr);
}

void Door::DoorTimeExpired() {
  AddExitReason("time limit");
  platform_.screen.FastPrint(texts_[Text::ExceededText], WindowLastRow + 1, 70,
                             static_cast<uint8_t>(settings_[Setting::StatusColor]));
  DoorBeep();
  DoorPrintDirect(texts_[Text::TimeLimitText]);
  DoorHangUp();
  DoorExit();
}

void Door::StartCallClock() {
  CallStartTicks = LastTickSeen = platform_.clock.TickCount();
  const int64_t minutes = StrToLong(texts_[Text::TimeLeft]);
  CallLimitTicks = ClampToInt32(minutes * kTicksPerMinute - 18);
}

int16_t Door::MinutesLeft() {
  DoorStatus(0);
  const int64_t minutes = StrToLong(texts_[Text::TimeLeft]);
  return static_cast<int16_t>(minutes - Elapsed() / kTicksPerMinute);
}

void Door::SetTimeLimit(int16_t minutes) {
  CallLimitTicks = ClampToInt32(int64_t{Elapsed()} + int64_t{minutes} * kTicksPerMinute - 18);
  DoorStatus(0);
}

void Door::SaveTimeLimit() {
  SavedMinutes = MinutesLeft();
  settings_[Setting::ClockRunning] = 0;
}

void Door::RestoreTimeLimit() {
  SetTimeLimit(SavedMinutes);
  settings_[Setting::ClockRunning] = 1;
}

int32_t Door::TicksUntilClockEvent() {
  // The next moment the minutes shown, the low-time warning or the time limit can
  // change: the smallest seconds-left value below the present one that matters.
  const int64_t remaining = int64_t{CallLimitTicks} - Elapsed();
  const int32_t seconds = SecondsLeft();
  int32_t target = -2;  // the limit ends the call below -1
  if (seconds >= 60) target = std::max(target, (seconds / 60) * 60 - 1);
  const int16_t warning = settings_[Setting::LowTimeWarning];
  if (!LowTimeWarned && warning > 0 && warning <= seconds) target = std::max<int32_t>(target, warning - 1);
  if (target >= seconds) return 1;
  // seconds-left rounds (remaining * 10 / 182); it is at most target once remaining
  // is below (target + 0.5) * 18.2.
  const double bound = (target + 0.5) * 18.2;
  const double wait = static_cast<double>(remaining) - std::floor(bound);
  return static_cast<int32_t>(std::clamp(wait, 1.0, 1.0e6));
}

}  // namespace vornhalt
