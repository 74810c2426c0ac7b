#include "lowlevel/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace vornhalt {

namespace {

constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// Links followed from one name to the file, at most: a loop ends here.
constexpr size_t kMostLinks = 8;

bool TrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// A link of the chain from the log's name to its file, held open (O_PATH) so that a
// link put in its place afterwards is told apart by its inode.
struct CheckedLink {
  std::string path;
  struct stat st;
  int fd;
};

// What opening the log came to: a descriptor, or why not (|error|, or a refusal).
struct OpenedLog {
  int fd = -1;
  int error = 0;
  std::string refusal;
};

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

OpenedLog Refused(std::string why) {
  OpenedLog result;
  result.refusal = std::move(why);
  return result;
}

OpenedLog OpenChecked(const std::string& path, std::vector<CheckedLink>& links) {
  OpenedLog result;
  std::string current = path;
  // O_NOFOLLOW first: a plain file (the usual log) is opened in one step; a link
  // makes it fail with ELOOP and is looked at before anything goes through it.
  for (;;) {
    result.fd = ::open(current.c_str(), kOpenFlags | O_NOFOLLOW, 0666);
    if (result.fd >= 0) break;
    if (errno != ELOOP || links.size() == kMostLinks) {
      result.error = errno;
      // The kernel may refuse another user's link or file in a sticky directory
      // itself: the sysop is told whose it is.
      struct stat st;
      if (result.error == EACCES && ::lstat(current.c_str(), &st) == 0 &&
          !TrustedOwner(st.st_uid))
        return Refused(current + (S_ISLNK(st.st_mode) ? " is a symbolic link owned by uid "
                                                      : " belongs to uid ") +
                       std::to_string(st.st_uid) + ", neither the door's user nor root; remove it");
      return result;
    }
    const int link_fd = ::open(current.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link_fd < 0) {
      result.error = errno;
      return result;
    }
    links.push_back({current, {}, link_fd});
    CheckedLink& link = links.back();
    if (::fstat(link_fd, &link.st) != 0 || !S_ISLNK(link.st.st_mode)) {
      result.error = ELOOP;  // the name changed under us; this event is lost
      return result;
    }
    if (!TrustedOwner(link.st.st_uid))
      return Refused(current + " is a symbolic link owned by uid " +
                     std::to_string(link.st.st_uid) +
                     ", neither the door's user nor root; remove it");
    // The target as this very link says it, not as the name says it by now.
    char target[4096];
    const ssize_t n = ::readlinkat(link_fd, "", target, sizeof target - 1);
    if (n <= 0) {
      result.error = n < 0 ? errno : ENOENT;
      return result;
    }
    target[n] = 0;
    current = target[0] == '/' ? std::string(target) : DirectoryOf(current) + target;
  }

  struct stat st;
  if (::fstat(result.fd, &st) != 0) {
    result.error = errno;
    return result;
  }
  if (!TrustedOwner(st.st_uid))
    return Refused(current + " belongs to uid " + std::to_string(st.st_uid) +
                   ", neither the door's user nor root; remove it");
  if (S_ISREG(st.st_mode) && st.st_nlink != 1)
    return Refused(current + " has " + std::to_string(st.st_nlink) +
                   " names (a hard link to another file?); remove it");
  if (links.empty()) return result;
  // Followed links: the file must still be what the name leads to, through the same
  // links, else one was swapped while we looked.
  struct stat now;
  bool same = ::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
              now.st_ino == st.st_ino;
  for (const CheckedLink& link : links) {
    struct stat again;
    same = same && ::lstat(link.path.c_str(), &again) == 0 &&
           again.st_dev == link.st.st_dev && again.st_ino == link.st.st_ino;
  }
  if (!same) return Refused(path + " changed while it was opened");
  return result;
}

// Opens the log for one line under the rules above; on a refusal the descriptor is
// closed again before anything is written.
OpenedLog OpenLog(const std::string& path) {
  std::vector<CheckedLink> links;
  OpenedLog result = OpenChecked(path, links);
  for (const CheckedLink& link : links) ::close(link.fd);
  if (!result.refusal.empty() && result.fd >= 0) {
    ::close(result.fd);
    result.fd = -1;
  }
  return result;
}

// A write that stopped inside the line (a full disk, a size limit) is taken back when
// no other door has written after it: the file is cut to where the line began. Only
// then; otherwise false, and the caller starts its next line afresh.
bool TakeBack(int fd, size_t written) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);  // O_APPEND: just after our bytes
  struct stat st;
  if (end < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != end)
    return false;
  return ::ftruncate(fd, end - static_cast<off_t>(written)) == 0;
}

}  // namespace

std::string LogText(std::string_view event) {
  std::string text;
  text.reserve(event.size());
  for (size_t i = 0; i < event.size(); ++i) {
    const auto u = static_cast<unsigned char>(event[i]);
    char escape[8];
    if (u == 0xC2 && i + 1 < event.size() &&
        (static_cast<unsigned char>(event[i + 1]) & 0xE0) == 0x80) {
      std::snprintf(escape, sizeof escape, "\\u00%02X",
                    static_cast<unsigned char>(event[++i]));
      text += escape;
    } else if (u >= 0x80 && u <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      text += escape;
    } else {
      text += (u < 32 || u == 127) ? '?' : event[i];
    }
  }
  return text;
}

LinuxLogFile::LinuxLogFile(std::string path, SysopNotices& notices, NowFn now)
    : path_(std::move(path)), notices_(notices), now_(std::move(now)) {}

void LinuxLogFile::Append(std::string_view event) {
  const std::time_t t = now_ ? now_() : std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = partial_ ? "\n" : "";
  line += std::string(stamp) + " [" + std::to_string(::getpid()) + "] ";
  line += LogText(event);
  line += '\n';

  // Opened for each line, so a log moved away is followed by a fresh one; never
  // waiting, should the name be a FIFO that nobody reads.
  OpenedLog log = OpenLog(path_);
  bool ok = log.fd >= 0;
  int error = log.error;
  if (ok) {
    ssize_t n;
    do {
      n = ::write(log.fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(line.size())) {
      partial_ = false;
    } else {
      ok = false;
      error = n < 0 ? errno : ENOSPC;  // a short append: the disk or a size limit
      if (n > 0) {
        // Taken back, the file ends where it ended before this line, whole or not.
        const bool taken = TakeBack(log.fd, static_cast<size_t>(n));
        partial_ = partial_ || !taken;
      }
    }
    ::close(log.fd);
  }
  if (ok || complained_) return;
  complained_ = true;
  const std::string why = log.refusal.empty() ? std::string(std::strerror(error)) : log.refusal;
  notices_.Say("VORNHALT: cannot write the log " + path_ + ": " + why +
               "; the door goes on without it");
}

}  // namespace vornhalt
