// vornhalt-monitor: run in the door directory, it lists the doors running there and
// shows the chosen one's local screen, live, carrying the sysop's keys to it.
//
//   vornhalt-monitor      the list of doors; Enter watches the lit one
//   vornhalt-monitor N    watches the door with process id N (or on node N) at once
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "lowlevel/console_linux.h"
#include "lowlevel/keyboard_linux.h"
#include "lowlevel/monitor_protocol.h"
#include "lowlevel/monitor_server.h"
#include "lowlevel/program_options.h"
#include "monitor/watch.h"

namespace vornhalt {
namespace {

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

// The terminal the monitor runs on.
class LinuxMonitorTerminal : public MonitorTerminal {
 public:
  LinuxMonitorTerminal(LinuxConsole& console, LinuxKeyboard& keys)
      : console_(console), keys_(keys) {}

  int64_t NowMs() override { return vornhalt::NowMs(); }
  void Refresh() override { console_.Refresh(screen()); }
  // A lone ESC the keyboard holds wakes the wait when it settles.
  void Wait(int fd, int64_t timeout_ms, bool want_write) override {
    console_.Flush(screen());
    const int64_t settles = keys_.PartialSettlesInNs();
    if (settles >= 0) timeout_ms = std::min<int64_t>(timeout_ms, settles / 1'000'000 + 1);
    const short events = static_cast<short>(POLLIN | (want_write ? POLLOUT : 0));
    pollfd fds[2] = {{console_.fd(), POLLIN, 0}, {fd, events, 0}};
    poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(std::max<int64_t>(timeout_ms, 0)));
    keys_.LookAgain();
  }
  bool KeyWaiting() override { return keys_.KbdKeyWaiting(); }
  monitor::MonitorKey ReadKey() override {
    const bool alt = keys_.KbdAltUp() == 0;
    return {keys_.KbdReadKey(), alt};
  }

 private:
  LinuxConsole& console_;
  LinuxKeyboard& keys_;
};

constexpr const char* kUsage =
    "usage: vornhalt-monitor [PID or NODE]\n"
    "       vornhalt-monitor -h | --help | -V | --version\n"
    "\n"
    "Run in the door directory: lists the doors running there and shows the chosen\n"
    "one's screen live, with the sysop's keys. With a number, watches the door of\n"
    "that process id or node at once.\n"
    "\n"
    "  -h, --help     this text\n"
    "  -V, --version  the name and version\n"
    "\n"
    "Exit status: 0 when the sysop quits; 1 without a terminal; 2 for a wrong command\n"
    "line. More in vornhalt-monitor(6).\n";

int Run(int argc, char** argv) {
  const ProgramOptions options =
      ReadProgramOptions(argc, argv, "vornhalt-monitor", kUsage, VORNHALT_VERSION);
  if (options.done) {
    std::fputs(options.out.c_str(), stdout);
    std::fputs(options.err.c_str(), stderr);
    return options.status;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::optional<long> target;
  const std::vector<std::string>& words = options.operands;
  if (words.size() > 1 || (words.size() == 1 && std::atol(words[0].c_str()) <= 0)) {
    std::fprintf(stderr, "usage: vornhalt-monitor [PID or NODE] (--help says more)\n");
    return 2;
  }
  if (words.size() == 1) target = std::atol(words[0].c_str());
  std::unique_ptr<LinuxConsole> console = LinuxConsole::OpenPath("/dev/tty", {});
  if (!console) {
    std::fprintf(stderr, "vornhalt-monitor: needs a terminal it can drive\n");
    return 1;
  }
  LinuxKeyboard keys(console->fd());
  LinuxMonitorTerminal terminal(*console, keys);
  RunDoorList(terminal, kMonitorDir, target);
  return 0;
}

}  // namespace
}  // namespace vornhalt

int main(int argc, char** argv) { return vornhalt::Run(argc, argv); }
