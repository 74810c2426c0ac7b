#include "lowlevel/sysop_notices.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace vornhalt {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe2(fds_, O_NONBLOCK), 0); }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int in() const { return fds_[1]; }
  std::string Taken() const {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    return got;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(SysopNoticesTest, EachLineIsSaidOnce) {
  Pipe err;
  SysopNotices notices(err.in());
  notices.Say("one");
  notices.Say("two");
  notices.Say("one");
  EXPECT_EQ(err.Taken(), "one\ntwo\n");
}

// Until the door knows whose standard error it has, nothing is written; then held
// lines go where they may, or nowhere.
TEST(SysopNoticesTest, HeldLinesWaitForTheVerdict) {
  for (bool sysops : {true, false}) {
    SCOPED_TRACE(sysops ? "standard error is the sysop's" : "it may be the caller's");
    Pipe err;
    SysopNotices notices(SysopNotices::kHeld);
    notices.Say("early");
    notices.Say("early");
    EXPECT_EQ(err.Taken(), "");
    notices.SetFd(sysops ? err.in() : SysopNotices::kNowhere);
    notices.Say("late");
    EXPECT_EQ(err.Taken(), sysops ? "early\nlate\n" : "");
  }
}

}  // namespace
}  // namespace vornhalt
