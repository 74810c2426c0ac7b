// The ways out of the door. Every one ends in DoorExit, which unwinds to main.
#include "doorlib/door.h"

namespace vornhalt {

void Door::ResetCallerTerminal() {
  if (emulation_mode_ >= Emulation::Ansi) {
    platform_.line.PortSendString(codes_.ResetCode());
    LocalPrint(codes_.ResetCode());
  }
  // DoorInit gave an ANSI caller the local window as its scroll region. Ending the
  // region homes the cursor on many terminals, hence the save and restore around it.
  if (emulation_mode_ == Emulation::Ansi)
    platform_.line.PortSendString("\x1b" "7\x1b[r\x1b" "8");
}

void Door::DoorExit() {
  ResetCallerTerminal();
  if (line_state_.LocalMode()) {
    local_.MoveCursor(1, 1);
    platform_.screen.Clear(7);
    local_.SetHardwareCursor(0, 0);
  } else {
    DoorStatusMessage(texts_[Text::ReturningText]);
  }
  platform_.line.Flush();
  platform_.console.Flush(platform_.screen);
  line_state_.Close();
  throw DoorExitRequest{0};
}

void Door::DoorHangUp() {
  DoorStatusMessage(texts_[Text::HangUpText]);
  if (!line_state_.LocalMode()) {
    platform_.line.PortSetDtr(0);
    Delay(settings_[Setting::HangUpDelay]);
    platform_.line.PortSetDtr(1);
  }
}

void Door::DoorCarrierLost() {
  AddExitReason("lost carrier");
  DoorStatusMessage(texts_[Text::NoCarrierText]);
  Delay(settings_[Setting::NoCarrierDelay]);
  DoorExit();
}

void Door::DoorFatal(std::string_view text) {
  AddExitReason("fatal error: " + std::string(text));
  local_.ClearWindow();
  LocalPrint(codes_.LineEnd());
  LocalPrint(texts_[Text::FatalErrorPrefix] + std::string(text) + codes_.LineEnd());
  LocalPrint(codes_.LineEnd());
  DoorClearStatus();
  DoorExit();
}

}  // namespace vornhalt
