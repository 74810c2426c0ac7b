/*
 * Checks what ends a time slice of the Linux multitasker early and how long it lasts when nothing
 * does. Pipes play the keyboard, the line and a wake source, since a byte in a pipe makes its
 * descriptor ready just as real input would. A test of an early end asks for kLongWait ticks and
 * demands a return within kEarly; a test of the sleep itself asks for a few ticks and demands no
 * less than their length. The gap between those bounds leaves room for a slow machine.
 */
#include "lowlevel/multitasker_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "lowlevel/keyboard_linux.h"
#include "tests/support/fakes/keyboard_fake.h"
#include "tests/support/fakes/line_fake.h"

namespace vornhalt {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::nanoseconds(kBiosTickNs);
// A wait that should end early is given ten seconds; ending within five is early.
constexpr int32_t kLongWait = 182;
constexpr auto kEarly = std::chrono::seconds(5);

struct PipeKeyboard : FakeKeyboard {
  int fd = -1;
  int WaitFd() const override { return fd; }
};
struct PipeLine : FakeLine {
  int fd = -1;
  int WaitFd() const override { return fd; }
};

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  int read_end() const { return fds_[0]; }
  void Put(char c) { EXPECT_EQ(write(fds_[1], &c, 1), 1); }
  void CloseWriteEnd() {
    close(fds_[1]);
    // Keeps the destructor from closing it again. With the only write end gone, the read end
    // reports a hang-up.
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

class LinuxMultitaskerTest : public ::testing::Test {
 protected:
  Clock::duration TimeSlice(int32_t ticks) {
    auto start = Clock::now();
    multitasker_.GiveUpTimeSlice(ticks);
    return Clock::now() - start;
  }
  PipeKeyboard keyboard_;
  PipeLine line_;
  // Declared last because it is built from the two members above and needs them to exist.
  LinuxMultitasker multitasker_{keyboard_, line_};
};

TEST_F(LinuxMultitaskerTest, DetectsNoDosMultitasker) {
  EXPECT_EQ(multitasker_.DetectMultitasker(), 0);
}

TEST_F(LinuxMultitaskerTest, KeyOrLineInputEndsTheWaitAtOnce) {
  for (bool on_line : {false, true}) {
    Pipe pipe;
    (on_line ? line_.fd : keyboard_.fd) = pipe.read_end();
    pipe.Put('x');
    EXPECT_LT(TimeSlice(kLongWait), kEarly) << (on_line ? "line" : "keyboard");
    // Both are cleared before the pipe closes at the end of the pass, so the next one does not
    // wait on a stale number.
    keyboard_.fd = line_.fd = -1;
  }
}

TEST_F(LinuxMultitaskerTest, InputArrivingDuringTheWaitEndsIt) {
  Pipe pipe;
  keyboard_.fd = pipe.read_end();
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe.Put('k');
  });
  EXPECT_LT(TimeSlice(kLongWait), kEarly);
  typist.join();
}

TEST_F(LinuxMultitaskerTest, TheLinesDescriptorIsAskedForOnEveryWait) {
  // This wait sees -1; a descriptor remembered from it would miss the byte below.
  TimeSlice(1);  // no line yet
  Pipe pipe;
  line_.fd = pipe.read_end();  // the port opens later
  pipe.Put('x');
  EXPECT_LT(TimeSlice(kLongWait), kEarly);
}

TEST_F(LinuxMultitaskerTest, WithoutInputItSleepsTheTicksAndNoLess) {
  Pipe keys, line;
  keyboard_.fd = keys.read_end();
  line_.fd = line.read_end();
  struct Case {
    int32_t ticks;
    int expect_ticks;
  };
  // Zero and negative counts still sleep one tick. A tick is about 55 ms (ten seconds over 182),
  // so two must take about 109 ms, with 1 ms allowed.
  for (Case c : {Case{2, 2}, Case{1, 1}, Case{0, 1}, Case{-7, 1}}) {
    auto took = TimeSlice(c.ticks);
    EXPECT_GE(took, c.expect_ticks * kTick - std::chrono::milliseconds(1)) << c.ticks;
    EXPECT_LT(took, kEarly) << c.ticks;
  }
}

TEST_F(LinuxMultitaskerTest, WithNoDescriptorsAtAllItStillSleeps) {
  EXPECT_GE(TimeSlice(1), kTick - std::chrono::milliseconds(1));
}

TEST_F(LinuxMultitaskerTest, AHungUpLineWakesOneWaitAndThenNoMore) {
  Pipe line, keys;
  line_.fd = line.read_end();
  keyboard_.fd = keys.read_end();
  line.CloseWriteEnd();
  EXPECT_LT(TimeSlice(kLongWait), kEarly);  // the hang-up is news once
  auto start = Clock::now();
  // A hung-up descriptor stays ready for good, so each of these waits would return at once if the
  // line were still watched.
  for (int i = 0; i < 3; ++i) multitasker_.GiveUpTimeSlice(1);
  EXPECT_GE(Clock::now() - start, 3 * kTick - std::chrono::milliseconds(1));
  keys.Put('a');  // the keyboard still wakes it
  EXPECT_LT(TimeSlice(kLongWait), kEarly);
}

struct PipeWakeSource : WakeSource {
  int fd = -1;
  int wakes = 0;
  bool ready = false;
  int WakeFd() const override { return fd; }
  void Wake() override { ++wakes; }
  bool Ready() const override { return ready; }
};

TEST_F(LinuxMultitaskerTest, AWakeSourceEndsTheWaitAndIsToldOnlyWhenItIsReady) {
  Pipe keys, source_pipe;
  keyboard_.fd = keys.read_end();
  PipeWakeSource source;
  source.fd = source_pipe.read_end();
  multitasker_.SetWakeSource(&source);
  keys.Put('k');  // the keyboard's input is not the source's news
  EXPECT_LT(TimeSlice(kLongWait), kEarly);
  EXPECT_EQ(source.wakes, 0);
  char c;
  // Takes the key out, or the next wait would end on the keyboard and prove nothing about the
  // source.
  ASSERT_EQ(read(keys.read_end(), &c, 1), 1);
  source_pipe.Put('m');
  EXPECT_LT(TimeSlice(kLongWait), kEarly);
  EXPECT_EQ(source.wakes, 1);
  // The source is a local and dies before the fixture's multitasker, so it is detached first.
  multitasker_.SetWakeSource(nullptr);
}

TEST_F(LinuxMultitaskerTest, WhatASourceHasAlreadyTakenInKeepsTheDoorAwake) {
  Pipe keys, source_pipe;
  keyboard_.fd = keys.read_end();
  PipeWakeSource source;
  source.fd = source_pipe.read_end();  // nothing on it: the news was read while busy
  source.ready = true;
  multitasker_.SetWakeSource(&source);
  EXPECT_LT(TimeSlice(kLongWait), kEarly);
  multitasker_.SetWakeSource(nullptr);
}

TEST(LinuxMultitaskerEscTest, ALoneEscWakesTheWaitOnceItsTimeHasPassed) {
  Pipe pipe;
  LinuxKeyboard keyboard(pipe.read_end());
  FakeLine line;
  LinuxMultitasker multitasker(keyboard, line);
  pipe.Put('\x1b');
  EXPECT_FALSE(keyboard.KbdKeyWaiting());  // read, but it may still become Alt+key
  const auto start = Clock::now();
  // Nothing more comes down the pipe, so only a wait cut to the Esc's remaining time can end this
  // early.
  multitasker.GiveUpTimeSlice(kLongWait);
  EXPECT_LT(Clock::now() - start, kEarly);
  EXPECT_TRUE(keyboard.KbdKeyWaiting());
  EXPECT_EQ(keyboard.KbdReadKey(), 27);
}

// An empty handler is needed: SIGUSR1 would end the process by default, and an ignored signal
// would not interrupt the wait.
extern "C" void IgnoreSignal(int) {}

TEST_F(LinuxMultitaskerTest, ASignalEndsTheWait) {
  struct sigaction sa{}, old{};
  sa.sa_handler = IgnoreSignal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  pthread_t waiter = pthread_self();
  std::thread sender([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Aimed at the waiting thread, since a signal to the process could be taken by this one.
    pthread_kill(waiter, SIGUSR1);
  });
  EXPECT_LT(TimeSlice(kLongWait), kEarly);
  sender.join();
  // Restored only after the join, when no signal can still be on its way.
  sigaction(SIGUSR1, &old, nullptr);
}

// Any keyboard that holds keys about to settle by time ends the wait for them: the
// sleep asks the Keyboard interface, not one kind of keyboard.
TEST(LinuxMultitaskerEscTest, KeysAboutToSettleEndTheWaitWhateverTheKeyboard) {
  struct SettlingKeyboard : FakeKeyboard {
    int64_t PartialSettlesInNs() const override { return 2'000'000; }
  };
  SettlingKeyboard keyboard;
  FakeLine line;
  LinuxMultitasker multitasker(keyboard, line);
  const auto start = Clock::now();
  multitasker.GiveUpTimeSlice(kLongWait);
  EXPECT_LT(Clock::now() - start, kEarly);
}

}  // namespace
}  // namespace vornhalt
