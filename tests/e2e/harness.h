// Tools for end-to-end tests of the real door program: a scratch door directory, the
// door started as a BBS starts it (on a pseudo-terminal, or with no terminal at all,
// with descriptors of our choosing inherited), the sysop's console read back through
// tmux, and a caller's end of the line rendered by the library's own interpreter.
//
// Every object here cleans up after itself in its destructor, also when a test fails
// half-way: processes are killed (their whole process group), threads joined,
// descriptors closed, directories removed.
//
// Nothing sleeps for a fixed time: wait with WaitFor (or the Wait* members built on
// it) for what you expect, with a generous deadline that only a failure reaches.
// Type a key only once the door waits for it (WaitIdle, or Answer, which waits for
// that first): a key that arrives while a screen file is still going out is
// swallowed by the display.
//
// A typical test, a stdio door (the caller on the door's own pseudo-terminal):
//
//   DoorDir dir;                                   // door/ copied, ./vornhalt linked
//   dir.Write("door.sys", DoorSys("Jane Doe"));
//   DoorProcess door({.dir = dir.path(), .args = {"door.sys"},
//                     .env = {{"VORNHALT_LINE", "stdio"}}});
//   ASSERT_TRUE(door.WaitForOutput("alias to be? "));
//   ASSERT_TRUE(door.Answer("Rex\r", "Press Enter"));  // typed once the door waits
//   CallerScreen screen;
//   door.Render(screen);                           // what the caller's terminal shows
//
// A socket door: SocketPair() or LoopbackListener, the door's end passed in
// SpawnOptions::inherit (or VORNHALT_LINE=connect:...), the test's end in a
// CallerLine. The sysop's console: TmuxConsole, read back with Screen().
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "doorlib/local_screen.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a sanitizer build on a loaded two-core machine; reached only when
// what a test waits for never comes.
inline constexpr std::chrono::milliseconds kDeadline = 20s;

// Polls the predicate every few milliseconds until it holds or the deadline passes;
// whether it held. The predicate is tried once more at the deadline.
bool WaitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds deadline = kDeadline);

std::string ReadFile(const fs::path& path);  // empty when missing
void WriteFile(const fs::path& path, std::string_view contents);

// Columns |col| .. |col| + |count| - 1 (1-based) of a UTF-8 screen row as a console
// capture gives it, counted in characters; blanks where the row is shorter.
std::string Columns(std::string_view utf8_row, int col, int count);

// Text with every byte outside printable ASCII written as \r, \n, \e or \xHH, for
// failure messages about raw bytes.
std::string Printable(std::string_view bytes);

// --- Descriptors -----------------------------------------------------------------

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A connected pair of stream sockets (AF_UNIX); both ends close-on-exec, so only the
// descriptors a DoorProcess is told to inherit reach the door.
std::pair<Fd, Fd> SocketPair();

// A TCP listener on 127.0.0.1 at a port the kernel picks.
class LoopbackListener {
 public:
  LoopbackListener();
  uint16_t port() const { return port_; }
  // The next connection, or an invalid Fd when none came before the deadline.
  Fd Accept(std::chrono::milliseconds deadline = kDeadline);

 private:
  Fd fd_;
  uint16_t port_ = 0;
};

// Connects to 127.0.0.1:port, retrying until the deadline (the door may not be
// listening yet); an invalid Fd when it never could.
Fd ConnectLoopback(uint16_t port, std::chrono::milliseconds deadline = kDeadline);

// Everything that arrives on a descriptor, read by a thread of its own until end of
// file or an error, so that the door never blocks writing to the test.
class ByteCollector {
 public:
  explicit ByteCollector(int fd);
  ~ByteCollector() { Stop(); }
  ByteCollector(const ByteCollector&) = delete;
  ByteCollector& operator=(const ByteCollector&) = delete;

  // Stops reading; what was read stays. The descriptor is never closed here.
  void Stop();

  std::string Bytes() const;
  size_t Size() const;
  bool Ended() const;  // end of file or a read error (EIO once a pty's slave is gone)
  // Waits until the bytes from offset |from| on contain |text|.
  bool WaitFor(std::string_view text, size_t from = 0,
               std::chrono::milliseconds deadline = kDeadline) const;

 private:
  void Run();

  int fd_;
  Fd stop_read_, stop_write_;
  mutable std::mutex mutex_;
  std::string bytes_;
  bool ended_ = false;
  std::thread thread_;
};

// --- Screens ---------------------------------------------------------------------

// What an 80x25 ANSI terminal shows for the bytes fed to it, rendered by the door
// library's own local-screen interpreter (the one the sysop's console shows).
class CallerScreen {
 public:
  CallerScreen() = default;
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  // A BEL outside a code rings the terminal's bell and shows nothing (the library's
  // interpreter, drawing a PC screen, would leave its glyph at the cursor).
  void Feed(std::string_view bytes);
  // Row 1..25 as CP437 bytes, trailing blanks removed.
  std::string Row(int row) const;
  // Row 1..25 as the console shows it: Unicode glyphs in UTF-8, trailing blanks
  // removed, so that it compares with a tmux capture.
  std::string RowUtf8(int row) const;
  // Rows 1..25 joined by line feeds.
  std::string Text() const;
  bool Contains(std::string_view text) const;
  // Row and column 1-based.
  Cell At(int row, int col) const { return buffer_.At(row - 1, col - 1); }
  const TextBuffer& buffer() const { return buffer_; }

 private:
  TextBuffer buffer_;
  LocalScreen screen_{buffer_};
};

// A telnet client's view of a byte stream: the data it would show (IAC IAC is one
// byte 255) and the commands it would answer, kept apart. Fed in any pieces.
class TelnetDecoder {
 public:
  void Feed(std::string_view bytes);
  const std::string& data() const { return data_; }
  // Each command whole, IAC included: "\xff\xfb\x01" is IAC WILL ECHO; a
  // subnegotiation runs from IAC SB to IAC SE.
  const std::vector<std::string>& commands() const { return commands_; }
  bool HasCommand(std::string_view command) const;

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  State state_ = State::Data;
  std::string data_;
  std::string command_;
  std::vector<std::string> commands_;
};

// The caller's end of a connection to the door. What arrives is gathered by a thread
// of its own; for a telnet line, Data() is what a telnet client would show.
class CallerLine {
 public:
  enum class Protocol { Raw, Telnet };
  CallerLine(Fd fd, Protocol protocol);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  int fd() const { return fd_.get(); }
  // Keys as the caller's terminal sends them (for telnet: "\r\0" or "\r\n" for Enter,
  // 255 doubled, as the test chooses).
  void Send(std::string_view bytes) const;
  std::string Raw() const { return bytes_->Bytes(); }  // every byte received
  TelnetDecoder Decoded() const;                       // Raw() through a telnet client
  std::string Data() const;  // Raw() for a raw line, Decoded().data() for telnet
  size_t DataSize() const { return Data().size(); }
  // Waits until the data from offset |from| on contain |text|.
  bool WaitForData(std::string_view text, size_t from = 0,
                   std::chrono::milliseconds deadline = kDeadline) const;
  void Render(CallerScreen& screen) const { screen.Feed(Data()); }
  bool WaitEnded(std::chrono::milliseconds deadline = kDeadline) const;  // the door closed
  void Close();                                                          // the caller hangs up

 private:
  Fd fd_;
  Protocol protocol_;
  std::unique_ptr<ByteCollector> bytes_;
};

inline constexpr char kIac = '\xff';
inline const std::string kWillEcho = "\xff\xfb\x01";
inline const std::string kWillSuppressGoAhead = "\xff\xfb\x03";

// --- Processes -------------------------------------------------------------------

// Waits until the program waits for input: the newest descendant of |pid| (the pid
// itself when it started nothing, the door RETURN.BAT started when it did) is asleep
// in poll, ppoll, select or read. A key sent on seeing the last text of a screen file
// could still fall into the display, which swallows keys; sent once this holds, it
// reaches the prompt.
bool WaitIdle(pid_t pid, std::chrono::milliseconds deadline = kDeadline);

// How a DoorProcess is started.
struct SpawnOptions {
  fs::path dir{};  // working directory
  std::string program = "./vornhalt";
  std::vector<std::string> args{};  // after argv[0]
  // Added to the clean environment (see CleanEnvironment), overriding it.
  std::map<std::string, std::string> env{};
  enum class Terminal {
    Pty,   // a new session whose controlling terminal is a fresh pseudo-terminal
           // (cooked, as a BBS leaves it) on standard input, output and error
    None,  // a new session without a terminal: standard input /dev/null, output and
           // error to a pipe the test reads
  };
  Terminal terminal = Terminal::Pty;
  int rows = 25, cols = 80;  // the pseudo-terminal's size
  // Descriptors the door inherits: {number in the door, descriptor of the test}.
  std::vector<std::pair<int, int>> inherit{};
};

// The environment a door is started with: PATH, HOME, a UTF-8 locale, TERM=xterm
// and the sanitizers' options of the test's own environment; nothing else of it, in
// particular no VORNHALT_* setting the person running the tests may have.
std::map<std::string, std::string> CleanEnvironment();

// The status of an ended process: its exit status, or 128 + the signal that ended it.
int StatusOf(int wait_status);

// A program (normally the door) started as a BBS starts it, in a process group of
// its own; whatever it started is killed with it when the test ends.
class DoorProcess {
 public:
  explicit DoorProcess(const SpawnOptions& options);
  ~DoorProcess();  // SIGKILL to the process group if still running, then reaped
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The pseudo-terminal's master side; -1 for Terminal::None.
  int pty() const { return master_.get(); }

  // Everything the program wrote on its terminal (or, without one, on its standard
  // output and error) so far.
  std::string Output() const { return output_->Bytes(); }
  size_t OutputSize() const { return output_->Size(); }
  // Waits until the output from offset |from| on contains |text|.
  bool WaitForOutput(std::string_view text, size_t from = 0,
                     std::chrono::milliseconds deadline = kDeadline) const {
    return output_->WaitFor(text, from, deadline);
  }
  // The output rendered on an 80x25 ANSI screen (meaningful when the terminal is the
  // caller's line, as for a stdio door).
  void Render(CallerScreen& screen) const { screen.Feed(Output()); }

  // Bytes typed on the terminal, as a caller or the BBS sends them.
  void Type(std::string_view bytes) const;
  // The terminal's settings now, as the door has set them (Terminal::Pty only), and
  // as they were before the door started: cooked, as a BBS leaves them.
  termios TerminalSettings() const;
  const termios& InitialTerminalSettings() const { return initial_settings_; }
  // Closes the master side: to the door, the caller hung up. Output stays readable.
  void HangUpTerminal();

  bool WaitIdle(std::chrono::milliseconds deadline = kDeadline) const {
    return e2e::WaitIdle(pid_, deadline);
  }
  // Types |keys| once the program waits for input, then waits for |text| among what
  // it writes after them.
  bool Answer(std::string_view keys, std::string_view text,
              std::chrono::milliseconds deadline = kDeadline) const;

  void Signal(int signal) const;
  // Waits for the end; the status (see StatusOf), or nullopt when it is still
  // running at the deadline (it is then killed, and the test should fail).
  std::optional<int> WaitExit(std::chrono::milliseconds deadline = kDeadline);
  bool Running();
  // How many processes of its group were still running when it ended (a door that
  // RETURN.BAT started, left to itself); they are killed then. Meaningful once
  // WaitExit has returned a status.
  int LeftBehind() const { return left_behind_; }

 private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
  int left_behind_ = 0;
  Fd master_;
  termios initial_settings_{};
  Fd pipe_;
  std::unique_ptr<ByteCollector> output_;
};

// The sysop's console: a program run in a detached 80x25 tmux session on a private
// server, whose screen the test reads and into which it types. tmux is the terminal
// emulator, so the screen is what a sysop would see.
class TmuxConsole {
 public:
  // Starts options.program with options.args in options.dir, with CleanEnvironment
  // plus options.env, TERM being tmux's own (terminal, rows, cols and inherit do not
  // apply: tmux's server passes no descriptors on; start a helper in the pane that
  // opens them, as bash's /dev/tcp does, then execs the door).
  explicit TmuxConsole(const SpawnOptions& options);
  ~TmuxConsole();  // ends the server and with it the program
  TmuxConsole(const TmuxConsole&) = delete;
  TmuxConsole& operator=(const TmuxConsole&) = delete;

  // The 25 rows as UTF-8, trailing blanks removed; empty rows when tmux is gone.
  std::vector<std::string> Screen() const;
  std::string ScreenText() const;  // the rows joined by line feeds
  // The 25 rows with their colours as escape sequences and trailing blanks kept, one
  // line each (tmux capture-pane -e -N).
  std::string ScreenWithColours() const;
  bool Contains(std::string_view text) const;
  bool WaitForScreen(std::string_view text, std::chrono::milliseconds deadline = kDeadline) const;
  bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& predicate,
                     std::chrono::milliseconds deadline = kDeadline) const;

  // Text typed literally, byte for byte.
  void Type(std::string_view text) const;
  // tmux key names: "Enter", "Escape", "Up", "M-x", ...
  void Keys(const std::vector<std::string>& names) const;

  // The pane's process: the shell that runs the program and records its status
  // (WaitIdle looks at its newest descendant, the program or what it started).
  pid_t PanePid() const;
  bool WaitIdle(std::chrono::milliseconds deadline = kDeadline) const {
    return e2e::WaitIdle(PanePid(), deadline);
  }
  // Waits for the program to end; its exit status (128 + the signal that ended it,
  // -1 when none was recorded), or nullopt at the deadline.
  std::optional<int> WaitExit(std::chrono::milliseconds deadline = kDeadline) const;

 private:
  std::string Tmux(const std::vector<std::string>& args) const;

  fs::path dir_;  // the server's socket and configuration
  fs::path socket_;
  std::map<std::string, std::string> env_;
};

// The port a door started with VORNHALT_LINE=listen:HOST:0 waits on, from the line it
// writes on its standard error ("... waiting for a telnet caller on port N"); nullopt
// when it has not said so by the deadline. Start such a door with Terminal::None, so
// that its standard error is in Output().
std::optional<uint16_t> WaitForListenPort(const DoorProcess& door,
                                          std::chrono::milliseconds deadline = kDeadline);

// --- The door directory and its files ----------------------------------------------

// A scratch directory made from the sample door directory door/, with ./vornhalt
// linked to the door program under test; removed at the end of the test.
class DoorDir {
 public:
  // |copy_sample| false: an empty directory with only ./vornhalt in it.
  explicit DoorDir(bool copy_sample = true);
  ~DoorDir();
  DoorDir(const DoorDir&) = delete;
  DoorDir& operator=(const DoorDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }
  void Write(std::string_view name, std::string_view contents) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // A file of the e2e fixtures (tests/e2e/fixtures) copied in under |name|.
  void CopyFixture(std::string_view fixture, std::string_view name) const;
  // A one-node board: node1/<drop_name> holding |drop|, a VORNHALT.CFG naming it with
  // |board| as the BBS's name and 500 as the start money, and |begin| as begin.dat.
  void WriteNodeBoard(std::string_view drop_name, std::string_view drop, std::string_view board,
                      std::string_view begin) const;

 private:
  fs::path path_;
};

// One fighter of PLAYER.FIL, as its eight lines.
struct FighterLines {
  std::string user_name, alias;
  int money = 0, full_health = 0, score = 0, face = 0, chest = 0, stomach = 0;
  bool operator==(const FighterLines&) const = default;
};
void PrintTo(const FighterLines& fighter, std::ostream* out);  // for gtest's messages

// The eight lines of a record as the game writes them: texts as they are, numbers
// with one leading blank (or the minus sign) and one trailing blank, CR LF after each.
std::string RecordText(const FighterLines& fighter);

// PLAYER.FIL read strictly: every line ends in CR LF, the lines come in complete
// records of eight, and every number line is exactly as RecordText writes it.
// nullopt, with the reason in |problem|, for anything else.
std::optional<std::vector<FighterLines>> ParsePlayerFile(std::string_view contents,
                                                         std::string* problem = nullptr);

// Drop files as Linux BBS packages write them; |line_end| "\r\n" or "\n".
// DOOR.SYS: the caller on COM1 with ANSI ("GR"), 60 minutes.
std::string DoorSys(std::string_view user_name, std::string_view line_end = "\r\n",
                    std::string_view port = "COM1:");
// DOOR32.SYS: comm type (0 local, 1 serial, 2 telnet), the handle, ANSI, 60 minutes;
// the caller logs in under the real name (lines 6 and 7 alike), on node 3.
std::string Door32Sys(std::string_view user_name, int comm_type, std::string_view handle,
                      std::string_view line_end = "\r\n");
// DORINFO1.DEF: the caller on COM1 with ANSI.
std::string DorinfoDef(std::string_view first_name, std::string_view last_name,
                       std::string_view line_end = "\r\n");
// CHAIN.TXT: the caller on port 1 with ANSI, 3600 seconds left.
std::string ChainTxt(std::string_view user_name, std::string_view line_end = "\r\n");

}  // namespace vornhalt::e2e
