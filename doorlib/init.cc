// Library start-up: copies the texts and settings, chooses the local screen, opens
// the caller's line, starts the call clock and paints the status line.
#include <algorithm>

#include "doorlib/color.h"
#include "doorlib/door.h"
#include "doorlib/text.h"
#include "lowlevel/text_services.h"

namespace vornhalt {

void Door::DoorInit(const DoorTexts& texts, const DoorSettings& settings, int16_t& comm_mode,
                    int16_t flow_control, int16_t& irq_number) {
  // Clear the whole screen, cursor home.
  platform_.screen.Clear(7);
  platform_.screen.SetCursor(0, 0);

  // Our own copies from here on.
  texts_ = texts;
  settings_ = settings;

  // The text window ends above the status rows; the local screen keeps its last row
  // for the whole library.
  local_.SetWindowLastRow(settings_[Setting::DoorRows]);
  if (local_.WindowLastRow() > 24) {
    local_.SetWindowLastRow(25);
    settings_[Setting::StatusLine] = 0;
  }

  // No multitasker on Linux offers a window buffer of its own, so the ordinary
  // buffer is used; a console without colours is a monochrome adapter.
  const int16_t kind = platform_.multitasker.DetectMultitasker();
  (void)kind;
  const int16_t adapter = platform_.console.DetectVideoAdapter();
  local_.SetMonoScreen(adapter == 1 || adapter == 2);

  // The interpreter at rest, window rows 1..WindowLastRow.
  local_.SetAvatarLocal(settings_[Setting::LocalAvatar] != 0);
  local_.ResetLocalScreen();

  // The constant texts and key codes were made with the Door (terminal_codes.cc).
  idle_timer_.SetLimit(settings_[Setting::IdleTimeout]);
  display_keys_ = 1;
  // A port or graphics text outside 16 bits stops at the nearest end: wrapped, 65536
  // would read as port 0 (a local call) or as plain text.
  auto clamped = [](const std::string& text) {
    return static_cast<int16_t>(std::clamp<int32_t>(StrToLong(text), INT16_MIN, INT16_MAX));
  };
  line_state_.SetPort(clamped(texts_[Text::ComPort]));
  emulation_mode_ = static_cast<Emulation>(clamped(texts_[Text::Graphics]));

  // Port 0 is a local call.
  if (line_state_.LocalMode()) comm_mode = -1;

  // Prefer a driver that answers the probe; then the screen is cleared again.
  if (comm_mode == 0 && !line_state_.LocalMode()) {
    const bool fossil = platform_.line.FossilProbe();
    platform_.screen.Clear(7);
    if (!fossil) comm_mode = 1;
  }

  // Open the line; speed 0 keeps it as the BBS left it.
  if (comm_mode == 1 || comm_mode == 0) {
    const int16_t fossil = comm_mode == 0 ? 1 : 0;
    line_state_.Open(irq_number, flow_control, fossil);
    if (fossil) texts_[Text::BaudText] += " (Fossil)";
  } else {
    line_state_.OpenNone();
  }

  // The call clock, the status rows, a first look at the sysop keys, the clear.
  call_clock_.HoldLowTimeWarning(true);
  StartCallClock();
  DoorStatus(1);
  DoorSysopKeys();
  // An ANSI caller's terminal scrolls the same rows as the local window, so text that
  // passes the window's last row moves both screens alike. The local interpreter does
  // not know the code, so it goes to the caller only; DoorExit ends it.
  if (emulation_mode_ == Emulation::Ansi)
    DoorSendRemote("\x1b[1;" + NumText(local_.WindowLastRow()) + "r");
  DoorCls(*this);
  call_clock_.HoldLowTimeWarning(call_clock_.LowTimeWarningDue(
      call_clock_.SecondsLeft(), settings_[Setting::LowTimeWarning]));
}

}  // namespace vornhalt
