// vornhalt-monitor: run in the door directory, it lists the doors running there and
// shows the chosen one's local screen, live, carrying the sysop's keys to it.
//
//   vornhalt-monitor      the list of doors; Enter watches the lit one
//   vornhalt-monitor N    watches the door with process id N (or on node N) at once
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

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
#include "monitor/monitor_client.h"

namespace vornhalt {
namespace {

constexpr int kAnswerWaitMs = 300;    // for a door to say what it runs
constexpr int64_t kListRefreshMs = 1000;
constexpr int64_t kNoteMs = 3000;     // a word on the bottom row stays this long
constexpr int64_t kEndShownMs = 2000; // the last screen of a call, before the list
constexpr int64_t kScreenWaitMs = 5000;  // for an attached door's first screen
constexpr int64_t kFollowMs = 30000;    // for the door a handed-over call goes on in
constexpr int64_t kFollowLookMs = 200;  // between looks for it

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

struct Terminal {
  LinuxConsole& console;
  LinuxKeyboard& keys;
  TextBuffer screen;
};

// Sleeps until a key, a byte on |fd| (when not -1; or room to write on it when
// |want_write|), or |timeout_ms|; a lone ESC the keyboard holds wakes it when it settles.
void WaitInput(Terminal& t, int fd, int64_t timeout_ms, bool want_write = false) {
  t.console.Flush(t.screen);
  const int64_t settles = t.keys.PartialSettlesInNs();
  if (settles >= 0) timeout_ms = std::min<int64_t>(timeout_ms, settles / 1'000'000 + 1);
  const short events = static_cast<short>(POLLIN | (want_write ? POLLOUT : 0));
  pollfd fds[2] = {{t.console.fd(), POLLIN, 0}, {fd, events, 0}};
  poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(std::max<int64_t>(timeout_ms, 0)));
  t.keys.LookAgain();
}

monitor::MonitorKey ReadKey(LinuxKeyboard& keys) {
  const bool alt = keys.KbdAltUp() == 0;
  return {keys.KbdReadKey(), alt};
}

// The door's screen with a word over its bottom row while the word is fresh.
void Compose(Terminal& t, const TextBuffer& screen, const std::string& note, int64_t note_until) {
  t.screen = screen;
  if (!note.empty() && NowMs() < note_until) {
    std::string row = " " + note;
    row.resize(kScreenCols, ' ');
    t.screen.FastPrint(row, kScreenRows, 1, 0x4F);
  }
  t.screen.MarkDirty();
}

struct Watched {
  std::string note;  // the word for the door list
  bool handed_over = false;
  TextBuffer last_screen;
};

// Watches one door until the call ends or is handed over, the sysop detaches or the
// door goes.
Watched Watch(Terminal& t, const DoorSockets& sockets, const ListedDoor& door) {
  Watched out;
  std::string refusal;
  const int fd = sockets.Connect(door.socket_name, &refusal);
  if (!refusal.empty()) {
    out.note = refusal;
    return out;
  }
  KeyOutbox outbox;
  if (fd < 0 || !outbox.Push(monitor::EncodeAttach()) || !outbox.Flush(fd)) {
    if (fd >= 0) close(fd);
    out.note = "That door has ended.";
    return out;
  }
  DoorView view;
  std::string note = "Ctrl+] detaches, the door runs on";
  int64_t note_until = NowMs() + kNoteMs;
  const int64_t answer_by = NowMs() + kScreenWaitMs;
  std::string& result = out.note;
  bool note_shown = true;
  while (result.empty()) {
    char buffer[8192];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        if (view.Feed(std::string_view(buffer, static_cast<size_t>(n))) !=
            DoorView::State::Watching && view.state() != DoorView::State::Waiting)
          break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno != EAGAIN) result = "The door went away.";
      break;
    }
    if (view.state() == DoorView::State::HandedOver) {
      out.handed_over = true;
      out.last_screen = view.screen();
      result = "The call went on: " + view.end_reason();
      break;
    }
    if (view.state() == DoorView::State::Ended) {
      note = "Call ended: " + view.end_reason();
      note_until = NowMs() + kEndShownMs;
      Compose(t, view.screen(), note, note_until);
      const int64_t until = note_until;
      while (NowMs() < until && !t.keys.KbdKeyWaiting()) WaitInput(t, -1, until - NowMs());
      while (t.keys.KbdKeyWaiting()) t.keys.KbdReadKey();
      result = "Call ended: " + view.end_reason();
      break;
    }
    if (view.state() == DoorView::State::Broken) {
      result = "The door sent what no door sends; left it.";
      break;
    }
    if (!result.empty()) break;
    if (view.state() == DoorView::State::Waiting && NowMs() >= answer_by) {
      result = "The door did not answer; left it.";
      break;
    }
    while (result.empty() && t.keys.KbdKeyWaiting()) {
      const monitor::MonitorKey key = ReadKey(t.keys);
      if (key.code == 0) break;
      switch (RouteKey(key)) {
        case KeyRoute::Detach:
          result = "Left the door of " + door.info.user_name + " running.";
          break;
        case KeyRoute::Refuse:
          note = "Alt+J refused: a headless door has no terminal for a shell";
          note_until = NowMs() + kNoteMs;
          note_shown = true;
          break;
        case KeyRoute::Forward:
          if (!outbox.Push(monitor::EncodeKey(key))) {
            note = "The door is not taking keys now; that key was dropped";
            note_until = NowMs() + kNoteMs;
            note_shown = true;
          }
          break;
      }
    }
    if (!result.empty()) break;
    if (!outbox.Flush(fd)) {
      result = "The door went away.";
      break;
    }
    const bool note_live = NowMs() < note_until;
    if (view.state() == DoorView::State::Watching &&
        (view.changed() || note_shown != note_live || note_live)) {
      Compose(t, view.screen(), note, note_until);
      view.TakeChanged();
      note_shown = note_live;
      t.console.Refresh(t.screen);
    }
    int64_t wait_ms = note_live ? std::max<int64_t>(note_until - NowMs(), 1) : 1000;
    if (view.state() == DoorView::State::Waiting)
      wait_ms = std::min<int64_t>(wait_ms, std::max<int64_t>(answer_by - NowMs(), 1));
    WaitInput(t, fd, wait_ms, !outbox.empty());
  }
  close(fd);
  return out;
}

// Watches |door|, and when it hands the call over, the door of the same node that
// carries it on: the last screen stays up while that door is looked for.
std::string WatchFollowing(Terminal& t, const MonitorUsers& users, DoorSockets& sockets,
                           ListedDoor door) {
  for (;;) {
    Watched watched = Watch(t, sockets, door);
    if (!watched.handed_over) return watched.note;
    const std::string whose = door.info.node != 0
                                  ? "node " + std::to_string(door.info.node)
                                  : door.info.user_name;
    if (door.info.user_name.empty())
      return watched.note + "; the door did not say whose call it was, to follow it.";
    const std::string note = "The call of " + whose +
                             " goes on in another door: waiting for it (Ctrl+] for the list)";
    const int64_t give_up = NowMs() + kFollowMs;
    std::optional<ListedDoor> next;
    while (!next) {
      sockets = DoorSockets::Open(kMonitorDir, users);
      DoorList list = ListDoors(sockets, kAnswerWaitMs);
      if (std::optional<size_t> i = FindNextDoor(list.doors, door.info)) {
        next = list.doors[*i];
        break;
      }
      if (NowMs() >= give_up)
        return "No door took up the call of " + whose + ".";
      Compose(t, watched.last_screen, note, give_up);
      t.console.Refresh(t.screen);
      WaitInput(t, -1, kFollowLookMs);
      while (t.keys.KbdKeyWaiting()) {
        const monitor::MonitorKey key = ReadKey(t.keys);
        if (key.code == kDetachKey || key.code == 27)
          return "Stopped following the call of " + whose + ".";
      }
    }
    door = *next;
  }
}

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
  Terminal t{*console, keys, {}};

  // Checked afresh at every listing; a door is watched through the directory it was
  // listed from.
  const MonitorUsers users = MonitorUsersFor(kMonitorDir);
  DoorSockets sockets;
  DoorList list;
  auto relist = [&] {
    sockets = DoorSockets::Open(kMonitorDir, users);
    list = ListDoors(sockets, kAnswerWaitMs);
  };
  std::vector<ListedDoor>& doors = list.doors;

  std::string note;
  size_t selected = 0;
  relist();
  if (target) {
    if (std::optional<size_t> i = FindDoor(doors, *target)) {
      note = WatchFollowing(t, users, sockets, doors[*i]);
      relist();
    } else {
      note = "No door with process id or node " + std::to_string(*target) + ".";
    }
  }
  int64_t listed_at = NowMs();
  for (;;) {
    if (selected >= doors.size()) selected = doors.empty() ? 0 : doors.size() - 1;
    DrawDoorList(t.screen, doors, selected, note, list.problem);
    t.console.Refresh(t.screen);
    WaitInput(t, -1, std::max<int64_t>(listed_at + kListRefreshMs - NowMs(), 1));
    bool again = NowMs() - listed_at >= kListRefreshMs;
    while (t.keys.KbdKeyWaiting()) {
      const int16_t key = t.keys.KbdReadKey();
      if (key == 'q' || key == 'Q' || key == 27) return 0;
      if (key == -scan::kUp && selected > 0) --selected;
      if (key == -scan::kDown && selected + 1 < doors.size()) ++selected;
      if (key == 'r' || key == 'R') again = true;
      if (key == '\r' && selected < doors.size()) {
        note = WatchFollowing(t, users, sockets, doors[selected]);
        again = true;
        break;
      }
    }
    if (again) {
      relist();
      listed_at = NowMs();
    }
  }
}

}  // namespace
}  // namespace vornhalt

int main(int argc, char** argv) { return vornhalt::Run(argc, argv); }
