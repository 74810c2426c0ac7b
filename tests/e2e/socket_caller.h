// A scripted telnet caller on a loopback socket, and the door on a sysop's console
// for it; built on the shared end-to-end harness (harness.h and its parts).
//
// Unlike the harness's CallerLine, which reads everything at once on a thread of
// its own, this caller reads only when the test pumps it: so a test can also be a
// caller who stops reading. It answers the door's telnet offers as a client does and
// renders the data as it comes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"
#include "tests/e2e/harness_screens.h"
#include "tests/e2e/harness_telnet.h"
#include "tests/e2e/harness_tmux.h"

namespace vornhalt::e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline constexpr std::string_view kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C",
                                  kLeft = "\x1b[D";

// A file of tests/e2e/fixtures/net.
std::string NetFixture(const std::string& name);

// Makes |dir| a call of John Smith: DORINFO1.DEF on COM1 with ANSI, and a
// VORNHALT.CFG whose first item is that drop file, so that RETURN.BAT starts the door
// again for the same call. |returning|: the fixture PLAYER.FIL, where John Smith's
// fighter is Grimjaw.
void PrepareCall(const DoorDir& dir, bool returning);

// Both ends of one TCP connection on 127.0.0.1.
struct TcpPair {
  Fd caller, door;
};
TcpPair MakeTcpPair();

// The door without a console, as a BBS starts a socket door: |door_end| is the
// caller's telnet connection, descriptor 3 in the door (VORNHALT_LINE=telnet-fd:3;
// |raw| makes it fd:3, a line on which the BBS speaks telnet).
std::unique_ptr<DoorProcess> StartHeadless(const DoorDir& dir, Fd door_end, bool raw = false);

// The caller's terminal: an 80x25 ANSI screen at the far end of the connection.
class SocketCaller {
 public:
  // |telnet|: the door speaks telnet on this connection.
  SocketCaller(Fd fd, bool telnet);
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;

  // Takes in what has arrived, waiting up to |wait| for the first byte, and never
  // more than |at_most| bytes. False once the door has closed the connection.
  bool Pump(milliseconds wait, size_t at_most = SIZE_MAX);
  // Takes in bytes until |count| in all have arrived, and not one more: what the door
  // sends after them stays in the kernel's buffers, as for a caller who stops reading.
  bool ReadExactly(size_t count, milliseconds deadline = kDeadline);
  // Pumps until |done| holds; false at the deadline, or when the line ends first.
  bool WaitUntil(const std::function<bool()>& done, milliseconds deadline = kDeadline);
  // The screen shows |text| (CP437 bytes; trailing blanks do not count).
  bool WaitForScreen(std::string_view text, milliseconds deadline = kDeadline);
  // The data (telnet taken out) hold |bytes| at or after |from|.
  bool WaitForData(std::string_view bytes, size_t from = 0, milliseconds deadline = kDeadline);
  // The door ends the connection.
  bool WaitForClose(milliseconds deadline = kDeadline);

  void Send(std::string_view bytes);
  // Enter as a telnet client sends it: CR NUL.
  void Enter() { Send(std::string_view("\r\0", 2)); }
  // The caller hangs up: an orderly close, or a reset as a crashed client gives.
  void Close();
  void Reset();

  bool ScreenShows(std::string_view text) const;
  std::string Row(int row) const { return screen_.Row(row); }  // CP437, 1..25
  std::vector<std::string> RowsUtf8(int first, int last) const;
  std::string ScreenDump() const;
  // The item between the lightbar's ">" and "<"; empty when there is none.
  std::string MenuSelection() const;
  const CallerScreen& screen() const { return screen_; }
  // The door sends this caller UTF-8 (see CallerScreen::TakeUtf8).
  void TakeUtf8() { screen_.TakeUtf8(); }

  int fd() const { return fd_.get(); }
  const std::string& raw() const { return raw_; }  // every byte received
  const std::string& data() const { return telnet_ ? decoder_.data() : raw_; }
  // The option negotiations received (verb WILL..DONT, option), in order.
  std::vector<std::pair<uint8_t, uint8_t>> Negotiation() const;

 private:
  void Take(const char* bytes, size_t n);

  Fd fd_;
  bool telnet_;
  bool closed_ = false;
  std::string raw_;
  TelnetDecoder decoder_;
  size_t rendered_ = 0;  // data fed to the screen so far
  size_t answered_ = 0;  // telnet commands looked at so far
  CallerScreen screen_;
  std::set<uint8_t> offered_will_, asked_do_;  // what this caller asked for itself
};

// The door on the sysop's console: tmux runs it with VORNHALT_LINE=|line| and the
// drop file DORINFO1.DEF, through a shell that keeps its exit status (tmux may know
// none for a dead pane whose process it has not reaped). |env| is added to the
// door's environment.
class ConsoleDoor {
 public:
  ConsoleDoor(const DoorDir& dir, const std::string& line,
              const std::map<std::string, std::string>& env = {});
  ~ConsoleDoor();
  ConsoleDoor(const ConsoleDoor&) = delete;
  ConsoleDoor& operator=(const ConsoleDoor&) = delete;

  // The port a listen: door says it waits on, before its console takes the screen.
  std::optional<uint16_t> ListenPort(milliseconds deadline = kDeadline) const;
  // The door the pane's shell started; -1 when there is none (yet, or any more).
  pid_t DoorPid() const;
  // Doors running below that one (a door RETURN.BAT started).
  std::vector<pid_t> ChildDoors() const;
  // The process whose newest descendant is the door that has the caller now.
  pid_t Root() const { return console_.PanePid(); }
  bool Running() const;
  void Signal(int signal) const;
  // The door's exit status (128 + n for signal n); nullopt at the deadline.
  std::optional<int> WaitExit(milliseconds deadline = kDeadline) const;

  // The console's rows first..last, UTF-8, trailing blanks dropped.
  std::vector<std::string> Rows(int first, int last) const;
  std::string Dump() const;
  // The console's rows with their colours (TmuxConsole::ScreenWithColours).
  std::string ScreenWithColours() const { return console_.ScreenWithColours(); }
  // The sysop at the console's keyboard: tmux key names ("M-c", "Escape"), or text.
  void Keys(const std::vector<std::string>& names) const { console_.Keys(names); }
  void Type(std::string_view text) const { console_.Type(text); }
  // Reads the console every |interval| until |text| shows on |row|.
  bool WaitForRow(std::string_view text, int row, milliseconds deadline = kDeadline,
                  milliseconds interval = milliseconds(10)) const;

 private:
  fs::path scratch_;  // where the shell leaves the status
  TmuxConsole console_;
};

// Polls |done| every |interval| until it holds or the deadline passes.
bool PollUntil(const std::function<bool()>& done, milliseconds deadline, milliseconds interval);
// Kilobytes of resident memory (VmRSS of /proc/PID/status); -1 when gone.
long ResidentKb(pid_t pid);
// CPU seconds used so far, user and system (/proc/PID/stat); -1 when gone.
double CpuSeconds(pid_t pid);

// The caller's part of a returning fighter's greeting, up to the main menu with the
// bar on "Fight": begin.dat (whose bytes are |begin|) to its end, the fighter screen
// showing |alias|, "No" to the instructions. Keys go only once the door below |root|
// waits for them. |on_screen| is called at the first two screens once complete.
// False, with the failure reported, when a screen does not come.
bool GreetingToMainMenu(SocketCaller& caller, pid_t root, const std::string& begin,
                        const std::string& alias,
                        const std::function<void(const char* where)>& on_screen = {});
// From the main menu into a fight with the first opponent, up to the hit-zone question.
bool MainMenuToFight(SocketCaller& caller);

// The prompts of a fight that wait for the caller; the last is the question that ends
// the fight.
inline constexpr std::string_view kHitPrompt = "Where would you like to hit Computer? ";
inline constexpr std::string_view kPlayAgainPrompt = "Would you like to Play Again? ";
inline constexpr std::string_view kFightPrompts[] = {
    kHitPrompt, "Press Enter For Computers Turn...", "Press Enter For Your Turn...",
    "Press Enter To Continue.......", kPlayAgainPrompt};

// The first fight prompt in the caller's data from |from| on, and where it ends.
std::optional<std::pair<std::string_view, size_t>> NextPrompt(const SocketCaller& caller,
                                                              size_t from);

}  // namespace vornhalt::e2e
