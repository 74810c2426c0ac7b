// A caller on a loopback socket and the door program it calls: a scratch door
// directory, the door run headless or under tmux (so that it has a sysop's
// console), and a scripted telnet caller whose screen is the library's own
// interpreter fed with every data byte received.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "doorlib/local_screen.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous: reached only when something is wrong, even on a loaded machine.
inline constexpr milliseconds kDeadline{30000};

inline constexpr std::string_view kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C",
                                  kLeft = "\x1b[D";

std::string ReadWholeFile(const fs::path& path);
void WriteWholeFile(const fs::path& path, std::string_view bytes);
// A file of tests/e2e/fixtures/net.
std::string NetFixture(const std::string& name);

// DORINFO1.DEF for John Smith on COM1 with ANSI and |minutes| left.
std::string DorinfoDropFile(int minutes = 45);

// A copy of the sample door directory with the program linked in as ./vornhalt, a
// VORNHALT.CFG whose first item is DORINFO1.DEF (so RETURN.BAT starts a door for
// the same call) and that drop file. Removed with everything in it at the end.
class DoorDirectory {
 public:
  DoorDirectory();
  ~DoorDirectory();
  DoorDirectory(const DoorDirectory&) = delete;
  DoorDirectory& operator=(const DoorDirectory&) = delete;

  const fs::path& path() const { return path_; }
  void Write(const std::string& name, std::string_view bytes) const;
  std::string Read(const std::string& name) const;
  // The fixture PLAYER.FIL: John Smith is a returning fighter.
  void ReturningFighter() const;

 private:
  fs::path path_;
};

// Two ends of one TCP connection on 127.0.0.1: the caller's and the door's.
struct LoopbackPair {
  int caller = -1, door = -1;
};
LoopbackPair MakeLoopbackPair();
// A connection to 127.0.0.1:port, or -1.
int ConnectLoopback(uint16_t port);

// The caller's terminal: an 80x25 ANSI screen at the far end of the connection.
class SocketCaller {
 public:
  // |telnet|: the door speaks telnet on this connection, so IAC sequences are taken
  // out of the data and the door's offers are accepted.
  SocketCaller(int fd, bool telnet);
  ~SocketCaller();
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;

  // Takes in what has arrived, waiting up to |wait| for the first byte. False once
  // the door has closed the connection.
  bool Pump(milliseconds wait);
  // Polls until |done| holds; false at the deadline (or when the line ends first).
  template <typename Pred>
  bool WaitUntil(Pred done, milliseconds deadline = kDeadline) {
    const auto give_up = Clock::now() + deadline;
    while (!done()) {
      if (Clock::now() >= give_up) return false;
      if (!Pump(milliseconds(20)) && !done()) return false;
    }
    return true;
  }
  // The screen shows |text| (CP437 bytes) somewhere.
  bool WaitForScreen(std::string_view text, milliseconds deadline = kDeadline);
  // Received data (telnet taken out) holds |bytes| at or after |from|.
  bool WaitForData(std::string_view bytes, size_t from = 0, milliseconds deadline = kDeadline);
  // The door ends the connection.
  bool WaitForClose(milliseconds deadline = kDeadline);

  void Send(std::string_view bytes);
  // Enter as a telnet client sends it: CR NUL.
  void Enter() { Send(std::string_view("\r\0", 2)); }
  // Ends the call: an orderly close, or a reset as a crashed client gives.
  void Close();
  void Reset();

  bool ScreenShows(std::string_view text) const;
  // Row 1..25 as CP437 bytes, trailing blanks dropped.
  std::string Row(int row) const;
  // Rows first..last as UTF-8 lines, trailing blanks dropped, as tmux shows them.
  std::vector<std::string> RowsUtf8(int first, int last) const;
  std::string ScreenDump() const;
  // The item between the lightbar's ">" and "<", empty when none.
  std::string MenuSelection() const;
  const TextBuffer& buffer() const { return buffer_; }

  int fd() const { return fd_; }
  bool closed() const { return closed_; }
  const std::string& raw() const { return raw_; }    // every byte received
  const std::string& data() const { return data_; }  // without telnet commands
  // The option negotiations received: verb (WILL..DONT) and option, in order.
  const std::vector<std::pair<uint8_t, uint8_t>>& negotiation() const { return negotiation_; }

 private:
  void Take(const char* bytes, size_t n);

  int fd_;
  bool telnet_;
  bool closed_ = false;
  TextBuffer buffer_;
  LocalScreen screen_{buffer_};
  std::string raw_, data_;
  std::vector<std::pair<uint8_t, uint8_t>> negotiation_;
  std::set<uint8_t> offered_will_, asked_do_;  // what this caller asked of itself and the door
  enum class In { kData, kIac, kVerb, kSub, kSubIac } in_ = In::kData;
  uint8_t verb_ = 0;
};

// The caller's part of a returning fighter's greeting, up to the main menu with the
// bar on "Fight": begin.dat (whose bytes are |begin|) to its end, the fighter screen
// showing |alias|, "No" to the instructions. |on_screen| is called at the first two
// screens once they are complete. False, with the failure reported, when a screen
// does not come.
bool GreetingToMainMenu(SocketCaller& caller, const std::string& begin, const std::string& alias,
                        const std::function<void(const char* where)>& on_screen = {});
// From the main menu into a fight with the first opponent, up to the hit-zone question.
bool MainMenuToFight(SocketCaller& caller);

// The door program on its way through one call.
class DoorProcess {
 public:
  // Without a console: a session of its own with no controlling terminal. |keep_fd|
  // is inherited as it is numbered here.
  static DoorProcess Headless(const DoorDirectory& dir, const std::string& line,
                              int keep_fd = -1,
                              const std::vector<std::string>& env = {});
  // Under tmux on an 80x25 terminal, the sysop's console.
  static DoorProcess OnConsole(const DoorDirectory& dir, const std::string& line,
                               const std::vector<std::string>& env = {});
  ~DoorProcess();
  DoorProcess(DoorProcess&& other) noexcept;
  DoorProcess& operator=(DoorProcess&&) = delete;

  pid_t pid() const { return pid_; }
  bool has_console() const { return !tmux_.empty(); }
  // The exit status once the door has ended, or nothing at the deadline (then it
  // is killed). -1: ended by a signal.
  std::optional<int> WaitExit(milliseconds deadline = kDeadline);
  // Still running (not yet reaped or dead in its pane).
  bool Running();
  void Signal(int sig) const;
  // The port a listen: door waits on, found through /proc; 0 at the deadline.
  uint16_t ListenPort(milliseconds deadline = kDeadline) const;
  // The running vornhalt processes below this one (a door RETURN.BAT started).
  std::vector<pid_t> ChildDoors() const;

  // The console's rows first..last, UTF-8, trailing blanks dropped.
  std::vector<std::string> ConsoleRows(int first, int last) const;
  std::string ConsoleDump() const;
  // Polls the console until |text| shows on it (on |row| when given).
  bool WaitForConsole(std::string_view text, int row = 0, milliseconds deadline = kDeadline,
                      milliseconds interval = milliseconds(20)) const;

 private:
  DoorProcess() = default;
  std::string Tmux(const std::string& args) const;

  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;
  std::string tmux_;  // "tmux -S socket" for a door on a console
  fs::path scratch_;
};

// Kilobytes of resident memory of a process, from /proc/PID/status; -1 when gone.
long ResidentKb(pid_t pid);
// CPU seconds used so far (user + system), from /proc/PID/stat.
double CpuSeconds(pid_t pid);
// Runs a shell command; its standard output.
std::string Shell(const std::string& command);

// Polls |done| until it holds or the deadline passes.
template <typename Pred>
bool Eventually(Pred done, milliseconds deadline = kDeadline,
                milliseconds interval = milliseconds(20)) {
  const auto give_up = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace vornhalt::e2e
