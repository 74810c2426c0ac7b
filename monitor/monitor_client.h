// The monitor's side of the monitor socket: finding the doors of a door directory,
// and following one door's screen.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/monitor_protocol.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt {

struct ListedDoor {
  std::string socket_path;
  monitor::DoorInfo info;
};

// Connects to a door's socket without blocking for long; -1 when nobody listens.
int ConnectToDoor(const std::string& socket_path);

// The live doors whose sockets are in |dir|, each asked what it is running (at most
// |wait_ms| for each answer), in the order of their process ids. A socket nobody
// answers on is left out.
std::vector<ListedDoor> ListDoors(const std::string& dir, int wait_ms);

// The door with process id |n|, else the one on node |n|.
std::optional<size_t> FindDoor(const std::vector<ListedDoor>& doors, long n);

// The door list on the monitor's 80x25 screen: a title, one row per door with the
// chosen one lit, the keys at the bottom, and |note| (a word from the last attempt).
void DrawDoorList(TextBuffer& screen, const std::vector<ListedDoor>& doors, size_t selected,
                  std::string_view note);

// What the monitor does with a key its sysop typed while attached.
enum class KeyRoute { Forward, Detach, Refuse };
inline constexpr int16_t kDetachKey = 29;  // Ctrl+]
KeyRoute RouteKey(monitor::MonitorKey key);

// One attached door, as its messages come in.
class DoorView {
 public:
  enum class State { Waiting, Watching, Ended, Broken };

  // Bytes from the door; the state after them.
  State Feed(std::string_view bytes);
  State state() const { return state_; }
  const TextBuffer& screen() const { return screen_; }
  bool changed() const { return changed_; }
  void TakeChanged() { changed_ = false; }
  const std::optional<monitor::DoorInfo>& info() const { return info_; }
  const std::string& end_reason() const { return end_reason_; }

 private:
  monitor::MessageReader reader_;
  TextBuffer screen_;
  State state_ = State::Waiting;
  bool changed_ = false;
  std::optional<monitor::DoorInfo> info_;
  std::string end_reason_;
};

}  // namespace vornhalt
