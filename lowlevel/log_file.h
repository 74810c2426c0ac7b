// The sysop's log on disk: one event a line, appended whole.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace vornhalt {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Adds one event, a text without a line end.
  virtual void Append(std::string_view event) = 0;
};

// Each event becomes "YYYY-MM-DD HH:MM:SS [pid] event" in local time, written with
// one write(2) to the file opened O_APPEND for that line alone: doors on several
// nodes never split each other's lines, and a sysop may rotate the file by moving
// it away or by truncating a copy. A file that cannot be written costs the event,
// never the call; the first such failure is told on |complaint_fd| (standard error),
// later ones are not.
class LinuxLogFile : public LogSink {
 public:
  using NowFn = std::function<std::time_t()>;
  explicit LinuxLogFile(std::string path, int complaint_fd = 2, NowFn now = {});
  void Append(std::string_view event) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int complaint_fd_;
  NowFn now_;
  bool complained_ = false;
};

}  // namespace vornhalt
