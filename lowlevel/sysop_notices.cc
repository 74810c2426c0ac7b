#include "lowlevel/sysop_notices.h"

#include <unistd.h>

namespace vornhalt {

void SysopNotices::Say(std::string_view line) {
  std::string text(line);
  if (!said_.insert(text).second) return;
  if (fd_ == kHeld) {
    held_.push_back(std::move(text));
    return;
  }
  Write(text);
}

void SysopNotices::SetFd(int fd) {
  fd_ = fd;
  if (fd_ == kHeld) return;
  for (const std::string& line : held_) Write(line);
  held_.clear();
}

void SysopNotices::Write(const std::string& line) const {
  if (fd_ < 0) return;
  const std::string whole = line + "\n";
  // One write: the line arrives whole or not at all; a failure has nowhere to go.
  ssize_t ignored = ::write(fd_, whole.data(), whole.size());
  (void)ignored;
}

}  // namespace vornhalt
