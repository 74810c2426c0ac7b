// The caller's line measured on the real door program, with the sysop's console
// attached (the door runs on a pseudo-terminal of this program, which reads and
// drops what the console draws), and a telnet caller on a loopback TCP socket:
//
//   (a) a 200 KB ANSI screen (begin.dat of a returning fighter, shown through
//       DoorShowFile), first to last byte at the caller, beside `cat` of the same
//       file through the same kind of socket in the same run; goal: within 2x cat.
//       Two lines: listen: (the door's own socket) and telnet-fd: on a socket as a
//       BBS hands it over (accepted, options left as they come);
//       The telnet-fd: call once more with a monitor attached (a reader on the door's
//       monitor socket that takes every screen); goal: within 1.5x of the call without;
//       and once more for a UTF-8 caller (VORNHALT_CHARSET=UTF-8: every byte over 127
//       goes out as two or three); goal: within 1.5x of the CP437 call;
//   (b) CPU the door uses idle at the main menu, over 20 s; goal: under 0.01 s;
//   (c) from a caller's key at the main menu to the door's redraw of the bar;
//       goal: under 1 ms. Cursor keys (ESC [ B) and the menu's digit keys apart.
//
//   line_speed_bench [idle seconds (20)] [runs (7)] [door program]
//   (LINE_BENCH_NO_MONITOR=1 for a door program without the monitor socket,
//   LINE_BENCH_NO_CHARSET=1 for one that sends every caller CP437)
//
// The door program is the vornhalt beside this program unless named.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lowlevel/cp437.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kScreenBytes = 200 * 1024;
constexpr const char* kHint = "Press S to Stop or P to Pause";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "line_speed_bench: %s\n", why.c_str());
  std::exit(1);
}

// Both ends of one loopback TCP connection.
struct Pair {
  int reader = -1, sender = -1;
};

Pair LoopbackPair() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    Fail("no loopback socket");
  Pair pair;
  pair.reader = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(pair.reader, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    Fail("cannot connect on loopback");
  pair.sender = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  int one = 1;
  setsockopt(pair.reader, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return pair;
}

// The port a listen: door waits on, from its sockets in /proc; 0 when none yet.
uint16_t ListenPort(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::vector<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(proc + "/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
  }
  std::istringstream table(ReadFile(proc + "/net/tcp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() < 10 || f[3] != "0A") continue;
    if (std::find(inodes.begin(), inodes.end(), f[9]) == inodes.end()) continue;
    return static_cast<uint16_t>(std::stoul(f[1].substr(f[1].find(':') + 1), nullptr, 16));
  }
  return 0;
}

// A telnet client's connection to 127.0.0.1:port.
int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Fail("cannot call the door");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The caller's end: telnet commands taken out of the data (the door's offers are
// accepted), each read stamped with the time it returned.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // Reads what is there, waiting up to |ms| for it; false at the end of the line.
  bool Pump(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[1 << 16];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        Take(buf, static_cast<size_t>(n), Clock::now());
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  // Pumps until data holds |text| after |from|; its position, or npos at the deadline.
  size_t WaitFor(const std::string& text, size_t from, double seconds = 30) {
    const auto give_up = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(seconds));
    for (;;) {
      size_t at = data_.find(text, from);
      if (at != std::string::npos) return at;
      if (Clock::now() > give_up || !Pump(10)) return std::string::npos;
    }
  }
  // When the data byte at |index| arrived.
  Clock::time_point ArrivalOf(size_t index) const {
    auto it = std::upper_bound(reads_.begin(), reads_.end(), index,
                               [](size_t i, const Read& r) { return i < r.end; });
    return it == reads_.end() ? Clock::time_point{} : it->at;
  }
  void Send(const std::string& bytes) {
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
      Fail("cannot send to the door");
  }
  const std::string& data() const { return data_; }

 private:
  struct Read {
    size_t end;  // data size after this read
    Clock::time_point at;
  };
  void Take(const char* bytes, size_t n, Clock::time_point at) {
    std::string answers;
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      switch (state_) {
        case 0:
          if (b == 255) state_ = 1;
          else data_.push_back(bytes[i]);
          break;
        case 1:
          if (b == 255) {
            data_.push_back(bytes[i]);
            state_ = 0;
          } else if (b >= 251) {
            verb_ = b;
            state_ = 2;
          } else {
            state_ = b == 250 ? 3 : 0;
          }
          break;
        case 2:
          if (verb_ == 251) answers += {char(255), char(253), char(b)};  // DO what it offers
          state_ = 0;
          break;
        case 3:
          if (b == 255) state_ = 4;
          break;
        case 4:
          state_ = b == 240 ? 0 : 3;
          break;
      }
    }
    reads_.push_back({data_.size(), at});
    if (!answers.empty()) Send(answers);
  }

  int fd_;
  int state_ = 0;
  uint8_t verb_ = 0;
  std::string data_;
  std::vector<Read> reads_;
};

// The door on a pseudo-terminal of ours: its console. What the console draws is read
// and dropped on a thread of its own, as a terminal would.
class Door {
 public:
  // |line| is VORNHALT_LINE; |keep_fd| is inherited as it is numbered here.
  // |charset|: VORNHALT_CHARSET, or null for none.
  Door(const fs::path& dir, const fs::path& binary, const std::string& line, int keep_fd,
       const char* charset = nullptr) {
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_ = forkpty(&master, nullptr, nullptr, &size);
    if (pid_ < 0) Fail("forkpty failed");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
      setenv("VORNHALT_LINE", line.c_str(), 1);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      if (charset != nullptr) setenv("VORNHALT_CHARSET", charset, 1);
      execl(binary.c_str(), "vornhalt", "DORINFO1.DEF", static_cast<char*>(nullptr));
      _exit(121);
    }
    master_ = master;
    drain_ = std::thread([this] {
      char buf[1 << 16];
      for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
          console_bytes_ += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          return;  // EIO: the door has let go of its terminal
        }
      }
    });
  }
  ~Door() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    drain_.join();
    close(master_);
  }
  pid_t pid() const { return pid_; }
  size_t console_bytes() const { return console_bytes_; }

  // CPU time from /proc/PID/stat (utime + stime, clock ticks), and the scheduler's
  // exact count of time on a CPU from /proc/PID/schedstat (ns).
  double StatCpuSeconds() const {
    std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    return double(std::stol(f[11]) + std::stol(f[12])) / double(sysconf(_SC_CLK_TCK));
  }
  double SchedCpuSeconds() const { return SchedStat(0); }
  // Time spent ready to run but waiting for a CPU: what a loaded machine costs it.
  double SchedWaitSeconds() const { return SchedStat(1); }

 private:
  double SchedStat(int field) const {
    std::istringstream in(ReadFile("/proc/" + std::to_string(pid_) + "/schedstat"));
    double ns[2] = {0, 0};
    in >> ns[0] >> ns[1];
    return ns[field] / 1e9;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::thread drain_;
  std::atomic<size_t> console_bytes_{0};
};

// A 200 KB ANSI screen: whole copies of the sample greeting, then plain lines.
std::string BigScreen(const std::string& sample) {
  std::string screen;
  while (screen.size() + sample.size() <= kScreenBytes) screen += sample;
  const std::string line = std::string(78, '.') + "\r\n";
  while (screen.size() + line.size() <= kScreenBytes) screen += line;
  screen += std::string(kScreenBytes - screen.size(), ' ');
  if (screen.find('\xff') != std::string::npos) Fail("the screen must hold no byte 255");
  return screen;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct ScreenFigures {
  std::vector<double> wall, cpu, cpu_wait, longest_pause;
};

struct Figures {
  ScreenFigures listen, handed, watched, utf8, cat, small;
  double idle_wall = 0, idle_stat_cpu = 0, idle_sched_cpu = 0;
  size_t idle_line_bytes = 0, idle_console_bytes = 0;
  std::vector<double> cursor_first, cursor_done, digit_first, digit_done;
};

// The longest time between two 4 KB marks of the screen at the reader.
double LongestPause(const Reader& reader, size_t start, size_t size) {
  double longest = 0;
  for (size_t i = start + 4096; i < start + size; i += 4096)
    longest = std::max(longest, Seconds(reader.ArrivalOf(i) - reader.ArrivalOf(i - 4096)));
  return longest;
}

// `cat` of |file| into the sending end of a loopback connection: first to last byte
// at the reader.
void TimeCat(const fs::path& file, ScreenFigures& out) {
  Pair pair = LoopbackPair();
  const size_t size = fs::file_size(file);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pair.sender, 1);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair.sender);
  Reader reader(pair.reader);
  while (reader.data().size() < size)
    if (!reader.Pump(1000)) break;
  waitpid(pid, nullptr, 0);
  close(pair.reader);
  if (reader.data().size() != size) Fail("cat's bytes did not all arrive");
  out.wall.push_back(Seconds(reader.ArrivalOf(size - 1) - reader.ArrivalOf(0)));
  out.longest_pause.push_back(LongestPause(reader, 0, size));
}

// The menu is drawn (or redrawn) once the bar's right pointer is placed.
constexpr const char* kBarPlaced = "<\x1b[D";

// From the end of begin.dat at |from| to the main menu; then (b) the idle door and
// (c) keys answered.
void AtTheMenu(const Door& door, Reader& caller, size_t from, double idle_seconds, Figures& out) {
  caller.Send("\r");
  size_t at = caller.WaitFor("\x1b[15;31H", from);  // the fighter screen's last value
  caller.Send("\r");
  at = caller.WaitFor("Would you like to see instructions?", at);
  caller.Send("\x1b[C\r");
  at = caller.WaitFor("What Would Like To Do?", at);
  if (at == std::string::npos || caller.WaitFor(kBarPlaced, at) == std::string::npos)
    Fail("no main menu");
  // Let the console draw its last frame before the door is watched idle.
  for (int i = 0; i < 50; ++i) caller.Pump(10);

  const size_t line_before = caller.data().size();
  const size_t console_before = door.console_bytes();
  const double stat_before = door.StatCpuSeconds(), sched_before = door.SchedCpuSeconds();
  const auto idle_start = Clock::now();
  while (Seconds(Clock::now() - idle_start) < idle_seconds) caller.Pump(100);
  out.idle_wall = Seconds(Clock::now() - idle_start);
  out.idle_stat_cpu = door.StatCpuSeconds() - stat_before;
  out.idle_sched_cpu = door.SchedCpuSeconds() - sched_before;
  out.idle_line_bytes = caller.data().size() - line_before;
  out.idle_console_bytes = door.console_bytes() - console_before;

  // Down and up, by cursor key and by digit, each answered before the next, after a
  // pause of random length, so that keys fall anywhere in the clock's tick.
  struct Key {
    const char* bytes;
    std::vector<double>* first;
    std::vector<double>* done;
  };
  const Key keys[] = {{"\x1b[B", &out.cursor_first, &out.cursor_done},
                      {"\x1b[A", &out.cursor_first, &out.cursor_done},
                      {"2", &out.digit_first, &out.digit_done},
                      {"8", &out.digit_first, &out.digit_done}};
  std::mt19937 random(6);
  for (int round = 0; round < 25; ++round) {
    for (const Key& key : keys) {
      const auto pause_until = Clock::now() + std::chrono::microseconds(random() % 60000);
      while (Clock::now() < pause_until) caller.Pump(1);
      const size_t before = caller.data().size();
      const auto sent = Clock::now();
      caller.Send(key.bytes);
      const size_t placed = caller.WaitFor(kBarPlaced, before, 5);
      if (placed == std::string::npos) Fail("a key at the menu got no answer");
      key.first->push_back(Seconds(caller.ArrivalOf(before) - sent));
      key.done->push_back(Seconds(caller.ArrivalOf(placed + std::strlen(kBarPlaced) - 1) - sent));
    }
  }
}

enum class LineKind { kListen, kHandedOver };

// A sysop's monitor on the door's socket that reads and drops every screen it is sent.
class Monitor {
 public:
  Monitor(const fs::path& dir, pid_t door) {
    const fs::path path = dir / ".monitor" / (std::to_string(door) + ".sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    for (int i = 0; i < 3000; ++i) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
      close(fd_);
      fd_ = -1;
      usleep(1000);
    }
    if (fd_ < 0) Fail("the door's monitor socket never came");
    const char attach[3] = {'A', 0, 0};
    if (write(fd_, attach, sizeof attach) != 3) Fail("the monitor could not attach");
    thread_ = std::thread([this] {
      char buffer[65536];
      while (read(fd_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~Monitor() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }

 private:
  int fd_ = -1;
  std::thread thread_;
};

// One call: the screen timed; with |menu|, the idle and key figures too.
void OneCall(const fs::path& dir, const fs::path& binary, const std::string& screen,
             LineKind kind, bool menu, double idle_seconds, ScreenFigures& figures,
             Figures& out, bool monitor = false, const char* charset = nullptr) {
  int caller_fd = -1;
  std::unique_ptr<Door> door;
  if (kind == LineKind::kListen) {
    door = std::make_unique<Door>(dir, binary, "listen:127.0.0.1:0", -1);
    uint16_t port = 0;
    for (int i = 0; i < 3000 && (port = ListenPort(door->pid())) == 0; ++i) usleep(1000);
    if (port == 0) Fail("the door never listened");
    caller_fd = Connect(port);
  } else {
    Pair pair = LoopbackPair();
    door = std::make_unique<Door>(dir, binary, "telnet-fd:" + std::to_string(pair.sender),
                                  pair.sender, charset);
    close(pair.sender);
    caller_fd = pair.reader;
  }
  std::unique_ptr<Monitor> watching;
  if (monitor) watching = std::make_unique<Monitor>(dir, door->pid());
  Reader caller(caller_fd);

  const size_t hint = caller.WaitFor(kHint, 0);
  if (hint == std::string::npos) Fail("the door never showed begin.dat");
  const size_t start = caller.WaitFor(screen.substr(0, 64), hint);
  if (start == std::string::npos) Fail("begin.dat did not follow its hint");
  while (caller.data().size() < start + screen.size())
    if (!caller.Pump(1000)) Fail("the line ended during begin.dat");
  if (caller.data().compare(start, screen.size(), screen) != 0)
    Fail("begin.dat arrived changed");
  // The door now goes to wait for Enter: what the call has cost it so far is in.
  for (int i = 0; i < 3; ++i) caller.Pump(10);
  figures.cpu.push_back(door->SchedCpuSeconds());
  figures.cpu_wait.push_back(door->SchedWaitSeconds());
  figures.wall.push_back(
      Seconds(caller.ArrivalOf(start + screen.size() - 1) - caller.ArrivalOf(start)));
  figures.longest_pause.push_back(LongestPause(caller, start, screen.size()));
  if (menu) AtTheMenu(*door, caller, start + screen.size(), idle_seconds, out);
  close(caller_fd);
}

void Summary(const char* what, const std::vector<double>& v, double scale, const char* unit) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  std::printf("  %-38s median %8.3f %s   min %8.3f   max %8.3f   (%zu samples)\n", what,
              Median(s) * scale, unit, s.front() * scale, s.back() * scale, s.size());
}

}  // namespace

int main(int argc, char** argv) {
  const double idle_seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  signal(SIGPIPE, SIG_IGN);

  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path binary = argc > 3 ? fs::absolute(argv[3]) : self.parent_path() / "vornhalt";
  if (!fs::exists(binary)) Fail("no vornhalt beside " + self.string());
  // A door program from before the monitor socket has none to attach to.
  const bool with_monitor = std::getenv("LINE_BENCH_NO_MONITOR") == nullptr;
  const bool with_charset = std::getenv("LINE_BENCH_NO_CHARSET") == nullptr;
  const fs::path source = VORNHALT_SOURCE_DIR;
  char tmpl[] = "/tmp/vh_line_bench_XXXXXX";
  if (!mkdtemp(tmpl)) Fail("no scratch directory");
  const fs::path dir = tmpl;
  fs::copy(source / "door", dir, fs::copy_options::recursive);
  for (const char* name : {"PLAYER.FIL", "VORNHALT.CFG"})
    fs::copy_file(source / "tests/e2e/fixtures/net" / name, dir / name,
                  fs::copy_options::overwrite_existing);
  WriteFile(dir / "DORINFO1.DEF",
            "THE IRON KEEP\r\nARNE\r\nSYSOP\r\nCOM1\r\n19200 BAUD,N,8,1\r\n 0\r\nJOHN\r\n"
            "SMITH\r\nLAKESIDE\r\n1\r\n100\r\n45\r\n");
  const std::string screen = BigScreen(ReadFile(dir / "begin.dat"));
  WriteFile(dir / "begin.dat", screen);
  // The same screen as a UTF-8 caller receives it.
  std::string screen_utf8;
  for (char c : screen) {
    const uint8_t byte = static_cast<uint8_t>(c);
    screen_utf8 += byte < 128 ? std::string(1, c)
                              : vornhalt::Utf8Encode(vornhalt::Cp437ToUnicode(byte));
  }

  // The same call with a begin.dat of one line: what a call costs the door besides
  // the screen (start-up, the console, the greeting).
  const fs::path small = dir.string() + "_small";
  fs::copy(dir, small, fs::copy_options::recursive);
  const std::string one_line = "\x1b[2J\x1b[1;1Hone line\r\n";
  WriteFile(small / "begin.dat", one_line);

  Figures f;
  for (int run = 0; run < runs; ++run) {
    TimeCat(dir / "begin.dat", f.cat);
    OneCall(dir, binary, screen, LineKind::kListen, run == runs - 1, idle_seconds, f.listen, f);
    OneCall(dir, binary, screen, LineKind::kHandedOver, false, 0, f.handed, f);
    if (with_monitor)
      OneCall(dir, binary, screen, LineKind::kHandedOver, false, 0, f.watched, f, true);
    if (with_charset)
      OneCall(dir, binary, screen_utf8, LineKind::kHandedOver, false, 0, f.utf8, f, false,
              "UTF-8");
    OneCall(small, binary, one_line, LineKind::kListen, false, 0, f.small, f);
  }
  fs::remove_all(dir);
  fs::remove_all(small);

  std::printf("line_speed_bench: vornhalt %s, console on an 80x25 pty, caller on loopback TCP\n",
              binary.c_str());
  std::printf("(a) %zu-byte ANSI begin.dat, first to last byte at the caller, %d calls each:\n",
              screen.size(), runs);
  const struct {
    const char* name;
    const ScreenFigures* figures;
  } rows[] = {{"cat through a loopback socket", &f.cat},
              {"door, listen:", &f.listen},
              {"door, telnet-fd: as handed over", &f.handed},
              {"door, telnet-fd: with a monitor attached", &f.watched},
              {"door, telnet-fd: to a UTF-8 caller", &f.utf8}};
  for (const auto& row : rows) {
    if (row.figures->wall.empty()) continue;
    Summary(row.name, row.figures->wall, 1e3, "ms");
    Summary("  longest pause between 4 KB marks", row.figures->longest_pause, 1e3, "ms");
    if (row.figures != &f.cat) {
      std::printf("  %-40s %.3f ms   (its call's CPU, less a one-line begin.dat call's: "
                  "medians %.3f - %.3f)\n",
                  "the door's CPU for the screen", 1e3 * (Median(row.figures->cpu) - Median(f.small.cpu)),
                  1e3 * Median(row.figures->cpu), 1e3 * Median(f.small.cpu));
      Summary("  the door waiting for a CPU in its call", row.figures->cpu_wait, 1e3, "ms");
      std::printf("  %-40s %.2fx   (goal: within 2x)\n", "door / cat, medians",
                  Median(row.figures->wall) / Median(f.cat.wall));
    }
  }
  if (!f.watched.wall.empty())
    std::printf("  %-40s %.2fx   (goal: within 1.5x)\n", "with a monitor / without, medians",
                Median(f.watched.wall) / Median(f.handed.wall));
  if (!f.utf8.wall.empty())
    std::printf("  %-40s %.2fx   (goal: within 1.5x; %zu bytes against %zu)\n",
              "UTF-8 caller / CP437 caller, medians", Median(f.utf8.wall) / Median(f.handed.wall),
              screen_utf8.size(), screen.size());
  std::printf("(b) idle at the main menu (listen:) for %.1f s: %.4f CPU s (/proc/PID/stat "
              "utime+stime), %.6f s on a CPU (/proc/PID/schedstat); per 20 s: %.6f s   (goal: "
              "under 0.01)\n",
              f.idle_wall, f.idle_stat_cpu, f.idle_sched_cpu, f.idle_sched_cpu * 20 / f.idle_wall);
  std::printf("    meanwhile %zu bytes to the caller, %zu bytes to the console\n",
              f.idle_line_bytes, f.idle_console_bytes);
  std::printf("(c) key at the main menu (listen:) to the door's answer at the caller:\n");
  Summary("cursor key ESC [ B / ESC [ A, first byte", f.cursor_first, 1e3, "ms");
  Summary("cursor key, bar redrawn", f.cursor_done, 1e3, "ms");
  Summary("digit key 2 / 8, first byte", f.digit_first, 1e3, "ms");
  Summary("digit key, bar redrawn", f.digit_done, 1e3, "ms");
  std::printf("    (goal: under 1 ms)\n");
  return 0;
}
