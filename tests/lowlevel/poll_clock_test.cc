#include "lowlevel/poll_clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "lowlevel/clock_linux.h"
#include "lowlevel/keyboard_linux.h"
#include "lowlevel/multitasker_linux.h"
#include "tests/support/fakes/line_fake.h"

namespace vornhalt {
namespace {

// A clock that moves one nanosecond at every read, so each reading differs.
struct CountingSource {
  int64_t now = 1000;
  PollClock poll{[this] { return ++now; }};
};

TEST(PollClockTest, OneReadingServesEachServiceOnce) {
  CountingSource c;
  const int64_t first = c.poll.Now(PollClock::kConsole);
  EXPECT_EQ(c.poll.Now(PollClock::kCallClock), first);
  EXPECT_EQ(c.poll.Now(PollClock::kLine), first);
  EXPECT_EQ(c.poll.Now(PollClock::kKeyboard), first);
  EXPECT_EQ(c.poll.reads(), 1u);
  // The console asks again: a new reading, which the others then share.
  const int64_t second = c.poll.Now(PollClock::kConsole);
  EXPECT_GT(second, first);
  EXPECT_EQ(c.poll.Now(PollClock::kLine), second);
  EXPECT_EQ(c.poll.reads(), 2u);
}

TEST(PollClockTest, NoServiceSeesTheSameReadingTwice) {
  CountingSource c;
  for (PollClock::Service s : {PollClock::kCallClock, PollClock::kLine, PollClock::kKeyboard,
                               PollClock::kConsole}) {
    const int64_t a = c.poll.Now(s);
    const int64_t b = c.poll.Now(s);
    EXPECT_LT(a, b) << "service " << s;
  }
}

TEST(PollClockTest, ADroppedReadingIsNeverHandedOut) {
  CountingSource c;
  const int64_t before = c.poll.Now(PollClock::kLine);
  c.poll.Drop();  // the door slept
  EXPECT_GT(c.poll.Now(PollClock::kConsole), before);
  EXPECT_EQ(c.poll.reads(), 2u);
}

TEST(PollClockTest, WithoutASourceItReadsTheCoarseClock) {
  PollClock poll;
  const int64_t a = poll.Now(PollClock::kLine);
  const int64_t b = poll.Now(PollClock::kLine);
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);
  EXPECT_EQ(poll.reads(), 2u);
}

// Whatever sleeps drops the reading: the next service to ask reads the clock, even one
// that has not had the reading yet.
TEST(PollClockTest, EverySleepDropsTheReading) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  {
    CountingSource c;
    LinuxClock clock(&c.poll);
    LinuxKeyboard keyboard(fds[0], {}, 1'000'000, &c.poll);
    FakeLine line;
    LinuxMultitasker multitasker(keyboard, line, &c.poll);
    const struct {
      const char* what;
      std::function<void()> sleep;
    } sleeps[] = {
        {"the call clock's delay", [&] { clock.DelayTicks(1); }},
        {"an idle slice", [&] { multitasker.GiveUpTimeSlice(1); }},
        {"the keyboard told of a sleep", [&] { keyboard.AfterSleep(); }},
    };
    for (const auto& s : sleeps) {
      c.poll.Drop();
      c.poll.Now(PollClock::kLine);  // a fresh reading, which the console has not had
      const uint64_t reads = c.poll.reads();
      s.sleep();
      c.poll.Now(PollClock::kConsole);
      EXPECT_EQ(c.poll.reads(), reads + 1) << s.what;
    }
  }
  close(fds[0]);
  close(fds[1]);
}

// The keyboard's look interval goes by the shared reading when it has one.
TEST(PollClockTest, TheKeyboardLooksByTheSharedReading) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  {
    int64_t now = 5'000'000;
    PollClock poll([&now] { return now; });
    LinuxKeyboard keyboard(fds[0], {}, 1'000'000, &poll);
    EXPECT_FALSE(keyboard.KbdKeyWaiting());  // the first question looks
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    EXPECT_TRUE(keyboard.KbdQuiet());  // the interval has not passed on the shared clock
    now += 1'000'000;
    EXPECT_FALSE(keyboard.KbdQuiet());
    EXPECT_TRUE(keyboard.KbdKeyWaiting());
    EXPECT_EQ(keyboard.KbdReadKey(), 'k');
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace vornhalt
