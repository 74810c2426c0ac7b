#include "lowlevel/command_runner_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lowlevel/hangup_signal.h"

extern char** environ;

namespace vornhalt {

namespace {

constexpr std::string_view kLineVariable = "VORNHALT_LINE=";

// While a child runs, the terminal's interrupt and quit keys reach the whole
// foreground group; the door must not die of a Ctrl+C meant for the shell.
class IgnoreTerminalSignals {
 public:
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreTerminalSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
  IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Waits until the child has ended, without reaping it. The door a script started has
// the call now, so a hang-up signal meant for this door is that door's to act on: it
// is passed on, once. The signals are let in only inside ppoll and the flag is looked
// at before each wait, so one that comes at any moment is passed on at once. Without
// pidfd (kernels before 5.3) it returns at once and the caller simply waits.
void AwaitPassingOnHangup(pid_t pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  sigset_t hangups, old, waiting;
  sigemptyset(&hangups);
  sigaddset(&hangups, SIGHUP);
  sigaddset(&hangups, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &hangups, &old);
  waiting = old;
  sigdelset(&waiting, SIGHUP);
  sigdelset(&waiting, SIGTERM);
  bool passed_on = false;
  for (;;) {
    if (!passed_on && HangupSignalled()) {
      ::kill(pid, SIGHUP);
      passed_on = true;
    }
    pollfd ended{pidfd, POLLIN, 0};
    const int ready = ::ppoll(&ended, 1, nullptr, &waiting);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(pidfd);
}

}  // namespace

int LinuxCommandRunner::Spawn(const std::vector<std::string>& argv, int stdio_fd,
                              const std::vector<std::string>& extra_env, bool for_the_call) {
  if (argv.empty()) return -1;
  // Everything the child needs is built before fork: after it only exec-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    // The door's line is the call's: a child learns where it is only when the line is
    // handed down to it (extra_env then names it), never from the door's own setting.
    bool replaced = entry.substr(0, kLineVariable.size()) == kLineVariable;
    for (const std::string& extra : extra_env) {
      const size_t eq = extra.find('=');
      if (entry.substr(0, eq + 1) == std::string_view(extra).substr(0, eq + 1)) replaced = true;
    }
    if (!replaced) env_strings.emplace_back(entry);
  }
  for (const std::string& extra : extra_env) env_strings.push_back(extra);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);

  IgnoreTerminalSignals ignore;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);  // the door ignores it for its own saves only
    if (stdio_fd >= 0) {
      dup2(stdio_fd, 0);
      dup2(stdio_fd, 1);
      dup2(stdio_fd, 2);
    }
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  if (for_the_call) AwaitPassingOnHangup(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // it ran, and was ended
  return -1;
}

int LinuxCommandRunner::RunScript(const std::string& path, const std::vector<std::string>& args) {
  // Handing the line down is for good, so first make sure the script can run at all.
  if (access("/bin/sh", X_OK) != 0 || access(path.c_str(), R_OK) != 0) return -1;
  std::vector<std::string> argv{"/bin/sh", path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = options_.script_env;
  if (options_.line_for_children) {
    if (std::optional<std::string> line = options_.line_for_children())
      env.push_back(std::string(kLineVariable) + *line);
  }
  if (options_.handing_down) options_.handing_down();
  return Spawn(argv, -1, env, true);
}

bool LinuxCommandRunner::ShellAvailable() {
  if (options_.console_fd >= 0 && options_.shell_allowed) return true;
  Note("sysop shell refused: " + (options_.console_fd < 0
                                      ? std::string("the door has no console")
                                      : options_.shell_refusal));
  return false;
}

int LinuxCommandRunner::RunShell() {
  if (options_.console_fd < 0 || !options_.shell_allowed) return -1;
  const char* shell = std::getenv("SHELL");
  std::string program = (shell != nullptr && *shell != '\0') ? shell : "/bin/sh";
  Note("sysop shell start: " + program);
  // The door's own line must not reach the sysop's shell as its line, nor the
  // shell's programs as an open descriptor or a VORNHALT_LINE.
  const int status = Spawn({program, "-i"}, options_.console_fd, {}, false);
  Note("sysop shell end: exit status " + std::to_string(status));
  return status;
}

int LinuxCommandRunner::RunCommand(std::string_view command) {
  return Spawn({"/bin/sh", "-c", std::string(command)}, options_.console_fd, {}, false);
}

}  // namespace vornhalt
