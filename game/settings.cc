/*
 * Builds the tables that set up the door library for this game: its texts, filled in from the
 * caller's record, and its numeric settings. BuildDoorTexts takes its status line from
 * StatusBanner, which lays two short labels over a fixed banner. BuildDoorSettings copies a
 * constant table and then adds the one value that depends on a probe. ShortenIdleLimit works on
 * settings already built, since the idle limit it finds there is the highest it accepts.
 */
#include "game/settings.h"

#include <charconv>
#include <cstring>

#include "doorlib/color.h"

namespace vornhalt {

namespace {

// A std::string, not a literal, so that a chain of + starting with it joins the literals after it.
const std::string kLineEnd = "\r\n";
const std::string kFormFeed = "\f";

// Also keeps the resize to 80 in StatusBanner from ever cutting the banner short.
static_assert(kBannerText.size() <= 65, "the banner must end before column 66");

// Compared as texts, by character codes: "10" sorts before "2" and gets no label.
std::string_view EmulationLabel(std::string_view graphics) {
  if (graphics == "0") return "(ASCII)";
  if (graphics == "1") return " (ANSI)";
  // Letters sort after digits, so a text such as "A" lands here too; an empty text sorts before
  // "0" and gets no label.
  if (graphics >= "2") return "  (AVT)";
  return {};
}

// Each label is padded to six characters, so its closing bracket falls in the same column.
std::string_view MultitaskerLabel(int16_t kind) {
  switch (kind) {
    case 1: return " (WIN)";
    case 2: return "  (DV)";
    case 3: return "(DDOS)";
    case 4: return " (PCM)";
    case 5: return "(OS/2)";
    default: return " (DOS)";
  }
}

// Columns count from 1. The text replaces as many characters as it has, so the line keeps its
// length while the text fits; an empty text changes nothing.
void WriteAt(std::string& line, size_t column, std::string_view text) {
  line.replace(column - 1, text.size(), text);
}

}  // namespace

std::string StatusBanner(std::string_view graphics, int16_t multitasker_kind) {
  std::string line(kBannerText);
  // The spaces must be there before the labels: WriteAt at column 66 would throw on a shorter
  // line. The labels then fill columns 66 to 72 and 74 to 79.
  line.resize(80, ' ');
  WriteAt(line, 66, EmulationLabel(graphics));
  WriteAt(line, 74, MultitaskerLabel(multitasker_kind));
  return line;
}

DoorTexts BuildDoorTexts(const CallerRecord& caller, int16_t multitasker_kind) {
  DoorTexts t;
  t[Text::ChatStartText] = kFormFeed + kLineEnd + kLineEnd + "Sysop Chat Mode Entered...";
  // The space after \xFE ends the escape; without it the E would be read as another hex digit.
  t[Text::ChatHintText] = "\xFE ESC to End Chat Mode" + kLineEnd;
  t[Text::ChatHelloText] =
      kLineEnd + "Hello " + caller.UserName + ", this is the Sysop." + kLineEnd;
  t[Text::ChatSysopColor] = "";
  t[Text::ChatUserColor] = "";
  t[Text::ChatEndText] = kLineEnd + kLineEnd + "Sysop Chat Mode Ended." + kLineEnd;
  t[Text::IdleWarningText] =
      kLineEnd + kLineEnd + "**** Warning - User inactivity timeout in 30 seconds.";
  t[Text::IdleHangUpText] = kLineEnd + "**** User inactivity timeout, Hanging Up...";
  t[Text::FatalErrorPrefix] = "ERROR: ";
  t[Text::PausePromptStopText] = kFormFeed + "Press S to Stop or P to Pause" + kLineEnd;
  t[Text::PausePromptText] = kFormFeed + "Press P to Pause" + kLineEnd;
  t[Text::PauseKey] = "P";
  t[Text::StopKey] = "S";
  t[Text::HangUpText] = " Hanging Up...";
  t[Text::NoCarrierText] = "No Carrier, Communication Lost.";
  t[Text::FileNotFoundText] = kLineEnd + kLineEnd + "Data file not found." + kLineEnd;
  t[Text::ReturningText] = "  Returning to BBS...";
  t[Text::ExceededText] = "Exceeded  ";
  t[Text::TimeLimitText] = kLineEnd + kLineEnd +
                           "**** Time Limit Exceeded. Call Back Tomorrow ****" + kLineEnd +
                           kLineEnd;
  t[Text::MorePromptText] = std::string("More ") + "Y" + "/" + "n" + "? ";
  t[Text::YesKey] = "Y";
  t[Text::NoKey] = "N";
  t[Text::MoreEraseText] = std::string(12, '\b');
  t[Text::StatusBannerText] = StatusBanner(caller.Graphics, multitasker_kind);
  t[Text::PausedText] = " Paused   ";
  t[Text::ShellNoticeText] = kLineEnd + "The Sysop has shelled to DOS...";
  t[Text::ShellHeaderText] =
      "Sysop DOS Shell Function:" + kLineEnd + kLineEnd + "Type EXIT to return to door";
  t[Text::ShellBackText] = kLineEnd + "The Sysop has Returned from DOS, Thanks for Waiting!";
  t[Text::LowTimeText] =
      kLineEnd + "**** Warning: Less than 2 minutes remaining this call." + kLineEnd;
  t[Text::UserName] = caller.UserName;
  t[Text::City] = caller.City;
  t[Text::BaudText] = caller.BaudText;
  t[Text::ComPort] = caller.ComPort;
  t[Text::Graphics] = caller.Graphics;
  t[Text::TimeLeft] = caller.TimeLeft;
  t[Text::LocalModeText] = "Local Mode";
  t[Text::MinutesText] = " min. ";
  return t;
}

namespace {

// The library's tuning values for this game; ReleaseIdle follows the start-up probe.
struct SettingValue {
  Setting setting;
  int16_t value;
};
constexpr SettingValue kGameSettings[] = {
    {Setting::HangUpDelay, 55},      {Setting::PauseTimeout, 15},
    {Setting::IdleTimeout, 120},     {Setting::NoCarrierDelay, 18},
    {Setting::FileNotFoundDelay, 72}, {Setting::DoorRows, 23},
    {Setting::CarrierCheck, 1},      {Setting::ClockRunning, 1},
    {Setting::StatusColor, ColorAttr(Color::LightCyan, Color::Blue)},
    {Setting::SpareSetting10, 0},
    {Setting::ShellRow, 5},          {Setting::SysopExitKey, 1},
    {Setting::LowTimeWarning, 120},  {Setting::TimeAdjustKeys, 1},
    {Setting::SysopIntervened, 0},   {Setting::InChat, 0},
    {Setting::StatusLine, 1},        {Setting::StatusSpeedColumn, 42},
    {Setting::LocalAvatar, 1},
};

}  // namespace

DoorSettings BuildDoorSettings(int16_t idle_release_probe) {
  DoorSettings s;
  // Must come before any ShortenIdleLimit call, as it puts IdleTimeout back to 120.
  for (const SettingValue& v : kGameSettings) s[v.setting] = v.value;
  // Only a probe of exactly 1 gives 0; any other value, negative ones included, gives 1.
  s[Setting::ReleaseIdle] = idle_release_probe == 1 ? 0 : 1;
  return s;
}

// Can only lower the limit or leave it. With 120 set, "90" gives 90, while "0", "300", "60s" and "
// 60" are ignored.
void ShortenIdleLimit(DoorSettings& settings, const char* value) {
  if (value == nullptr || *value == '\0') return;
  int seconds = 0;
  const char* end = value + std::strlen(value);
  const auto [stop, error] = std::from_chars(value, end, seconds);
  // The number must take up the whole text; one too large for an int comes back as an error.
  if (error != std::errc() || stop != end || seconds < 1 ||
      seconds > settings[Setting::IdleTimeout])
    return;
  settings[Setting::IdleTimeout] = static_cast<int16_t>(seconds);
}

}  // namespace vornhalt
