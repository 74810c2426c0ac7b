/*
 * Plays the far end of the door's line for the tests and watches the door's processes from
 * outside. Bytes from the socket enter through Pump, which hands them to Take; Take keeps them
 * raw, decodes telnet, draws the caller's screen and answers the door's offers. No thread reads in
 * the background, so the screen and data move on only while a wait or a Pump runs. The console
 * side runs the door under a shell, finds its processes through /proc and learns its exit status
 * from a file that the shell writes. The scripts at the end combine these waits with key presses,
 * and send a key only after the screen it answers has come.
 */
#include "tests/e2e/socket_caller.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/harness_socket_door.h"

namespace vornhalt::e2e {

namespace {

// WILL is the lowest of the four, so "verb >= kWill" picks out option negotiation from the other
// telnet commands.
constexpr uint8_t kWill = 251, kWont = 252, kDo = 253, kDont = 254;

std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The fields of /proc/PID/stat after the command name: [0] is the state (field 3).
std::vector<std::string> StatFields(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or a ')', so the split
  // starts after the last one. "1234 (sh) S 1200 ..." gives [0] = "S" and [1] = "1200", the
  // parent. Text without a ')' gives an empty vector, so users check the size before they index.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return {};
  return Words(stat.substr(name_end + 1));
}

// The running vornhalt processes below |top|, nearest first.
std::vector<pid_t> DoorsBelow(pid_t top) {
  std::vector<pid_t> doors;
  // ChildDoors passes on the -1 that DoorPid returns when no door runs; the answer is then an
  // empty list.
  if (top <= 0) return doors;
  std::error_code ec;
  const fs::path binary = fs::canonical(VORNHALT_BINARY, ec);
  std::vector<std::pair<pid_t, pid_t>> parent_of;  // (pid, ppid) of the living
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    const std::vector<std::string> f = StatFields(pid);
    // A zombie has already exited and only waits to be reaped, so it does not count as a running
    // door.
    if (f.size() > 1 && f[0] != "Z") parent_of.emplace_back(pid, static_cast<pid_t>(std::stol(f[1])));
  }
  std::vector<pid_t> below{top};  // breadth first: parents before their children
  // The list grows while it is walked, which is why the loop goes by index: push_back may move the
  // elements.
  for (size_t i = 0; i < below.size(); ++i)
    for (auto [pid, ppid] : parent_of)
      if (ppid == below[i]) below.push_back(pid);
  // Starts at 1 to leave out |top| itself. With a door as |top|, the result therefore holds just
  // the doors started below it.
  for (size_t i = 1; i < below.size(); ++i)
    if (fs::read_symlink("/proc/" + std::to_string(below[i]) + "/exe", ec) == binary)
      doors.push_back(below[i]);
  return doors;
}

}  // namespace

std::string NetFixture(const std::string& name) {
  return ReadFile(fs::path(VORNHALT_SOURCE_DIR) / "tests/e2e/fixtures/net" / name);
}

void PrepareCall(const DoorDir& dir, bool returning) {
  dir.Write("DORINFO1.DEF", DorinfoDef("JOHN", "SMITH"));
  dir.CopyFixture("net/VORNHALT.CFG", "VORNHALT.CFG");
  if (returning) dir.CopyFixture("net/PLAYER.FIL", "PLAYER.FIL");
}

TcpPair MakeTcpPair() {
  LoopbackListener listener;
  TcpPair pair;
  pair.caller = ConnectLoopback(listener.port());
  if (pair.caller.valid()) pair.door = listener.Accept();
  int one = 1;  // a telnet client sends each key at once
  if (pair.caller.valid()) setsockopt(pair.caller.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return pair;
}

// The 3 in VORNHALT_LINE and the 3 given to StartSocketDoor name the same descriptor and must
// change together.
std::unique_ptr<DoorProcess> StartHeadless(const DoorDir& dir, Fd door_end, bool raw) {
  return StartSocketDoor({.dir = dir.path(),
                          .args = {"DORINFO1.DEF"},
                          .env = {{"VORNHALT_LINE", raw ? "fd:3" : "telnet-fd:3"}}},
                         3, std::move(door_end));
}

// --- The caller.

SocketCaller::SocketCaller(Fd fd, bool telnet) : fd_(std::move(fd)), telnet_(telnet) {}

// Returns false once the connection has ended, and true otherwise, even if nothing came within
// |wait|; callers therefore keep their own deadline. |at_most| caps the bytes taken, and what lies
// beyond it stays in the socket for a later call.
bool SocketCaller::Pump(milliseconds wait, size_t at_most) {
  if (closed_ || !fd_.valid()) return false;
  if (at_most == 0) return true;
  pollfd p{fd_.get(), POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buf[65536];
  while (at_most > 0) {
    // After poll reports input, this reads without blocking until the socket is empty, so one call
    // takes in all that has arrived, up to |at_most|.
    const ssize_t n = recv(fd_.get(), buf, std::min(sizeof buf, at_most), MSG_DONTWAIT);
    if (n > 0) {
      Take(buf, static_cast<size_t>(n));
      at_most -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    closed_ = true;  // the end of the connection, or a reset
    return false;
  }
  return true;  // as much as was asked for
}

void SocketCaller::Take(const char* bytes, size_t n) {
  raw_.append(bytes, n);
  if (telnet_) decoder_.Feed(std::string_view(bytes, n));
  // Feeds the screen only the part of data() it has not drawn yet. When 12 bytes arrive and 3 of
  // them are a telnet command, data() grows by 9 and just those 9 are drawn.
  screen_.Feed(std::string_view(data()).substr(rendered_));
  rendered_ = data().size();
  if (!telnet_) return;
  // Take the door's offers to echo, to drop go-ahead and to go binary; do nothing
  // else asked of us. An answer to what we asked for ourselves is agreement, not a
  // question: it gets no answer.
  std::string answers;
  const std::vector<std::string>& commands = decoder_.commands();
  // answered_ lives on between calls, so each command is looked at once, however the bytes were
  // split. Those that are not IAC, verb, option are passed over.
  for (; answered_ < commands.size(); ++answered_) {
    const std::string& c = commands[answered_];
    if (c.size() != 3) continue;
    const auto verb = static_cast<uint8_t>(c[1]), option = static_cast<uint8_t>(c[2]);
    const bool wanted = option == 0 || option == 1 || option == 3;
    if (verb == kWill && !asked_do_.count(option))
      answers += {kIac, static_cast<char>(wanted ? kDo : kDont), c[2]};
    if (verb == kDo && !offered_will_.count(option))
      answers += {kIac, static_cast<char>(kWont), c[2]};
  }
  // Send also records the DOs among these answers in asked_do_. After WILL 1 has been answered
  // with DO 1, a later WILL 1 counts as agreement and gets no reply, which keeps the two ends from
  // answering each other for ever.
  if (!answers.empty()) Send(answers);
}

std::vector<std::pair<uint8_t, uint8_t>> SocketCaller::Negotiation() const {
  std::vector<std::pair<uint8_t, uint8_t>> said;
  for (const std::string& c : decoder_.commands())
    if (c.size() == 3 && static_cast<uint8_t>(c[1]) >= kWill)
      said.emplace_back(static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]));
  return said;
}

bool SocketCaller::WaitUntil(const std::function<bool()>& done, milliseconds deadline) {
  const auto give_up = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() >= give_up) return false;
    // The Pump that finds the connection closed may have taken in the last bytes just before, so
    // the condition gets one more look.
    if (!Pump(milliseconds(20)) && !done()) return false;
  }
  return true;
}

// |count| is the total of raw bytes since the connection began, not a number of further ones: with
// 4 already in, a count of 6 reads 2 more. If more than |count| have been taken before, the result
// is false.
bool SocketCaller::ReadExactly(size_t count, milliseconds deadline) {
  const auto give_up = Clock::now() + deadline;
  while (raw_.size() < count) {
    if (Clock::now() >= give_up) return false;
    if (!Pump(milliseconds(20), count - raw_.size())) return raw_.size() >= count;
  }
  return raw_.size() == count;
}

bool SocketCaller::WaitForScreen(std::string_view text, milliseconds deadline) {
  return WaitUntil([&] { return ScreenShows(text); }, deadline);
}

bool SocketCaller::WaitForData(std::string_view bytes, size_t from, milliseconds deadline) {
  return WaitUntil(
      [&] { return data().size() >= from && data().find(bytes, from) != std::string::npos; },
      deadline);
}

bool SocketCaller::WaitForClose(milliseconds deadline) {
  const auto give_up = Clock::now() + deadline;
  while (Pump(milliseconds(50))) {
    if (Clock::now() >= give_up) return false;
  }
  return true;
}

void SocketCaller::Send(std::string_view bytes) {
  // Notes our own WILLs and DOs before they go out, so that Take already knows the door's reply
  // for agreement when it arrives.
  for (size_t i = 0; i + 2 < bytes.size(); ++i) {
    if (bytes[i] != kIac) continue;
    const auto verb = static_cast<uint8_t>(bytes[i + 1]);
    const auto option = static_cast<uint8_t>(bytes[i + 2]);
    if (verb == kWill) offered_will_.insert(option);
    if (verb == kDo) asked_do_.insert(option);
  }
  while (!bytes.empty() && fd_.valid()) {
    // send may accept only a part, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error, where SIGPIPE would end the test program.
    const ssize_t n = send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void SocketCaller::Close() {
  fd_.Reset();
  closed_ = true;
}

void SocketCaller::Reset() {
  if (fd_.valid()) {
    // Lingering switched on with a time of zero makes close send a reset and discard unsent data,
    // where a plain close ends the connection in order.
    linger hard{1, 0};
    setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  Close();
}

bool SocketCaller::ScreenShows(std::string_view text) const {
  // Prompts often end in a blank, as in "Who Would You Like To fight? "; without it the text
  // matches whether or not the row keeps its trailing blanks. The text must lie within one row.
  const std::string wanted = RightTrimmed(std::string(text));
  for (int row = 1; row <= kScreenRows; ++row)
    if (Row(row).find(wanted) != std::string::npos) return true;
  return false;
}

std::vector<std::string> SocketCaller::RowsUtf8(int first, int last) const {
  std::vector<std::string> rows;
  for (int row = first; row <= last; ++row) rows.push_back(screen_.RowUtf8(row));
  return rows;
}

std::string SocketCaller::ScreenDump() const {
  std::string dump;
  for (const std::string& row : RowsUtf8(1, kScreenRows)) dump += "|" + row + "\n";
  return dump;
}

// Reads the bar from the topmost row that has a '>' with a '<' after it: "> Train <" gives
// "Train". An empty result means that no row shows a bar, or that the bar is blank.
std::string SocketCaller::MenuSelection() const {
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::string text = Row(row);
    const size_t open = text.find('>');
    if (open == std::string::npos) continue;
    const size_t close = text.find('<', open);
    if (close == std::string::npos) continue;
    std::string item = text.substr(open + 1, close - open - 1);
    item.erase(0, item.find_first_not_of(' '));
    return RightTrimmed(item);
  }
  return "";
}

// --- The door on a console.

namespace {

fs::path ScratchDirectory() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/vh_net_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  return tmpl;
}

SpawnOptions ConsoleOptions(const DoorDir& dir, const std::string& line,
                            const std::map<std::string, std::string>& env,
                            const fs::path& status) {
  SpawnOptions options;
  options.dir = dir.path();
  options.program = "/bin/sh";
  // The shell outlives the door and writes its status to the file, with a newline at the end. A
  // door killed by signal 9 shows as 128 + 9 = 137.
  options.args = {"-c", "./vornhalt DORINFO1.DEF; echo $? >" + status.string()};
  options.env = env;
  options.env["VORNHALT_LINE"] = line;
  return options;
}

}  // namespace

// console_ is built from scratch_, so scratch_ has to be declared first in the class: members are
// initialised in the order of their declaration.
ConsoleDoor::ConsoleDoor(const DoorDir& dir, const std::string& line,
                         const std::map<std::string, std::string>& env)
    : scratch_(ScratchDirectory()),
      console_(ConsoleOptions(dir, line, env, scratch_ / "status")) {}

ConsoleDoor::~ConsoleDoor() {
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
}

std::optional<uint16_t> ConsoleDoor::ListenPort(milliseconds deadline) const {
  constexpr std::string_view kSaid = "waiting for a telnet caller on port ";
  std::optional<uint16_t> port;
  WaitFor(
      [&] {
        const std::string text = console_.ScreenText();
        const size_t at = text.find(kSaid);
        if (at == std::string::npos) return false;
        const long value = std::atol(text.c_str() + at + kSaid.size());
        // Text with no number after it yet reads as 0, and the wait goes on.
        if (value <= 0 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
        return true;
      },
      deadline);
  return port;
}

pid_t ConsoleDoor::DoorPid() const {
  const std::vector<pid_t> doors = DoorsBelow(console_.PanePid());
  return doors.empty() ? -1 : doors.front();
}

std::vector<pid_t> ConsoleDoor::ChildDoors() const { return DoorsBelow(DoorPid()); }

// The shell writes the status only after the door has ended, so this is also true before the door
// has started.
bool ConsoleDoor::Running() const { return ReadFile(scratch_ / "status").empty(); }

void ConsoleDoor::Signal(int signal) const {
  // The check matters: kill with -1, DoorPid's value for no door, would signal every process the
  // user may signal.
  if (const pid_t pid = DoorPid(); pid > 0) kill(pid, signal);
}

std::optional<int> ConsoleDoor::WaitExit(milliseconds deadline) const {
  std::optional<int> status;
  WaitFor(
      [&] {
        const std::string text = ReadFile(scratch_ / "status");
        // The newline comes last, so a "1" that is only the start of "137" is not taken for the
        // status.
        if (text.find('\n') == std::string::npos) return false;  // not (all) written yet
        status = std::atoi(text.c_str());
        return true;
      },
      deadline);
  return status;
}

// Rows count from 1 and |last| is included: Rows(1, 23) copies elements 0 to 22. The range is not
// checked against the size of the screen.
std::vector<std::string> ConsoleDoor::Rows(int first, int last) const {
  const std::vector<std::string> screen = console_.Screen();
  return std::vector<std::string>(screen.begin() + (first - 1), screen.begin() + last);
}

std::string ConsoleDoor::Dump() const {
  std::string dump;
  for (const std::string& row : console_.Screen()) dump += "|" + row + "\n";
  return dump;
}

bool ConsoleDoor::WaitForRow(std::string_view text, int row, milliseconds deadline,
                             milliseconds interval) const {
  return PollUntil(
      [&] { return Rows(row, row).front().find(text) != std::string::npos; }, deadline, interval);
}

// --- Processes.

bool PollUntil(const std::function<bool()>& done, milliseconds deadline, milliseconds interval) {
  const auto give_up = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() >= give_up) return false;
    // Unlike SocketCaller::WaitUntil, this does not read the caller's socket; a condition on the
    // caller's screen has to pump it itself.
    std::this_thread::sleep_for(interval);
  }
  return true;
}

long ResidentKb(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  // No VmRSS line was found, as for a process that has gone.
  return -1;
}

double CpuSeconds(pid_t pid) {
  const std::vector<std::string> f = StatFields(pid);
  if (f.size() < 13) return -1;
  // [0] is field 3, so [11] and [12] are fields 14 and 15, the user and system time in clock
  // ticks. At 100 ticks a second, 150 + 50 ticks make 2.0 seconds.
  return double(std::stol(f[11]) + std::stol(f[12])) / double(sysconf(_SC_CLK_TCK));
}

// --- Scripts.

bool GreetingToMainMenu(SocketCaller& caller, pid_t root, const std::string& begin,
                        const std::string& alias,
                        const std::function<void(const char* where)>& on_screen) {
  auto fail = [&](const char* what) {
    ADD_FAILURE() << what << " did not come; the caller's screen:\n" << caller.ScreenDump();
    return false;
  };
  // A key that comes while a screen is still going out is swallowed by the display.
  if (!caller.WaitForData(begin) || !WaitIdle(root)) return fail("the whole of begin.dat");
  // Calling an empty std::function throws, and callers without a console to compare pass none.
  if (on_screen) on_screen("begin.dat");
  caller.Enter();
  // The fighter screen is complete once its last value, the stomach skill, is in.
  if (!caller.WaitUntil([&] {
        return caller.Row(6).find(alias) != std::string::npos &&
               caller.Row(15).find("10") != std::string::npos;
      }))
    return fail("the fighter screen");
  if (on_screen) on_screen("fighter screen");
  caller.Enter();
  // Waits for the bar as well as the question, so that the Right key starts from Yes and lands on
  // No.
  if (!caller.WaitForScreen("Would you like to see instructions? ") ||
      !caller.WaitForScreen("[Yes]"))
    return fail("the instructions question");
  caller.Send(kRight);
  if (!caller.WaitForScreen("[No]")) return fail("the bar on No");
  caller.Enter();
  if (!caller.WaitUntil([&] { return caller.MenuSelection() == "Fight"; }) ||
      !caller.ScreenShows("What Would Like To Do?"))
    return fail("the main menu");
  return true;
}

// Needs the main menu with the bar on Fight, where GreetingToMainMenu leaves it. On success the
// first hit-zone question is open with the bar on Face, and nothing has been chosen yet.
bool MainMenuToFight(SocketCaller& caller) {
  caller.Enter();
  if (!caller.WaitForScreen("Who Would You Like To fight?") ||
      !caller.WaitUntil([&] { return caller.MenuSelection() == "Straw Dummy"; })) {
    ADD_FAILURE() << "no opponent menu\n" << caller.ScreenDump();
    return false;
  }
  caller.Enter();
  if (!caller.WaitForScreen("Where would you like to hit Computer?") ||
      !caller.WaitForScreen("[Face]")) {
    ADD_FAILURE() << "no hit-zone question\n" << caller.ScreenDump();
    return false;
  }
  return true;
}

std::optional<std::pair<std::string_view, size_t>> NextPrompt(const SocketCaller& caller,
                                                              size_t from) {
  std::optional<std::pair<std::string_view, size_t>> first;
  size_t best = std::string::npos;
  for (std::string_view prompt : kFightPrompts) {
    const size_t at = caller.data().find(prompt, from);
    // find gives npos, the largest size_t, for a prompt that is absent, so only real finds can win
    // and the earliest one is kept.
    if (at < best) {
      best = at;
      // The offset is the one just past the prompt. Passed back as |from|, it keeps the same
      // prompt from being found twice: 12 characters found at 500 give 512.
      first = std::make_pair(prompt, at + prompt.size());
    }
  }
  return first;
}

}  // namespace vornhalt::e2e
