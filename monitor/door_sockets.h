// Whom the monitor trusts: the directory of monitor sockets and the door behind each
// socket. The sysop's keys go to whoever serves a socket, so a directory or a socket
// another user could have made is never used.
//
// The directory is trusted when it is a real directory (not a link) that no group or
// other user may write in, owned by the monitor's own user; a monitor run as root also
// trusts one owned by the door directory's owner, since that user runs the door there
// and controls it anyway. A socket is trusted when it is a socket (not a link) of the
// directory's owner and the process listening on it runs as that owner or as root.
// The directory is checked on the descriptor it was opened as, and sockets are reached
// through that descriptor, so swapping the directory after the check gains nothing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornhalt {

// Who runs the monitor, and who owns the door directory it looks in.
struct MonitorUsers {
  uid_t self = 0;
  uid_t door_dir_owner = 0;
};
// This process's effective user id and the owner of the directory |dir| is in.
MonitorUsers MonitorUsersFor(const std::string& dir);

enum class SocketDirVerdict {
  Missing,       // no door has run here yet
  Trusted,
  Link,          // a link, whatever it points at
  NotDirectory,
  OtherUser,     // a directory of a user this monitor does not run as
  OpenToOthers,  // group or other users may write in it
  Unreadable,    // trusted by its owner and mode, and yet not opened
};

// The verdict on the directory's own status (lstat or fstat of it).
SocketDirVerdict JudgeSocketDir(const struct stat& st, const MonitorUsers& users);
// Whether a directory entry of a trusted directory owned by |owner| may be connected to.
bool SocketFileTrusted(const struct stat& st, uid_t owner);
// Whether the process listening on a socket (its user id) may be given the sysop's keys.
bool PeerTrusted(uid_t peer, uid_t owner);

// "user id 0 (root)"; the name only when the system knows one.
std::string DescribeUser(uid_t uid);

class DoorSockets {
 public:
  // The user id of the process listening at the other end of |fd|; empty: SO_PEERCRED.
  using PeerUid = std::function<std::optional<uid_t>(int fd)>;

  // Opens and checks the directory |dir| (its parent being the door directory).
  static DoorSockets Open(const std::string& dir, const MonitorUsers& users, PeerUid peer_uid = {});
  DoorSockets() = default;
  ~DoorSockets();
  DoorSockets(DoorSockets&& other) noexcept;
  DoorSockets& operator=(DoorSockets&& other) noexcept;
  DoorSockets(const DoorSockets&) = delete;
  DoorSockets& operator=(const DoorSockets&) = delete;

  SocketDirVerdict verdict() const { return verdict_; }
  uid_t owner() const { return owner_; }
  // What the sysop is told when the directory is neither trusted nor missing; empty
  // otherwise. Lines apart by '\n', each short enough for a row of the list.
  const std::string& problem() const { return problem_; }

  // The names of the door sockets (<pid>.sock) in the directory, by process id; none
  // unless it is trusted.
  std::vector<std::string> Names() const;

  // Connects to socket |name| of the directory, checks the file and the listener, and
  // returns the descriptor (non-blocking: the caller waits with deadlines); -1 when it is
  // refused (with a sentence for the sysop in |refusal|) or nobody listens (|refusal|
  // left empty). Never waits on a listener that does not accept.
  int Connect(std::string_view name, std::string* refusal) const;

 private:
  int fd_ = -1;
  SocketDirVerdict verdict_ = SocketDirVerdict::Missing;
  uid_t owner_ = 0;
  std::string shown_;  // the directory as the sysop named it
  std::string problem_;
  PeerUid peer_uid_;
};

}  // namespace vornhalt
