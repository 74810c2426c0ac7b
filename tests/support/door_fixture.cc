#include "tests/support/door_fixture.h"

namespace vornhalt {

DoorTexts StandardDoorTexts(const CallerSetup& caller) {
  const std::string crlf = "\r\n";
  DoorTexts t;
  t[Text::ChatStartText] = "\f" + crlf + crlf + "Sysop Chat Mode Entered...";
  t[Text::ChatHintText] = "\xFE ESC to End Chat Mode" + crlf;
  t[Text::ChatHelloText] = crlf + "Hello " + caller.user_name + ", this is the Sysop." + crlf;
  t[Text::ChatEndText] = crlf + crlf + "Sysop Chat Mode Ended." + crlf;
  t[Text::IdleWarningText] = crlf + crlf + "**** Warning - User inactivity timeout in 30 seconds.";
  t[Text::IdleHangUpText] = crlf + "**** User inactivity timeout, Hanging Up...";
  t[Text::FatalErrorPrefix] = "ERROR: ";
  t[Text::PausePromptStopText] = "\fPress S to Stop or P to Pause" + crlf;
  t[Text::PausePromptText] = "\fPress P to Pause" + crlf;
  t[Text::PauseKey] = "P";
  t[Text::StopKey] = "S";
  t[Text::HangUpText] = " Hanging Up...";
  t[Text::NoCarrierText] = "No Carrier, Communication Lost.";
  t[Text::FileNotFoundText] = crlf + crlf + "Data file not found." + crlf;
  t[Text::ReturningText] = "  Returning to BBS...";
  t[Text::ExceededText] = "Exceeded  ";
  t[Text::TimeLimitText] =
      crlf + crlf + "**** Time Limit Exceeded. Call Back Tomorrow ****" + crlf + crlf;
  t[Text::MorePromptText] = "More Y/n? ";
  t[Text::YesKey] = "Y";
  t[Text::NoKey] = "N";
  t[Text::MoreEraseText] = std::string(12, '\b');
  t[Text::StatusBannerText] = std::string(80, ' ');
  t[Text::StatusBannerText].replace(0, 13, "TEST BANNER  ");
  t[Text::StatusBannerText].replace(65, 7, " (ANSI)");
  t[Text::StatusBannerText].replace(73, 6, " (DOS)");
  t[Text::PausedText] = " Paused   ";
  t[Text::ShellNoticeText] = crlf + "The Sysop has shelled to DOS...";
  t[Text::ShellHeaderText] = "Sysop DOS Shell Function:" + crlf + crlf + "Type EXIT to return to door";
  t[Text::ShellBackText] = crlf + "The Sysop has Returned from DOS, Thanks for Waiting!";
  t[Text::LowTimeText] = crlf + "**** Warning: Less than 2 minutes remaining this call." + crlf;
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
  s[Setting::HangUpDelay] = 55;
  s[Setting::PauseTimeout] = 15;
  s[Setting::IdleTimeout] = 120;
  s[Setting::NoCarrierDelay] = 18;
  s[Setting::FileNotFoundDelay] = 72;
  s[Setting::DoorRows] = 23;
  s[Setting::CarrierCheck] = 1;
  s[Setting::StatusColor] = 27;
  s[Setting::ClockRunning] = 1;
  s[Setting::ShellRow] = 5;
  s[Setting::SysopExitKey] = 1;
  s[Setting::LowTimeWarning] = 120;
  s[Setting::TimeAdjustKeys] = 1;
  s[Setting::StatusLine] = 1;
  s[Setting::StatusSpeedColumn] = 42;
  s[Setting::LocalAvatar] = 1;
  s[Setting::ReleaseIdle] = 1;
  return s;
}

void DoorFixture::Init(const CallerSetup& caller, const DoorSettings& settings) {
  int16_t comm_mode = 0;
  int16_t irq = 0;
  door.DoorInit(StandardDoorTexts(caller), settings, comm_mode, 2, irq);
}

}  // namespace vornhalt
