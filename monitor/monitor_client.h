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
#include "monitor/door_sockets.h"

namespace vornhalt {

struct ListedDoor {
  std::string socket_name;  // in the directory the list was made from
  monitor::DoorInfo info;
};

struct DoorList {
  std::vector<ListedDoor> doors;
  // Why a directory or a socket was refused, for the sysop; empty when none was.
  std::string problem;
};

// The live doors whose sockets are in |sockets|, all asked at once what they are
// running (|wait_ms| at most in all, however many doors there are), in the order of
// their process ids. A socket nobody answers on is left out; one that is refused is
// left out and said in the problem.
DoorList ListDoors(const DoorSockets& sockets, int wait_ms);

// The door that carries on the call that door |from| handed over: another process
// with the same caller on the same node (a door that does not know its node says 0;
// the caller's name must then be known). The lowest process id, should there be more.
std::optional<size_t> FindNextDoor(const std::vector<ListedDoor>& doors,
                                   const monitor::DoorInfo& from);

// The door with process id |n|, else the one on node |n|.
std::optional<size_t> FindDoor(const std::vector<ListedDoor>& doors, long n);

// The door list on the monitor's 80x25 screen: a title, one row per door with the
// chosen one lit, the keys at the bottom, and |note| (a word from the last attempt).
// |problem| (rows apart by '\n') stands where "No door is running here." would, or
// below the list when there are doors.
void DrawDoorList(TextBuffer& screen, const std::vector<ListedDoor>& doors, size_t selected,
                  std::string_view note, std::string_view problem = {});

// What the monitor does with a key its sysop typed while attached.
enum class KeyRoute { Forward, Detach, Refuse };
inline constexpr int16_t kDetachKey = 29;  // Ctrl+]
KeyRoute RouteKey(monitor::MonitorKey key);

// What the monitor sends a door (Attach, keys), on a non-blocking socket. Nothing
// here waits: what the socket does not take now goes at the next Flush, and while a
// door takes nothing only a few KB (hundreds of keys) are held.
class KeyOutbox {
 public:
  static constexpr size_t kLimit = 4096;
  // False, and nothing kept, when |frame| would pass the limit.
  bool Push(const std::string& frame);
  // Sends what the socket takes now; false once the door has gone.
  bool Flush(int fd);
  bool empty() const { return pending_.empty(); }
  size_t size() const { return pending_.size(); }

 private:
  std::string pending_;
};

// One attached door, as its messages come in.
class DoorView {
 public:
  // HandedOver: the call goes on in another door of the same node.
  enum class State { Waiting, Watching, Ended, HandedOver, Broken };

  // Bytes from the door; the state after them.
  State Feed(std::string_view bytes);
  State state() const { return state_; }
  const TextBuffer& screen() const { return screen_; }
  bool changed() const { return changed_; }
  void TakeChanged() { changed_ = false; }
  const std::optional<monitor::DoorInfo>& info() const { return info_; }
  // Why the call ended or was handed over.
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
