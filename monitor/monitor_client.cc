/*
 * Asks doors what they run, draws the answers as a list, and keeps both directions of one attached
 * door's connection. ListDoors turns connected sockets into entries, the two Find functions pick
 * an index among them, and DrawDoorList shows them. Once a door is attached, KeyOutbox holds
 * outgoing frames until the socket takes them, while DoorView rebuilds the screen from incoming
 * bytes and tracks how the call stands. The poll in ListDoors is bounded by one deadline shared by
 * all doors.
 */
#include "monitor/monitor_client.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lowlevel/keyboard.h"

namespace vornhalt {

using monitor::MessageType;

namespace {

// The monotonic clock keeps a change of the system time from stretching or cutting short a
// deadline.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

void PutText(TextBuffer& screen, int row, int col, std::string_view text, uint8_t attr) {
  screen.FastPrint(text, row, col, attr);
}

// The result is exactly width bytes, cut or padded with blanks, so a shorter text also wipes what
// stood in its field.
std::string Clip(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace

DoorList ListDoors(const DoorSockets& sockets, int wait_ms) {
  DoorList list;
  list.problem = sockets.problem();
  // Every door is asked before any answer is awaited: a door that does not answer
  // costs the list one wait, not one wait each.
  struct Asked {
    std::string name;
    int fd = -1;
    monitor::MessageReader reader;
    std::optional<monitor::DoorInfo> info;
    // Set once nothing more is expected, with or without an answer; info alone decides whether the
    // door is listed.
    bool done = false;
  };
  std::vector<Asked> asked;
  for (const std::string& name : sockets.Names()) {
    std::string refusal;
    const int fd = sockets.Connect(name, &refusal);
    // A text here means the directory entry or its listener was turned down, which the sysop is
    // told; a bare -1 is passed over in silence.
    if (!refusal.empty()) {
      list.problem += (list.problem.empty() ? "" : "\n") + refusal;
      continue;
    }
    if (fd < 0) continue;  // its door is gone, or too busy to take one more
    asked.push_back({name, fd, {}, std::nullopt, false});
  }
  const int64_t deadline = NowMs() + wait_ms;
  for (;;) {
    std::vector<pollfd> waiting;
    std::vector<Asked*> whose;
    for (Asked& a : asked) {
      if (a.done) continue;
      waiting.push_back({a.fd, POLLIN, 0});
      // These pointers hold because asked no longer grows, and whose[i] belongs to waiting[i].
      whose.push_back(&a);
    }
    const int64_t left = deadline - NowMs();
    if (waiting.empty() || left <= 0) break;
    // After EINTR every revents is still 0, so the pass below does nothing and the next round
    // computes the time left anew.
    if (poll(waiting.data(), waiting.size(), static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].revents == 0) continue;
      Asked& a = *whose[i];
      char buffer[512];
      const ssize_t n = recv(a.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // The test of n comes first, so a negative count is not turned into a huge length. A closed
      // connection or bytes the reader rejects end this door's turn without an answer.
      if (n <= 0 || !a.reader.Feed(std::string_view(buffer, static_cast<size_t>(n)))) {
        a.done = true;
        continue;
      }
      // The first message of a door says what it runs; anything else is no answer.
      if (std::optional<monitor::Message> m = a.reader.Next()) {
        if (m->type == MessageType::Info) a.info = monitor::DecodeInfo(m->payload);
        a.done = true;
      }
    }
  }
  // Descriptors of doors that stayed silent are closed here too. The list keeps just the socket's
  // name, and watching a door connects afresh.
  for (Asked& a : asked) {
    close(a.fd);
    if (a.info) list.doors.push_back({a.name, *a.info});
  }
  return list;
}

std::optional<size_t> FindNextDoor(const std::vector<ListedDoor>& doors,
                                   const monitor::DoorInfo& from) {
  if (from.user_name.empty()) return std::nullopt;
  std::optional<size_t> found;
  for (size_t i = 0; i < doors.size(); ++i) {
    const monitor::DoorInfo& d = doors[i].info;
    // The door that handed over may still be running and listed, so its own process id is skipped.
    if (d.pid == from.pid || d.node != from.node || d.user_name != from.user_name) continue;
    if (!found || d.pid < doors[*found].info.pid) found = i;
  }
  return found;
}

// Two passes let a process id win over a node wherever the doors stand: for 5, a door with process
// id 5 is chosen even if one on node 5 comes earlier.
std::optional<size_t> FindDoor(const std::vector<ListedDoor>& doors, long n) {
  for (size_t i = 0; i < doors.size(); ++i)
    if (doors[i].info.pid == static_cast<uint32_t>(n)) return i;
  // Node 0 stands for a door that does not know its node, so it cannot be asked for by number.
  for (size_t i = 0; i < doors.size(); ++i)
    if (n > 0 && doors[i].info.node == n) return i;
  return std::nullopt;
}

void DrawDoorList(TextBuffer& screen, const std::vector<ListedDoor>& doors, size_t selected,
                  std::string_view note, std::string_view problem) {
  constexpr uint8_t kTitle = 0x1F, kText = 0x07, kBar = 0x70, kHint = 0x0B, kNote = 0x0E;
  screen.Clear(kText);
  PutText(screen, 1, 1, Clip(" VORNHALT doors", kScreenCols), kTitle);
  PutText(screen, 3, 3, "Caller                     Node  Line          Minutes  Idle", kHint);
  constexpr int kFirstRow = 4, kLastRow = 21;
  if (doors.empty() && problem.empty())
    PutText(screen, kFirstRow + 1, 3, "No door is running here.", kText);
  // With doors listed, one row below them is all there is room for.
  int problem_row = doors.empty() ? kFirstRow + 1 : kLastRow + 1;
  // With doors listed, start and end are both row 22; without, the text may run from row 5 to row
  // 21.
  const int problem_end = doors.empty() ? kLastRow : kLastRow + 1;
  // The last piece leaves at one past the size, which ends the loop. For "a\nb" at goes 0, 2, 4,
  // printing two rows.
  for (size_t at = 0; !problem.empty() && at <= problem.size() && problem_row <= problem_end;) {
    size_t end = problem.find('\n', at);
    if (end == std::string_view::npos) end = problem.size();
    PutText(screen, problem_row++, 3, Clip(problem.substr(at, end - at), 76), kNote);
    at = end + 1;
  }
  // The list scrolls so the chosen door stays in sight.
  const size_t rows = kLastRow - kFirstRow + 1;
  // There are 18 rows. Up to selected 17 the top stays 0; with 20 it is 3, which puts the chosen
  // door on the last row.
  const size_t top = selected >= rows ? selected - rows + 1 : 0;
  for (size_t i = top; i < doors.size() && i < top + rows; ++i) {
    const monitor::DoorInfo& d = doors[i].info;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%4u  ", static_cast<unsigned>(d.node));
    // Both forms of the node field are six characters wide, so the columns after it line up.
    std::string row = Clip(d.user_name, 26) + " " + (d.node ? numbers : std::string("   -  ")) +
                      Clip(d.line_kind, 13);
    // 125 idle seconds show as "2:05".
    std::snprintf(numbers, sizeof numbers, " %7d  %3u:%02u", d.minutes_left,
                  static_cast<unsigned>(d.idle_seconds / 60),
                  static_cast<unsigned>(d.idle_seconds % 60));
    row += numbers;
    // Built by appends: GCC 12 at -O3 takes " " + text for an overlapping copy.
    std::string bar(1, ' ');
    bar.append(Clip(row, 76)).push_back(' ');
    PutText(screen, kFirstRow + static_cast<int>(i - top), 2, bar, i == selected ? kBar : kText);
  }
  if (!note.empty()) PutText(screen, 23, 3, Clip(note, 76), kNote);
  PutText(screen, 25, 1,
          Clip(" Up/Down choose   Enter watch   R refresh   Q quit", kScreenCols), kTitle);
  screen.SetCursorVisible(false);
}

// A frame goes in whole or not at all, since half of one would garble everything the door reads
// after it. Exactly kLimit bytes still fit.
bool KeyOutbox::Push(const std::string& frame) {
  if (pending_.size() + frame.size() > kLimit) return false;
  pending_ += frame;
  return true;
}

bool KeyOutbox::Flush(int fd) {
  while (!pending_.empty()) {
    // MSG_NOSIGNAL turns a write to a closed door into an error result instead of a SIGPIPE.
    const ssize_t n = send(fd, pending_.data(), pending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A full socket is no failure: the rest stays in pending_ for a later call.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    // Only the bytes sent are removed, so a frame cut in the middle goes on from where it stopped.
    pending_.erase(0, static_cast<size_t>(n));
  }
  return true;
}

KeyRoute RouteKey(monitor::MonitorKey key) {
  // With Alt held, the same code is forwarded to the door instead of detaching.
  if (key.code == kDetachKey && !key.alt) return KeyRoute::Detach;
  if (key.alt && key.code == -scan::kAltJ) return KeyRoute::Refuse;
  return KeyRoute::Forward;
}

DoorView::State DoorView::Feed(std::string_view bytes) {
  // These three states are final; bytes that arrive later are ignored.
  if (state_ == State::Ended || state_ == State::HandedOver || state_ == State::Broken)
    return state_;
  if (!reader_.Feed(bytes)) return state_ = State::Broken;
  while (std::optional<monitor::Message> m = reader_.Next()) {
    bool ok = true;
    switch (m->type) {
      case MessageType::Info:
        info_ = monitor::DecodeInfo(m->payload);
        ok = info_.has_value();
        break;
      case MessageType::Screen:
        ok = monitor::ApplyScreen(m->payload, screen_);
        if (ok) state_ = State::Watching;
        break;
      case MessageType::Changes:
        // Changes alter a screen already received, so before the first full one they count as a
        // broken stream.
        ok = state_ == State::Watching && monitor::ApplyChanges(m->payload, screen_);
        break;
      case MessageType::End:
        end_reason_ = m->payload;
        state_ = State::Ended;
        // Returns at once: messages behind this one are not looked at.
        return state_;
      case MessageType::HandOver:
        end_reason_ = m->payload;
        state_ = State::HandedOver;
        return state_;
      default:
        ok = false;
    }
    if (!ok) return state_ = State::Broken;
    changed_ = true;
  }
  return state_;
}

}  // namespace vornhalt
