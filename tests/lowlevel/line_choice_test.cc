/*
 * Checks which line address ChooseLineAddress picks from a comm type, a handle given as text and
 * an optional explicit address. The fixture opens a socket pair, a pseudo-terminal and a pipe, so
 * the handles are real descriptors and the expected answer follows from what each number refers
 * to. Comm type 0 gives an empty result whatever else is set; otherwise an explicit address wins
 * over the handle, and stdio is the fallback.
 */
#include "lowlevel/line_choice.h"

#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace vornhalt {
namespace {

class LineChoiceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets_), 0);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(pipe(pipe_), 0);
    // This comes after the other descriptors are opened: a number closed earlier could be handed
    // out again by the next open and would no longer be a dead handle.
    closed_ = dup(pipe_[0]);
    close(closed_);
  }
  void TearDown() override {
    for (int fd : {sockets_[0], sockets_[1], master_, slave_, pipe_[0], pipe_[1]}) close(fd);
  }
  int sockets_[2] = {-1, -1};
  int master_ = -1, slave_ = -1;
  int pipe_[2] = {-1, -1};
  int closed_ = -1;
};

TEST_F(LineChoiceTest, TheHandleIsLookedAtNotBelieved) {
  const std::string sock = std::to_string(sockets_[0]);
  const std::string tty = std::to_string(slave_);
  struct Case {
    int16_t comm_type;
    std::string handle;
    std::string want;
  };
  const Case cases[] = {
      {2, sock, "telnet-fd:" + sock},
      {1, sock, "telnet-fd:" + sock},
      {2, tty, "fd:" + tty},
      {1, " " + tty + "\r", "fd:" + tty},
      {2, "-1", "stdio"},
      {2, std::to_string(closed_), "stdio"},
      {2, std::to_string(pipe_[0]), "stdio"},  // neither socket nor terminal
      {2, "", "stdio"},
      {2, "COM1", "stdio"},
      {0, sock, ""},
      {0, "-1", ""},
      {3, sock, "telnet-fd:" + sock},  // a type we do not know still names a line
      {-1, "-1", "stdio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.comm_type << " '" << c.handle << "'");
    EXPECT_EQ(ChooseLineAddress(c.comm_type, c.handle, nullptr), c.want);
    // An empty explicit address counts as none, just like a null one.
    EXPECT_EQ(ChooseLineAddress(c.comm_type, c.handle, ""), c.want);
  }
}

TEST_F(LineChoiceTest, AnExplicitVornhaltLineWins) {
  const std::string sock = std::to_string(sockets_[0]);
  EXPECT_EQ(ChooseLineAddress(2, sock, "connect:127.0.0.1:2323"), "connect:127.0.0.1:2323");
  EXPECT_EQ(ChooseLineAddress(1, sock, "stdio"), "stdio");
}

TEST_F(LineChoiceTest, CommTypeZeroIsLocalEvenWithVornhaltLineSet) {
  EXPECT_EQ(ChooseLineAddress(0, "-1", "listen:127.0.0.1:2323"), "");
}

}  // namespace
}  // namespace vornhalt
