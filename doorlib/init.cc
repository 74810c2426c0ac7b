// Library start-up: copies the texts and settings, chooses the local screen, opens
// the caller's line, starts the call clock and paints the status line.
#include <algorithm>

#include "doorlib/door.h"
#include "lowlevel/text_services.h"

namespace vornhalt {

namespace {
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;
}  // namespace

void Door::DoorInit(const DoorTexts& texts, const DoorSettings& settings, int16_t& comm_mode,
                    int16_t flow_control, int16_t& irq_number) {
  // 1. Clear the whole screen, cursor home.
  platform_.screen.Clear(7);
  platform_.screen.SetCursor(0, 0);

  // 2. Our own copies from here on.
  texts_ = texts;
  settings_ = settings;

  // 3. The text window ends above the status rows.
  WindowLastRow = settings_[Setting::DoorRows];
  if (WindowLastRow > 24) {
    WindowLastRow = 25;
    settings_[Setting::StatusLine] = 0;
  }

  // 4. The codes of the colour operations.
  ResetCode = "\x1b[0m";
  BoldCode = "\x1b[1m";
  static constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  for (int pc = 0; pc < 8; ++pc) {
    FgCode[pc] = std::string("\x1b[3") + kAnsiDigit[pc] + "m";
    BgCode[pc] = std::string("\x1b[4") + kAnsiDigit[pc] + "m";
  }

  // 5.-7. No multitasker on Linux offers a window buffer of its own, so the ordinary
  // buffer is used; a console without colours is a monochrome adapter.
  const int16_t kind = platform_.multitasker.DetectMultitasker();
  (void)kind;
  local_.MonoScreen = false;
  ShadowVideo = false;
  const int16_t adapter = platform_.console.DetectVideoAdapter();
  if (adapter == 1 || adapter == 2) {
    local_.VideoSegment = kMonoSegment;
    local_.MonoScreen = true;
  } else {
    local_.VideoSegment = kColourSegment;
  }

  // 8. The interpreter at rest, window rows 1..WindowLastRow.
  local_.WindowLastRow = WindowLastRow;
  local_.AvatarLocal = settings_[Setting::LocalAvatar] != 0;
  local_.ResetLocalScreen();

  // 9.-12. Constant texts and key codes.
  BellText = "\a";
  LineEnd = "\r\n";
  Backspace = "\b";
  Rubout = "\b \b";
  FormFeed = "\f";
  IdleLimit = settings_[Setting::IdleTimeout];
  DisplayKeys = 1;
  // A port text outside 16 bits names no usable port, but it is not port 0 either.
  PortNumber = static_cast<int16_t>(
      std::clamp<int32_t>(StrToLong(texts_[Text::ComPort]), INT16_MIN, INT16_MAX));
  // Kept within 16 bits the same way: 65537 is a level above 1, never ANSI's 1.
  EmulationMode = static_cast<int16_t>(
      std::clamp<int32_t>(StrToLong(texts_[Text::Graphics]), INT16_MIN, INT16_MAX));
  EscText = "\x1b";
  auto key = [](char scan) { return std::string{'\0', scan}; };
  KeyUp = key('H');
  KeyDown = key('P');
  KeyRight = key('M');
  KeyLeft = key('K');
  KeyHome = key('G');
  KeyEnd = key('O');
  KeyDelete = key('S');

  // 13. Port 0 is a local call.
  LocalMode = PortNumber == 0;
  if (LocalMode) comm_mode = -1;

  // 14. Prefer a driver that answers the probe; then the screen is cleared again.
  if (comm_mode == 0 && !LocalMode) {
    const bool fossil = platform_.line.FossilProbe();
    platform_.screen.Clear(7);
    if (!fossil) comm_mode = 1;
  }

  // 15. Open the line; speed 0 keeps it as the BBS left it.
  if (comm_mode == 1 || comm_mode == 0) {
    const int16_t fossil = comm_mode == 0 ? 1 : 0;
    platform_.line.PortOpen(PortNumber, irq_number, 8, 0, 0, 0, flow_control, fossil);
    SavedPort = PortNumber;
    SavedIrq = irq_number;
    SavedFlow = flow_control;
    SavedFossil = fossil;
    platform_.line.PortSetCarrierMode(1);
    CommKind = fossil;
    if (fossil) texts_[Text::BaudText] += " (Fossil)";
  } else {
    int16_t scratch = 0;
    platform_.line.PortOpen(0, scratch, 8, 0, 0, 0, 0, 0);
    platform_.line.PortSetCarrierMode(1);
    CommKind = -1;
  }

  // 16.-19.
  StartCallClock();
  DoorStatus(1);
  DoorSysopKeys();
  DoorCls();
}

}  // namespace vornhalt
