// The sysop's console on a Linux terminal: the text buffer shown with ncursesw.
//
// Only cells that changed since the last frame are handed to curses (a framebuffer
// diff, the last frame kept here), and curses sends only what differs on the glass.
// Code page 437 is shown as its Unicode glyphs; a locale without UTF-8 is switched
// to C.UTF-8 for LC_CTYPE, and where even that is missing the glyphs fall back to
// ASCII look-alikes. A terminal smaller than 80x25 shows the top-left part that fits.
//
// Signals: SIGWINCH gets a handler that only counts (no SA_RESTART, so a sleeping
// poll wakes and the next Flush repaints); the crash signals restore the terminal
// (terminal_restore.h). Curses puts in its own SIGINT, SIGTERM and SIGTSTP handlers
// only where none was set: the door's SIGHUP and SIGTERM handlers take precedence
// whether installed before or after the console.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "lowlevel/console.h"
#include "lowlevel/console_owner.h"
#include "lowlevel/keyboard.h"
#include "lowlevel/poll_clock.h"
#include "lowlevel/terminal_restore.h"
#include "lowlevel/text_buffer.h"

struct screen;  // ncurses' SCREEN

namespace vornhalt {

class LinuxConsole : public Console {
 public:
  struct Options {
    const char* term_type = nullptr;  // the terminfo name; null takes $TERM
    bool own_fd = false;              // close the descriptor when done
    // Monotonic nanoseconds for the frame limit; empty: the kernel's coarse clock,
    // read after every print.
    std::function<int64_t()> now_ns;
    // The door's shared reading of the coarse clock, for the frame limit in place of
    // now_ns; drawing drops it, as a slow terminal can hold a write up.
    PollClock* poll = nullptr;
  };

  // Takes over the terminal on fd (raw mode, alternate screen). Null when fd is not
  // a terminal or curses cannot drive it (unknown type, no cursor addressing); the
  // terminal is then left as it was.
  static std::unique_ptr<LinuxConsole> Open(int fd, Options options);
  static std::unique_ptr<LinuxConsole> OpenPath(const char* tty_path, Options options);

  ~LinuxConsole() override;
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  int16_t DetectVideoAdapter() override { return colour_ ? 7 : 1; }
  void Refresh(TextBuffer& buffer) override;
  void Flush(TextBuffer& buffer) override;
  void Suspend() override;
  void Resume() override;
  void ShowWhileSuspended(std::string_view text) override;
  bool Headless() const override { return false; }

  // The terminal, for the keyboard to read.
  int fd() const { return fd_; }
  // The part of the 80x25 screen that the terminal shows.
  int visible_rows() const;
  int visible_cols() const;

 private:
  LinuxConsole(int fd, Options options, const termios& found);
  bool Start();
  void Draw(TextBuffer& buffer);
  bool PendingRepaint() const;
  void TakeNewSize();
  int64_t FrameNow() {
    return options_.poll ? options_.poll->Now(PollClock::kConsole) : options_.now_ns();
  }

  int fd_;
  Options options_;
  termios found_;
  std::string saved_locale_;
  FILE* file_ = nullptr;
  screen* screen_ = nullptr;
  std::unique_ptr<CrashTerminalGuard> crash_guard_;
  bool winch_installed_ = false;

  bool colour_ = false;    // colour pairs in use (else the monochrome mapping)
  bool bright16_ = false;  // bright colours from the palette rather than bold
  std::array<char32_t, 256> glyphs_{};

  std::array<std::array<Cell, kScreenCols>, kScreenRows> last_{};
  bool repaint_all_ = true;  // the glass is unknown: first frame, resize, resume
  bool suspended_ = false;
  int cursor_shown_ = -1;  // -1 unknown, else curs_set's last argument
  unsigned resize_seen_ = 0;
  int64_t last_draw_ns_ = 0;
  bool drawn_once_ = false;
};

// A console that shows nothing: a headless door.
class NullConsole : public Console {
 public:
  int16_t DetectVideoAdapter() override { return 7; }
  void Refresh(TextBuffer&) override {}
  void Flush(TextBuffer& buffer) override { buffer.ClearDirty(); }
  void Suspend() override {}
  void Resume() override {}
  void ShowWhileSuspended(std::string_view) override {}  // no terminal to write on
  bool Headless() const override { return true; }
};

// How the door came to its terminal, for the verdict on whose it is
// (lowlevel/console_owner.h).
struct SysopTerminalOptions {
  bool line_uses_terminal = false;  // the caller's line is the controlling terminal
  bool remote_call = false;         // a caller on a line, not a local call
  const char* handed_down = nullptr;  // VORNHALT_CONSOLE as the door found it
  PollClock* poll = nullptr;          // the door's shared reading of the coarse clock
  // The BBS asked for no local display: headless whatever the terminal is, and the
  // terminal is not even opened.
  bool no_local_display = false;
};

// The console for the door: the controlling terminal (/dev/tty) when the verdict
// lets the door use it and curses can drive it; else a NullConsole and the door is
// headless.
std::unique_ptr<Console> OpenSysopConsole(const SysopTerminalOptions& options);

// The console and the keyboard that reads the same terminal; a NullConsole and a
// keyboard without keys when headless. Destroy the keyboard first (declared last).
struct SysopTerminal {
  std::unique_ptr<Console> console;
  std::unique_ptr<Keyboard> keyboard;
  // The terminal's descriptor, for the programs the sysop runs on it; -1 when
  // headless. Owned by the console.
  int console_fd = -1;
  // Whose terminal it is, and why.
  ConsoleVerdict verdict;
  // Headless because the sysop's own terminal cannot be driven (TERM unset, or a
  // type without cursor addressing): why, for standard error. Empty otherwise.
  std::string unusable;
};
SysopTerminal OpenSysopTerminal(const SysopTerminalOptions& options);

}  // namespace vornhalt
