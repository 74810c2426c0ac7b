// The sysop's hot keys, chat and shell, and the library's small setters. Hot keys
// come only from the sysop's own keyboard: the caller's bytes arrive on the line and
// never reach this path.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "doorlib/color.h"
#include "doorlib/door.h"
#include "doorlib/text.h"

namespace vornhalt {

namespace {

enum class HotKeyAction { Exit, HangUpAndExit, Shell, TakeTime, GiveTime, Chat };

struct HotKey {
  int16_t code;       // as KbdReadKey gives it: minus the scan code
  HotKeyAction action;
};

constexpr HotKey kHotKeys[] = {
    {-scan::kAltX, HotKeyAction::Exit},          {-scan::kAltR, HotKeyAction::Exit},
    {-scan::kAltH, HotKeyAction::HangUpAndExit}, {-scan::kAltJ, HotKeyAction::Shell},
    {-scan::kAltMinus, HotKeyAction::TakeTime},  {-scan::kAltEquals, HotKeyAction::GiveTime},
    {-scan::kAltC, HotKeyAction::Chat},
};

}  // namespace

std::string Door::TimeLeftNow() {
  const int32_t seconds = std::max(call_clock_.SecondsLeft(), 0);
  return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

void Door::DoorSysopKeys() {
  int16_t lost = 0;
  if (settings_[Setting::CarrierCheck] == 1) lost = platform_.line.PortCarrierLost();
  if (!platform_.keyboard.KbdAltUp() && !in_shell_) SysopHotKey(platform_.keyboard.KbdReadKey());
  // The carrier was sampled before the hot key and is acted on after it.
  if (lost != 0) DoorCarrierLost();
}

void Door::SysopHotKey(int16_t key) {
  for (const HotKey& hot : kHotKeys) {
    if (hot.code != key) continue;
    const bool time_keys = settings_[Setting::TimeAdjustKeys] == 1 &&
                           settings_[Setting::ClockRunning] != 0;
    switch (hot.action) {
      case HotKeyAction::Exit:
        if (settings_[Setting::SysopExitKey] == 1) {
          AddExitReason("sysop key: back to the BBS");
          DoorExit();
        }
        break;
      case HotKeyAction::HangUpAndExit:
        Tell("sysop key: Alt+H hangs up on the caller");
        AddExitReason("sysop key: hang-up");
        DoorHangUp();
        DoorExit();
      case HotKeyAction::Shell:
        // Refused where the console may be the caller's: nothing starts, nothing shows.
        if (platform_.commands.ShellAvailable()) SysopShell();
        break;
      case HotKeyAction::TakeTime:
        if (time_keys) {
          idle_timer_.Reset();
          call_clock_.TakeTime();
          Tell("sysop key: took time from the caller (" + TimeLeftNow() + " left)");
        }
        break;
      case HotKeyAction::GiveTime:
        if (time_keys) {
          DoorResetIdle();
          call_clock_.GiveTime();
          Tell("sysop key: gave the caller time (" + TimeLeftNow() + " left)");
        }
        break;
      case HotKeyAction::Chat:
        DoorResetIdle();
        if (settings_[Setting::InChat] == 0) DoorChat();
        break;
    }
    return;
  }
  // Any other key read while Alt is held is dropped.
}

void Door::SysopShell() {
  in_shell_ = true;
  const ScreenLoan before = LendScreen();
  DoorPrintLine(codes_.LineEnd() + texts_[Text::ShellNoticeText]);
  // The shell's header is the sysop's alone; afterwards the window shows again what
  // the caller's terminal still shows, with the cursor where the caller's is.
  const TextBuffer caller_picture = platform_.screen;
  const int16_t caller_row = local_.CursorRow(), caller_col = local_.CursorCol();
  platform_.screen.Clear(7);
  local_.MoveCursor(local_.WindowTop(), local_.WindowLeft());
  LocalPrint(codes_.LineEnd() + texts_[Text::ShellHeaderText]);
  local_.MoveCursor(settings_[Setting::ShellRow], 1);
  local_.SetHardwareCursor(static_cast<int16_t>(local_.CursorRow() - 1), 0);

  OutsideProgram shell;
  shell.kind = OutsideProgram::Kind::Shell;
  // The console's picture is put away while the shell has the terminal: the header
  // goes on the terminal itself, with a blank line before the shell's prompt.
  shell.header = codes_.LineEnd() + texts_[Text::ShellHeaderText] + codes_.LineEnd() + codes_.LineEnd();
  DoorRunOutside(shell);

  settings_[Setting::SysopIntervened] = 1;
  for (int row = 0; row < local_.WindowLastRow(); ++row)
    for (int col = 0; col < kScreenCols; ++col)
      platform_.screen.Put(row, col, caller_picture.At(row, col));
  DoorStatus(1);
  DoorStatus(0);
  local_.MoveCursor(caller_row, caller_col);
  local_.SetHardwareCursor(static_cast<int16_t>(caller_row - 1),
                           static_cast<int16_t>(caller_col - 1));
  DoorPrintLine(codes_.LineEnd() + texts_[Text::ShellBackText] + codes_.LineEnd());
  // The screen the shell interrupted, whole again on both sides.
  GiveScreenBack(before);
  in_shell_ = false;
}

void Door::DoorChat() {
  enum class Speaker { None, Sysop, Caller };
  const ScreenLoan before = LendScreen();
  SaveTimeLimit();
  settings_[Setting::InChat] = 1;
  Speaker speaker = Speaker::None;
  DoorPrintLine(WithCallerClears(*this, texts_[Text::ChatStartText]));
  ShowChatHint();
  DoorPrintLine(texts_[Text::ChatHelloText]);
  DoorFlushInput();
  Tell("chat: the sysop began a chat");
  std::string line;

  for (;;) {
    DoorSysopKeys();
    // The caller's keys as whole sequences: a cursor or function key types nothing.
    std::string remote = PollRemoteKey();
    std::string local;
    if (platform_.keyboard.KbdAltUp()) {
      const int16_t k = platform_.keyboard.KbdReadKey();
      if (k > 0) local.assign(1, static_cast<char>(k));
      if (k < 0) local = std::string{'\0', static_cast<char>(-k)};
    }

    std::string key;
    if (!local.empty()) {
      key = local;
      if (speaker != Speaker::Sysop) {
        DoorPrint(texts_[Text::ChatSysopColor]);
        speaker = Speaker::Sysop;
      }
    } else if (!remote.empty()) {
      key = remote;
      if (speaker != Speaker::Caller) {
        DoorPrint(texts_[Text::ChatUserColor]);
        speaker = Speaker::Caller;
      }
    } else {
      // Nothing typed on either side: sleep until something is.
      IdleSlice();
      continue;
    }

    if (key.size() == 2) continue;  // a local key without a character
    const char c = key[0];
    if (c == '\r') {
      line.clear();
      NewLines(*this, 1);
    } else if (IsBackspaceKey(c)) {
      if (!line.empty()) {
        line.pop_back();
        RepeatRubout(*this, 1);
      }
    } else if (c == '\x1b') {
      if (speaker == Speaker::Sysop) break;  // only the sysop ends the chat
    } else if (ShownAlike(c)) {
      line += key;
      if (line.size() >= 80) {
        const size_t blank = line.rfind(' ');
        if (blank != std::string::npos) {
          // Carry the partly typed word over to the next line on both screens.
          const auto f = static_cast<int>(blank + 1);
          RepeatRubout(*this, 79 - f);
          NewLines(*this, 1);
          line = line.substr(line.size() - static_cast<size_t>(80 - f));
          DoorPrint(line);
        } else {
          line.clear();
          DoorPrint(key);
        }
      } else {
        DoorPrint(key);
      }
    }
  }

  DoorPrintLine(texts_[Text::ChatEndText]);
  Tell("chat: the sysop ended the chat");
  settings_[Setting::SysopIntervened] = 1;
  settings_[Setting::InChat] = 0;
  RestoreTimeLimit();
  DoorResetIdle();
  DoorStatus(1);  // the hint's row gets its banner back
  // Whatever waited when the chat began (a menu, a prompt) is there again at once.
  GiveScreenBack(before);
}

void Door::ShowChatHint() {
  // The hint is for the sysop only: in the window it would push the sysop's rows
  // one below the caller's, so it takes the banner row under the window. Without
  // status rows there is no place for it.
  if (settings_[Setting::StatusLine] == 0 || local_.WindowLastRow() >= 25) return;
  std::string hint = texts_[Text::ChatHintText];
  while (!hint.empty() && (hint.back() == '\r' || hint.back() == '\n')) hint.pop_back();
  const auto attr = static_cast<uint8_t>(settings_[Setting::StatusColor]);
  platform_.screen.FastPrint(std::string(80, ' '), local_.WindowLastRow() + 1, 1, attr);
  platform_.screen.FastPrint(hint, local_.WindowLastRow() + 1, 1, attr);
}

void Door::DoorShell(std::string_view command) {
  OutsideProgram program;
  program.kind = OutsideProgram::Kind::Command;
  program.text = command;
  program.close_line = true;
  DoorRunOutside(program);
}

int Door::DoorRunOutside(const OutsideProgram& program) {
  if (program.reset_caller_terminal) ResetCallerTerminal();
  // Whatever the door sent reaches the caller before the program writes anything.
  platform_.line.Flush();
  const bool reopen = program.close_line && line_state_.CommKind() >= 0;
  if (reopen) line_state_.Close();
  platform_.console.Flush(platform_.screen);
  platform_.console.Suspend();
  if (!program.header.empty()) platform_.console.ShowWhileSuspended(program.header);
  int status = -1;
  switch (program.kind) {
    case OutsideProgram::Kind::Shell:
      status = platform_.commands.RunShell();
      break;
    case OutsideProgram::Kind::Command:
      status = platform_.commands.RunCommand(program.text);
      break;
    case OutsideProgram::Kind::Script:
      status = platform_.commands.RunScript(program.text, program.args);
      break;
  }
  platform_.console.Resume();
  AfterSleep();  // away while the program ran
  if (reopen) line_state_.Reopen();
  return status;
}

std::string Door::DoorProgramDir() const {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.has_parent_path()) return {};
  return DoorPathSlash(self.parent_path().string());
}

void Door::DoorSetDtr(int16_t v) { platform_.line.PortSetDtr(v); }

int16_t Door::DoorNoCarrier() { return platform_.line.PortCarrierLost(); }

}  // namespace vornhalt
