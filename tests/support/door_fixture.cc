/*
 * Builds the texts and settings with which the library's tests start a door, and hands them to
 * DoorInit. StandardDoorTexts mixes fixed wording with the caller's own values, and
 * StandardDoorSettings copies a constant table and adds one value found at run time. Both Init
 * overloads end in InitWith, the fixture's one call of DoorInit; a test with texts of its own
 * calls InitWith directly.
 */
#include "tests/support/door_fixture.h"

#include <iterator>

#include "lowlevel/multitasker.h"

namespace vornhalt {

namespace {

const std::string kLineEnd = "\r\n";
const std::string kFormFeed = "\f";

// A door's 80-column banner: its words, the caller's emulation from column 66 and a
// plain DOS from column 74, as a door on this library shows them.
std::string Banner(const std::string& graphics) {
  std::string line = " VORNHALT - the fighting door  -  ten opponents, one arena";
  // The words take 58 columns; filling up to 80 first keeps both replace calls below inside the
  // string, as replace throws when its position is past the end.
  line.resize(80, ' ');
  // Compared as texts: "10" sorts before "2" and gets no label.
  std::string label;
  if (graphics == "0")
    label = "(ASCII)";
  else if (graphics == "1")
    label = " (ANSI)";
  else if (graphics >= "2")
    label = "  (AVT)";
  // Position 65 is column 66. Each label is 7 characters, so the closing bracket falls in column
  // 72 whichever is chosen; an empty label replaces nothing. The line stays 80 long because as
  // many characters go out as come in.
  line.replace(65, label.size(), label);
  line.replace(73, 6, " (DOS)");
  return line;
}

struct SettingValue {
  Setting setting;
  int16_t value;
};
// ReleaseIdle is not in the table, as StandardDoorSettings works it out. StatusColor comes to 27,
// or 0x1B: 1 in the high half of the byte and 11 in the low half. If a setting were listed twice,
// the later value would win.
constexpr SettingValue kSettings[] = {
    {Setting::HangUpDelay, 55},       {Setting::PauseTimeout, 15},
    {Setting::IdleTimeout, 120},      {Setting::NoCarrierDelay, 18},
    {Setting::FileNotFoundDelay, 72}, {Setting::DoorRows, 23},
    {Setting::CarrierCheck, 1},       {Setting::StatusColor, 1 * 16 + 11},
    {Setting::ClockRunning, 1},       {Setting::SpareSetting10, 0},
    {Setting::ShellRow, 5},           {Setting::SysopExitKey, 1},
    {Setting::LowTimeWarning, 120},   {Setting::TimeAdjustKeys, 1},
    {Setting::SysopIntervened, 0},    {Setting::InChat, 0},
    {Setting::StatusLine, 1},         {Setting::StatusSpeedColumn, 42},
    {Setting::LocalAvatar, 1},
};

}  // namespace

// The texts a door on this library hands to DoorInit, with the caller's own; the
// library's tests read what the caller sees in these words.
DoorTexts StandardDoorTexts(const CallerSetup& caller) {
  DoorTexts t;
  t[Text::ChatStartText] = kFormFeed + kLineEnd + kLineEnd + "Sysop Chat Mode Entered...";
  // The space after \xFE ends the hex escape. Were the E of ESC to follow directly, the compiler
  // would read it as one more hex digit.
  t[Text::ChatHintText] = "\xFE ESC to End Chat Mode" + kLineEnd;
  t[Text::ChatHelloText] =
      kLineEnd + "Hello " + caller.user_name + ", this is the Sysop." + kLineEnd;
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
  t[Text::MorePromptText] = "More Y/n? ";
  t[Text::YesKey] = "Y";
  t[Text::NoKey] = "N";
  t[Text::MoreEraseText] = std::string(12, '\b');
  // Made from the same value that goes into Text::Graphics below, so the label on the banner and
  // the setting the door reads agree.
  t[Text::StatusBannerText] = Banner(caller.graphics);
  // The blanks at the end belong to the text, as in ExceededText: both are ten characters long.
  t[Text::PausedText] = " Paused   ";
  t[Text::ShellNoticeText] = kLineEnd + "The Sysop has shelled to DOS...";
  t[Text::ShellHeaderText] =
      "Sysop DOS Shell Function:" + kLineEnd + kLineEnd + "Type EXIT to return to door";
  t[Text::ShellBackText] = kLineEnd + "The Sysop has Returned from DOS, Thanks for Waiting!";
  t[Text::LowTimeText] =
      kLineEnd + "**** Warning: Less than 2 minutes remaining this call." + kLineEnd;
  t[Text::UserName] = caller.user_name;
  t[Text::BaudText] = caller.baud;
  t[Text::ComPort] = caller.com_port;
  t[Text::Graphics] = caller.graphics;
  t[Text::TimeLeft] = caller.time_left;
  t[Text::LocalModeText] = "Local Mode";
  t[Text::MinutesText] = " min. ";
  return t;
}

DoorSettings StandardDoorSettings() {
  DoorSettings s;
  for (const SettingValue& v : kSettings) s[v.setting] = v.value;
  // Asked on each call, so it cannot sit in the constexpr table. A probe answer of 1 stores 0 and
  // any other answer stores 1.
  s[Setting::ReleaseIdle] = IdleReleaseProbe() == 1 ? 0 : 1;
  return s;
}

void DoorFixture::Init(const CallerSetup& caller, const DoorSettings& settings) {
  InitWith(StandardDoorTexts(caller), settings);
}

void DoorFixture::InitWith(const DoorTexts& texts, const DoorSettings& settings) {
  int16_t comm_mode = 0;
  int16_t irq = 0;
  door.DoorInit(texts, settings, comm_mode, 2, irq);
}

}  // namespace vornhalt
