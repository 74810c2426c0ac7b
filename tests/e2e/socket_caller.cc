#include "tests/e2e/socket_caller.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lowlevel/cp437.h"

namespace vornhalt::e2e {

namespace {

using namespace std::chrono_literals;

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                  kDont = 254;

std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Runs a program (no shell) and gives its standard output.
std::string Run(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(out[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return text;
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The fields of /proc/PID/stat after the command name: [0] is the state (field 3).
std::vector<std::string> StatFields(pid_t pid) {
  std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return {};
  return SplitWords(stat.substr(close_paren + 1));
}

std::string Utf8Row(const TextBuffer& buffer, int row) {
  std::string line;
  for (int col = 0; col < kScreenCols; ++col) line += Utf8Encode(Cp437ToUnicode(buffer.At(row, col).ch));
  return RightTrimmed(line);
}

// The running vornhalt processes below |top|, nearest first.
std::vector<pid_t> DoorsBelow(pid_t top) {
  std::vector<pid_t> doors;
  if (top <= 0) return doors;
  std::error_code ec;
  const fs::path binary = fs::canonical(VORNHALT_BINARY, ec);
  std::vector<std::pair<pid_t, pid_t>> parent_of;  // (pid, ppid)
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    std::vector<std::string> f = StatFields(pid);
    if (f.size() > 1 && f[0] != "Z") parent_of.emplace_back(pid, static_cast<pid_t>(std::stol(f[1])));
  }
  std::vector<pid_t> below{top};  // breadth first: parents before their children
  for (size_t i = 0; i < below.size(); ++i)
    for (auto [pid, ppid] : parent_of)
      if (ppid == below[i]) below.push_back(pid);
  for (size_t i = 1; i < below.size(); ++i) {
    if (fs::read_symlink("/proc/" + std::to_string(below[i]) + "/exe", ec) == binary)
      doors.push_back(below[i]);
  }
  return doors;
}

}  // namespace

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteWholeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string NetFixture(const std::string& name) {
  return ReadWholeFile(fs::path(VORNHALT_SOURCE_DIR) / "tests/e2e/fixtures/net" / name);
}

std::string DorinfoDropFile(int minutes) {
  return "THE IRON KEEP\r\nARNE\r\nSYSOP\r\nCOM1\r\n19200 BAUD,N,8,1\r\n 0\r\nJOHN\r\nSMITH\r\n"
         "LAKESIDE\r\n1\r\n100\r\n" +
         std::to_string(minutes) + "\r\n";
}

// --- The door directory.

DoorDirectory::DoorDirectory() {
  char tmpl[] = "/tmp/vh_net_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  path_ = tmpl;
  fs::copy(fs::path(VORNHALT_SOURCE_DIR) / "door", path_, fs::copy_options::recursive);
  fs::create_symlink(fs::absolute(VORNHALT_BINARY), path_ / "vornhalt");
  Write("VORNHALT.CFG", NetFixture("VORNHALT.CFG"));
  Write("DORINFO1.DEF", DorinfoDropFile());
}

DoorDirectory::~DoorDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void DoorDirectory::Write(const std::string& name, std::string_view bytes) const {
  WriteWholeFile(path_ / name, bytes);
}

std::string DoorDirectory::Read(const std::string& name) const {
  return ReadWholeFile(path_ / name);
}

void DoorDirectory::ReturningFighter() const { Write("PLAYER.FIL", NetFixture("PLAYER.FIL")); }

// --- Sockets.

LoopbackPair MakeLoopbackPair() {
  LoopbackPair pair;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listener >= 0) close(listener);
    return pair;
  }
  pair.caller = ConnectLoopback(ntohs(addr.sin_port));
  if (pair.caller >= 0) pair.door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  return pair;
}

int ConnectLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// --- The caller.

SocketCaller::SocketCaller(int fd, bool telnet) : fd_(fd), telnet_(telnet) {
  // A terminal of 25 rows: the door's own window ends at row 23, the caller's does not.
  screen_.WindowLastRow = kScreenRows;
  screen_.AvatarLocal = false;  // an ANSI terminal knows no AVATAR codes
  screen_.ResetLocalScreen();
}

SocketCaller::~SocketCaller() {
  if (fd_ >= 0) close(fd_);
}

bool SocketCaller::Pump(milliseconds wait) {
  if (closed_ || fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return true;
  char buf[65536];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      Take(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    closed_ = true;  // end of the connection, or a reset
    return false;
  }
}

void SocketCaller::Take(const char* bytes, size_t n) {
  raw_.append(bytes, n);
  std::string data;
  std::string answers;
  for (size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (!telnet_) {
      data.push_back(bytes[i]);
      continue;
    }
    switch (in_) {
      case In::kData:
        if (byte == kIac) {
          in_ = In::kIac;
        } else {
          data.push_back(bytes[i]);
        }
        break;
      case In::kIac:
        if (byte == kIac) {
          data.push_back(bytes[i]);
          in_ = In::kData;
        } else if (byte >= kWill) {
          verb_ = byte;
          in_ = In::kVerb;
        } else if (byte == kSb) {
          in_ = In::kSub;
        } else {
          in_ = In::kData;
        }
        break;
      case In::kVerb: {
        negotiation_.emplace_back(verb_, byte);
        // Take the door's offers to echo and to drop go-ahead; do nothing asked of us.
        // An answer to what we asked for ourselves is agreement, not a question.
        const bool wanted = byte == 0 || byte == 1 || byte == 3;
        if (verb_ == kWill && !asked_do_.count(byte))
          answers += {char(kIac), char(wanted ? kDo : kDont), char(byte)};
        if (verb_ == kDo && !offered_will_.count(byte))
          answers += {char(kIac), char(kWont), char(byte)};
        in_ = In::kData;
        break;
      }
      case In::kSub:
        if (byte == kIac) in_ = In::kSubIac;
        break;
      case In::kSubIac:
        in_ = byte == kSe ? In::kData : In::kSub;
        break;
    }
  }
  data_ += data;
  screen_.LocalWrite(data);
  if (!answers.empty()) Send(answers);
}

bool SocketCaller::WaitForScreen(std::string_view text, milliseconds deadline) {
  return WaitUntil([&] { return ScreenShows(text); }, deadline);
}

bool SocketCaller::WaitForData(std::string_view bytes, size_t from, milliseconds deadline) {
  return WaitUntil(
      [&] { return data_.size() >= from && data_.find(bytes, from) != std::string::npos; },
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
  for (size_t i = 0; i + 2 < bytes.size(); ++i) {
    if (static_cast<uint8_t>(bytes[i]) != kIac) continue;
    const auto verb = static_cast<uint8_t>(bytes[i + 1]);
    const auto option = static_cast<uint8_t>(bytes[i + 2]);
    if (verb == kWill) offered_will_.insert(option);
    if (verb == kDo) asked_do_.insert(option);
  }
  while (!bytes.empty() && fd_ >= 0) {
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void SocketCaller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  closed_ = true;
}

void SocketCaller::Reset() {
  if (fd_ >= 0) {
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  Close();
}

bool SocketCaller::ScreenShows(std::string_view text) const {
  // Rows are kept without their trailing blanks; so is the text looked for.
  const std::string wanted = RightTrimmed(std::string(text));
  for (int row = 1; row <= kScreenRows; ++row)
    if (Row(row).find(wanted) != std::string::npos) return true;
  return false;
}

std::string SocketCaller::Row(int row) const {
  return RightTrimmed(std::string(buffer_.RowText(row - 1)));
}

std::vector<std::string> SocketCaller::RowsUtf8(int first, int last) const {
  std::vector<std::string> rows;
  for (int row = first; row <= last; ++row) rows.push_back(Utf8Row(buffer_, row - 1));
  return rows;
}

std::string SocketCaller::ScreenDump() const {
  std::string dump;
  for (const std::string& row : RowsUtf8(1, kScreenRows)) dump += "|" + row + "\n";
  return dump;
}

std::string SocketCaller::MenuSelection() const {
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::string text = Row(row);
    const size_t open = text.find('>');
    const size_t close = text.find('<', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string item = text.substr(open + 1, close - open - 1);
    item.erase(0, item.find_first_not_of(' '));
    return RightTrimmed(item);
  }
  return "";
}

// --- Scripts.

bool GreetingToMainMenu(SocketCaller& caller, const std::string& begin, const std::string& alias,
                        const std::function<void(const char* where)>& on_screen) {
  auto fail = [&](const char* what) {
    ADD_FAILURE() << what << " did not come; the caller's screen:\n" << caller.ScreenDump();
    return false;
  };
  if (!caller.WaitForData(begin)) return fail("the whole of begin.dat");
  if (on_screen) on_screen("begin.dat");
  caller.Enter();
  // The fighter screen is complete once the last value, the stomach skill, is in.
  if (!caller.WaitUntil([&] {
        return caller.Row(6).find(alias) != std::string::npos &&
               caller.Row(15).find("10") != std::string::npos;
      }))
    return fail("the fighter screen");
  if (on_screen) on_screen("fighter screen");
  caller.Enter();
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

// --- The door.

DoorProcess DoorProcess::Headless(const DoorDirectory& dir, const std::string& line,
                                  int keep_fd, const std::vector<std::string>& env) {
  DoorProcess door;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: the door has no console
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    setenv("VORNHALT_LINE", line.c_str(), 1);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execl("./vornhalt", "./vornhalt", "DORINFO1.DEF", static_cast<char*>(nullptr));
    _exit(121);
  }
  door.pid_ = pid;
  return door;
}

DoorProcess DoorProcess::OnConsole(const DoorDirectory& dir, const std::string& line,
                                   const std::vector<std::string>& env) {
  DoorProcess door;
  char tmpl[] = "/tmp/vh_tmux_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return door;
  door.scratch_ = tmpl;
  // The pane stays after the door ends, so that its exit status can be read; no
  // status bar, so the pane is the full 80x25.
  WriteWholeFile(door.scratch_ / "tmux.conf",
                 "set -g remain-on-exit on\nset -g status off\nset -g history-limit 0\n");
  door.tmux_ = (door.scratch_ / "tmux.sock").string();
  // The pane's shell waits for the door and keeps its exit status: tmux may leave a
  // dead pane's process unreaped, and then knows no status.
  std::string command = "env -u VORNHALT_LINE LC_ALL=C.UTF-8 VORNHALT_LINE=" + line;
  for (const std::string& e : env) command += " " + e;
  command += " ./vornhalt DORINFO1.DEF; echo $? >" + (door.scratch_ / "status").string();
  Run({"tmux", "-u", "-S", door.tmux_, "-f", (door.scratch_ / "tmux.conf").string(),
       "new-session", "-d", "-s", "door", "-x", "80", "-y", "25", "-c", dir.path().string(),
       command});
  // Everything the door writes to its console is copied to a log as well, so that
  // a wait for the console reads the screen back only when something came.
  door.Tmux("pipe-pane -t door -o cat>>" + (door.scratch_ / "pane.log").string());
  const pid_t shell =
      static_cast<pid_t>(std::atoi(door.Tmux("display-message -p -t door #{pane_pid}").c_str()));
  Eventually([&] {
    std::vector<pid_t> doors = DoorsBelow(shell);
    if (!doors.empty()) door.pid_ = doors.front();
    return !doors.empty() || fs::exists(door.scratch_ / "status");
  });
  return door;
}

DoorProcess::DoorProcess(DoorProcess&& other) noexcept
    : pid_(other.pid_),
      reaped_(other.reaped_),
      status_(other.status_),
      tmux_(std::move(other.tmux_)),
      scratch_(std::move(other.scratch_)) {
  other.pid_ = -1;
  other.tmux_.clear();
  other.scratch_.clear();
}

DoorProcess::~DoorProcess() {
  if (pid_ > 0 && Running()) {
    for (pid_t child : ChildDoors()) kill(child, SIGKILL);
    kill(pid_, SIGKILL);
    if (tmux_.empty()) waitpid(pid_, nullptr, 0);
  }
  if (!tmux_.empty()) Run({"tmux", "-S", tmux_, "kill-server"});
  if (!scratch_.empty()) {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }
}

std::string DoorProcess::Tmux(const std::string& args) const {
  std::vector<std::string> argv{"tmux", "-u", "-S", tmux_};
  // Formats hold no blanks here, so splitting at blanks is enough.
  for (const std::string& word : SplitWords(args)) argv.push_back(word);
  return Run(argv);
}

bool DoorProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  if (!tmux_.empty()) {
    const std::string status = ReadWholeFile(scratch_ / "status");
    if (status.empty()) return true;
    reaped_ = true;
    status_ = std::atoi(status.c_str());
    return false;
  }
  int wstatus = 0;
  pid_t done = waitpid(pid_, &wstatus, WNOHANG);
  if (done == pid_) {
    reaped_ = true;
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return false;
  }
  return done == 0;
}

std::optional<int> DoorProcess::WaitExit(milliseconds deadline) {
  if (!Eventually([&] { return !Running(); }, deadline)) {
    for (pid_t child : ChildDoors()) kill(child, SIGKILL);
    kill(pid_, SIGKILL);
    return std::nullopt;
  }
  return status_;
}

void DoorProcess::Signal(int sig) const {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

uint16_t DoorProcess::ListenPort(milliseconds deadline) const {
  uint16_t port = 0;
  Eventually(
      [&] {
        std::set<std::string> inodes;
        std::error_code ec;
        const fs::path fds = "/proc/" + std::to_string(pid_) + "/fd";
        for (const auto& entry : fs::directory_iterator(fds, ec)) {
          std::string target = fs::read_symlink(entry.path(), ec).string();
          if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
        }
        for (const char* table : {"/net/tcp", "/net/tcp6"}) {
          std::istringstream in(ReadWholeFile("/proc/" + std::to_string(pid_) + table));
          std::string line;
          std::getline(in, line);  // the heading
          while (std::getline(in, line)) {
            std::vector<std::string> f = SplitWords(line);
            if (f.size() < 10 || f[3] != "0A" || !inodes.count(f[9])) continue;
            port = static_cast<uint16_t>(std::stoul(f[1].substr(f[1].rfind(':') + 1), nullptr, 16));
            return true;
          }
        }
        return false;
      },
      deadline);
  return port;
}

std::vector<pid_t> DoorProcess::ChildDoors() const { return DoorsBelow(pid_); }

std::vector<std::string> DoorProcess::ConsoleRows(int first, int last) const {
  std::istringstream in(Tmux("capture-pane -p -t door"));
  std::vector<std::string> rows;
  std::string line;
  for (int row = 1; row <= last && std::getline(in, line); ++row)
    if (row >= first) rows.push_back(RightTrimmed(line));
  while (static_cast<int>(rows.size()) < last - first + 1) rows.emplace_back();
  return rows;
}

std::string DoorProcess::ConsoleDump() const {
  std::string dump;
  for (const std::string& row : ConsoleRows(1, kScreenRows)) dump += "|" + row + "\n";
  return dump;
}

bool DoorProcess::WaitForConsole(std::string_view text, int row, milliseconds deadline,
                                 milliseconds interval) const {
  const fs::path log = scratch_ / "pane.log";
  std::error_code ec;
  uintmax_t seen = ~uintmax_t{0};
  auto last_capture = Clock::now() - 1h;
  return Eventually(
      [&] {
        const uintmax_t size = fs::file_size(log, ec);
        const auto now = Clock::now();
        // Reading the screen back costs a tmux client; do it when the console got
        // output, and now and then in case the log lags behind the screen.
        if (size == seen && now - last_capture < 250ms) return false;
        seen = size;
        last_capture = now;
        std::vector<std::string> rows = row > 0 ? ConsoleRows(row, row) : ConsoleRows(1, kScreenRows);
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) {
          return r.find(text) != std::string::npos;
        });
      },
      deadline, interval);
}

long ResidentKb(pid_t pid) {
  std::istringstream in(ReadWholeFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double CpuSeconds(pid_t pid) {
  std::vector<std::string> f = StatFields(pid);
  if (f.size() < 13) return -1;
  return double(std::stol(f[11]) + std::stol(f[12])) / double(sysconf(_SC_CLK_TCK));
}

std::string Shell(const std::string& command) { return Run({"/bin/sh", "-c", command}); }

}  // namespace vornhalt::e2e
