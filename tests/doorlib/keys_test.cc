#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

const std::string kUp{'\0', 'H'};

TEST(KeyInputTest, LocalKeyWinsAndTheRemoteByteWaits) {
  DoorFixture f;
  f.Init();
  f.fake.keyboard.Type('a');
  f.fake.line.Receive("b");
  EXPECT_EQ(f.door.DoorGetKey(), "a");
  EXPECT_EQ(f.door.DoorGetKey(), "b");
}

// A line and a keyboard that can say a poll now would only repeat the last one.
struct QuietLine : FakeLine {
  bool quiet = false;
  bool PortQuiet() override { return quiet; }
};
struct QuietKeyboard : FakeKeyboard {
  bool quiet = false;
  bool KbdQuiet() override { return quiet; }
};

// The poll after each block of a screen is cut short only when both sides are quiet.
TEST(KeyInputTest, AKeyOnEitherSideIsSeenWhileTheOtherSideIsQuiet) {
  const struct {
    const char* what;
    bool line_quiet, keyboard_quiet, byte, key;
  } cases[] = {
      {"a caller's byte, the keyboard quiet", false, true, true, false},
      {"a sysop's key, the line quiet", true, false, false, true},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    QuietLine line;
    QuietKeyboard keyboard;
    Door door(Platform{fake.clock, keyboard, fake.console, fake.screen, line, fake.multitasker,
                       fake.files, fake.commands});
    int16_t comm_mode = 0, irq = 0;
    door.DoorInit(StandardDoorTexts({}), StandardDoorSettings(), comm_mode, 2, irq);
    line.quiet = c.line_quiet;
    keyboard.quiet = c.keyboard_quiet;
    if (c.byte) line.Receive("b");
    if (c.key) keyboard.Type('k');
    EXPECT_EQ(door.DoorKeyReady(), 1) << c.what;
  }
}

// A caller's key sequence is one key through every poll: the named code where the
// library has one, nothing otherwise; the bytes of a sequence never come out alone.
TEST(KeyInputTest, RemoteSequenceIsOneKey) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("\x1b[A");
  EXPECT_EQ(f.door.DoorGetKey(), kUp);
  f.fake.line.Receive("\x1b[11~\x1b[1~x");
  EXPECT_EQ(f.door.DoorGetKey(), (std::string{'\0', 'G'}));
  EXPECT_EQ(f.door.DoorGetKey(), "x");
  f.fake.line.Receive("\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K\x1b[3~\x1bOF");
  const std::string expected[] = {kUp,         {'\0', 'P'}, {'\0', 'M'}, {'\0', 'K'},
                                  {'\0', 'G'}, {'\0', 'O'}, {'\0', 'S'}, {'\0', 'O'}};
  for (const std::string& key : expected) EXPECT_EQ(f.door.DoorPollCursorKey(), key);
  EXPECT_EQ(f.fake.line.pending_input(), 0u);
}

TEST(KeyInputTest, CursorKeyFilterDropsWhatItDoesNotKnow) {
  struct Case {
    std::string remote;
    std::vector<std::string> keys;  // what DoorPollCursorKey gives until the line is empty
  } cases[] = {
      {"\x1b", {}},                   // ESC alone: the menus do nothing with it
      {"\x1bx", {"", "x"}},           // the byte after it is a key of its own
      {"\x1b[Z", {}},                 // an unknown final byte: the whole sequence goes
      {"\x1b[a", {}},                 // letters are upper case only
      {"\x1b[15~7", {"7"}},           // F5 goes whole, the key after it stays
      {"\x1b[6~\x1b[5~8", {"8"}},    // PgDn and PgUp have no code here
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.Init();
    f.fake.line.Receive(c.remote);
    for (const std::string& key : c.keys) EXPECT_EQ(f.door.DoorPollCursorKey(), key) << c.remote;
    EXPECT_EQ(f.door.DoorPollCursorKey(), "") << c.remote;
    EXPECT_EQ(f.fake.line.pending_input(), 0u) << c.remote;
  }
}

// A flood of sequences holds one poll only so long (the sysop's keys and the carrier
// are served between), and the key behind it still comes.
TEST(KeyInputTest, AFloodOfSequencesIsTakenInBoundedPolls) {
  DoorFixture f;
  f.Init();
  std::string flood;
  for (int i = 0; i < 100; ++i) flood += "\x1b[11~";
  f.fake.line.Receive(flood + "x");
  EXPECT_EQ(f.door.DoorPollKey(), "");
  EXPECT_GT(f.fake.line.pending_input(), 1u);
  EXPECT_LT(f.fake.line.pending_input(), flood.size());
  EXPECT_EQ(f.door.DoorKeyReady(), 1);
  EXPECT_EQ(f.door.DoorGetKey(), "x");
  EXPECT_EQ(f.fake.line.pending_input(), 0u);
}

// A lone ESC comes out after the short wait; a sequence cut between packets waits
// for its rest without the poll holding the door.
TEST(KeyInputTest, LoneEscAfterAShortWaitAndACutSequenceWaitsForItsRest) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("\x1b");
  const int32_t before = f.fake.clock.TickCount();
  EXPECT_EQ(f.door.DoorPollKey(), "\x1b");
  const int32_t waited = f.fake.clock.TickCount() - before;
  EXPECT_GE(waited, 1);
  EXPECT_LE(waited, 2);

  f.fake.line.Receive("\x1b[1");
  EXPECT_EQ(f.door.DoorPollKey(), "");
  EXPECT_EQ(f.door.DoorKeyReady(), 0);
  f.fake.line.Receive("1~q");
  EXPECT_EQ(f.door.DoorPollKey(), "q");
}

// ESC and a control byte in one read: both are keys, and the second is reported as
// waiting though the line holds nothing more.
TEST(KeyInputTest, TheKeyAfterALoneEscIsReadyAtOnce) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("\x1b\r");
  EXPECT_EQ(f.door.DoorPollKey(), "\x1b");
  EXPECT_EQ(f.fake.line.pending_input(), 0u);
  EXPECT_EQ(f.door.DoorKeyReady(), 1);
  EXPECT_EQ(f.door.DoorGetKey(), "\r");
  // Flushing the input forgets such a key too.
  f.fake.line.Receive("\x1b\r");
  EXPECT_EQ(f.door.DoorPollKey(), "\x1b");
  f.door.DoorFlushInput();
  EXPECT_EQ(f.door.DoorKeyReady(), 0);
}

TEST(KeyInputTest, LocalExtendedKeys) {
  DoorFixture f;
  f.Init();
  f.fake.keyboard.Extended(scan::kF1);
  EXPECT_EQ(f.door.DoorPollCursorKey(), "");
  f.fake.keyboard.Extended(scan::kF1);
  EXPECT_EQ(f.door.DoorGetKey(), std::string({'\0', ';'}));
  f.fake.keyboard.Extended(scan::kUp);
  EXPECT_EQ(f.door.DoorPollCursorKey(), kUp);
  f.fake.keyboard.Extended(scan::kDelete);
  EXPECT_EQ(f.door.DoorPollCursorKey(), std::string({'\0', 'S'}));
}

// Runs DoorWaitKey until it returns or ends the call, noting when the warning came.
struct IdleRun {
  bool ended = false;
  long warned_at = -1;   // slices given up before the warning was sent
  long ended_after = 0;
};

IdleRun RunIdle(DoorFixture& f, long type_key_at = -1) {
  IdleRun run;
  f.fake.line.TakeSent();
  const long before = f.fake.multitasker.slices();
  f.fake.multitasker.on_slice = [&](long total) {
    const long n = total - before;
    if (run.warned_at < 0 && f.fake.line.sent().find("inactivity timeout in 30") != std::string::npos)
      run.warned_at = n;
    if (n == type_key_at) f.fake.line.Receive("k");
  };
  run.ended = f.Exits([&] { f.door.DoorWaitKey(); });
  run.ended_after = f.fake.multitasker.slices() - before;
  return run;
}

TEST(InactivityTest, WarnsAfterNinetyOneSecondsAndHangsUpAfterOneTwentyOne) {
  DoorFixture f;
  f.fake.clock.Set(18 * 1000);  // on a second boundary of the 18-tick scale
  f.Init({.time_left = "60"});
  const int32_t start = f.fake.clock.TickCount();
  IdleRun run = RunIdle(f);
  EXPECT_TRUE(run.ended);
  // One slice is one tick on the fake clock. The warning comes once the idle
  // seconds exceed 90, the hang-up once they exceed 120.
  EXPECT_GE(run.warned_at, 91 * 18 - 18);
  EXPECT_LE(run.warned_at, 92 * 18);
  const std::string sent = f.fake.line.sent();
  EXPECT_NE(sent.find("\a\r\n\r\n**** Warning - User inactivity timeout in 30 seconds.\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find("\r\n**** User inactivity timeout, Hanging Up...\r\n"), std::string::npos);
  const int32_t waited = f.fake.clock.TickCount() - start - 54 - 55;  // less the pauses
  EXPECT_GE(waited, 121 * 18);
  EXPECT_LT(waited, 122 * 18 + 18);
  EXPECT_EQ(f.fake.line.dtr_changes(), (std::vector<int16_t>{0, 1}));
}

// Under a limit of 30 s or less the warning is due as soon as the wait begins: it goes
// out before the door first sleeps, not together with the hang-up.
TEST(InactivityTest, UnderAShortLimitTheWarningGoesOutAtOnce) {
  DoorFixture f;
  f.fake.clock.Set(18 * 1000);
  DoorSettings settings = StandardDoorSettings();
  settings[Setting::IdleTimeout] = 5;
  f.Init({.time_left = "60"}, settings);
  const int32_t start = f.fake.clock.TickCount();
  IdleRun run = RunIdle(f);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.warned_at, 1);  // sent by the first sleep's flush
  const int32_t waited = f.fake.clock.TickCount() - start - 54 - 55;  // less the pauses
  EXPECT_GE(waited, 6 * 18);
  EXPECT_LT(waited, 7 * 18 + 18);
}

TEST(InactivityTest, AKeyBetweenWarningAndHangUpEndsTheWait) {
  DoorFixture f;
  f.Init({.time_left = "60"});
  IdleRun run = RunIdle(f, 100 * 18);
  EXPECT_FALSE(run.ended);
  EXPECT_GE(run.warned_at, 0);
  EXPECT_EQ(f.door.DoorPollKey(), "k");
  // The next wait counts from zero: no warning before another 90 seconds.
  IdleRun next = RunIdle(f, 80 * 18);
  EXPECT_FALSE(next.ended);
  EXPECT_EQ(next.warned_at, -1);
}

TEST(InactivityTest, AWaitAcrossMidnightKeepsCounting) {
  DoorFixture f;
  f.fake.clock.Set(kTicksPerDay - 30 * 18);
  f.Init({.time_left = "60"});
  IdleRun run = RunIdle(f, 60 * 18);
  EXPECT_FALSE(run.ended);
  EXPECT_EQ(run.warned_at, -1);  // neither negative nor huge idle time
}

// Warning and hang-up at the same seconds of waiting wherever midnight falls: the
// BIOS day is a few ticks longer than the library's, so across midnight either may
// come up to one second later, never earlier and never a day off.
TEST(InactivityTest, WarningAndHangUpComeOnTimeAcrossMidnight) {
  const struct {
    const char* name;
    int32_t start;
  } cases[] = {
      {"midday", 18 * 1000},
      {"midnight before the warning", kTicksPerDay - 30 * 18},
      {"midnight between warning and hang-up", kTicksPerDay - 100 * 18},
      {"midnight a tick away", kTicksPerDay - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    f.fake.clock.Set(c.start);
    f.Init({.time_left = "60"});
    const int32_t start = f.fake.clock.TickCount();
    IdleRun run = RunIdle(f);
    ASSERT_TRUE(run.ended);
    EXPECT_GE(run.warned_at, 90 * 18);
    EXPECT_LE(run.warned_at, 93 * 18);
    // Ticks waited, the day wrapped back in, less the two pauses of the hang-up.
    const int32_t waited =
        (f.fake.clock.TickCount() - start + kTicksPerDay) % kTicksPerDay - 54 - 55;
    EXPECT_GE(waited, 120 * 18);
    EXPECT_LE(waited, 123 * 18);
  }
}

TEST(KeyInputTest, ReadRemoteWithNoAnswerGivesUpAfterEighteenTicks) {
  DoorFixture f;
  f.Init();
  const int32_t before = f.fake.clock.TickCount();
  EXPECT_EQ(f.door.DoorReadRemote(3), "");
  EXPECT_EQ(f.fake.clock.TickCount() - before, 18);
  f.fake.line.Receive("RIP");
  EXPECT_EQ(f.door.DoorReadRemote(3), "RIP");
}

TEST(KeyInputTest, LocalModeReadsNoRemoteBytes) {
  DoorFixture f;
  f.Init({.com_port = "0"});
  f.fake.line.Receive("x");
  EXPECT_EQ(f.door.DoorPollKey(), "");
  EXPECT_EQ(f.door.DoorKeyReady(), 0);
}

TEST(KeyInputTest, FlushDropsBothSides) {
  DoorFixture f;
  f.Init();
  f.fake.line.Receive("abc");
  f.fake.keyboard.Type("de");
  f.door.DoorFlushInput();
  EXPECT_EQ(f.fake.line.pending_input(), 0u);
  EXPECT_EQ(f.fake.keyboard.pending(), 0u);
}

TEST(KeyInputTest, BeepGoesToTheCallerOnlyAndSetBellSilencesIt) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  f.door.DoorBeep();
  EXPECT_EQ(f.fake.line.TakeSent(), "\a");
  f.door.SetBell(0);
  f.door.DoorBeep();
  EXPECT_EQ(f.fake.line.TakeSent(), "");
}

}  // namespace
}  // namespace vornhalt

namespace vornhalt {
namespace {

TEST(IdleSliceTest, SleepsUntilTheNextThingThatIsDue) {
  DoorFixture f;
  f.fake.clock.Set(18 * 1000);
  f.Init({.time_left = "30"});
  f.door.DoorResetIdle();
  f.door.IdleSlice();
  // Nothing is due for a while: neither the minutes shown nor the idle warning.
  EXPECT_GT(f.fake.multitasker.last_max_ticks, 100);
  EXPECT_LE(f.fake.multitasker.last_max_ticks, 182);
  EXPECT_GE(f.fake.line.flushes, 1);  // output pushed out before sleeping

  // A serial carrier that cannot wake the wait is looked at once a second.
  f.fake.line.carrier_wakes_wait = false;
  f.door.IdleSlice();
  EXPECT_EQ(f.fake.multitasker.last_max_ticks, 18);
}

TEST(IdleSliceTest, WakesForTheInactivityWarning) {
  DoorFixture f;
  f.fake.clock.Set(18 * 1000);
  f.Init({.time_left = "30"});
  f.door.DoorResetIdle();
  f.fake.clock.Advance(18 * 89);  // the warning comes once 91 idle seconds have passed
  f.door.IdleSlice();
  EXPECT_LE(f.fake.multitasker.last_max_ticks, 2 * 18 + 1);
}

}  // namespace
}  // namespace vornhalt
