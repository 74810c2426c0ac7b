// The door started as a BBS starts it, watched until it waits for input or ends.
#include "tests/e2e/harness_processes.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "tests/e2e/harness_internal.h"

namespace vornhalt::e2e {

namespace {

// In the child: the inherited descriptors at their numbers, every other one above 2
// closed.
void PlaceInherited(const std::vector<std::pair<int, int>>& inherit) {
  // Each source is first copied to a number from 900 up, so that no dup2 below overwrites a source
  // still to be placed. With {3, 4} and {4, 3}, placing directly would put 4 on 3 and lose the old
  // 3; parked copies let the two swap.
  constexpr int kParking = 900;
  int parked[32];
  const size_t count = inherit.size() < 32 ? inherit.size() : 32;
  for (size_t i = 0; i < count; ++i) parked[i] = fcntl(inherit[i].second, F_DUPFD, kParking);
  // dup2 leaves close-on-exec off on the new number, so these descriptors survive execve even when
  // the test's own were opened with the flag.
  for (size_t i = 0; i < count; ++i) dup2(parked[i], inherit[i].first);
  // The parked copies go here too: a second copy left in the door would hold the connection open
  // after the door closed its own number.
  for (int fd = 3; fd < 1024; ++fd) {
    bool keep = false;
    for (size_t i = 0; i < count; ++i) keep = keep || inherit[i].first == fd;
    if (!keep) close(fd);
  }
}

}  // namespace

std::map<std::string, std::string> CleanEnvironment() {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", "C.UTF-8"},
      {"TERM", "xterm"},
  };
  for (const char* name : {"HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env[name] = value;
  // HOME is set in any case, /tmp standing in when the test itself runs without one.
  if (!env.count("HOME")) env["HOME"] = "/tmp";
  return env;
}

// Ending by SIGKILL (9) gives 137, the same value as a program calling exit(137); a status that is
// neither an exit nor a signal gives -1.
int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

namespace {

// The newest child of |pid|, or |pid| when it has none.
pid_t NewestDescendant(pid_t pid) {
  // Follows the last pid listed at each level until a process lists no children, going down 16
  // levels at most.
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
  // The command name stands in parentheses and may itself contain ')', so the last one is searched
  // for. In "42 (a) b) S 1" the state letter S is two characters after it.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S')
    return false;
  long number = -1;
  std::istringstream(ReadFile("/proc/" + std::to_string(pid) + "/syscall")) >> number;
  // Some architectures, arm64 among them, have no poll or select system call, only ppoll and
  // pselect6; hence the guards.
  for (long waiting : {
#ifdef SYS_poll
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
    // Only the entries of /proc whose names are all digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path() / "stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    // Past ") " the fields are the state letter, the parent's pid and the process group, in that
    // order.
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
  // The newest descendant is looked up again at every try, so a program started while waiting is
  // followed too.
  return WaitFor([&] { return AsleepWaitingForInput(NewestDescendant(pid)); }, deadline);
}

bool DoorProcess::Answer(std::string_view keys, std::string_view text,
                         std::chrono::milliseconds deadline) const {
  if (!WaitIdle(deadline)) return false;
  // The mark is taken after the program has gone idle and before the keys are sent, so |text|
  // already on the screen does not count. The deadline applies to each of the two waits
  // separately.
  const size_t mark = OutputSize();
  Type(keys);
  return WaitForOutput(text, mark, deadline);
}

namespace {

// The job of the stand-in shell, in that child process only: its hang-up handler can
// reach no other state.
volatile pid_t g_shell_job = 0;

extern "C" void ForwardHangupToJob(int) {
  if (g_shell_job > 0) ::kill(-g_shell_job, SIGHUP);
}

// Closes every descriptor from 3 up but |keep|, with nothing but system calls (it runs
// in a child of a threaded process).
void CloseAllBut(std::array<int, 3> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    const unsigned k = static_cast<unsigned>(fd);
    if (k > from) ::syscall(SYS_close_range, from, k - 1, 0);
    if (k + 1 > from) from = k + 1;
  }
  ::syscall(SYS_close_range, from, ~0u, 0);
}

}  // namespace

DoorProcess::DoorProcess(const SpawnOptions& options) {
  std::map<std::string, std::string> env = CleanEnvironment();
  for (const auto& [key, value] : options.env) env[key] = value;
  ExecArgs exec(options.program, options.args, env);
  const std::string dir = options.dir.string();

  Fd slave;
  Fd pipe_write;
  Fd error_write;
  const bool pty = options.terminal != SpawnOptions::Terminal::None;
  if (pty) {
    int master = -1, slave_fd = -1;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.cols);
    if (openpty(&master, &slave_fd, nullptr, nullptr, &size) != 0) Fail("openpty");
    master_.Reset(master);
    slave.Reset(slave_fd);
    tcgetattr(slave_fd, &initial_settings_);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave_fd, F_SETFD, FD_CLOEXEC);
  } else {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) Fail("pipe2");
    pipe_.Reset(p[0]);
    pipe_write.Reset(p[1]);
    if (options.stderr_apart) {
      if (pipe2(p, O_CLOEXEC) != 0) Fail("pipe2");
      error_pipe_.Reset(p[0]);
      error_write.Reset(p[1]);
    }
  }

  // After fork only calls that are safe in a child of a threaded process.
  auto exec_door = [&] {
    if (slave.valid()) {
      dup2(slave.get(), 0);
      dup2(slave.get(), 1);
      dup2(slave.get(), 2);
    } else {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(pipe_write.get(), 1);
      dup2(error_write.valid() ? error_write.get() : pipe_write.get(), 2);
    }
    PlaceInherited(options.inherit);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  };

  if (options.terminal == SpawnOptions::Terminal::Pty) {
    int report[2], go[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) Fail("pipe2");
    shell_ = fork();
    if (shell_ < 0) Fail("fork");
    if (shell_ == 0) {
      // The sysop's shell: it leads the terminal's session and runs the door as its
      // foreground job in a process group of the door's own, as job control does.
      ResetSignals();
      setsid();
      ioctl(slave.get(), TIOCSCTTY, 0);
      const pid_t door = fork();
      if (door < 0) _exit(125);
      if (door == 0) {
        setpgid(0, 0);
        ::close(go[1]);
        char ready;
        while (::read(go[0], &ready, 1) < 0 && errno == EINTR) {
        }
        exec_door();
      }
      // The shell holds only the terminal and its two pipes: the test's other
      // descriptors (this terminal's master side above all) must close when the test
      // closes them.
      CloseAllBut({slave.get(), report[1], go[1]});
      signal(SIGTTOU, SIG_IGN);
      // A hang-up goes on to the job, as an interactive shell sends it on; the shell
      // itself lives to tell the door's status.
      g_shell_job = door;
      struct sigaction forward {};
      forward.sa_handler = ForwardHangupToJob;
      sigemptyset(&forward.sa_mask);
      sigaction(SIGHUP, &forward, nullptr);
      setpgid(door, door);
      tcsetpgrp(slave.get(), door);
      ::close(go[1]);
      ssize_t told = ::write(report[1], &door, sizeof door);
      (void)told;
      int status = 0;
      while (waitpid(door, &status, 0) < 0 && errno == EINTR) {
      }
      // As a shell takes its terminal back, so that nothing the door left behind is
      // hung up by the shell's own end.
      tcsetpgrp(slave.get(), getpgrp());
      if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        ::kill(getpid(), WTERMSIG(status));
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
    }
    ::close(report[1]);
    ::close(go[0]);
    ::close(go[1]);
    pid_t door = -1;
    ssize_t got;
    while ((got = ::read(report[0], &door, sizeof door)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof door) || door <= 0) Fail("the shell did not start the door");
    pid_ = door;
  } else {
    pid_ = fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
      ResetSignals();
      setsid();
      if (slave.valid()) ioctl(slave.get(), TIOCSCTTY, 0);
      exec_door();
    }
  }
  // The door holds the only slave and write ends now, so their end shows as EIO/EOF.
  slave.Reset();
  pipe_write.Reset();
  error_write.Reset();
  output_ = std::make_unique<ByteCollector>(master_.valid() ? master_.get() : pipe_.get());
  if (error_pipe_.valid()) errors_ = std::make_unique<ByteCollector>(error_pipe_.get());
}

DoorProcess::~DoorProcess() {
  if (!reaped_) {
    ::kill(-pid_, SIGKILL);
    Reap(true);
  }
  // The collector reads master_ or pipe_, so it ends before those descriptors close.
  output_.reset();
}

void DoorProcess::Type(std::string_view bytes) const {
  WriteAllTo(master_.valid() ? master_.get() : -1, bytes);
}

termios DoorProcess::TerminalSettings() const {
  termios t{};
  if (master_.valid()) tcgetattr(master_.get(), &t);
  return t;
}

void DoorProcess::HangUpTerminal() {
  // The collector reads the master: it stops before the descriptor goes.
  output_->Stop();
  master_.Reset();
}

void DoorProcess::Signal(int signal) const {
  // Reaches the leader alone, not its group, and nothing once reaped, when the pid may belong to
  // another process.
  if (!reaped_) ::kill(pid_, signal);
}

bool DoorProcess::Reap(bool block) {
  if (reaped_) return true;
  // Looked at without reaping first: while the leader is a zombie its group id cannot
  // be reused, so whatever it left behind in the group (a door RETURN.BAT started)
  // can be killed by that id without hitting anyone else. A door run as the shell's
  // job is the shell's to reap; the shell ends with its status once it has.
  const pid_t child = shell_ > 0 ? shell_ : pid_;
  siginfo_t info{};
  for (;;) {
    int rc =
        waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    if (rc != 0 && errno == EINTR) continue;
    if (rc != 0 || info.si_pid != child) return false;
    break;
  }
  left_behind_ = static_cast<int>(GroupMembers(pid_).size());  // the zombie leader not counted
  ::kill(-pid_, SIGKILL);
  while (waitpid(child, &wait_status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return true;
}

std::optional<int> DoorProcess::WaitExit(std::chrono::milliseconds deadline) {
  // Polls without blocking; past the deadline the whole group is killed, so the blocking Reap
  // returns soon.
  if (!WaitFor([this] { return Reap(false); }, deadline)) {
    ::kill(-pid_, SIGKILL);
    Reap(true);
    return std::nullopt;
  }
  return StatusOf(wait_status_);
}

// Not a mere query: finding the door ended reaps it and kills what is left of its group. A later
// WaitExit still returns the stored status.
bool DoorProcess::Running() { return !Reap(false); }

bool DoorProcess::WaitOutputEnd(std::chrono::milliseconds deadline) const {
  return WaitFor([this] { return output_->Ended() && (!errors_ || errors_->Ended()); }, deadline);
}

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
        const size_t end = out.find_first_not_of("0123456789", digits);
        // Digits at the very end of the output may be a part of the number: "40" could still
        // become "40123", so a following character is required.
        if (end == std::string::npos || end == digits) return false;  // not all written yet
        const long value = std::atol(out.c_str() + digits);
        // Checked before the cast, which would turn 65537 into 1.
        if (value <= 0 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
        return true;
      },
      deadline);
  return port;
}

}  // namespace vornhalt::e2e
