/*
 * Runs the door program for the end-to-end tests, lets them type at it and reads back what it puts
 * out. DoorProcess starts it on a pseudo-terminal or a plain pipe, with a ByteCollector thread
 * gathering the output, while TmuxConsole runs it in a private tmux server and captures the drawn
 * screen. CallerLine plays a remote caller over a socket and can strip telnet commands from what
 * arrives. Waiting is mostly done by polling a predicate until a deadline, so a test waits for a
 * state, acts, then waits for the result. DoorDir supplies a temporary directory to run in, and
 * the functions at the end write drop files and check the player file.
 */
#include "tests/e2e/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lowlevel/cp437.h"

extern char** environ;

namespace vornhalt::e2e {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Reads errno, so it has to come straight after the call that failed, with no other library call
// in between.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A test that writes to a door which has just closed its end must see EPIPE, not
// die of SIGPIPE. Children get the default back before they exec.
const bool kSigpipeIgnored = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Loops because write may take only part of the bytes. Any error but EINTR ends it quietly, so a
// descriptor of -1 simply drops the text.
void WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the other side is gone; the test sees it elsewhere
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Strips spaces only; a row of nothing but blanks becomes the empty string.
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Join(const std::vector<std::string>& rows) {
  std::string text;
  // The separator goes in front of every row but the first, so the text has no newline at its end.
  for (size_t i = 0; i < rows.size(); ++i) text += (i ? "\n" : "") + rows[i];
  return text;
}

// argv and envp built before fork: the child of a threaded process may only make
// async-signal-safe calls.
struct ExecArgs {
  // Owns the characters that argv and envp point into, so it must not change once the pointers are
  // taken.
  std::vector<std::string> strings;
  std::vector<char*> argv, envp;

  ExecArgs(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env) {
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    const size_t argc = strings.size();
    for (const auto& [key, value] : env) strings.push_back(key + "=" + value);
    // Runs only after the last push_back: a growing vector moves its strings, and a short string's
    // characters move with it. With a program and two arguments argc is 3, so strings 0 to 2 go to
    // argv and the rest to envp.
    for (size_t i = 0; i < strings.size(); ++i) {
      (i < argc ? argv : envp).push_back(strings[i].data());
    }
    // execve finds the end of both lists by a null pointer.
    argv.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

// In the child, between fork and exec: the signal state a BBS gives a door.
void ResetSignals() {
  // The signal mask and ignored signals survive exec, so without this the door would start with
  // SIGPIPE ignored and with whatever the test process had blocked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGCHLD}) signal(sig, SIG_DFL);
}

// In the child: the inherited descriptors at their numbers, every other one above 2
// closed.
void PlaceInherited(const std::vector<std::pair<int, int>>& inherit) {
  // Two passes, because a target number may also be the source of another pair. With {5, 6} and
  // {6, 5}, a direct dup2 onto 5 would destroy the source of the second pair. Parking copies from
  // 900 upwards first keeps the sources out of reach, provided the limit on open files is higher
  // than that and no target lies up there. Pairs past the 32nd are ignored.
  constexpr int kParking = 900;
  int parked[32];
  const size_t count = inherit.size() < 32 ? inherit.size() : 32;
  for (size_t i = 0; i < count; ++i) parked[i] = fcntl(inherit[i].second, F_DUPFD, kParking);
  // dup2 leaves close-on-exec off on the new descriptor, so it stays open in the door even if the
  // source was marked.
  for (size_t i = 0; i < count; ++i) dup2(parked[i], inherit[i].first);
  // This sweep also closes the parked copies it meets, so the door does not hold a second
  // descriptor for the same socket.
  for (int fd = 3; fd < 1024; ++fd) {
    bool keep = false;
    for (size_t i = 0; i < count; ++i) keep = keep || inherit[i].first == fd;
    if (!keep) close(fd);
  }
}

}  // namespace

// The predicate runs at least once, even with a deadline of zero. A slow predicate can overrun the
// deadline, since time is checked only between calls.
bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds deadline) {
  const auto end = SteadyClock::now() + deadline;
  for (;;) {
    if (predicate()) return true;
    // One last look, so that a condition which came true during the final sleep still counts.
    if (SteadyClock::now() >= end) return predicate();
    std::this_thread::sleep_for(3ms);
  }
}

// A file that cannot be opened reads as empty, not as an error. The /proc readers below rely on
// this when a process ends between being found and being read.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Cuts |count| characters out of a row, starting at column |col|, counted from 1. Columns outside
// the row come back as blanks, which makes up for the trailing spaces trimmed from screen rows:
// Columns("ab", 2, 3) is "b" and two blanks.
std::string Columns(std::string_view utf8_row, int col, int count) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < utf8_row.size();) {
    const auto lead = static_cast<unsigned char>(utf8_row[i]);
    // The first byte of a UTF-8 character tells its length: 0xE2, which starts the line-drawing
    // characters, gives 3. Without this split a frame at the left edge would shift the columns
    // after it by two for each such character.
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    chars.emplace_back(utf8_row.substr(i, length));
    i += length;
  }
  std::string out;
  for (int c = col; c < col + count; ++c)
    out +=
        c >= 1 && static_cast<size_t>(c) <= chars.size() ? chars[static_cast<size_t>(c - 1)] : " ";
  return out;
}

// Makes control and high bytes visible in failure messages: CR LF shows as \r\n and byte 1 as
// \x01. A backslash in the input is not doubled, so the result cannot be turned back into the
// bytes without doubt.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 27: out += "\\e"; break;
      default:
        if (c >= 32 && c < 127) {
          out += static_cast<char>(c);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        }
    }
  }
  return out;
}

// --- Descriptors -----------------------------------------------------------------

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

// Takes ownership of |fd|; a negative number means none is held. |fd| must not be the number
// already held, since that one is closed before the new one is stored.
void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::pair<Fd, Fd> SocketPair() {
  int sv[2];
  // Close-on-exec keeps both ends out of programs started by exec; a door gets one only when it is
  // named in its inherit list.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Fail("socketpair");
  return {Fd(sv[0]), Fd(sv[1])};
}

LoopbackListener::LoopbackListener() {
  fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd_.valid()) Fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so tests running side by side do not collide. The
  // number is known only after bind, hence the getsockname below.
  addr.sin_port = 0;
  if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Fail("bind");
  // From here on a caller can connect before Accept runs, because the kernel queues the
  // connection.
  if (listen(fd_.get(), 4) != 0) Fail("listen");
  socklen_t len = sizeof addr;
  if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) Fail("getsockname");
  port_ = ntohs(addr.sin_port);
}

Fd LoopbackListener::Accept(std::chrono::milliseconds deadline) {
  const auto end = SteadyClock::now() + deadline;
  for (;;) {
    // The time left is worked out afresh in each round, so neither an interrupted poll nor a
    // failed accept4 restarts the deadline. Less than a millisecond left counts as none, and the
    // result is then an empty Fd.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
    if (left.count() <= 0) return Fd();
    pollfd p{fd_.get(), POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Fd();
    int fd = accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Fd(fd);
  }
}

// Retries until something listens on the port, so it can be called while the door is still
// starting. An empty Fd means the deadline passed.
Fd ConnectLoopback(uint16_t port, std::chrono::milliseconds deadline) {
  Fd result;
  WaitFor(
      [&] {
        // A new socket for each attempt, since the state of a socket after a failed connect is not
        // something to rely on.
        Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
        result = std::move(fd);
        return true;
      },
      deadline);
  return result;
}

// Only borrows |fd|: the owner has to keep it open until Stop has returned. The stop pipe is made
// before the thread starts, because Run polls it from its first round.
ByteCollector::ByteCollector(int fd) : fd_(fd) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) Fail("pipe2");
  stop_read_.Reset(p[0]);
  stop_write_.Reset(p[1]);
  thread_ = std::thread([this] { Run(); });
}

// May be called more than once, since a joined thread is no longer joinable. It also works when
// Run has already returned by itself: the byte stays unread in the pipe and join returns. What was
// collected can still be read afterwards.
void ByteCollector::Stop() {
  if (!thread_.joinable()) return;
  WriteAllTo(stop_write_.get(), "x");
  thread_.join();
}

void ByteCollector::Run() {
  char buf[8192];
  for (;;) {
    // Waits on the stop pipe as well, because a thread blocked in read on a silent door could not
    // be told to end.
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    int ready = poll(p, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // A stop request wins over waiting input: those bytes stay unread and ended_ keeps its value,
    // so ended_ tells of the other side closing and not of Stop.
    if (ready < 0 || (p[1].revents & POLLIN)) break;
    if (p[0].revents == 0) continue;
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The lock is taken after the read, so a test asking for the bytes does not wait while the
    // thread is blocked.
    std::lock_guard<std::mutex> lock(mutex_);
    // A closed pipe or socket reads as 0, while a pty master fails with EIO once the last slave is
    // closed. Both mean the end of the output.
    if (n <= 0) {
      ended_ = true;
      return;
    }
    bytes_.append(buf, static_cast<size_t>(n));
  }
}

// Returns a copy made under the lock, as the thread may append and move the buffer at any moment.
std::string ByteCollector::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

size_t ByteCollector::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_.size();
}

bool ByteCollector::Ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

// Searches from byte |from| on, usually a Size() noted earlier, so older output cannot answer the
// wait. A text that arrives split over two reads is still found, because the search runs over all
// collected bytes.
bool ByteCollector::WaitFor(std::string_view text, size_t from,
                            std::chrono::milliseconds deadline) const {
  // The namespace is spelled out because the member of the same name hides the free function here.
  return e2e::WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return from <= bytes_.size() &&
               std::string_view(bytes_).substr(from).find(text) != std::string_view::npos;
      },
      deadline);
}

// --- Screens ---------------------------------------------------------------------

std::string CallerScreen::Row(int row) const {
  // Rows count from 1 as on the screen, while the buffer counts from 0. The characters stay single
  // CP437 bytes; RowUtf8 is the form to compare with UTF-8 text.
  std::string text;
  for (int col = 0; col < kScreenCols; ++col)
    text += static_cast<char>(buffer_.At(row - 1, col).ch);
  return TrimRight(text);
}

std::string CallerScreen::RowUtf8(int row) const {
  std::string text;
  for (int col = 0; col < kScreenCols; ++col)
    text += Utf8Encode(Cp437ToUnicode(buffer_.At(row - 1, col).ch));
  return TrimRight(text);
}

std::string CallerScreen::Text() const {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) rows.push_back(Row(row));
  return Join(rows);
}

bool CallerScreen::Contains(std::string_view text) const {
  // Rows are trimmed and joined with newlines, so a text that wraps from one row to the next is
  // not found.
  return Text().find(text) != std::string::npos;
}

// Splits a byte stream into data and telnet commands. The state lives in the object, so a command
// cut in two between calls is still put together. For the bytes 41 FF FB 01 42 (hex), data becomes
// "AB" and the one command is FF FB 01.
void TelnetDecoder::Feed(std::string_view bytes) {
  constexpr char kSb = '\xfa', kSe = '\xf0', kWill = '\xfb', kDont = '\xfe';
  for (char c : bytes) {
    switch (state_) {
      case State::Data:
        if (c == kIac) {
          state_ = State::Iac;
          // A command is kept with its leading IAC, which is how HasCommand has to be given it. If
          // the next byte shows an escaped 0xFF instead, this start is dropped by the next assign.
          command_.assign(1, c);
        } else {
          data_ += c;
        }
        break;
      case State::Iac:
        if (c == kIac) {
          // A doubled IAC stands for one data byte 0xFF.
          data_ += c;
          state_ = State::Data;
        } else if (c == kSb) {
          command_ += c;
          state_ = State::Sub;
        } else if (c >= kWill && c <= kDont) {
          command_ += c;
          state_ = State::Option;
        } else {
          command_ += c;
          commands_.push_back(command_);
          state_ = State::Data;
        }
        break;
      case State::Option:
        command_ += c;
        commands_.push_back(command_);
        state_ = State::Data;
        break;
      case State::Sub:
        command_ += c;
        if (c == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        command_ += c;
        if (c == kSe) {
          commands_.push_back(command_);
          state_ = State::Data;
        } else {
          // An IAC inside a subnegotiation that is not followed by SE does not end it. Both bytes
          // stay in the command, so an escaped 0xFF appears there doubled.
          state_ = State::Sub;
        }
        break;
    }
  }
}

// Compares whole commands, and one whose last byte has not arrived is not in the list yet.
bool TelnetDecoder::HasCommand(std::string_view command) const {
  for (const auto& c : commands_)
    if (c == command) return true;
  return false;
}

CallerLine::CallerLine(Fd fd, Protocol protocol)
    : fd_(std::move(fd)), protocol_(protocol), bytes_(std::make_unique<ByteCollector>(fd_.get())) {}

// The thread has to end while fd_ is still open; members are destroyed only after this body.
CallerLine::~CallerLine() { bytes_->Stop(); }

void CallerLine::Send(std::string_view bytes) const { WriteAllTo(fd_.get(), bytes); }

// Decodes everything received from the first byte each time, so no decoder state has to be shared
// with the collecting thread.
TelnetDecoder CallerLine::Decoded() const {
  TelnetDecoder decoder;
  decoder.Feed(Raw());
  return decoder;
}

std::string CallerLine::Data() const {
  return protocol_ == Protocol::Raw ? Raw() : Decoded().data();
}

// |from| counts bytes of Data(), not of Raw(): on a telnet line the two differ by the commands and
// escapes taken out.
bool CallerLine::WaitForData(std::string_view text, size_t from,
                             std::chrono::milliseconds deadline) const {
  return WaitFor(
      [&] {
        const std::string data = Data();
        return from <= data.size() &&
               std::string_view(data).substr(from).find(text) != std::string_view::npos;
      },
      deadline);
}

bool CallerLine::WaitEnded(std::chrono::milliseconds deadline) const {
  return WaitFor([&] { return bytes_->Ended(); }, deadline);
}

void CallerLine::Close() {
  // Stop comes first: once the descriptor is closed its number can be given to another file, which
  // the thread would then read. The bytes received remain available.
  bytes_->Stop();
  fd_.Reset();
}

// --- Processes -------------------------------------------------------------------

std::map<std::string, std::string> CleanEnvironment() {
  // Built up from nothing instead of copied, so settings of the shell that runs the tests do not
  // reach the door. The fixed UTF-8 locale also governs how tmux handles characters.
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", "C.UTF-8"},
      {"TERM", "xterm"},
  };
  // Sanitizer options pass through, so that a door built with sanitizers reports the way the test
  // run was set up to.
  for (const char* name : {"HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env[name] = value;
  if (!env.count("HOME")) env["HOME"] = "/tmp";
  return env;
}

// Follows the shell's convention, which lets a status from here be compared with one written by
// the shell in TmuxConsole: exit 3 gives 3, SIGKILL (9) gives 137.
int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

namespace {

// The newest child of |pid|, or |pid| when it has none.
pid_t NewestDescendant(pid_t pid) {
  // Goes down one generation per round, taking the last child listed: if 100 started 120 and that
  // started 135, the result is 135. This finds the program at the prompt when a batch file or
  // shell stands in between. A process that has ended has no readable list, which ends the walk.
  for (int depth = 0; depth < 16; ++depth) {
    std::istringstream children(
        ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    pid_t child = 0, newest = 0;
    while (children >> child) newest = child;
    if (newest == 0) break;
    pid = newest;
  }
  return pid;
}

bool AsleepWaitingForInput(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself contain spaces or a ')', so the last ')'
  // is the dependable mark. In "123 (door) S 100" the state is two characters after it.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S')
    return false;
  long number = -1;
  std::istringstream(ReadFile("/proc/" + std::to_string(pid) + "/syscall")) >> number;
  // Sleeping alone is not enough, since a door pausing on a timer sleeps too; it must be inside a
  // call that can wait for input.
  for (long waiting : {
#ifdef SYS_poll
           // Some architectures, such as arm64, have no poll or select system call and use ppoll
           // and pselect6 in their place.
           static_cast<long>(SYS_poll),
#endif
#ifdef SYS_select
           static_cast<long>(SYS_select),
#endif
           static_cast<long>(SYS_ppoll), static_cast<long>(SYS_pselect6),
           static_cast<long>(SYS_read)})
    if (number == waiting) return true;
  return false;
}

// The live processes of process group |group|; zombies (the leader, once it has
// ended) are left out.
std::vector<pid_t> GroupMembers(pid_t group) {
  std::vector<pid_t> members;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path() / "stat");
    const size_t paren = stat.rfind(')');
    // A process that ended after the directory was listed leaves an empty text, and is skipped
    // here.
    if (paren == std::string::npos) continue;
    // After the name come state, parent and process group: "123 (sh) S 100 120" gives S, 100 and
    // 120.
    std::istringstream fields(stat.substr(paren + 2));
    char state = 0;
    long parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z')
      members.push_back(static_cast<pid_t>(std::atol(name.c_str())));
  }
  return members;
}

}  // namespace

bool WaitIdle(pid_t pid, std::chrono::milliseconds deadline) {
  // The descendant is looked up again in each round, because the door may end and another be
  // started while this waits.
  return WaitFor([&] { return AsleepWaitingForInput(NewestDescendant(pid)); }, deadline);
}

bool DoorProcess::Answer(std::string_view keys, std::string_view text,
                         std::chrono::milliseconds deadline) const {
  if (!WaitIdle(deadline)) return false;
  // Noted after the door has gone idle and before the keys are sent, so only output that follows
  // the keys can match.
  const size_t mark = OutputSize();
  Type(keys);
  return WaitForOutput(text, mark, deadline);
}

// Everything that allocates memory is prepared before fork; the child only makes system calls on
// what is ready. The slave and the pipe's write end are locals because the parent must give them
// up after the fork.
DoorProcess::DoorProcess(const SpawnOptions& options) {
  std::map<std::string, std::string> env = CleanEnvironment();
  // The test's own variables replace those of the clean environment.
  for (const auto& [key, value] : options.env) env[key] = value;
  ExecArgs exec(options.program, options.args, env);
  const std::string dir = options.dir.string();

  Fd slave;
  Fd pipe_write;
  if (options.terminal == SpawnOptions::Terminal::Pty) {
    int master = -1, slave_fd = -1;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.cols);
    if (openpty(&master, &slave_fd, nullptr, nullptr, &size) != 0) Fail("openpty");
    master_.Reset(master);
    slave.Reset(slave_fd);
    // Read before the child exists, so these are the settings before the door has touched the
    // terminal.
    tcgetattr(slave_fd, &initial_settings_);
    // openpty does not set close-on-exec, and another program started later would otherwise hold
    // the terminal open and hide its end.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave_fd, F_SETFD, FD_CLOEXEC);
  } else {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) Fail("pipe2");
    pipe_.Reset(p[0]);
    pipe_write.Reset(p[1]);
  }

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    ResetSignals();
    // Makes the child leader of a new session and group, both numbered pid_. TIOCSCTTY needs a
    // session leader, and the kills of -pid_ elsewhere need the group.
    setsid();
    if (slave.valid()) {
      ioctl(slave.get(), TIOCSCTTY, 0);
      dup2(slave.get(), 0);
      dup2(slave.get(), 1);
      dup2(slave.get(), 2);
    } else {
      // Without a terminal the door reads end of file at once, and its output and error text share
      // the pipe.
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(pipe_write.get(), 1);
      dup2(pipe_write.get(), 2);
    }
    // Has to follow the dup2 calls above, because it closes the slave and pipe descriptors they
    // copy from. A pair that names 0, 1 or 2 replaces what was just set up there.
    PlaceInherited(options.inherit);
    // Failures end with the shell's codes, 126 for the directory and 127 for the program, and
    // reach the test through WaitExit. _exit is used so that the child does not flush the parent's
    // stdio buffers a second time.
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  // The door holds the only slave and write ends now, so their end shows as EIO/EOF.
  slave.Reset();
  pipe_write.Reset();
  output_ = std::make_unique<ByteCollector>(master_.valid() ? master_.get() : pipe_.get());
}

DoorProcess::~DoorProcess() {
  if (!reaped_) {
    ::kill(-pid_, SIGKILL);
    Reap(true);
  }
  // Gone before the members are destroyed, so the collector does not outlive the descriptor it
  // reads.
  output_.reset();
}

void DoorProcess::Type(std::string_view bytes) const {
  // With no terminal the write goes to -1 and the keys are dropped without an error.
  WriteAllTo(master_.valid() ? master_.get() : -1, bytes);
}

termios DoorProcess::TerminalSettings() const {
  // Stays all zero when there is no terminal or it has been hung up.
  termios t{};
  if (master_.valid()) tcgetattr(master_.get(), &t);
  return t;
}

void DoorProcess::HangUpTerminal() {
  // The collector reads the master: it stops before the descriptor goes.
  output_->Stop();
  // Closing the master is what hangs up the line: the kernel sends SIGHUP to the session leader,
  // and the slave has no other side left.
  master_.Reset();
}

void DoorProcess::Signal(int signal) const {
  // Goes to the leader alone, not to its group. After reaping, the process id may belong to
  // someone else, so nothing is sent.
  if (!reaped_) ::kill(pid_, signal);
}

// Returns true once the leader has ended and been collected; with |block| false it only looks.
// Later calls return true at once, with the first status kept in wait_status_.
bool DoorProcess::Reap(bool block) {
  if (reaped_) return true;
  // Looked at without reaping first: while the leader is a zombie its group id cannot
  // be reused, so whatever it left behind in the group (a door RETURN.BAT started)
  // can be killed by that id without hitting anyone else.
  siginfo_t info{};
  for (;;) {
    int rc =
        waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    if (rc != 0 && errno == EINTR) continue;
    // With WNOHANG and nothing ended, waitid succeeds but leaves si_pid at 0, which is why |info|
    // starts zeroed and the id is compared.
    if (rc != 0 || info.si_pid != pid_) return false;
    break;
  }
  // Counted before the kill below, which would remove the very processes to be counted.
  left_behind_ = static_cast<int>(GroupMembers(pid_).size());  // the zombie leader not counted
  ::kill(-pid_, SIGKILL);
  // The leader is already a zombie, so this returns promptly and frees its id.
  while (waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return true;
}

std::optional<int> DoorProcess::WaitExit(std::chrono::milliseconds deadline) {
  // On a timeout the whole group is killed and the result is empty. The door counts as reaped from
  // then on, so a second call returns a status, 137 if the kill ended it.
  if (!WaitFor([this] { return Reap(false); }, deadline)) {
    ::kill(-pid_, SIGKILL);
    Reap(true);
    return std::nullopt;
  }
  return StatusOf(wait_status_);
}

// Not a pure question: when the leader has ended, this reaps it and kills what is left of its
// group.
bool DoorProcess::Running() { return !Reap(false); }

std::optional<uint16_t> WaitForListenPort(const DoorProcess& door,
                                          std::chrono::milliseconds deadline) {
  constexpr std::string_view kSaid = "waiting for a telnet caller on port ";
  std::optional<uint16_t> port;
  WaitFor(
      [&] {
        const std::string out = door.Output();
        const size_t at = out.find(kSaid);
        if (at == std::string::npos) return false;
        const size_t digits = at + kSaid.size();
        // The number is accepted only when another character follows it. If the output so far
        // stops after "port 50" while 50123 is being written, reading it now would give port 50.
        const size_t end = out.find_first_not_of("0123456789", digits);
        if (end == std::string::npos || end == digits) return false;  // not all written yet
        const long value = std::atol(out.c_str() + digits);
        if (value <= 0 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
        return true;
      },
      deadline);
  return port;
}

// --- tmux ------------------------------------------------------------------------

namespace {

// Runs a program with the given environment and no terminal; its standard output.
std::string RunCapture(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env) {
  // |argv| must hold at least the program name. The exit status is not returned, so a program that
  // fails to start looks like one that printed nothing.
  ExecArgs exec(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), env);
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) Fail("pipe2");
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    ResetSignals();
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(p[1], 1);
    dup2(null, 2);
    // The program is searched for in the PATH of the test process; |env| only takes effect once it
    // runs.
    execvpe(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  ::close(p[1]);
  std::string out;
  char buf[4096];
  // Reads to the end before waiting for the exit: a program with more output than the pipe holds
  // would otherwise block in write while this side waited for it to end.
  for (;;) {
    ssize_t n = ::read(p[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(p[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

}  // namespace

// Each console gets its own directory, socket and configuration, so it has a tmux server to
// itself, apart from other tests and from the sessions of whoever runs them.
TmuxConsole::TmuxConsole(const SpawnOptions& options) : env_(CleanEnvironment()) {
  char tmpl[] = "/tmp/vh_tmux_XXXXXX";
  if (!mkdtemp(tmpl)) Fail("mkdtemp");
  dir_ = tmpl;
  socket_ = dir_ / "sock";
  // Read at the server's start, so a program that ends at once still leaves its
  // status behind; no status bar, so the pane is the whole 80x25.
  WriteFile(dir_ / "tmux.conf",
            "set -g remain-on-exit on\nset -g status off\nset -g history-limit 0\n");
  std::vector<std::string> args = {"new-session", "-d", "-s", "door", "-x",
                                   "80",          "-y", "25", "-c",   options.dir.string()};
  std::map<std::string, std::string> pane_env = env_;
  for (const auto& [key, value] : options.env) pane_env[key] = value;
  pane_env.erase("TERM");  // the pane's own, for the terminal tmux emulates
  for (const auto& [key, value] : pane_env) {
    args.push_back("-e");
    args.push_back(key + "=" + value);
  }
  // tmux does not always keep a dead pane's status, so a shell runs the program and
  // writes the status beside the socket: "$@" is the program and its words, run
  // without a second parsing; a program ended by a signal is 128 + the signal.
  args.insert(args.end(), {"sh", "-c", "\"$@\"; echo $? > \"$0\"", (dir_ / "status").string(),
                           options.program});
  args.insert(args.end(), options.args.begin(), options.args.end());
  Tmux(args);
  // Tmux() does not report failure, so success is checked by asking for the session's name.
  if (Tmux({"display-message", "-p", "-t", "door", "#{session_name}"}) != "door\n") {
    // Cleaned up by hand, because the destructor does not run for an object whose constructor
    // throws.
    Tmux({"kill-server"});
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    throw std::runtime_error("tmux (a dependency of the end-to-end tests) did not start a session");
  }
}

TmuxConsole::~TmuxConsole() {
  // A program still running (a test that failed half-way) is killed with its whole
  // group; tmux, its parent, has not reaped it, so the id is still its own.
  const std::string state =
      Tmux({"display-message", "-p", "-t", "door", "#{pane_dead} #{pane_pid}"});
  // The answer reads like "0 4711": 0 for a live pane, and the process id from the third character
  // on.
  if (state.rfind("0 ", 0) == 0) {
    const pid_t pid = static_cast<pid_t>(std::atol(state.c_str() + 2));
    // The check matters: kill with -1 would signal every process the user may signal, and with 0
    // the test's own group.
    if (pid > 1) ::kill(-pid, SIGKILL);
  }
  Tmux({"kill-server"});
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string TmuxConsole::Tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"tmux",           "-u", "-S",
                                   socket_.string(), "-f", (dir_ / "tmux.conf").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCapture(argv, env_);
}

std::vector<std::string> TmuxConsole::Screen() const {
  std::string text = Tmux({"capture-pane", "-p", "-t", "door"});
  std::vector<std::string> rows;
  size_t start = 0;
  while (rows.size() < kScreenRows && start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    rows.push_back(TrimRight(text.substr(start, end - start)));
    start = end + 1;
  }
  // Always kScreenRows rows, missing ones empty, so tests can index a row without checking the
  // size, even when tmux gave no answer.
  rows.resize(kScreenRows);
  return rows;
}

std::string TmuxConsole::ScreenText() const { return Join(Screen()); }

std::string TmuxConsole::ScreenWithColours() const {
  // -e keeps the colour sequences and -N the trailing spaces, which can carry a background colour.
  return Tmux({"capture-pane", "-p", "-e", "-N", "-t", "door"});
}

bool TmuxConsole::Contains(std::string_view text) const {
  return ScreenText().find(text) != std::string::npos;
}

bool TmuxConsole::WaitForScreen(std::string_view text, std::chrono::milliseconds deadline) const {
  return WaitFor([&] { return Contains(text); }, deadline);
}

bool TmuxConsole::WaitForScreen(
    const std::function<bool(const std::vector<std::string>&)>& predicate,
    std::chrono::milliseconds deadline) const {
  // The predicate gets one capture as a whole, so texts it finds together were on the screen at
  // the same time.
  return WaitFor([&] { return predicate(Screen()); }, deadline);
}

void TmuxConsole::Type(std::string_view text) const {
  // -l sends the text literally: "Enter" is typed as five letters here, while Keys would press the
  // key.
  Tmux({"send-keys", "-t", "door", "-l", std::string(text)});
}

void TmuxConsole::Keys(const std::vector<std::string>& names) const {
  std::vector<std::string> args = {"send-keys", "-t", "door"};
  args.insert(args.end(), names.begin(), names.end());
  Tmux(args);
}

// This is the shell around the program, which runs the program as its child. The result is 0 if
// tmux gives no number.
pid_t TmuxConsole::PanePid() const {
  return static_cast<pid_t>(
      std::atol(Tmux({"display-message", "-p", "-t", "door", "#{pane_pid}"}).c_str()));
}

// Empty means the pane was still alive at the deadline. Nothing is killed then, unlike in
// DoorProcess::WaitExit.
std::optional<int> TmuxConsole::WaitExit(std::chrono::milliseconds deadline) const {
  std::optional<int> status;
  WaitFor(
      [&] {
        if (Tmux({"display-message", "-p", "-t", "door", "#{pane_dead}"}) != "1\n") return false;
        // The shell writes the status before it ends: no file, or no number in it,
        // means the shell itself was killed, which is never a clean exit.
        std::ifstream in(dir_ / "status");
        int written = -1;
        status = in >> written && written >= 0 ? written : -1;
        return true;
      },
      deadline);
  return status;
}

// --- The door directory and its files ----------------------------------------------

DoorDir::DoorDir(bool copy_sample) {
  char tmpl[] = "/tmp/vh_e2e_XXXXXX";
  if (!mkdtemp(tmpl)) Fail("mkdtemp");
  path_ = tmpl;
  if (copy_sample) {
    for (const auto& entry : fs::directory_iterator(fs::path(VORNHALT_SOURCE_DIR) / "door"))
      fs::copy(entry.path(), path_ / entry.path().filename(), fs::copy_options::recursive);
  }
  // The door is started under this name inside the directory. Being a link, it costs no copy, and
  // removing the directory deletes the link and leaves the binary alone.
  fs::create_symlink(VORNHALT_BINARY, path_ / "vornhalt");
}

DoorDir::~DoorDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void DoorDir::Write(std::string_view name, std::string_view contents) const {
  WriteFile(path_ / name, contents);
}

std::string DoorDir::Read(std::string_view name) const { return ReadFile(path_ / name); }

bool DoorDir::Exists(std::string_view name) const { return fs::exists(path_ / name); }

void DoorDir::CopyFixture(std::string_view fixture, std::string_view name) const {
  const fs::path from = fs::path(VORNHALT_SOURCE_DIR) / "tests" / "e2e" / "fixtures" / fixture;
  if (!fs::exists(from)) throw std::runtime_error("no fixture " + from.string());
  // Overwriting lets a test replace a file that came with the copied sample.
  fs::copy_file(from, path_ / name, fs::copy_options::overwrite_existing);
}

namespace {

// The leading blank takes the place of the sign: 500 is written as " 500 " and -5 as "-5 ", both
// with CR LF.
std::string NumberLine(int value) {
  return (value < 0 ? "" : " ") + std::to_string(value) + " \r\n";
}

}  // namespace

std::string RecordText(const FighterLines& f) {
  // Eight lines to a record, two of text and six numbers, in the order ParsePlayerFile reads them
  // back.
  return f.user_name + "\r\n" + f.alias + "\r\n" + NumberLine(f.money) + NumberLine(f.full_health) +
         NumberLine(f.score) + NumberLine(f.face) + NumberLine(f.chest) + NumberLine(f.stomach);
}

void PrintTo(const FighterLines& f, std::ostream* out) {
  *out << "{" << f.user_name << " / " << f.alias << " / " << f.money << " " << f.full_health << " "
       << f.score << " " << f.face << " " << f.chest << " " << f.stomach << "}";
}

// Strict on purpose of comparison: a file passes only if RecordText could have produced its
// layout. Empty contents are a valid file with no fighters. |problem| may be null and is written
// only on failure.
std::optional<std::vector<FighterLines>> ParsePlayerFile(std::string_view contents,
                                                         std::string* problem) {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<FighterLines>> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find("\r\n", start);
    if (end == std::string_view::npos)
      return fail("a line without CR LF at byte " + std::to_string(start));
    std::string line(contents.substr(start, end - start));
    // Catches what the search for CR LF lets through: "a\r\r\n" is cut at the second CR and leaves
    // "a\r".
    if (line.find_first_of("\r\n") != std::string::npos)
      return fail("a stray CR or LF in line " + std::to_string(lines.size() + 1));
    lines.push_back(line);
    start = end + 2;
  }
  if (lines.size() % 8 != 0)
    return fail(std::to_string(lines.size()) + " lines, not whole records of eight");
  std::vector<FighterLines> fighters;
  for (size_t r = 0; r < lines.size(); r += 8) {
    int numbers[6];
    for (int i = 0; i < 6; ++i) {
      const std::string& line = lines[r + 2 + static_cast<size_t>(i)];
      char* end = nullptr;
      long value = std::strtol(line.c_str(), &end, 10);
      // The number is written out again and must give the same line, which rejects "500" without
      // blanks, " 0500 " and trailing text alike. The range is that of a signed 16-bit integer, so
      // " 40000 " fails although it has the right form.
      if (NumberLine(static_cast<int>(value)) != line + "\r\n" || value < -32768 || value > 32767)
        return fail("line " + std::to_string(r + 3 + static_cast<size_t>(i)) +
                    " is not a number as the game writes one: \"" + line + "\"");
      numbers[i] = static_cast<int>(value);
    }
    fighters.push_back({lines[r], lines[r + 1], numbers[0], numbers[1], numbers[2], numbers[3],
                        numbers[4], numbers[5]});
  }
  return fighters;
}

namespace {

std::string Lines(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string text;
  // The last line gets its line end too.
  for (const auto& line : lines) text += line + std::string(line_end);
  return text;
}

}  // namespace

std::string DoorSys(std::string_view user_name, std::string_view line_end, std::string_view port) {
  // Readers of these drop files go by line position, so an entry may be changed but not added or
  // removed in the middle. The user's name is the tenth line here.
  std::vector<std::string> lines = {std::string(port),
                                    "38400",
                                    "8",
                                    "1",
                                    "19200",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "Y",
                                    std::string(user_name),
                                    "Lakeside",
                                    "555 555-0100",
                                    "555 555-0101",
                                    "SECRET",
                                    "30",
                                    "12",
                                    "01/01/95",
                                    "3600",
                                    "60",
                                    "GR",
                                    "23"};
  return Lines(lines, line_end);
}

std::string Door32Sys(std::string_view user_name, int comm_type, std::string_view handle,
                      std::string_view line_end) {
  // The user's name fills both the sixth and the seventh line, so a test cannot tell from this
  // file which of the two the door took.
  return Lines({std::to_string(comm_type), std::string(handle), "38400", "The Iron Keep", "12",
                std::string(user_name), std::string(user_name), "20", "60", "1", "3"},
               line_end);
}

std::string DorinfoDef(std::string_view first_name, std::string_view last_name,
                       std::string_view line_end) {
  // This format has the name in two parts, on the seventh and eighth lines.
  return Lines({"THE IRON KEEP", "ARNE", "SYSOP", "COM1", "38400 BAUD,N,8,1", " 0",
                std::string(first_name), std::string(last_name), "LAKESIDE", "1", "100", "60"},
               line_end);
}

std::string ChainTxt(std::string_view user_name, std::string_view line_end) {
  // Starts with filler on all 32 lines, then sets the ones that matter. Indexes count from 0, so
  // lines[2], the user's name, is the third line of the file.
  std::vector<std::string> lines(32, "X");
  lines[0] = "12";
  lines[1] = "Grimjaw";
  lines[2] = std::string(user_name);
  lines[10] = "80";
  lines[13] = "1";
  lines[15] = "3600";
  lines[19] = "38400";
  lines[20] = "1";
  return Lines(lines, line_end);
}

}  // namespace vornhalt::e2e
