// The door's two ways to sleep tell the keyboard and the line that they slept, so a
// key or a byte that came during even the shortest sleep is seen by the first key
// check after it.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

// A keyboard that, like the terminal's, looks for new keys only when a look is due;
// here a look is due only once it has been told of a sleep.
struct LookingKeyboard : Keyboard {
  std::deque<int16_t> typed;  // at the terminal, not read in yet
  std::deque<int16_t> held;   // read in
  bool look_due = false;
  int sleeps_told = 0;

  void Look() {
    if (!look_due) return;
    look_due = false;
    held.insert(held.end(), typed.begin(), typed.end());
    typed.clear();
  }
  bool KbdAltUp() override {
    Look();
    return true;
  }
  int16_t KbdReadKey() override {
    Look();
    if (held.empty()) return 0;
    const int16_t key = held.front();
    held.pop_front();
    return key;
  }
  bool KbdKeyWaiting() override {
    Look();
    return !held.empty();
  }
  bool KbdKeyHeld() override { return !held.empty(); }
  bool KbdQuiet() override { return held.empty() && !look_due; }
  void AfterSleep() override {
    ++sleeps_told;
    look_due = true;
  }
};

// The same for the caller's line.
struct LookingLine : FakeLine {
  std::string arrived;  // in the kernel, not fetched yet
  bool look_due = false;
  int sleeps_told = 0;

  void Look() {
    if (!look_due) return;
    look_due = false;
    Receive(arrived);
    arrived.clear();
  }
  int16_t PortCharReady() override {
    Look();
    return FakeLine::PortCharReady();
  }
  bool PortQuiet() override { return pending_input() == 0 && !look_due; }
  void AfterSleep() override {
    ++sleeps_told;
    look_due = true;
  }
};

// A clock whose delay runs |during| once the time has passed: input that comes while
// the door sleeps.
struct SleepingClock : FakeClock {
  using FakeClock::FakeClock;
  std::function<void()> during;
  void DelayTicks(int16_t n) override {
    FakeClock::DelayTicks(n);
    if (during) during();
  }
};

struct SleepDoor {
  FakePlatform fake;
  SleepingClock clock{18 * 3600 * 10};
  FakeMultitasker multitasker{clock};
  LookingKeyboard keyboard;
  LookingLine line;
  Door door{Platform{clock, keyboard, fake.console, fake.screen, line, multitasker, fake.files,
                     fake.commands}};

  SleepDoor() {
    int16_t comm_mode = 0, irq = 0;
    door.DoorInit(StandardDoorTexts({}), StandardDoorSettings(), comm_mode, 2, irq);
    // Whatever start-up left due is looked at now, so only a sleep makes a look due.
    door.DoorKeyReady();
    keyboard.sleeps_told = line.sleeps_told = 0;
  }
};

TEST(SleepTest, AKeyTypedDuringAShortDelayIsSeenByTheFirstKeyCheckAfterIt) {
  SleepDoor d;
  ASSERT_EQ(d.door.DoorKeyReady(), 0);
  d.clock.during = [&] { d.keyboard.typed.push_back('k'); };
  d.door.Delay(1);
  EXPECT_EQ(d.keyboard.sleeps_told, 1);
  EXPECT_EQ(d.door.DoorKeyReady(), 1);
  EXPECT_EQ(d.door.DoorPollKey(), "k");
}

TEST(SleepTest, AByteThatCameDuringAShortDelayIsSeenByTheFirstKeyCheckAfterIt) {
  SleepDoor d;
  ASSERT_EQ(d.door.DoorKeyReady(), 0);
  d.clock.during = [&] { d.line.arrived = "b"; };
  d.door.Delay(1);
  EXPECT_EQ(d.line.sleeps_told, 1);
  EXPECT_EQ(d.door.DoorKeyReady(), 1);
  EXPECT_EQ(d.door.DoorPollKey(), "b");
}

TEST(SleepTest, AnIdleSliceTellsBothSidesOnceTheSliceIsOver) {
  SleepDoor d;
  ASSERT_EQ(d.door.DoorKeyReady(), 0);
  long slices_when_told = -1;
  d.multitasker.on_slice = [&](long) {
    EXPECT_EQ(d.keyboard.sleeps_told, 0) << "told before the sleep ended";
    d.keyboard.typed.push_back('x');
    d.line.arrived = "y";
  };
  d.door.IdleSlice(1);
  slices_when_told = d.multitasker.slices();
  EXPECT_EQ(slices_when_told, 1);
  EXPECT_EQ(d.keyboard.sleeps_told, 1);
  EXPECT_EQ(d.line.sleeps_told, 1);
  EXPECT_EQ(d.door.DoorPollKey(), "x");  // the local key first
  EXPECT_EQ(d.door.DoorPollKey(), "y");
}

TEST(SleepTest, WithoutASleepNothingIsLookedAtWhileBothSidesAreQuiet) {
  // The other side of the same rule: a key check in a busy loop does not look by
  // itself, so what the tests above see came from the sleep's notice.
  SleepDoor d;
  d.keyboard.typed.push_back('k');
  d.line.arrived = "b";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.door.DoorKeyReady(), 0);
  EXPECT_EQ(d.keyboard.sleeps_told + d.line.sleeps_told, 0);
}

}  // namespace
}  // namespace vornhalt
