/*
 * Draws text buffers through the Linux console onto a pseudo-terminal and checks the bytes that
 * come out of its other end. A test paints a TextBuffer, Flush or Refresh sends what changed to
 * the slave, Pty::Take collects it from the master, and SgrParams picks out the colour codes. Time
 * comes from a counter in the fixture, so frame limits are tested without waiting. Each test
 * declares its Pty before its console, so the terminal outlives the console that restores it. The
 * last part runs the disabled demo inside tmux, types keys into it and reads the pane back.
 */
#include "lowlevel/console_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lowlevel/multitasker_linux.h"
#include "tests/support/fakes/line_fake.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace vornhalt {
namespace {

// Nanoseconds in one millisecond, the unit of the fixture's clock.
constexpr int64_t kMs = 1'000'000;

// A pseudo-terminal standing in for the sysop's: the console draws on the slave,
// the test reads what it drew from the master.
class Pty {
 public:
  explicit Pty(unsigned short rows = 25, unsigned short cols = 80) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    // Lets a read with nothing to fetch return at once, so the loop in Take gets back to its
    // deadline check instead of hanging. The slave stays blocking.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }
  int master() const { return master_; }

  // Everything written to the slave so far: a marker is written after it, and the
  // master is read until the marker shows, since the pty hands bytes over later.
  std::string Take() {
    // The marker holds no newline, so the terminal's output processing passes its 15 bytes through
    // unchanged.
    static const std::string kMarker = "\x01<end-of-take>\x01";
    EXPECT_EQ(write(slave_, kMarker.data(), kMarker.size()), static_cast<ssize_t>(kMarker.size()));
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Looks at the tail alone, since the marker is the last thing written. The size test comes
    // first because got.size() - kMarker.size() would wrap around while fewer than 15 bytes are
    // in.
    while (got.size() < kMarker.size() || got.compare(got.size() - kMarker.size(), kMarker.size(), kMarker) != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the pty went quiet before the marker";
        return got;
      }
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, 100);
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    // With the marker cut off, an idle console gives exactly "". The bytes are consumed, so the
    // next Take starts where this one ended.
    got.resize(got.size() - kMarker.size());
    return got;
  }

  // Changes the size the kernel reports for the slave. The pty is not the test process's
  // controlling terminal, so no SIGWINCH reaches it from here; tests raise the signal themselves
  // afterwards.
  void Resize(unsigned short rows, unsigned short cols) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }

 private:
  int master_ = -1, slave_ = -1;
};

// The parameters of every SGR sequence (ESC [ ... m) in what was sent.
std::set<int> SgrParams(const std::string& out) {
  // Pools the numbers of the whole output in one set, without their order or any resets between
  // them. "\x1b[1;34m" adds 1 and 34, while "\x1b[10;20H" and "\x1b[?25l" are skipped because the
  // first byte after the digits and semicolons is not 'm'.
  std::set<int> params;
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    std::string list = out.substr(at + 2, end - at - 2);
    int value = 0;
    // The added ';' closes the last number. It also makes an empty list, as in "\x1b[m", count as
    // 0, which is what a terminal takes it for.
    for (char c : list + ";") {
      if (c == ';') {
        params.insert(value);
        value = 0;
      } else {
        value = value * 10 + (c - '0');
      }
    }
  }
  return params;
}

// Compares the four flag words and the control characters one by one; line speeds are not part of
// the comparison.
bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// A screen with something everywhere: a double box, coloured rows, a status line.
void PaintScene(TextBuffer& b) {
  // FastPrint counts rows and columns from 1, while Put and SetCursor count from 0. The box has
  // its left edge in column 10 and its right edge in column 41, with 30 cells between. In an
  // attribute the low four bits are the foreground, the next three the background and the top bit
  // blinking, so 0x4E is yellow on red and 0xF0 blinks.
  b.Clear(0x07);
  b.FastPrint("\xC9" + std::string(30, '\xCD') + "\xBB", 2, 10, 0x1F);
  for (int r = 3; r <= 6; ++r) {
    b.FastPrint("\xBA", r, 10, 0x1F);
    b.FastPrint("\xBA", r, 41, 0x1F);
  }
  b.FastPrint("\xC8" + std::string(30, '\xCD') + "\xBC", 7, 10, 0x1F);
  b.FastPrint(" VORNHALT \xB0\xB1\xB2\xDB ", 4, 14, 0x4E);
  // Each row gets its own letter and its own attribute from its number: row 22 is 80 times 'W'
  // ('A' + 22) in attribute 0x16. The resize test looks for that row.
  for (int r = 9; r <= 23; ++r) b.FastPrint(std::string(80, static_cast<char>('A' + r)), r, 1, static_cast<uint8_t>(r));
  b.FastPrint(std::string(80, ' '), 25, 1, 0x70);
  b.FastPrint("Blinking", 25, 2, 0xF0);
}

class LinuxConsoleTest : public ::testing::Test {
 protected:
  std::unique_ptr<LinuxConsole> OpenOn(Pty& pty, const char* term = "xterm-256color") {
    LinuxConsole::Options options;
    options.term_type = term;
    // The console reads the fixture's now_, so time stands still until a test adds to it. The
    // lambda holds the fixture's address and must not be called after the fixture is gone.
    options.now_ns = [this] { return now_; };
    return LinuxConsole::Open(pty.slave(), std::move(options));
  }
  int64_t now_ = 1000 * kMs;
};

TEST_F(LinuxConsoleTest, AfterTheFirstPaintOnlyTheChangedCellIsSent) {
  Pty pty;
  auto console = OpenOn(pty);
  ASSERT_NE(console, nullptr);
  TextBuffer buffer;
  PaintScene(buffer);
  console->Flush(buffer);
  const std::string first = pty.Take();
  EXPECT_FALSE(buffer.dirty());
  EXPECT_NE(first.find("╔══════"), std::string::npos);
  EXPECT_NE(first.find("░▒▓█"), std::string::npos);

  buffer.Put(12, 40, '*', 0x0C);
  console->Flush(buffer);
  const std::string second = pty.Take();
  EXPECT_NE(second.find('*'), std::string::npos);
  EXPECT_GT(first.size(), 2000u);
  // The second frame must be under a twentieth of the first: with a first paint of 2400 bytes,
  // fewer than 120 may go out for one cell. This fails if a flush redraws whole rows or the whole
  // screen.
  EXPECT_LT(second.size() * 20, first.size()) << second.size() << " vs " << first.size();

  console->Flush(buffer);  // nothing changed: nothing sent
  EXPECT_EQ(pty.Take(), "");
}

TEST_F(LinuxConsoleTest, RefreshDrawsAtMostSixtyTimesASecond) {
  Pty pty;
  auto console = OpenOn(pty);
  ASSERT_NE(console, nullptr);
  TextBuffer buffer;
  console->Refresh(buffer);
  EXPECT_FALSE(pty.Take().empty());
  int calls_that_wrote = 0;
  // The first Refresh used up the frame for this instant. With the clock frozen, the hundred
  // changes below have to pile up in the buffer, which stays dirty so that none of them is lost.
  for (int i = 0; i < 100; ++i) {
    buffer.Put(5, i % 80, static_cast<uint8_t>('a' + i % 26), 7);
    console->Refresh(buffer);
    if (!pty.Take().empty()) ++calls_that_wrote;
  }
  EXPECT_EQ(calls_that_wrote, 0);  // the clock has not moved
  EXPECT_TRUE(buffer.dirty());
  // A sixtieth of a second is about 16.7 ms, so 17 ms is just enough for the next frame. The last
  // pass, i = 99, put 'v' ('a' + 21) in column 19, so finding 'v' shows that the held-back changes
  // were drawn.
  now_ += 17 * kMs;
  console->Refresh(buffer);
  EXPECT_NE(pty.Take().find('v'), std::string::npos);
  EXPECT_FALSE(buffer.dirty());

  buffer.Put(6, 0, 'Q', 7);
  console->Refresh(buffer);
  EXPECT_EQ(pty.Take(), "");
  console->Flush(buffer);  // before a sleep the frame goes out whatever the clock says
  EXPECT_NE(pty.Take().find('Q'), std::string::npos);
}

TEST_F(LinuxConsoleTest, TheTerminalSettingsFoundAreRestoredAtTheEnd) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  // A fresh terminal is in line mode. If it were not, the comparison at the end could pass without
  // the console having changed and restored anything.
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    auto console = OpenOn(pty);
    ASSERT_NE(console, nullptr);
    TextBuffer buffer;
    console->Flush(buffer);
    termios during{};
    tcgetattr(pty.slave(), &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    // Empties the pty of the drawing, so the last search below sees what closing the console wrote
    // and nothing older.
    pty.Take();
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(SameTermios(before, after));
  EXPECT_NE(pty.Take().find("\x1b[?1049l"), std::string::npos);  // normal screen back
}

TEST_F(LinuxConsoleTest, SuspendGivesTheShellItsModesAndResumeRepaintsEverything) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave(), &before);
  auto console = OpenOn(pty);
  ASSERT_NE(console, nullptr);
  TextBuffer buffer;
  PaintScene(buffer);
  console->Flush(buffer);
  // The size of a complete paint, kept as the yardstick for the repaint after Resume.
  const size_t full = pty.Take().size();

  console->Suspend();
  termios shell{};
  tcgetattr(pty.slave(), &shell);
  EXPECT_TRUE(SameTermios(before, shell));
  // Changes one cell while the shell has the screen. The flush must leave the buffer dirty, or
  // this change would be forgotten by the time the console comes back.
  buffer.Put(0, 0, 'S', 7);
  console->Flush(buffer);  // the shell owns the screen: nothing is drawn
  pty.Take();
  EXPECT_TRUE(buffer.dirty());

  console->Resume();
  console->Flush(buffer);
  const std::string repaint = pty.Take();
  // One cell changed, yet at least nine tenths of a full paint must go out: the shell may have
  // written anywhere, so what the console last drew no longer tells what is on the screen.
  EXPECT_GT(repaint.size(), full * 9 / 10);
  EXPECT_NE(repaint.find("╔══════"), std::string::npos);
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_FALSE(after.c_lflag & (ICANON | ECHO));
}

TEST_F(LinuxConsoleTest, TextShownWhileSuspendedGoesOnTheShellsScreenAndOnlyThen) {
  Pty pty;
  auto console = OpenOn(pty);
  ASSERT_NE(console, nullptr);
  TextBuffer buffer;
  PaintScene(buffer);
  console->Flush(buffer);
  pty.Take();

  // Text is dropped, not queued, when the console is not suspended; the same call after Resume
  // below gives nothing either.
  console->ShowWhileSuspended("too early");  // curses owns the screen
  EXPECT_EQ(pty.Take(), "");
  console->Suspend();
  pty.Take();
  // Control bytes other than the line ends are dropped; CP437 shows as its glyphs.
  console->ShowWhileSuspended("\r\nSysop \xFE\x07\x1b[2J shell\r\n");
  const std::string shown = pty.Take();
  // Only the ESC byte of the clear-screen sequence is removed, so its "[2J" arrives as ordinary
  // text and clears nothing. The bell byte vanishes, and 0xFE becomes the black square U+25A0.
  EXPECT_NE(shown.find("Sysop \u25A0[2J shell"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
  EXPECT_NE(shown.find('\n'), std::string::npos) << shown;
  console->Resume();
  console->Flush(buffer);
  pty.Take();
  console->ShowWhileSuspended("too late");
  EXPECT_EQ(pty.Take(), "");
}

TEST_F(LinuxConsoleTest, AResizeRepaintsAndASmallTerminalShowsWhatFits) {
  Pty pty;
  auto console = OpenOn(pty);
  ASSERT_NE(console, nullptr);
  TextBuffer buffer;
  PaintScene(buffer);
  // Puts the cursor where the 10 by 40 terminal below has no cell, so the flush after shrinking
  // must also cope with a cursor off the screen.
  buffer.SetCursor(20, 70);
  console->Flush(buffer);
  pty.Take();
  EXPECT_EQ(console->visible_rows(), 25);
  EXPECT_EQ(console->visible_cols(), 80);

  pty.Resize(10, 40);
  // Stands in for the signal a process gets when its own terminal changes size. The console then
  // has to repaint although the buffer is clean.
  raise(SIGWINCH);
  console->Flush(buffer);  // the buffer did not change, the terminal did
  const std::string repaint = pty.Take();
  EXPECT_NE(repaint.find("╔══════"), std::string::npos);
  EXPECT_EQ(console->visible_rows(), 10);
  EXPECT_EQ(console->visible_cols(), 40);
  EXPECT_EQ(repaint.find("WWWW"), std::string::npos);  // row 23 is off the glass

  // Row 1, column 12 counted from 0 is within 10 by 40 and shows at once. The 'y' goes to the last
  // cell of the 80 by 25 buffer and must turn up when the terminal has grown to 30 by 100.
  buffer.Put(1, 12, 'x', 7);
  buffer.Put(24, 79, 'y', 7);  // off the glass: accepted and kept
  console->Flush(buffer);
  EXPECT_NE(pty.Take().find('x'), std::string::npos);

  pty.Resize(30, 100);
  raise(SIGWINCH);
  console->Flush(buffer);
  const std::string grown = pty.Take();
  EXPECT_NE(grown.find("WWWW"), std::string::npos);
  EXPECT_NE(grown.find('y'), std::string::npos);
}

TEST_F(LinuxConsoleTest, PcColoursMapToTheTerminalsColours) {
  struct Case {
    uint8_t attr;
    const char* term;
    std::vector<int> wanted, unwanted;  // SGR parameters
  };
  // The PC counts blue as 1 and red as 4, the terminal the other way round. For 0x1E, foreground
  // 14 is bright plus 6, which is the terminal's 3, so 93; background 1 is the terminal's 4, so
  // 44. On the 8-colour terminal the bright bit becomes bold: 0x0E gives 1 and 33.
  const Case cases[] = {
      // xterm-256color: 16 colours from the palette, bright foreground as 90..97.
      {0x04, "xterm-256color", {31, 40}, {1, 5}},  // PC red is the terminal's red
      {0x01, "xterm-256color", {34}, {}},          // PC blue
      {0x06, "xterm-256color", {33}, {}},          // brown
      {0x03, "xterm-256color", {36}, {}},          // cyan
      {0x05, "xterm-256color", {35}, {}},          // magenta
      {0x1E, "xterm-256color", {93, 44}, {1}},     // yellow on blue
      {0x5C, "xterm-256color", {91, 45}, {}},      // bright red on magenta
      {0x60, "xterm-256color", {30, 43}, {}},      // black on brown
      {0x8A, "xterm-256color", {5, 92}, {}},       // blinking bright green
      // xterm: 8 colours, bright as bold.
      {0x0E, "xterm", {1, 33}, {93}},
      {0x21, "xterm", {34, 42}, {1}},
      {0x09, "xterm", {1, 34}, {}},
  };
  for (const Case& c : cases) {
    Pty pty;
    auto console = OpenOn(pty, c.term);
    ASSERT_NE(console, nullptr) << c.term;
    EXPECT_EQ(console->DetectVideoAdapter(), 7) << c.term;
    TextBuffer buffer;
    buffer.Put(3, 3, 'Z', c.attr);
    console->Flush(buffer);
    // The blank cells of the frame add their parameters to the same set, so an unwanted number
    // must be one that they do not bring either.
    const std::set<int> sent = SgrParams(pty.Take());
    for (int p : c.wanted) EXPECT_TRUE(sent.count(p)) << "attr " << int{c.attr} << " " << c.term << " wants " << p;
    for (int p : c.unwanted) EXPECT_FALSE(sent.count(p)) << "attr " << int{c.attr} << " " << c.term << " not " << p;
  }
}

TEST_F(LinuxConsoleTest, TerminalWithoutColoursIsAMonochromeAdapter) {
  Pty pty;
  auto console = OpenOn(pty, "vt100");
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->DetectVideoAdapter(), 1);
  TextBuffer buffer;
  buffer.FastPrint("inverse", 1, 1, 0x70);
  buffer.FastPrint("bright", 2, 1, 0x0F);
  console->Flush(buffer);
  const std::string out = pty.Take();
  const std::set<int> sent = SgrParams(out);
  EXPECT_TRUE(sent.count(7));  // reverse video
  EXPECT_TRUE(sent.count(1));  // bold
  // Parameters 30 to 49 select or reset the ordinary colours, and a terminal without colours must
  // not be sent them. Attributes 0x70 and 0x0F come out as reverse video and bold instead.
  for (int p : sent) EXPECT_TRUE(p < 30 || p > 49) << "colour " << p;
  EXPECT_NE(out.find("inverse"), std::string::npos);
}

TEST_F(LinuxConsoleTest, CursorFollowsTheBufferAndItsVisibility) {
  Pty pty;
  auto console = OpenOn(pty);
  ASSERT_NE(console, nullptr);
  TextBuffer buffer;
  buffer.SetCursor(9, 19);
  console->Flush(buffer);
  std::string out = pty.Take();
  // The buffer counts from 0 and the terminal's cursor sequence from 1, so (9, 19) becomes 10;20
  // and (2, 4) below becomes 3;5.
  EXPECT_NE(out.find("\x1b[10;20H"), std::string::npos);
  buffer.SetCursorVisible(false);
  console->Flush(buffer);
  EXPECT_NE(pty.Take().find("\x1b[?25l"), std::string::npos);
  buffer.SetCursorVisible(true);
  buffer.SetCursor(2, 4);
  console->Flush(buffer);
  out = pty.Take();
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[3;5H"), std::string::npos);
}

TEST_F(LinuxConsoleTest, WhatCursesCannotDriveIsRefused) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave(), &before);
  // An unknown terminal type and a known one that cannot position the cursor must both give a null
  // console and leave the terminal's settings as they were.
  EXPECT_EQ(OpenOn(pty, "no-such-terminal-type"), nullptr);
  EXPECT_EQ(OpenOn(pty, "dumb"), nullptr);
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_TRUE(SameTermios(before, after));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LinuxConsole::Options options;
  options.term_type = "xterm";
  EXPECT_EQ(LinuxConsole::Open(fds[1], options), nullptr);  // not a terminal
  close(fds[0]);
  close(fds[1]);
}

TEST_F(LinuxConsoleTest, ACrashSignalRestoresTheTerminalBeforeTheDoorDies) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave(), &before);
  // The crash happens in a child, which shares the pty with the test. The parent can therefore
  // read the settings and the output the child left behind.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LinuxConsole::Options options;
    options.term_type = "xterm-256color";
    auto console = LinuxConsole::Open(pty.slave(), std::move(options));
    // _exit leaves without running the exit handlers and the rest of the test program a second
    // time in the child.
    if (!console) _exit(3);
    TextBuffer buffer;
    buffer.SetCursorVisible(false);
    console->Flush(buffer);
    // abort unwinds nothing, so the console's destructor does not run. Whatever restores the
    // terminal has to do it on the way through SIGABRT.
    abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child must still die of the signal: a restore that swallowed it and exited normally would
  // fail here. An exit status of 3 means the console never opened.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_TRUE(SameTermios(before, after));
  const std::string out = pty.Take();
  // The searches below start at the hide sequence, so a show sequence sent while the console was
  // starting does not count as the cursor coming back.
  const size_t hidden = out.find("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h", hidden), std::string::npos);    // cursor back
  EXPECT_NE(out.find("\x1b[?1049l", hidden), std::string::npos);  // normal screen back
}

TEST(SysopConsoleTest, TheCallersTerminalIsNeverTheConsole) {
  SysopTerminalOptions callers;
  callers.line_uses_terminal = true;
  // Whether the call is remote makes no difference once the line itself uses the terminal: the
  // console is headless and the keyboard has no descriptor to wait on.
  for (bool remote : {true, false}) {
    callers.remote_call = remote;
    SysopTerminal terminal = OpenSysopTerminal(callers);
    EXPECT_TRUE(terminal.console->Headless());
    EXPECT_EQ(terminal.console_fd, -1);  // no shell on the caller's terminal
    EXPECT_EQ(terminal.keyboard->WaitFd(), -1);
    EXPECT_FALSE(terminal.keyboard->KbdKeyWaiting());
    EXPECT_TRUE(OpenSysopConsole(callers)->Headless());
  }
}

// --- The console on a real terminal emulator: tmux runs this binary's demo below in
// a pane, the test reads the pane back and types into it.

// The demo: the sysop's terminal as the door opens it, a scene, and every key read
// shown as "code" or "code+alt" on row 21, until q.
TEST(ConsoleDemo, DISABLED_ShowSceneAndEchoKeys) {
  // The DISABLED_ prefix keeps this out of normal runs; the tmux test starts it by name with
  // --gtest_also_run_disabled_tests.
  SysopTerminal terminal = OpenSysopTerminal(SysopTerminalOptions{});
  ASSERT_FALSE(terminal.console->Headless());
  FakeLine no_line;
  LinuxMultitasker multitasker(*terminal.keyboard, no_line);
  TextBuffer buffer;
  PaintScene(buffer);
  buffer.FastPrint("READY adapter " + std::to_string(terminal.console->DetectVideoAdapter()), 1, 1, 0x0A);
  // Blanks the row of 'V's that PaintScene left on row 21, so the growing list of keys stands on
  // clear ground.
  buffer.FastPrint(std::string(80, ' '), 21, 1, 0x07);
  std::string keys = "keys:";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    terminal.console->Flush(buffer);
    multitasker.GiveUpTimeSlice(1);
    while (terminal.keyboard->KbdKeyWaiting()) {
      // Alt is asked for while the key is still waiting, before KbdReadKey takes it.
      const bool alt = !terminal.keyboard->KbdAltUp();
      const int16_t key = terminal.keyboard->KbdReadKey();
      if (key == 'q') return;
      keys += " " + std::to_string(key) + (alt ? "+alt" : "");
      buffer.FastPrint(keys, 21, 1, 0x07);
    }
  }
}

// Runs a shell command line; its standard output.
std::string Shell(const std::string& command) {
  // A command that cannot be started gives an empty string, and its exit status is dropped.
  // Callers that need a status have the command print it, as Alive does with "echo yes".
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class TmuxPane {
 public:
  // A socket name with the process id gives each run its own tmux server, apart from the user's
  // and from parallel runs. No configuration file is read, and UTF-8 is forced so the box
  // characters survive. Later commands are built on this prefix.
  TmuxPane() : tmux_("LC_ALL=C.UTF-8 tmux -u -f /dev/null -L vh-console-test-" + std::to_string(getpid())) {}
  ~TmuxPane() { Shell(tmux_ + " kill-server 2>/dev/null"); }
  void Start(const std::string& command, int cols, int rows) {
    // The single quotes leave redirections and "$?" to the shell inside the pane, so the command
    // itself must not contain a single quote.
    Shell(tmux_ + " new-session -d -s demo -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
        " '" + command + "'");
  }
  std::string Capture(bool escapes = false) {
    // -N keeps trailing spaces and -e keeps the colour sequences. Until the session exists the
    // result is empty, which the polling below treats as not there yet.
    return Shell(tmux_ + " capture-pane -p -N " + (escapes ? "-e " : "") + "-t demo 2>/dev/null");
  }
  // Polls the pane until it shows every one of the texts (a frame may reach the
  // pane in pieces); what it showed last.
  std::string WaitForAll(const std::vector<std::string>& texts, bool escapes = false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string screen;
    while (std::chrono::steady_clock::now() < deadline) {
      screen = Capture(escapes);
      if (std::all_of(texts.begin(), texts.end(),
                      [&](const std::string& t) { return screen.find(t) != std::string::npos; }))
        return screen;
      // Without descriptors, poll is simply a sleep of 20 ms.
      poll(nullptr, 0, 20);
    }
    ADD_FAILURE() << "the pane never showed \"" << texts.back() << "\"...; it showed:\n" << screen;
    return screen;
  }
  std::string WaitFor(const std::string& text) { return WaitForAll({text}); }
  void Keys(const std::string& keys) { Shell(tmux_ + " send-keys -t demo " + keys); }
  void Resize(int cols, int rows) {
    Shell(tmux_ + " resize-window -t demo -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  bool Alive() { return Shell(tmux_ + " has-session -t demo 2>/dev/null && echo yes") == "yes\n"; }

 private:
  std::string tmux_;
};

// The SGR parameters in effect where the text starts, in a capture with escapes.
std::set<int> SgrBefore(const std::string& screen, const std::string& text) {
  const size_t at = screen.find(text);
  if (at == std::string::npos) return {};
  const size_t line = screen.rfind('\n', at);
  // Takes the stretch from the start of the text's line up to the text, so colours set earlier in
  // that row are in the set too. On the first row there is no newline before it and the stretch
  // starts at 0; a text not found gives an empty set.
  return SgrParams(screen.substr(line == std::string::npos ? 0 : line, at - (line == std::string::npos ? 0 : line)));
}

TEST(ConsoleOnTmuxTest, BoxesColoursKeysAndResizeOnARealTerminal) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink adds no terminating zero, which is why one byte of the buffer was held back.
  exe[n] = 0;
  const TempDir temp("vh-console");
  const std::string dir = temp.path().string();
  TmuxPane pane;
  pane.Start(std::string(exe) +
                 " --gtest_filter=ConsoleDemo.DISABLED_ShowSceneAndEchoKeys"
                 " --gtest_also_run_disabled_tests >" + dir + "/out 2>&1; echo $? >" + dir + "/status",
             90, 28);
  // Row 25 is drawn last: once it shows, the whole first frame is in.
  std::string screen = pane.WaitForAll({"READY adapter 7", "Blinking"});
  EXPECT_NE(screen.find("╔══════════════════════════════╗"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║"), std::string::npos);
  EXPECT_NE(screen.find("╚══════════════════════════════╝"), std::string::npos);
  EXPECT_NE(screen.find("VORNHALT ░▒▓█"), std::string::npos);

  const std::string coloured = pane.WaitForAll({"Blinking"}, true);
  const std::set<int> title = SgrBefore(coloured, "VORNHALT");  // 0x4E
  EXPECT_TRUE(title.count(41)) << coloured;
  // tmux may pass bright yellow on as 93 or as bold plus 33; either is the right colour for 0x4E.
  EXPECT_TRUE(title.count(93) || (title.count(1) && title.count(33))) << coloured;
  const std::set<int> frame = SgrBefore(coloured, "╔");  // 0x1F
  EXPECT_TRUE(frame.count(44));
  EXPECT_TRUE(frame.count(97) || (frame.count(1) && frame.count(37)));
  EXPECT_TRUE(SgrBefore(coloured, "Blinking").count(5));

  pane.Keys("a Enter M-x M-r M-= F1 Up PageDown BSpace");
  // Plain keys come as their character codes, 97 for 'a' and 13 for Enter. The others come as
  // negated PC scan codes: -45 is Alt-X, -59 F1 and -72 Up.
  pane.WaitFor("keys: 97 13 -45+alt -19+alt -131+alt -59 -72 -81 8");
  // Sent by itself after the other keys have been read, because terminals also send Alt keys as an
  // ESC followed by the key.
  pane.Keys("Escape");
  pane.WaitFor("-81 8 27");

  pane.Resize(50, 12);
  screen = pane.WaitFor("READY adapter 7");
  EXPECT_NE(screen.find("╔═══════════"), std::string::npos);
  // The key list on row 21 lies outside the 12-row pane, so this 'b' (98) can be seen only after
  // the pane has grown back.
  pane.Keys("b");
  pane.Resize(90, 28);
  pane.WaitFor("27 98");

  pane.Keys("q");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (pane.Alive() && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 20);
  EXPECT_FALSE(pane.Alive());
  // The pane's shell writes the status before it ends, so the file is complete once the session is
  // gone. Status 0 means the demo's own assertions held as well.
  EXPECT_EQ(Shell("cat " + dir + "/status"), "0\n") << Shell("cat " + dir + "/out");
}

}  // namespace
}  // namespace vornhalt
