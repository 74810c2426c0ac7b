#include "lowlevel/console_linux.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "lowlevel/cp437.h"
#include "lowlevel/keyboard_linux.h"
#include "lowlevel/monotonic.h"

// Last: curses defines macros (OK, ERR, refresh, ...) that must not meet our headers.
#include <curses.h>

namespace vornhalt {

namespace {

constexpr int64_t kFrameNs = 1'000'000'000 / 60;

// Bumped by SIGWINCH; each console compares it with the count it has seen. A
// handler can reach only such a global. Installed without SA_RESTART so that a
// sleeping poll wakes and the door repaints at once.
std::atomic<unsigned> g_resize_signals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
struct sigaction g_winch_before {};
int g_winch_users = 0;

extern "C" void CountResize(int) { g_resize_signals.fetch_add(1, std::memory_order_relaxed); }

void InstallResizeHandler() {
  if (g_winch_users++ > 0) return;
  struct sigaction sa{};
  sa.sa_handler = CountResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGWINCH, &sa, &g_winch_before);
}

void RemoveResizeHandler() {
  if (--g_winch_users == 0) sigaction(SIGWINCH, &g_winch_before, nullptr);
}

// PC colour order (black blue green cyan red magenta brown white) in curses terms.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// What an ASCII-only terminal shows instead of a glyph.
char32_t AsciiLookAlike(char32_t cp) {
  if (cp < 0x7F) return cp;
  if (cp == 0x00A0) return ' ';
  if (cp == 0x2500 || cp == 0x2550) return '-';
  if (cp == 0x2502 || cp == 0x2551) return '|';
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  if (cp >= 0x2580 && cp <= 0x259F) return '#';
  if (cp == 0x25A0) return '#';
  return '?';
}

// Whether terminfo knows the type and it can address the cursor (at the end of the
// file, with the header it needs).
bool CanDrive(const char* type, int fd);

std::string TermString(const char* capability) {
  char* s = tigetstr(capability);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

}  // namespace

std::unique_ptr<LinuxConsole> LinuxConsole::Open(int fd, Options options) {
  termios found{};
  if (fd < 0 || tcgetattr(fd, &found) != 0) {
    if (options.own_fd && fd >= 0) close(fd);
    return nullptr;
  }
  std::unique_ptr<LinuxConsole> console(new LinuxConsole(fd, std::move(options), found));
  if (!console->Start()) return nullptr;
  return console;
}

std::unique_ptr<LinuxConsole> LinuxConsole::OpenPath(const char* tty_path, Options options) {
  int fd = open(tty_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  options.own_fd = true;
  return Open(fd, std::move(options));
}

LinuxConsole::LinuxConsole(int fd, Options options, const termios& found)
    : fd_(fd), options_(std::move(options)), found_(found) {
  if (!options_.now_ns) options_.now_ns = CoarseMonotonicNanos;
}

bool LinuxConsole::Start() {
  // Curses writes UTF-8 only under a UTF-8 character type; terminals today are UTF-8
  // even where the locale was left at C.
  if (const char* current = setlocale(LC_CTYPE, nullptr)) saved_locale_ = current;
  setlocale(LC_CTYPE, "");
  if (!LocaleIsUtf8()) setlocale(LC_CTYPE, "C.UTF-8");
  const bool utf8 = LocaleIsUtf8();
  // ASCII look-alikes need no locale: leave the door's as it was.
  if (!utf8 && !saved_locale_.empty()) setlocale(LC_CTYPE, saved_locale_.c_str());

  InstallResizeHandler();  // before newterm, which would otherwise put in its own
  winch_installed_ = true;
  resize_seen_ = g_resize_signals.load();

  int curses_fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (curses_fd >= 0) file_ = fdopen(curses_fd, "r+");
  if (file_ == nullptr) {
    if (curses_fd >= 0) close(curses_fd);
    return false;
  }
  const char* type = options_.term_type ? options_.term_type : getenv("TERM");
  if (!CanDrive(type, fd_)) return false;
  screen_ = newterm(type, file_, file_);
  if (screen_ == nullptr) return false;
  set_term(screen_);

  raw();  // Ctrl+C, Ctrl+S, Ctrl+Z reach the door as keys, as on the PC
  noecho();
  nonl();  // Enter reads as CR
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // the keyboard decodes the escape sequences itself
  typeahead(-1);          // curses must not hold back a frame while keys wait
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);

  if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
    colour_ = true;
    bright16_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    // Pair 0 is white on black, so every pair number fits below 64 (or 128).
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int fgs = bright16_ ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < fgs; ++fg) {
        const int pair = bg * fgs + (fg ^ 7);
        if (pair == 0) continue;
        const short curses_fg = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
        init_pair(static_cast<short>(pair), curses_fg, kPcToCurses[bg]);
      }
  }

  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    if (!utf8 || wcwidth(static_cast<wchar_t>(cp)) != 1) cp = AsciiLookAlike(cp);
    glyphs_[b] = cp;
  }

  const std::string reset = TermString("sgr0") + TermString("cnorm") + TermString("rmcup");
  crash_guard_ = std::make_unique<CrashTerminalGuard>(fd_, found_, reset);
  TakeNewSize();
  def_prog_mode();
  return true;
}

LinuxConsole::~LinuxConsole() {
  if (screen_ != nullptr) {
    set_term(screen_);
    if (!suspended_) endwin();
    delscreen(screen_);
  }
  if (file_ != nullptr) fclose(file_);
  tcsetattr(fd_, TCSADRAIN, &found_);
  crash_guard_.reset();
  if (winch_installed_) RemoveResizeHandler();
  if (!saved_locale_.empty()) setlocale(LC_CTYPE, saved_locale_.c_str());
  if (options_.own_fd) close(fd_);
}

int LinuxConsole::visible_rows() const {
  set_term(screen_);
  return std::min(LINES, kScreenRows);
}

int LinuxConsole::visible_cols() const {
  set_term(screen_);
  return std::min(COLS, kScreenCols);
}

bool LinuxConsole::PendingRepaint() const {
  return repaint_all_ || g_resize_signals.load(std::memory_order_relaxed) != resize_seen_;
}

void LinuxConsole::Refresh(TextBuffer& buffer) {
  if (suspended_ || (!buffer.dirty() && !PendingRepaint())) return;
  if (drawn_once_ && FrameNow() - last_draw_ns_ < kFrameNs) return;
  Draw(buffer);
}

void LinuxConsole::Flush(TextBuffer& buffer) {
  if (suspended_ || (!buffer.dirty() && !PendingRepaint())) return;
  Draw(buffer);
}

// The terminal's own idea of its size; curses is told when it differs.
void LinuxConsole::TakeNewSize() {
  resize_seen_ = g_resize_signals.load();
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row != LINES || ws.ws_col != COLS) {
    resizeterm(ws.ws_row, ws.ws_col);
    repaint_all_ = true;
  }
}

void LinuxConsole::Draw(TextBuffer& buffer) {
  set_term(screen_);
  if (g_resize_signals.load() != resize_seen_) TakeNewSize();
  const bool full = repaint_all_;
  if (full) {
    werase(stdscr);
    clearok(curscr, TRUE);  // what the glass shows is unknown: clear it and draw all
  }
  const int rows = std::min(LINES, kScreenRows);
  const int cols = std::min(COLS, kScreenCols);
  std::array<cchar_t, kScreenCols> run;
  for (int row = 0; row < rows; ++row) {
    int first = -1, last = -1;
    for (int col = 0; col < cols; ++col)
      if (full || buffer.At(row, col) != last_[row][col]) {
        if (first < 0) first = col;
        last = col;
      }
    if (first < 0) continue;
    for (int col = first; col <= last; ++col) {
      const Cell cell = buffer.At(row, col);
      last_[row][col] = cell;
      const int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
      attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
      short pair = 0;
      wchar_t text[2] = {static_cast<wchar_t>(glyphs_[cell.ch]), 0};
      if (colour_) {
        const int pfg = bright16_ ? fg : (fg & 7);
        pair = static_cast<short>(bg * (bright16_ ? 16 : 8) + (pfg ^ 7));
        if ((fg & 8) && !bright16_) attrs |= A_BOLD;
      } else if ((fg & 7) == 0 && bg == 0) {
        text[0] = L' ';  // the monochrome adapter shows these attributes as nothing
        attrs = A_NORMAL;
      } else {
        if ((fg & 7) == 0) attrs |= A_REVERSE;
        if ((fg & 7) == 1 && bg == 0) attrs |= A_UNDERLINE;
        if (fg & 8) attrs |= A_BOLD;
      }
      setcchar(&run[col - first], text, attrs, pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, row, first, run.data(), last - first + 1);
  }
  const int crow = buffer.cursor_row(), ccol = buffer.cursor_col();
  const bool shown = buffer.cursor_visible() && crow >= 0 && crow < rows && ccol >= 0 && ccol < cols;
  if (cursor_shown_ != (shown ? 1 : 0)) {
    curs_set(shown ? 1 : 0);
    cursor_shown_ = shown ? 1 : 0;
  }
  if (shown) wmove(stdscr, crow, ccol);
  wnoutrefresh(stdscr);
  doupdate();
  buffer.ClearDirty();
  repaint_all_ = false;
  drawn_once_ = true;
  if (options_.poll) options_.poll->Drop();
  last_draw_ns_ = FrameNow();
}

void LinuxConsole::Suspend() {
  if (suspended_) return;
  set_term(screen_);
  endwin();  // the shell modes, the normal screen, the cursor back
  suspended_ = true;
}

void LinuxConsole::ShowWhileSuspended(std::string_view text) {
  if (!suspended_) return;
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\r' || byte == '\n') {
      out.push_back(c);
    } else if (byte >= 32) {
      out += Utf8Encode(glyphs_[byte]);  // the glyphs this terminal was found to show
    }
  }
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = write(fd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that takes nothing shows nothing
    done += static_cast<size_t>(n);
  }
}

void LinuxConsole::Resume() {
  if (!suspended_) return;
  set_term(screen_);
  suspended_ = false;
  reset_prog_mode();
  // The program may have changed the modes; take them back exactly as set at start.
  TakeNewSize();  // a resize while the shell ran may have gone to its process group
  repaint_all_ = true;
  cursor_shown_ = -1;
}

namespace {

constexpr int64_t kKeyLookIntervalNs = 1'000'000;

// The controlling terminal, when the verdict on it lets the door use it. |verdict|
// gets whose it is; |unusable| why a terminal the door may use could not be driven.
std::unique_ptr<LinuxConsole> OpenControllingTerminal(const SysopTerminalOptions& options,
                                                      ConsoleVerdict& verdict,
                                                      std::string* unusable = nullptr) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  verdict = JudgeTerminal(ReadTerminalFacts(fd, options.line_uses_terminal, options.handed_down));
  if (!UseTerminal(verdict.owner, options.remote_call)) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  LinuxConsole::Options console_options;
  console_options.own_fd = true;
  console_options.poll = options.poll;
  auto console = LinuxConsole::Open(fd, std::move(console_options));
  if (!console && unusable != nullptr) {
    const char* type = getenv("TERM");
    if (type == nullptr || *type == 0)
      *unusable = "TERM is not set";
    else
      *unusable = "the terminal type \"" + std::string(type) + "\" cannot place the cursor";
  }
  return console;
}

}  // namespace

std::unique_ptr<Console> OpenSysopConsole(const SysopTerminalOptions& options) {
  ConsoleVerdict verdict;
  if (options.no_local_display) return std::make_unique<NullConsole>();
  if (auto console = OpenControllingTerminal(options, verdict)) return console;
  return std::make_unique<NullConsole>();
}

SysopTerminal OpenSysopTerminal(const SysopTerminalOptions& options) {
  std::string unusable;
  ConsoleVerdict verdict;
  if (options.no_local_display)
    return {std::make_unique<NullConsole>(), std::make_unique<NullKeyboard>(), -1,
            {ConsoleOwner::kNone, kNoLocalDisplayReason}, std::string()};
  if (auto console = OpenControllingTerminal(options, verdict, &unusable)) {
    const int fd = console->fd();
    // Keys typed while a screen goes out are seen within a millisecond, or within
    // one tick of the kernel's coarse clock where that is longer (1 to 10 ms).
    return {std::move(console),
            std::make_unique<LinuxKeyboard>(fd, LinuxKeyboard::NowFn{}, kKeyLookIntervalNs,
                                            options.poll),
            fd, std::move(verdict), std::string()};
  }
  return {std::make_unique<NullConsole>(), std::make_unique<NullKeyboard>(), -1,
          std::move(verdict), unusable};
}

}  // namespace vornhalt

// term.h defines a macro for every capability (lines, cursor_visible, ...), so it
// comes last, for the one function that needs setupterm.
#include <term.h>

namespace vornhalt {
namespace {

// Asked before newterm, which would keep memory of a type it then refuses.
bool CanDrive(const char* type, int fd) {
  if (type == nullptr || *type == 0) return false;
  TERMINAL* before = cur_term;
  int err = 0;
  if (setupterm(type, fd, &err) != OK) {
    set_curterm(before);
    return false;
  }
  const char* cup = tigetstr("cup");
  const bool ok = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  TERMINAL* probe = set_curterm(before);
  del_curterm(probe);
  return ok;
}

}  // namespace
}  // namespace vornhalt
