// The status rows and the time limit, kept on the call clock (call_clock.cc). Served
// from every output and every key poll, so the cheap path (mode 0) is a tick read, a
// division and a short buffer write.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "doorlib/door.h"
#include "lowlevel/text_services.h"

namespace vornhalt {

namespace {

// The minutes (or the paused text) as cells from column 72 on; how many there are.
// Kept out of ShowMinutes, whose every-print path then needs no registers saved.
[[gnu::noinline]] size_t MinutesCells(std::array<Cell, 9>& cells, bool running, int32_t shown,
                                       uint8_t attr, const std::string& words) {
  std::string text;
  if (running) {
    char minutes[16];
    const auto made = std::to_chars(minutes, minutes + sizeof minutes, shown);
    // A number of zero or more gets a blank where a negative one has its minus sign, so 5 and -5
    // take the same width.
    if (shown >= 0) text.push_back(' ');
    text.append(minutes, made.ptr);
  }
  text.append(words);
  // Nine cells from column 72 end at column 80, so a longer text is cut rather than run past the
  // row.
  const size_t count = std::min(text.size(), cells.size());
  for (size_t i = 0; i < count; ++i) cells[i] = Cell{static_cast<uint8_t>(text[i]), attr};
  return count;
}

}  // namespace

void Door::DoorStatus(int16_t mode) {
  if (mode == 1) {
    call_clock_.Elapsed();
    if (settings_[Setting::StatusLine] != 0) {
      DoorClearStatus();
      const auto attr = static_cast<uint8_t>(settings_[Setting::StatusColor]);
      TextBuffer& screen = platform_.screen;
      screen.FastPrint(texts_[Text::UserName], 25, 2, attr);
      screen.FastPrint(line_state_.LocalMode() ? texts_[Text::LocalModeText] : texts_[Text::BaudText], 25,
                       settings_[Setting::StatusSpeedColumn], attr);
      if (local_.WindowLastRow() < 24) screen.FastPrint(texts_[Text::StatusBannerText], 24, 1, attr);
    }
    mode = 0;
  }
  if (mode != 0) {
    call_clock_.Elapsed();
    return;
  }

  const int32_t seconds = call_clock_.SecondsLeft();
  if (settings_[Setting::StatusLine] != 0) ShowMinutes(seconds);

  if (seconds < -1) DoorTimeExpired();

  if (call_clock_.TakeLowTimeWarning(seconds, settings_[Setting::LowTimeWarning])) {
    BeforeWarning();
    DoorBeep();
    DoorPrintDirect(codes_.LineEnd() + texts_[Text::LowTimeText] + codes_.LineEnd());
    AfterWarning();
  }
}

void Door::ShowMinutes(int32_t seconds) {
  constexpr int kRow = 25, kCol = 72;
  const auto attr = static_cast<uint8_t>(settings_[Setting::StatusColor]);
  const bool running = settings_[Setting::ClockRunning] == 1;
  // Started minutes count as whole ones: 125 seconds give 125 / 60 + 1 = 3, and 59 seconds still
  // give 1.
  const int32_t shown = running ? seconds / 60 + 1 : 0;
  const DoorTexts& texts = texts_;
  MinutesShown& last = minutes_shown_;
  // The cells are rebuilt only when something they were made from has changed, so prints within
  // the same minute reuse them. The change counter covers texts replaced at run time.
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
  // Centred by length: 20 characters start at column (80 - 20) / 2 = 30.
  platform_.screen.FastPrint(text, 25, (80 - static_cast<int>(text.size())) / 2, attr);
}

void Door::DoorClearStatus() {
  if (settings_[Setting::StatusLine] == 0) return;
  const auto attr = static_cast<uint8_t>(settings_[Setting::StatusColor]);
  const std::string blanks(80, ' ');
  for (int row = local_.WindowLastRow() + 1; row <= 25; ++row)
    platform_.screen.FastPrint(blanks, row, 1, attr);
}

void Door::DoorTimeExpired() {
  AddExitReason("time limit");
  platform_.screen.FastPrint(texts_[Text::ExceededText], local_.WindowLastRow() + 1, 70,
                             static_cast<uint8_t>(settings_[Setting::StatusColor]));
  DoorBeep();
  DoorPrintDirect(texts_[Text::TimeLimitText]);
  DoorHangUp();
  DoorExit();
}

void Door::StartCallClock() { call_clock_.Start(StrToLong(texts_[Text::TimeLeft])); }

// The status pass comes first, so asking for the minutes can itself give the warning or end the
// call.
int16_t Door::MinutesLeft() {
  DoorStatus(0);
  return call_clock_.MinutesLeft(StrToLong(texts_[Text::TimeLeft]));
}

void Door::SetTimeLimit(int16_t minutes) {
  call_clock_.SetLimit(minutes);
  DoorStatus(0);
}

// The minutes are read while ClockRunning is still set; DoorChat pairs this with RestoreTimeLimit
// around the chat.
void Door::SaveTimeLimit() {
  call_clock_.SaveMinutes(MinutesLeft());
  settings_[Setting::ClockRunning] = 0;
}

void Door::RestoreTimeLimit() {
  SetTimeLimit(call_clock_.SavedMinutes());
  settings_[Setting::ClockRunning] = 1;
}

}  // namespace vornhalt
