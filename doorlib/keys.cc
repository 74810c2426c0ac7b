// Keys from both sides. A local key wins; while the door waits, the sysop's keys,
// the carrier, the call clock and the caller's inactivity are all served.
#include <algorithm>

#include "doorlib/color.h"
#include "doorlib/door.h"

namespace vornhalt {

std::string Door::DoorGetKey() {
  DoorStatus(0);
  std::string key;
  do {
    DoorWaitKey();
    key = DoorPollKey();
  } while (key.empty());
  return key;
}

std::string Door::DoorPollKey() {
  DoorStatus(0);
  const int16_t local = platform_.keyboard.KbdReadKey();
  if (local > 0) return std::string(1, static_cast<char>(local));
  if (local < 0) return std::string{'\0', static_cast<char>(-local)};
  if (line_state_.LocalMode()) return {};
  return PollRemoteKey();
}

std::string Door::PollRemoteKey() {
  // A flood of sequence bytes must not hold the door from the sysop's keys and the
  // carrier: after this many the poll answers "no key" and the next one goes on.
  constexpr int kBytesPerPoll = 64;
  for (int taken = 0; !remote_keys_.HasKey(); ++taken) {
    if (taken == kBytesPerPoll || !platform_.line.PortCharReady()) break;
    remote_keys_.Feed(platform_.line.PortReadChar());
    if (remote_keys_.AwaitsAfterEsc() && !platform_.line.PortCharReady()) {
      // The rest of a key follows an ESC at once, or it was a lone ESC.
      Delay(1);
      if (!platform_.line.PortCharReady()) remote_keys_.Settle();
    }
  }
  if (!remote_keys_.HasKey()) return {};
  const RemoteKey key = remote_keys_.Take();
  using N = RemoteKey::Named;
  switch (key.named) {
    case N::None: return std::string(1, static_cast<char>(key.byte));
    case N::Up: return codes_.KeyUp();
    case N::Down: return codes_.KeyDown();
    case N::Right: return codes_.KeyRight();
    case N::Left: return codes_.KeyLeft();
    case N::Home: return codes_.KeyHome();
    case N::End: return codes_.KeyEnd();
    case N::Delete: return codes_.KeyDelete();
  }
  return {};
}

std::string Door::DoorPollCursorKey() {
  // The caller's sequences are keys already; ESC is a lone one, which the menus
  // do nothing with.
  std::string key = DoorPollKey();
  if (key == codes_.EscText()) return {};
  const TerminalCodes& c = codes_;
  for (const std::string* named : {&c.KeyUp(), &c.KeyDown(), &c.KeyRight(), &c.KeyLeft(),
                                   &c.KeyHome(), &c.KeyEnd(), &c.KeyDelete()})
    if (key == *named) return key;
  if (key.size() == 2) return {};  // any other extended key
  return key;
}

int16_t Door::DoorKeyReady() {
  // A busy door asks after every block of a screen; until the line or the keyboard is
  // due to look again, or a hang-up comes, the answer stays "no key, carrier".
  const bool decoded = remote_keys_.HasKey();
  if (!decoded && platform_.line.PortQuiet() && platform_.keyboard.KbdQuiet()) return 0;
  DoorSysopKeys();
  // A key the caller's bytes already made waits as surely as a byte on the line.
  const int16_t remote = decoded || platform_.line.PortCharReady() ? 1 : 0;
  // The sysop's keys just looked at the keyboard; what it took in is the answer.
  if (platform_.keyboard.KbdKeyHeld()) return 1;
  return remote;
}

int16_t Door::DoorWaitKey() {
  if (call_clock_.ReleaseLowTimeWarning()) {
    // The caller now looks at the screen the door waits on: the warning held at the
    // start goes there.
    DoorStatus(0);
  }
  idle_timer_.Restart();
  platform_.line.ReleaseTypedAhead();
  for (;;) {
    if (int16_t ready = DoorKeyReady(); ready != 0) {
      // The key answers a warning on the screen: the screen under it comes back
      // before the key acts.
      GiveBackAfterWarning();
      return ready;
    }
    DoorSysopKeys();
    const int32_t now = platform_.clock.TickCount();
    DoorStatus(0);
    const int32_t idle = idle_timer_.SecondsIdleAt(now);
    if (idle_timer_.TakeWarning(idle)) {
      BeforeWarning();
      DoorBeep();
      DoorPrintLine(texts_[Text::IdleWarningText]);
      AfterWarning();
    }
    if (idle_timer_.Expired(idle)) {
      AddExitReason("inactivity");
      DoorPrintLine(texts_[Text::IdleHangUpText]);
      Delay(54);
      DoorHangUp();
      DoorExit();
    }
    // The sleep comes after the checks: under a limit of 30 s or less the warning is
    // due as the wait begins, and must not wait for the hang-up to go out with it.
    if (settings_[Setting::ReleaseIdle] == 1) IdleSlice();
  }
}

int16_t Door::DoorWaitReady(int16_t ticks) {
  for (int16_t i = 0; i < ticks; ++i) {
    Delay(1);
    DoorSysopKeys();
    if (platform_.line.PortCharReady() || platform_.keyboard.KbdKeyWaiting()) return 1;
  }
  return 0;
}

std::string Door::DoorReadRemote(int16_t count) {
  std::string answer;
  Delay(9);
  for (int16_t i = 0; i < count; ++i) {
    if (DoorWaitReady(9) != 1) break;
    if (platform_.line.PortCharReady())
      answer.push_back(static_cast<char>(platform_.line.PortReadChar()));
  }
  return answer;
}

void Door::DoorFlushInput() {
  platform_.line.PortFlushInput();
  remote_keys_.Reset();
  while (platform_.keyboard.KbdKeyWaiting()) platform_.keyboard.KbdReadKey();
}

void Door::DoorResetIdle() { idle_timer_.Reset(); }

void Door::SetIdleTimeout(int16_t minutes) {
  // Kept within 16 bits: a large minute count means the longest limit, not a wrap.
  idle_timer_.SetLimit(static_cast<int16_t>(std::clamp(minutes * 60, 60, 32767)));
}

void Door::SetBell(int16_t flag) { codes_.SetBell(flag != 0); }

int16_t Door::DoorDetectRip() {
  DoorPrint("Press [Enter] to detect 'RIPscrip'");
  while (DoorGetKey() != "\r") {
  }
  NewLines(*this, 1);
  DoorPrint("\x1b[!");
  const std::string answer = DoorReadRemote(3);
  DoorFlushInput();
  return answer == "RIP" ? 1 : 0;
}

}  // namespace vornhalt
