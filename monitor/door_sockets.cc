/*
 * Decides whether a directory of monitor sockets may be used and connects to the sockets in it.
 * Open judges the directory and keeps its descriptor in fd_ when the verdict is Trusted; otherwise
 * fd_ stays -1, and Names and Connect then come back empty-handed. Connect asks the ownership
 * question again, first of the socket file and then of the listening process, each time against
 * the owner Open recorded. Reasons for a refusal travel as text: problem_ for the directory, the
 * refusal argument for a single socket.
 */
#include "monitor/door_sockets.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lowlevel/monitor_server.h"

namespace vornhalt {

namespace {

// On the connecting side of a Unix stream socket the kernel reports the credentials taken when the
// listener called listen, so the door need not have accepted or sent anything yet.
std::optional<uid_t> ListenerUid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::nullopt;
  return cred.uid;
}

std::string ModeText(mode_t mode) {
  // The mask drops the file type and leaves at most four octal digits, which fit with room to
  // spare: 040775 becomes "0775".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string LastName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The sysop's word for a directory that is not used; one or two rows of the list.
std::string Problem(SocketDirVerdict verdict, const std::string& shown, const struct stat& st,
                    const MonitorUsers& users, int error) {
  const std::string name = LastName(shown);
  // Of all the verdicts, OtherUser alone leaves the switch; its wording depends on who runs the
  // monitor.
  switch (verdict) {
    case SocketDirVerdict::Missing:
    case SocketDirVerdict::Trusted:
      return {};
    case SocketDirVerdict::Link:
      return "Refused " + name + ": it is a link, not a directory.";
    case SocketDirVerdict::NotDirectory:
      return "Refused " + name + ": it is not a directory.";
    case SocketDirVerdict::OpenToOthers:
      return "Refused " + name + ": group or other users may write in it (mode " +
             ModeText(st.st_mode) + ").";
    case SocketDirVerdict::Unreadable:
      return "Cannot open " + name + ": " + std::strerror(error) + ".";
    case SocketDirVerdict::OtherUser:
      break;
  }
  if (users.self == 0) {
    // Root trusts the door directory's owner; a directory of anyone else was planted.
    return "Refused " + name + ": it belongs to " + DescribeUser(st.st_uid) + ",\n" +
           "not to this monitor's user nor to the door directory's, " +
           DescribeUser(users.door_dir_owner) + ".";
  }
  // Reached when the monitor is not root. Root would also accept a directory of the door
  // directory's owner, so it is offered as a second choice; when the directory is root's own,
  // "that user" already says so.
  const bool root_may = st.st_uid != 0 && st.st_uid == users.door_dir_owner;
  return "The monitors' directory " + name + " belongs to " + DescribeUser(st.st_uid) + ".\n" +
         "vornhalt-monitor must run as that user" + (root_may ? " (or as root)" : "") +
         " to watch its doors.";
}

}  // namespace

SocketDirVerdict JudgeSocketDir(const struct stat& st, const MonitorUsers& users) {
  // The type is judged before owner and mode, since those of a link say nothing about what it
  // points at.
  if (S_ISLNK(st.st_mode)) return SocketDirVerdict::Link;
  if (!S_ISDIR(st.st_mode)) return SocketDirVerdict::NotDirectory;
  // With self 1000, a directory of 1000 passes and no other. With self 0 and a door directory of
  // 1000, those of 0 and 1000 both pass.
  const bool ours = st.st_uid == users.self ||
                    (users.self == 0 && st.st_uid == users.door_dir_owner);
  // Tested before the mode, so another user's directory with mode 0777 is reported for its owner,
  // not for its mode.
  if (!ours) return SocketDirVerdict::OtherUser;
  // Either write bit is enough: 0755 passes, 0775 and 0757 do not.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return SocketDirVerdict::OpenToOthers;
  return SocketDirVerdict::Trusted;
}

bool SocketFileTrusted(const struct stat& st, uid_t owner) {
  return S_ISSOCK(st.st_mode) && st.st_uid == owner;
}

// Root is accepted whoever the owner is, as it could act as that owner anyway.
bool PeerTrusted(uid_t peer, uid_t owner) { return peer == owner || peer == 0; }

std::string DescribeUser(uid_t uid) {
  std::string text = "user id " + std::to_string(uid);
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  // A user without an entry gives result 0 and a null found, so both are tested. On an error, such
  // as a buffer too small for the entry, the number stands alone. The name points into buffer and
  // has to be copied before returning.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0')
    text += std::string(" (") + found->pw_name + ")";
  return text;
}

DoorSockets DoorSockets::Open(const std::string& dir, const MonitorUsers& users, PeerUid peer_uid) {
  DoorSockets sockets;
  sockets.shown_ = dir;
  sockets.peer_uid_ = peer_uid ? std::move(peer_uid) : PeerUid(ListenerUid);
  struct stat st{};
  int error = 0;
  // O_NOFOLLOW: a link in place of the directory is never gone through.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // The opened directory is what is judged and used, whatever the name shows later.
    if (fstat(fd, &st) != 0) {
      error = errno;
      sockets.verdict_ = SocketDirVerdict::Unreadable;
    } else {
      sockets.verdict_ = JudgeSocketDir(st, users);
    }
    // Ownership of the descriptor passes to the object here; with any other verdict it is closed
    // at once and fd_ stays -1.
    if (sockets.verdict_ == SocketDirVerdict::Trusted)
      sockets.fd_ = fd;
    else
      close(fd);
  } else {
    error = errno;
    // Why it did not open, for the sysop: the name's own status says.
    if (lstat(dir.c_str(), &st) != 0) {
      // errno here is lstat's, and it replaces the one from open in the message. ENOENT is the
      // ordinary case of no directory yet and yields no problem text.
      sockets.verdict_ = errno == ENOENT ? SocketDirVerdict::Missing : SocketDirVerdict::Unreadable;
      error = errno;
    } else {
      sockets.verdict_ = JudgeSocketDir(st, users);
      // Owner and mode are fine but open failed, for instance on a directory its owner may not
      // read. Without this the verdict would be Trusted with no descriptor behind it; error still
      // holds the reason from open.
      if (sockets.verdict_ == SocketDirVerdict::Trusted) sockets.verdict_ = SocketDirVerdict::Unreadable;
    }
  }
  // When no status could be read this is 0 from the cleared st; fd_ is then -1, so Connect returns
  // before comparing anything with it.
  sockets.owner_ = st.st_uid;
  sockets.problem_ = Problem(sockets.verdict_, dir, st, users, error);
  return sockets;
}

DoorSockets::~DoorSockets() {
  if (fd_ >= 0) close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
DoorSockets::DoorSockets(DoorSockets&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      verdict_(other.verdict_),
      owner_(other.owner_),
      shown_(std::move(other.shown_)),
      problem_(std::move(other.problem_)),
      peer_uid_(std::move(other.peer_uid_)) {}

DoorSockets& DoorSockets::operator=(DoorSockets&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    verdict_ = other.verdict_;
    owner_ = other.owner_;
    shown_ = std::move(other.shown_);
    problem_ = std::move(other.problem_);
    peer_uid_ = std::move(other.peer_uid_);
  }
  return *this;
}

std::vector<std::string> DoorSockets::Names() const {
  std::vector<std::pair<pid_t, std::string>> found;
  if (fd_ < 0) return {};
  const int listing = dup(fd_);  // closedir closes the descriptor it is given
  if (listing < 0) return {};
  DIR* d = fdopendir(listing);
  if (d == nullptr) {
    close(listing);
    return {};
  }
  // The duplicate shares its read position with fd_, so without rewinding, a second call would
  // start where the first one stopped and find nothing.
  rewinddir(d);
  while (dirent* entry = readdir(d))
    if (std::optional<pid_t> pid = MonitorSocketPid(entry->d_name))
      found.emplace_back(*pid, entry->d_name);
  closedir(d);
  // Pairs sort by the numeric process id first: 900 comes before 1000, which sorting the names as
  // text would reverse.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [pid, name] : found) names.push_back(std::move(name));
  return names;
}

int DoorSockets::Connect(std::string_view name, std::string* refusal) const {
  refusal->clear();
  // The name has to be a single entry of this directory; a slash or ".." would lead the path built
  // below out of it.
  if (fd_ < 0 || name.empty() || name.find('/') != std::string_view::npos || name == "." ||
      name == "..")
    return -1;
  const std::string file(name);
  struct stat st{};
  if (fstatat(fd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;  // gone
  if (!SocketFileTrusted(st, owner_)) {
    *refusal = "Refused " + file + ": it is not a socket of " + DescribeUser(owner_) + ".";
    return -1;
  }
  // Through the descriptor, not the name: the directory checked is the one used.
  const std::string path = "/proc/self/fd/" + std::to_string(fd_) + "/" + file;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is kept for the terminating zero that the cleared address supplies. The path stays
  // short however deep the directory lies: "/proc/self/fd/7/1234.sock" is 25 bytes.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Non-blocking: a listener whose queue is full makes connect fail at once, not wait.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // The file could have been replaced between fstatat and connect, so the question is put to the
  // connection itself, before the caller gets the descriptor.
  const std::optional<uid_t> peer = peer_uid_(fd);
  if (!peer || !PeerTrusted(*peer, owner_)) {
    *refusal = "Refused " + file + ": it is served by " +
               (peer ? DescribeUser(*peer) : std::string("an unknown user")) + ", not by " +
               DescribeUser(owner_) + ".";
    close(fd);
    return -1;
  }
  return fd;  // left non-blocking: no read or write may wait on the door
}

MonitorUsers MonitorUsersFor(const std::string& dir) {
  const size_t slash = dir.rfind('/');
  // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  MonitorUsers users;
  users.self = geteuid();
  struct stat st{};
  // If the parent cannot be read, falling back to self adds no further owner to those
  // JudgeSocketDir accepts.
  users.door_dir_owner = stat(parent.c_str(), &st) == 0 ? st.st_uid : users.self;
  return users;
}

}  // namespace vornhalt
