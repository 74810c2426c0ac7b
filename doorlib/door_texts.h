// The texts and settings the door program hands to the library at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vornhalt {

// DoorTexts entries, numbered as the library counts them (1..37).
enum class Text : int {
  ChatStartText = 1, ChatHintText, ChatHelloText, ChatSysopColor, ChatUserColor,
  ChatEndText, IdleWarningText, IdleHangUpText, FatalErrorPrefix, PausePromptStopText,
  PausePromptText, PauseKey, StopKey, HangUpText, NoCarrierText, FileNotFoundText,
  ReturningText, ExceededText, TimeLimitText, MorePromptText, YesKey, NoKey,
  MoreEraseText, StatusBannerText, PausedText, ShellNoticeText, ShellHeaderText,
  ShellBackText, LowTimeText, UserName, City, BaudText, ComPort, Graphics, TimeLeft,
  LocalModeText, MinutesText,
};
inline constexpr int kTextCount = 37;

// DoorSettings entries (1..20), signed 16-bit.
enum class Setting : int {
  HangUpDelay = 1, PauseTimeout, IdleTimeout, NoCarrierDelay, FileNotFoundDelay,
  DoorRows, CarrierCheck, StatusColor, ClockRunning, SpareSetting10, ShellRow,
  SysopExitKey, LowTimeWarning, TimeAdjustKeys, SysopIntervened, InChat, StatusLine,
  StatusSpeedColumn, LocalAvatar, ReleaseIdle,
};
inline constexpr int kSettingCount = 20;

struct DoorTexts {
  DoorTexts() = default;
  DoorTexts(const DoorTexts& other) = default;
  // A list given new texts counts as changed, whatever the other list had counted.
  DoorTexts& operator=(const DoorTexts& other) {
    entries = other.entries;
    ++changes_;
    return *this;
  }

  // Read through the const operator[]; entries are changed through the others.
  std::array<std::string, kTextCount> entries;
  std::string& operator[](Text t) {
    ++changes_;
    return entries[static_cast<int>(t) - 1];
  }
  const std::string& operator[](Text t) const { return entries[static_cast<int>(t) - 1]; }
  // 1-based, as DoorSetText numbers them.
  std::string& at(int n) {
    ++changes_;
    return entries.at(n - 1);
  }
  // Moves on with every access that could change an entry: what is made from a text
  // and kept (the status's minutes) is still current while this stays the same, so
  // the status, which runs after every print, need not compare the text itself.
  uint64_t changes() const { return changes_; }

 private:
  uint64_t changes_ = 0;
};

struct DoorSettings {
  std::array<int16_t, kSettingCount> entries{};
  int16_t& operator[](Setting s) { return entries[static_cast<int>(s) - 1]; }
  int16_t operator[](Setting s) const { return entries[static_cast<int>(s) - 1]; }
  int16_t& at(int n) { return entries.at(n - 1); }
};

}  // namespace vornhalt
