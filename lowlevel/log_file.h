// The sysop's log on disk: one event a line, appended whole.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "lowlevel/sysop_notices.h"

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
// never the call; the first such failure is told through |notices| (standard
// error, where that is the sysop's), later ones are not.
//
// The door often runs as root in a directory others may write to, so the name is
// not trusted blindly: a symbolic link is followed only when it belongs to the
// door's user or to root (the sysop's own link, to /var/log say), and what is
// opened must belong to one of them too; a regular file must have no second name (a
// planted hard link). A log that fails these is not written.
class LinuxLogFile : public LogSink {
 public:
  using NowFn = std::function<std::time_t()>;
  LinuxLogFile(std::string path, SysopNotices& notices, NowFn now = {});
  void Append(std::string_view event) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  SysopNotices& notices_;
  NowFn now_;
  bool complained_ = false;
  // The last write stopped inside its line and the piece could not be taken back: the
  // next line starts with a line end of its own, so that it is not joined to it.
  bool partial_ = false;
};

// An event as it may stand in the log: a byte below 32 or 127 (a line end above all,
// which would let one event pass for two) becomes '?'; a C1 control, 0x80-0x9F, which
// an 8-bit terminal obeys (0x9B opens a control sequence), becomes "\xNN", and its
// UTF-8 form (C2 80 to C2 9F), which a UTF-8 terminal obeys, "\u00NN". Everything else
// stays as it is.
std::string LogText(std::string_view event);

}  // namespace vornhalt
