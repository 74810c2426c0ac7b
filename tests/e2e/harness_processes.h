// The door started as a BBS starts it, watched until it waits for input or ends.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_screens.h"

namespace vornhalt::e2e {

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
    Pty,     // a fresh pseudo-terminal (cooked) on standard input, output and error,
             // in a new session whose leader stands for the sysop's shell: the door
             // runs as that shell's foreground job, as when a sysop types its name
    BbsPty,  // the same terminal, but the door leads the new session itself, as a
             // BBS starts a door on a terminal it made for the caller
    None,    // a new session without a terminal: standard input /dev/null, output and
             // error to a pipe the test reads
  };
  Terminal terminal = Terminal::Pty;
  int rows = 25, cols = 80;  // the pseudo-terminal's size
  // Descriptors the door inherits: {number in the door, descriptor of the test}.
  std::vector<std::pair<int, int>> inherit{};
  // Terminal::None only: standard error on a pipe of its own (ErrorOutput), so that
  // Output() holds standard output alone.
  bool stderr_apart = false;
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
  // What the program wrote on its standard error, when SpawnOptions::stderr_apart.
  std::string ErrorOutput() const { return errors_ ? errors_->Bytes() : std::string(); }
  // Waits until the output (and the standard error apart) has reached its end: every
  // byte the program and what it started wrote has been read.
  bool WaitOutputEnd(std::chrono::milliseconds deadline = kDeadline) const;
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
  // The stand-in for the sysop's shell (Terminal::Pty): the door's parent, which ends
  // with the door's status; -1 when the door is the test's own child.
  pid_t shell_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
  int left_behind_ = 0;
  Fd master_;
  termios initial_settings_{};
  Fd pipe_;
  Fd error_pipe_;
  std::unique_ptr<ByteCollector> output_;
  std::unique_ptr<ByteCollector> errors_;
};

// The port a door started with VORNHALT_LINE=listen:HOST:0 waits on, from the line it
// writes on its standard error ("... waiting for a telnet caller on port N"); nullopt
// when it has not said so by the deadline. Start such a door with Terminal::None, so
// that its standard error is in Output().
std::optional<uint16_t> WaitForListenPort(const DoorProcess& door,
                                          std::chrono::milliseconds deadline = kDeadline);

}  // namespace vornhalt::e2e
