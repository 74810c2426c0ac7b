/*
 * Runs the door list and the watching of a chosen door on the monitor's terminal. RunDoorList
 * lists, draws, waits and reads keys in a loop; a chosen door goes through WatchFollowing, Watch
 * and WatchConnected to WatchUntilDone, which receives, takes keys, sends and draws until door or
 * sysop ends it. The way back carries a note, which the list shows on its next drawing. After a
 * hand-over WatchFollowing reopens the directory through the caller's own DoorSockets, so that
 * object may have changed when it returns.
 */
#include "monitor/watch.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "lowlevel/keyboard.h"

namespace vornhalt {
namespace {

// The door's screen with a word over its bottom row while the word is fresh.
void Compose(MonitorTerminal& t, const TextBuffer& screen, const std::string& note,
             int64_t note_until) {
  // The word is written on the terminal's copy, so the door's true bottom row survives in the view
  // and comes back when the word expires.
  t.screen() = screen;
  if (!note.empty() && t.NowMs() < note_until) {
    std::string row = " " + note;
    row.resize(kScreenCols, ' ');
    t.screen().FastPrint(row, kScreenRows, 1, 0x4F);
  }
  t.screen().MarkDirty();
}

// Takes in what the door sent; |gone| once the socket has closed or failed.
void Receive(int fd, DoorView& view, bool& gone) {
  char buffer[8192];
  // Reads until the socket is empty, so one pass of the watch takes in everything that has arrived
  // before drawing.
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      // Once Feed reaches a final state the reading stops with gone still false, and the caller
      // reports that state rather than a lost connection.
      if (view.Feed(std::string_view(buffer, static_cast<size_t>(n))) !=
              DoorView::State::Watching &&
          view.state() != DoorView::State::Waiting)
        return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero is an orderly close, for which errno means nothing; EAGAIN just says that all has been
    // read.
    if (n == 0 || errno != EAGAIN) gone = true;
    return;
  }
}

// One watch: the socket, the door's view, and the word on the bottom row.
struct WatchState {
  MonitorTerminal& t;
  // Borrowed: WatchConnected closes it, not this struct.
  int fd;
  KeyOutbox outbox;
  DoorView view;
  std::string note = "Ctrl+] detaches, the door runs on";
  int64_t note_until = 0;
  // Whether the word was on the screen at the last drawing; ShowAndWait compares it with the clock
  // to notice that the word has run out.
  bool note_shown = true;

  void Say(std::string word) {
    note = std::move(word);
    note_until = t.NowMs() + kNoteMs;
    note_shown = true;
  }
};

// The last screen of an ended call stays up a moment, or until a key; the keys are
// the monitor's, not the door's.
std::string ShowEnd(WatchState& w) {
  w.note = "Call ended: " + w.view.end_reason();
  w.note_until = w.t.NowMs() + kEndShownMs;
  Compose(w.t, w.view.screen(), w.note, w.note_until);
  // The key that cuts the pause short is read away with any behind it, so that it does not act on
  // the list afterwards, where a q would quit.
  const int64_t until = w.note_until;
  while (w.t.NowMs() < until && !w.t.KeyWaiting()) w.t.Wait(-1, until - w.t.NowMs(), false);
  while (w.t.KeyWaiting()) w.t.ReadKey();
  return "Call ended: " + w.view.end_reason();
}

// The sysop's keys while attached; the word for the list once the sysop detaches.
std::string TakeKeys(WatchState& w, const std::string& user_name) {
  while (w.t.KeyWaiting()) {
    const monitor::MonitorKey key = w.t.ReadKey();
    // Code 0 carries no key, so there is nothing to route and the turn ends.
    if (key.code == 0) break;
    switch (RouteKey(key)) {
      case KeyRoute::Detach:
        return "Left the door of " + user_name + " running.";
      case KeyRoute::Refuse:
        w.Say("Alt+J refused: a headless door has no terminal for a shell");
        break;
      case KeyRoute::Forward:
        if (!w.outbox.Push(monitor::EncodeKey(key)))
          w.Say("The door is not taking keys now; that key was dropped");
        break;
    }
  }
  // Empty means still attached; the detach sentence above cannot be empty, and the caller relies
  // on that difference.
  return {};
}

// Shows the door's screen when it or the word changed, then sleeps until something
// comes; while the first screen is awaited, no longer than its deadline.
void ShowAndWait(WatchState& w, int64_t answer_by) {
  const bool note_live = w.t.NowMs() < w.note_until;
  // Nothing is drawn before the first screen has come. When the word expires, note_shown and
  // note_live differ for one pass, which redraws the bottom row without it.
  if (w.view.state() == DoorView::State::Watching &&
      (w.view.changed() || w.note_shown != note_live || note_live)) {
    Compose(w.t, w.view.screen(), w.note, w.note_until);
    w.view.TakeChanged();
    w.note_shown = note_live;
    w.t.Refresh();
  }
  // Sleeps just until the word runs out, so that it is taken down on time: with 300 ms left, it
  // waits 300 ms. The lower bound of 1 keeps a moment already past from giving zero or a negative
  // wait.
  int64_t wait_ms = note_live ? std::max<int64_t>(w.note_until - w.t.NowMs(), 1) : 1000;
  if (w.view.state() == DoorView::State::Waiting)
    wait_ms = std::min<int64_t>(wait_ms, std::max<int64_t>(answer_by - w.t.NowMs(), 1));
  // Asks for writability while bytes are pending and not otherwise; a socket with room is writable
  // nearly all the time and would end every wait at once.
  w.t.Wait(w.fd, wait_ms, !w.outbox.empty());
}

// The watch until one of its ends; the word for the list.
std::string WatchUntilDone(WatchState& w, const std::string& user_name, Watched& out) {
  const int64_t answer_by = w.t.NowMs() + kScreenWaitMs;
  for (;;) {
    bool gone = false;
    // Comes before any look at gone, so a door that sends its end message and closes is reported
    // as ended, not as vanished.
    Receive(w.fd, w.view, gone);
    switch (w.view.state()) {
      case DoorView::State::HandedOver:
        out.handed_over = true;
        // Copied because the view goes away when WatchConnected returns, while WatchFollowing
        // still shows this screen as it searches.
        out.last_screen = w.view.screen();
        return "The call went on: " + w.view.end_reason();
      case DoorView::State::Ended:
        return ShowEnd(w);
      case DoorView::State::Broken:
        return "The door sent what no door sends; left it.";
      case DoorView::State::Waiting:
        // Leaves the switch for the test of gone below, so a closed socket is not reported as a
        // late answer.
        if (gone) break;
        if (w.t.NowMs() >= answer_by) return "The door did not answer; left it.";
        break;
      case DoorView::State::Watching:
        break;
    }
    if (gone) return "The door went away.";
    // Keys are taken before the flush, so what was just typed goes out in the same pass if the
    // socket has room.
    if (std::string detached = TakeKeys(w, user_name); !detached.empty()) return detached;
    if (!w.outbox.Flush(w.fd)) return "The door went away.";
    ShowAndWait(w, answer_by);
  }
}

}  // namespace

// Takes over fd and closes it on both ways out.
Watched WatchConnected(MonitorTerminal& terminal, int fd, const std::string& user_name) {
  Watched out;
  WatchState w{terminal, fd, {}, {}};
  // The attach frame is pushed into an empty outbox, so it precedes every key.
  if (!w.outbox.Push(monitor::EncodeAttach()) || !w.outbox.Flush(fd)) {
    close(fd);
    out.note = "That door has ended.";
    return out;
  }
  // The opening word about Ctrl+] is timed from here; with the initial 0 it would count as
  // expired.
  w.note_until = terminal.NowMs() + kNoteMs;
  out.note = WatchUntilDone(w, user_name, out);
  close(fd);
  return out;
}

Watched Watch(MonitorTerminal& terminal, const DoorSockets& sockets, const ListedDoor& door) {
  std::string refusal;
  const int fd = sockets.Connect(door.socket_name, &refusal);
  Watched out;
  if (!refusal.empty())
    out.note = refusal;
  else if (fd < 0)
    out.note = "That door has ended.";
  // A note at this point means Connect returned -1, so there is no descriptor to close.
  if (!out.note.empty()) return out;
  return WatchConnected(terminal, fd, door.info.user_name);
}

std::string WatchFollowing(MonitorTerminal& t, const std::string& dir, const MonitorUsers& users,
                           DoorSockets& sockets, ListedDoor door) {
  for (;;) {
    Watched watched = Watch(t, sockets, door);
    if (!watched.handed_over) return watched.note;
    const std::string whose =
        door.info.node != 0 ? "node " + std::to_string(door.info.node) : door.info.user_name;
    // FindNextDoor matches nothing without a caller's name, so searching until the deadline would
    // be in vain.
    if (door.info.user_name.empty())
      return watched.note + "; the door did not say whose call it was, to follow it.";
    const std::string note =
        "The call of " + whose + " goes on in another door: waiting for it (Ctrl+] for the list)";
    // Set anew for each hand-over, so a call passed on several times gets the full time at each
    // step.
    const int64_t give_up = t.NowMs() + kFollowMs;
    std::optional<ListedDoor> next;
    while (!next) {
      // Replaces the caller's object, so the next Watch connects through the same directory the
      // new door was found in.
      sockets = DoorSockets::Open(dir, users);
      DoorList list = ListDoors(sockets, kAnswerWaitMs);
      if (std::optional<size_t> i = FindNextDoor(list.doors, door.info)) {
        next = list.doors[*i];
        break;
      }
      // Tested after a look has failed, so at least one listing is made however little time there
      // is.
      if (t.NowMs() >= give_up) return "No door took up the call of " + whose + ".";
      Compose(t, watched.last_screen, note, give_up);
      t.Refresh();
      t.Wait(-1, kFollowLookMs, false);
      while (t.KeyWaiting()) {
        const monitor::MonitorKey key = t.ReadKey();
        // Ctrl+] or Esc stops the search; other keys typed meanwhile are read and dropped.
        if (key.code == kDetachKey || key.code == 27)
          return "Stopped following the call of " + whose + ".";
      }
    }
    door = *next;
  }
}

// Moves the selection in place and answers None for that, since the caller redraws in every round
// anyway.
ListKey DoorListKey(int16_t key, size_t count, size_t& selected) {
  if (key == 'q' || key == 'Q' || key == 27) return ListKey::Quit;
  if (key == -scan::kUp && selected > 0) --selected;
  if (key == -scan::kDown && selected + 1 < count) ++selected;
  if (key == 'r' || key == 'R') return ListKey::Relist;
  // The bound matters for an empty list, where selected is 0 and there is no door to index.
  if (key == '\r' && selected < count) return ListKey::Watch;
  return ListKey::None;
}

void RunDoorList(MonitorTerminal& t, const std::string& dir, std::optional<long> target) {
  // Checked afresh at every listing; a door is watched through the directory it was
  // listed from.
  const MonitorUsers users = MonitorUsersFor(dir);
  DoorSockets sockets;
  DoorList list;
  auto relist = [&] {
    sockets = DoorSockets::Open(dir, users);
    list = ListDoors(sockets, kAnswerWaitMs);
  };
  // A reference into list, so it shows the new doors after each relist.
  std::vector<ListedDoor>& doors = list.doors;

  std::string note;
  size_t selected = 0;
  relist();
  if (target) {
    const std::optional<size_t> i = FindDoor(doors, *target);
    note = i ? WatchFollowing(t, dir, users, sockets, doors[*i])
             : "No door with process id or node " + std::to_string(*target) + ".";
    // The watch may have lasted long, so the listing from before it is out of date; when no door
    // was found, it is still fresh.
    if (i) relist();
  }
  int64_t listed_at = t.NowMs();
  for (;;) {
    // Doors may have gone since the last listing: with 3 left, a selection of 5 becomes 2.
    if (selected >= doors.size()) selected = doors.empty() ? 0 : doors.size() - 1;
    DrawDoorList(t.screen(), doors, selected, note, list.problem);
    t.Refresh();
    t.Wait(-1, std::max<int64_t>(listed_at + kListRefreshMs - t.NowMs(), 1), false);
    bool again = t.NowMs() - listed_at >= kListRefreshMs;
    while (t.KeyWaiting()) {
      const ListKey action = DoorListKey(t.ReadKey().code, doors.size(), selected);
      if (action == ListKey::Quit) return;
      if (action == ListKey::Relist) again = true;
      if (action == ListKey::Watch) {
        note = WatchFollowing(t, dir, users, sockets, doors[selected]);
        again = true;
        // Keys still waiting are left for the next round, after the list has been made and drawn
        // again.
        break;
      }
    }
    if (again) {
      relist();
      // Taken after the listing, which may itself wait for silent doors, so the refresh interval
      // counts from its end.
      listed_at = t.NowMs();
    }
  }
}

}  // namespace vornhalt
