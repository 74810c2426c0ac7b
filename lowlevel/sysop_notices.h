// Lines for the sysop on standard error, as far as standard error is the sysop's.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vornhalt {

// A door whose standard error may be the caller's own terminal (a stdio door) must
// not write there: what it would tell the sysop would reach the caller instead. Until
// the door knows which it is, lines are held; once told, held lines go out or are
// dropped. The same line is said once, however often it is asked for.
class SysopNotices {
 public:
  static constexpr int kNowhere = -1;  // nothing is written
  static constexpr int kHeld = -2;     // not known yet: lines wait for SetFd
  explicit SysopNotices(int fd = 2) : fd_(fd) {}
  SysopNotices(const SysopNotices&) = delete;
  SysopNotices& operator=(const SysopNotices&) = delete;

  // |line| without its line end.
  void Say(std::string_view line);
  // Where lines go from now on; held ones go there first (or are dropped).
  void SetFd(int fd);
  int fd() const { return fd_; }

 private:
  void Write(const std::string& line) const;

  int fd_;
  std::set<std::string> said_;
  std::vector<std::string> held_;
};

}  // namespace vornhalt
