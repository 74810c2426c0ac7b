/*
 * Raises real signals in the test process to check that SIGHUP and SIGTERM set a flag which an
 * open line reports as lost carrier, while SIGPIPE leaves it alone. The flag belongs to the
 * process and not to one line, so the fixture clears it before and after each test.
 */
#include "lowlevel/hangup_signal.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lowlevel/line_linux.h"

namespace vornhalt {
namespace {

// Installs the real handlers and puts the test program's own back afterwards.
class HangupSignalTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must run before the install below, or the saved actions would be the door's own handlers.
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
    ClearHangupSignal();
    InstallHangupSignalHandlers();
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    ClearHangupSignal();
  }
  static constexpr int kSignals[3] = {SIGHUP, SIGTERM, SIGPIPE};
  struct sigaction saved_[3] {};
};

TEST_F(HangupSignalTest, HangUpAndTerminateMeanTheLineIsGone) {
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    LinuxLineSetup setup = MakeLinuxLine(("fd:" + std::to_string(sv[0])).c_str());
    ASSERT_TRUE(setup.line) << setup.error;
    int16_t status = 0;
    setup.line->PortOpen(1, status, 8, 0, 0, 0, 0, 1);
    setup.line->PortSetCarrierMode(1);
    EXPECT_EQ(setup.line->PortCarrierLost(), 0);
    raise(sig);  // the process lives on; only the flag is set
    EXPECT_TRUE(HangupSignalled());
    EXPECT_EQ(setup.line->PortCarrierLost(), 1);
    ClearHangupSignal();
    // Both socket ends are still open, so carrier returns once the flag is cleared: the line does
    // not remember the signal.
    EXPECT_EQ(setup.line->PortCarrierLost(), 0);
    setup.line.reset();
    close(sv[0]);
    close(sv[1]);
  }
}

TEST_F(HangupSignalTest, AClosedPipeIsAnErrorNotTheEndOfTheDoor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With no reader left, the write below raises SIGPIPE too, whose default action would end the
  // test program.
  close(fds[0]);
  raise(SIGPIPE);
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
  EXPECT_FALSE(HangupSignalled());
}

}  // namespace
}  // namespace vornhalt
