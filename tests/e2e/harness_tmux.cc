// The sysop's console in a private tmux server, read back and typed into.
#include "tests/e2e/harness_tmux.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "tests/e2e/harness_internal.h"

namespace vornhalt::e2e {

namespace {

// Runs a program with the given environment and no terminal; its standard output.
std::string RunCapture(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env) {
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
    execvpe(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  ::close(p[1]);
  std::string out;
  char buf[4096];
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
  // without a second parsing; a program ended by a signal is 128 + the signal. The
  // shell runs it as a job (set -m), as the sysop's interactive shell would.
  args.insert(args.end(), {"sh", "-c", "set -m; \"$@\"; echo $? > \"$0\"", (dir_ / "status").string(),
                           options.program});
  args.insert(args.end(), options.args.begin(), options.args.end());
  Tmux(args);
  if (Tmux({"display-message", "-p", "-t", "door", "#{session_name}"}) != "door\n") {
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
  if (state.rfind("0 ", 0) == 0) {
    const pid_t pid = static_cast<pid_t>(std::atol(state.c_str() + 2));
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
  rows.resize(kScreenRows);
  return rows;
}

std::string TmuxConsole::ScreenText() const { return Join(Screen()); }

std::string TmuxConsole::ScreenWithColours() const {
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
  return WaitFor([&] { return predicate(Screen()); }, deadline);
}

void TmuxConsole::Type(std::string_view text) const {
  Tmux({"send-keys", "-t", "door", "-l", std::string(text)});
}

void TmuxConsole::Keys(const std::vector<std::string>& names) const {
  std::vector<std::string> args = {"send-keys", "-t", "door"};
  args.insert(args.end(), names.begin(), names.end());
  Tmux(args);
}

pid_t TmuxConsole::PanePid() const {
  return static_cast<pid_t>(
      std::atol(Tmux({"display-message", "-p", "-t", "door", "#{pane_pid}"}).c_str()));
}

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

}  // namespace vornhalt::e2e
