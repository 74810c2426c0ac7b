// The door library's core: one call, as the game sees it through a Door.
//
// A Door is built on the platform services and lives for one call: output, keys,
// sleeping, the status line and the call clock, the way out, and the sysop's keys.
// Its operations are named Door... (DoorPrint, DoorGetKey, ...); each group lives in a
// file named after it (output.cc, keys.cc, sleep.cc, ...). The dialogs built on these
// operations have their own headers: colours and cursor moves (color.h), boxes
// (box.h), the lightbar menu (menu.h), the inline choice (choice.h), the line editors
// (input.h) and the display of files and prompts (display.h).
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorlib/call_clock.h"
#include "doorlib/door_texts.h"
#include "doorlib/idle_timer.h"
#include "doorlib/line_state.h"
#include "doorlib/remote_keys.h"
#include "doorlib/terminal_codes.h"
#include "doorlib/local_screen.h"
#include "lowlevel/clock.h"
#include "lowlevel/command_runner.h"
#include "lowlevel/console.h"
#include "lowlevel/files.h"
#include "lowlevel/keyboard.h"
#include "lowlevel/line.h"
#include "lowlevel/multitasker.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt {

// The services a door runs on: the Linux ones in the program, fakes in tests.
struct Platform {
  Clock& clock;
  Keyboard& keyboard;
  Console& console;
  TextBuffer& screen;
  Line& line;
  Multitasker& multitasker;
  FileSystem& files;
  CommandRunner& commands;
};

// Thrown by DoorExit once the screens are tidied and the line is closed; only main
// catches it, so every destructor on the way runs. The exit status is always 0.
struct DoorExitRequest {
  int status = 0;
};

// The caller's terminal, as the graphics text names it. The number is kept as the
// text gives it (within 16 bits): a value below Ascii is taken as plain text, one
// above Ansi as AVATAR, and only Ansi itself gets the ANSI clears.
enum class Emulation : int16_t { Ascii = 0, Ansi = 1, Avatar = 2 };

// A program the door runs outside itself and waits for: the sysop's interactive
// shell, a command line for /bin/sh -c, or a script whose arguments each stay one
// word (no shell parses them).
struct OutsideProgram {
  enum class Kind { Shell, Command, Script };
  Kind kind = Kind::Command;
  std::string text;               // the command line, or the script's path
  std::vector<std::string> args;  // a script's arguments
  // The line is closed while the program runs and opened again after it as start-up
  // opened it, for a program that uses the port itself.
  bool close_line = false;
  // The caller's terminal is first given back as the door found it, for a program
  // that sets it up for itself (a door it starts).
  bool reset_caller_terminal = false;
  // Shown on the terminal the program runs on before it starts (the console's own
  // picture is put away while the program has the terminal).
  std::string header;
};

class Door {
 public:
  // What the sysop would want in a log of the call (a chat, the sysop's keys, a
  // missing display file) goes to |note|; nowhere when none is given.
  using Note = std::function<void(std::string_view)>;
  explicit Door(const Platform& platform, Note note = {});
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // --- Library start-up (init.cc) ---
  void DoorInit(const DoorTexts& texts, const DoorSettings& settings, int16_t& comm_mode,
                int16_t flow_control, int16_t& irq_number);

  // --- Output core (output.cc) ---
  void DoorPrint(std::string_view text);
  void DoorPrintLine(std::string_view text);
  void DoorPrintDirect(std::string_view text);
  void DoorSendRemote(std::string_view text);
  // While on, the line keeps only about half a second of |speed| (bits a second, as the
  // drop file gives it; 0 for unknown) ahead of the caller, so that his keys act on
  // what he sees; a display turns it on while it looks at keys.
  void PaceLine(bool on, int32_t speed) { platform_.line.PortPace(on, speed); }
  void LocalPrint(std::string_view text);
  Emulation DoorGetEmulation() const { return emulation_mode_; }
  // The terminal codes are the same for every emulation: nothing is made again.
  void DoorSetEmulation(Emulation mode) { emulation_mode_ = mode; }
  // The colour the screens are taken to show from here on, without a code sent: the
  // next colour code is made against it.
  void SetCurrentAttr(int attr) { local_.SetCurrentAttr(static_cast<uint8_t>(attr)); }

  // --- Key input (keys.cc) ---
  std::string DoorGetKey();
  std::string DoorPollKey();
  std::string DoorPollCursorKey();
  int16_t DoorKeyReady();
  int16_t DoorWaitKey();
  int16_t DoorWaitReady(int16_t ticks);
  std::string DoorReadRemote(int16_t count);
  void DoorFlushInput();
  void DoorResetIdle();
  void DoorBeep();
  int16_t DoorDetectRip();
  // The minutes without a key before the caller is warned and then hung up.
  void SetIdleTimeout(int16_t minutes);
  // Whether DoorBeep sends the bell.
  void SetBell(int16_t flag);

  // --- Status line and call clock (status.cc) ---
  void DoorStatus(int16_t mode);
  void DoorStatusMessage(std::string_view text);
  void DoorClearStatus();
  [[noreturn]] void DoorTimeExpired();
  void StartCallClock();
  int16_t MinutesLeft();
  void SetTimeLimit(int16_t minutes);
  void SaveTimeLimit();
  void RestoreTimeLimit();

  // --- Sysop functions (sysop.cc) ---
  void DoorSysopKeys();
  void DoorChat();
  void DoorShell(std::string_view command);
  // Runs a program outside the door: what the line and the console still hold goes
  // out first, the console is the program's until it ends and is then repainted.
  // The program's exit status (128 + the signal for one that was killed), or -1 when
  // it could not be started.
  int DoorRunOutside(const OutsideProgram& program);
  std::string DoorProgramDir() const;
  // Entries outside 1..20 and 1..37 do not exist; setting one does nothing.
  void DoorSetSetting(int n, int16_t value) {
    if (n >= 1 && n <= kSettingCount) settings_.at(n) = value;
  }
  void DoorSetText(int n, const std::string& text) {
    if (n >= 1 && n <= kTextCount) texts_.at(n) = text;
  }
  void DoorSetSetting(Setting s, int16_t value) { settings_[s] = value; }
  void DoorSetText(Text t, const std::string& text) { texts_[t] = text; }
  void DoorSetCarrierCheck(int16_t v) { settings_[Setting::CarrierCheck] = v; }
  void DoorSetExitKey(int16_t v) { settings_[Setting::SysopExitKey] = v; }
  void DoorSetTimeKeys(int16_t v) { settings_[Setting::TimeAdjustKeys] = v; }
  void DoorSetDisplayKeys(int16_t v) { display_keys_ = v; }
  void DoorSetDtr(int16_t v);
  int16_t DoorNoCarrier();

  // --- Exit and hang-up (exit.cc) ---
  [[noreturn]] void DoorExit();
  // Why the call is ending, in a few words for the sysop's log: each way out adds
  // its reason before it ends the call ("notice: ..., then inactivity" when a
  // caller left a notice unanswered); empty until then.
  const std::string& ExitReason() const { return exit_reason_; }
  void AddExitReason(std::string_view why) {
    if (!exit_reason_.empty()) exit_reason_ += ", then ";
    exit_reason_ += why;
  }
  // Forgets the reasons given so far, for a cause found only after the call ended.
  void ClearExitReason() { exit_reason_.clear(); }
  void DoorHangUp();
  [[noreturn]] void DoorCarrierLost();
  [[noreturn]] void DoorFatal(std::string_view text);

  // --- Sleeping: every wait of the library goes through these two, which first
  // push out what the line and the console still hold (sleep.cc) ---
  void Delay(int16_t ticks);
  // Gives up the processor until input arrives, at most max_ticks, and never past the
  // next moment the status line, the time limit or the inactivity limit is due.
  void IdleSlice(int32_t max_ticks = INT32_MAX);

  // The library's copies of the lists handed to DoorInit, to read; they are changed
  // through DoorSetText and DoorSetSetting.
  const DoorTexts& texts() const { return texts_; }
  const DoorSettings& settings() const { return settings_; }
  // The local screen's interpreter: the cursor, the colour, the window.
  const LocalScreen& screen() const { return local_; }
  // 1 while a display looks at the caller's keys (DoorSetDisplayKeys).
  int16_t DisplayKeys() const { return display_keys_; }
  // The files the door reads its screens from.
  FileSystem& files() const { return platform_.files; }
  // The clock's ticks (18 a second), for a wait that counts its own time.
  int32_t TickCount() const { return platform_.clock.TickCount(); }
  // Tells the sysop's log, if the Door was given a note.
  void Tell(std::string_view what) const {
    if (note_) note_(what);
  }
  // The call clock, to read: what the monitors' list shows of the caller's time.
  const CallClock& call_clock() const { return call_clock_; }
  // The caller's line as start-up opened it.
  const LineState& line_state() const { return line_state_; }
  // The fixed texts sent to the caller and the key codes handed out.
  const TerminalCodes& codes() const { return codes_; }
  // The caller's inactivity: what the monitors' list shows of it.
  const IdleTimer& idle_timer() const { return idle_timer_; }

 private:
  // Gives an ANSI caller's terminal back as the door found it (default colours,
  // scrolling over the whole screen), for whatever the BBS or the next program
  // shows after the door; the cursor stays where it is. Nothing for other callers.
  void ResetCallerTerminal();
  // Tells the keyboard and the line that the door has slept.
  void AfterSleep();
  // Acts on one hot key read while the sysop holds Alt.
  void SysopHotKey(int16_t key);
  void SysopShell();
  void ShowChatHint();
  // The caller's time left as the sysop's keys leave it, for the log.
  std::string TimeLeftNow();
  // The minutes (or the paused text) at row 25, column 72.
  void ShowMinutes(int32_t seconds);
  // The next key the caller's bytes make, or empty: a whole sequence at a time.
  std::string PollRemoteKey();

  // The door's window as the caller sees it, kept while the library writes its own
  // texts over it (a chat, the shell's notices, a warning), to be given back after.
  struct ScreenLoan {
    TextBuffer picture;  // only the window's rows count
    int16_t row = 1, col = 1, saved_row = 1, saved_col = 1, attr = 7;
  };
  ScreenLoan LendScreen() const;
  bool ScreenIsStill(const ScreenLoan& loan) const;
  // Both screens show the loan again. Only an ANSI caller's terminal can be painted;
  // for any other caller both keep what they show, so that they stay alike.
  void GiveScreenBack(const ScreenLoan& loan);
  // A warning is given back at the next key the door waits for, if nothing else has
  // written on the screen since it was shown.
  void BeforeWarning();
  void AfterWarning();
  void GiveBackAfterWarning();
  struct WarningLoan {
    ScreenLoan before, after;
  };
  std::optional<WarningLoan> warning_loan_;
  int warnings_printing_ = 0;  // a warning's print can bring another one

  // What ShowMinutes last made, and the cells it makes: the status runs after every
  // print, and the cells are made again only when what they show changes.
  struct MinutesShown {
    bool valid = false;
    bool running = false;
    int32_t shown = 0;
    uint8_t attr = 0;
    uint64_t texts_changes = 0;  // the texts' change count when they were made
    std::array<Cell, 9> cells{};  // the row from column 72 to its end
    size_t count = 0;
  };
  MinutesShown minutes_shown_;

  Emulation emulation_mode_ = Emulation::Ascii;
  int16_t display_keys_ = 1;    // 1: a display looks at the caller's keys
  bool in_shell_ = false;       // the sysop's shell runs: no hot keys meanwhile
  std::string exit_reason_;

  Platform platform_;
  Note note_;
  DoorTexts texts_;
  DoorSettings settings_;
  LocalScreen local_;
  CallClock call_clock_;
  LineState line_state_;
  TerminalCodes codes_;
  IdleTimer idle_timer_;
  RemoteKeyDecoder remote_keys_;
};

}  // namespace vornhalt
