#include "lowlevel/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vornhalt {

LinuxLogFile::LinuxLogFile(std::string path, int complaint_fd, NowFn now)
    : path_(std::move(path)), complaint_fd_(complaint_fd), now_(std::move(now)) {}

void LinuxLogFile::Append(std::string_view event) {
  const std::time_t t = now_ ? now_() : std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " [" + std::to_string(::getpid()) + "] ";
  // A byte below 32 (a line end above all) would let one event pass for two.
  for (char c : event) {
    const auto u = static_cast<unsigned char>(c);
    line += (u < 32 || u == 127) ? '?' : c;
  }
  line += '\n';

  // Opened for each line, so a log moved away is followed by a fresh one; never
  // waiting, should the name be a FIFO that nobody reads.
  int fd = ::open(path_.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  bool ok = fd >= 0;
  int error = ok ? 0 : errno;
  if (ok) {
    ssize_t n;
    do {
      n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(line.size())) {
      ok = false;
      error = n < 0 ? errno : ENOSPC;  // a short append: the disk or a size limit
    }
    ::close(fd);
  }
  if (ok || complained_) return;
  complained_ = true;
  const std::string message = "VORNHALT: cannot write the log " + path_ + ": " +
                              std::strerror(error) + "; the door goes on without it\n";
  ssize_t ignored = ::write(complaint_fd_, message.data(), message.size());
  (void)ignored;
}

}  // namespace vornhalt
