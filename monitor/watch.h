// The monitor's screens: the list of doors, and one door watched live with the
// sysop's keys carried to it. The sysop's terminal and the time come through
// MonitorTerminal, so that the rules of a watch run on a scripted terminal in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lowlevel/monitor_protocol.h"
#include "lowlevel/text_buffer.h"
#include "monitor/door_sockets.h"
#include "monitor/monitor_client.h"

namespace vornhalt {

// The sysop's terminal as the monitor uses it.
class MonitorTerminal {
 public:
  virtual ~MonitorTerminal() = default;
  // Milliseconds on a clock that never goes back.
  virtual int64_t NowMs() = 0;
  // Draws screen() as it stands.
  virtual void Refresh() = 0;
  // Draws what changed of screen(), then sleeps until a key, a byte on |fd| (when
  // not -1; or room to write on it when |want_write|), or |timeout_ms|.
  virtual void Wait(int fd, int64_t timeout_ms, bool want_write) = 0;
  virtual bool KeyWaiting() = 0;
  virtual monitor::MonitorKey ReadKey() = 0;

  // What the sysop sees: the monitor draws here, the terminal shows it.
  TextBuffer& screen() { return screen_; }

 private:
  TextBuffer screen_;
};

inline constexpr int kAnswerWaitMs = 300;  // for a door to say what it runs
inline constexpr int64_t kListRefreshMs = 1000;
inline constexpr int64_t kNoteMs = 3000;        // a word on the bottom row stays this long
inline constexpr int64_t kEndShownMs = 2000;    // the last screen of a call, before the list
inline constexpr int64_t kScreenWaitMs = 5000;  // for an attached door's first screen
inline constexpr int64_t kFollowMs = 30000;     // for the door a handed-over call goes on in
inline constexpr int64_t kFollowLookMs = 200;   // between looks for it

struct Watched {
  std::string note;  // the word for the door list
  bool handed_over = false;
  TextBuffer last_screen;
};

// Watches the door on the connected socket |fd| (non-blocking; closed here) until the
// call ends or is handed over, the sysop detaches (Ctrl+]) or the door goes. The
// door's screen is shown with a word over its bottom row while the word is fresh;
// Alt+J is refused there, every other key goes to the door.
Watched WatchConnected(MonitorTerminal& terminal, int fd, const std::string& user_name);

// Connects to |door| in |sockets| and watches it.
Watched Watch(MonitorTerminal& terminal, const DoorSockets& sockets, const ListedDoor& door);

// Watches |door|, and when it hands the call over, the door of the same node that
// carries it on (looked for in |dir| for kFollowMs): the last screen stays up while
// that door is looked for. The word for the door list.
std::string WatchFollowing(MonitorTerminal& terminal, const std::string& dir,
                           const MonitorUsers& users, DoorSockets& sockets, ListedDoor door);

// What a key typed on the door list does: q or Esc quits, r lists afresh, Enter
// watches the lit door (when there is one), the up and down keys move the light
// (|selected|) within the |count| doors.
enum class ListKey { None, Quit, Relist, Watch };
ListKey DoorListKey(int16_t key, size_t count, size_t& selected);

// The door list of the monitor sockets in |dir| until the sysop quits (q or Esc),
// refreshed each second; Enter watches the lit door. With |target|, the door of
// that process id or node is watched at once.
void RunDoorList(MonitorTerminal& terminal, const std::string& dir, std::optional<long> target);

}  // namespace vornhalt
