// The caller's line lost or abused: hung up at a menu, in a fight and in the middle
// of a long screen; flooded with bytes; never read. The door must end calmly, with
// status 0, "No Carrier" shown to the sysop, and PLAYER.FIL whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <random>
#include <thread>

#include "tests/e2e/socket_caller.h"

namespace vornhalt::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNoCarrier = "No Carrier, Communication Lost.";

// A screen far larger than what the kernel buffers on both ends of a loopback
// connection can hold, so a caller who stops reading stops the display mid-file.
std::string HugeScreen(const DoorDir& dir, size_t at_least) {
  const std::string one = dir.Read("begin.dat");
  std::string screen;
  while (screen.size() < at_least) screen += one;
  return screen;
}

enum class Place { kMainMenu, kFight, kFileDisplay };
enum class HangUp { kClose, kReset };

struct LostCase {
  const char* name;
  Place place;
  HangUp hang_up;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostCarrierTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostCarrierTest, DoorEndsWithStatusZeroAndSaysNoCarrier) {
  const LostCase& c = GetParam();
  DoorDir dir;
  PrepareCall(dir, true);
  const std::string fighters = dir.Read("PLAYER.FIL");
  if (c.place == Place::kFileDisplay) dir.Write("begin.dat", HugeScreen(dir, 24u << 20));

  ConsoleDoor door(dir, "listen:127.0.0.1:0");
  const std::optional<uint16_t> port = door.ListenPort();
  ASSERT_TRUE(port) << door.Dump();
  SocketCaller caller(ConnectLoopback(*port), true);

  switch (c.place) {
    case Place::kMainMenu:
      ASSERT_TRUE(GreetingToMainMenu(caller, door.Root(), dir.Read("begin.dat"), "Grimjaw"));
      break;
    case Place::kFight:
      ASSERT_TRUE(GreetingToMainMenu(caller, door.Root(), dir.Read("begin.dat"), "Grimjaw"));
      ASSERT_TRUE(MainMenuToFight(caller));
      break;
    case Place::kFileDisplay:
      // Take a part of the screen, then read no more: the door is left sending. A
      // fast door has the rest waiting at once; it stays in the kernel's buffers.
      ASSERT_TRUE(caller.ReadExactly(1u << 20)) << caller.raw().size() << " bytes came";
      break;
  }
  const size_t received = caller.data().size();
  if (c.place == Place::kFileDisplay) {
    ASSERT_LT(received, dir.Read("begin.dat").size());
    ASSERT_TRUE(door.Running());
  }
  c.hang_up == HangUp::kClose ? caller.Close() : caller.Reset();

  // The message stands for about a second before the door ends: poll closely.
  EXPECT_TRUE(door.WaitForRow(kNoCarrier, 25, kDeadline, 5ms)) << door.Dump();
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(dir.Read("PLAYER.FIL"), fighters);
}

INSTANTIATE_TEST_SUITE_P(
    Places, LostCarrierTest,
    ::testing::Values(LostCase{"MainMenuClosed", Place::kMainMenu, HangUp::kClose},
                      LostCase{"MainMenuReset", Place::kMainMenu, HangUp::kReset},
                      LostCase{"FightClosed", Place::kFight, HangUp::kClose},
                      LostCase{"FightReset", Place::kFight, HangUp::kReset},
                      LostCase{"FileDisplayClosed", Place::kFileDisplay, HangUp::kClose},
                      LostCase{"FileDisplayReset", Place::kFileDisplay, HangUp::kReset}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// PLAYER.FIL holds its two fighters, eight lines each, whatever a call did to them.
void ExpectPlayerFileWhole(const DoorDir& dir) {
  std::string problem;
  const std::optional<std::vector<FighterLines>> now = ParsePlayerFile(dir.Read("PLAYER.FIL"), &problem);
  ASSERT_TRUE(now) << problem;
  const std::optional<std::vector<FighterLines>> fixture = ParsePlayerFile(NetFixture("PLAYER.FIL"));
  ASSERT_TRUE(fixture);
  ASSERT_EQ(now->size(), 2u);
  EXPECT_EQ(now->front(), fixture->front());  // the other fighter untouched
  EXPECT_EQ(now->back().user_name, "John Smith");
  EXPECT_EQ(now->back().alias, "Grimjaw");
}

// What a flooding caller sends, and whether it reads what the door sends.
// kRandomBytes may play the game to its end; without Enter the call stays at the
// first key wait for all of the flood.
enum class Flood { kNul, kRandomBytes, kRandomBytesButEnter, kNegotiation };

struct FloodCase {
  const char* name;
  Flood flood;
  bool reads;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class FloodTest : public ::testing::TestWithParam<FloodCase> {};

TEST_P(FloodTest, DoorKeepsItsMemoryAndEndsOnSigterm) {
  const FloodCase& c = GetParam();
  DoorDir dir;
  PrepareCall(dir, true);
  dir.Write("begin.dat", HugeScreen(dir, 8u << 20));
  TcpPair pair = MakeTcpPair();
  ASSERT_TRUE(pair.door.valid());
  std::unique_ptr<DoorProcess> door = StartHeadless(dir, std::move(pair.door));
  SocketCaller caller(std::move(pair.caller), true);
  ASSERT_TRUE(caller.ReadExactly(16384));  // a little, and then no more

  std::mt19937 random(6);
  std::string chunk(16384, '\0');
  const long start_kb = ResidentKb(door->pid());
  ASSERT_GT(start_kb, 0);
  long most_kb = start_kb;
  size_t flooded = 0;
  const auto until = Clock::now() + 3s;
  while (Clock::now() < until && door->Running()) {
    switch (c.flood) {
      case Flood::kNul: break;
      case Flood::kRandomBytes:
      case Flood::kRandomBytesButEnter:
        for (char& ch : chunk) {
          do {
            ch = static_cast<char>(random() & 0xFF);
          } while (c.flood == Flood::kRandomBytesButEnter && ch == '\r');
        }
        break;
      case Flood::kNegotiation:
        for (size_t i = 0; i + 3 <= chunk.size(); i += 3) {
          chunk[i] = '\xff';
          chunk[i + 1] = static_cast<char>(251 + random() % 4);  // WILL, WONT, DO, DONT
          chunk[i + 2] = static_cast<char>(random() & 0xFF);
        }
        break;
    }
    const ssize_t n = send(caller.fd(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) flooded += static_cast<size_t>(n);
    if (c.reads) {
      caller.Pump(1ms);
    } else {
      std::this_thread::sleep_for(1ms);
    }
    most_kb = std::max(most_kb, ResidentKb(door->pid()));
  }
  EXPECT_GT(flooded, 64u * 1024) << "the flood never got going";
  // The door's own buffers are a few kilobytes; anything near megabytes is a leak.
  EXPECT_LT(most_kb - start_kb, 8 * 1024) << "resident memory grew from " << start_kb
                                          << " kB to " << most_kb << " kB";

  // A random flood may well have played the game to its end; otherwise the BBS's
  // SIGTERM ends the call as a lost carrier.
  door->Signal(SIGTERM);
  EXPECT_EQ(door->WaitExit(), 0);
  ExpectPlayerFileWhole(dir);
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodTest,
                         ::testing::Values(FloodCase{"NulBytesWhileReading", Flood::kNul, true},
                                           FloodCase{"RandomBytesWhileReading", Flood::kRandomBytes, true},
                                           FloodCase{"RandomBytesButEnterWhileReading",
                                                     Flood::kRandomBytesButEnter, true},
                                           FloodCase{"NegotiationNeverReading", Flood::kNegotiation, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A caller that never reads: the door waits for the line without spinning, and
// SIGTERM still ends it at once.
TEST(NeverReadingCallerTest, DoorSleepsOnTheFullLineAndEndsOnSigterm) {
  DoorDir dir;
  PrepareCall(dir, true);
  dir.Write("begin.dat", HugeScreen(dir, 24u << 20));
  TcpPair pair = MakeTcpPair();
  ASSERT_TRUE(pair.door.valid());
  std::unique_ptr<DoorProcess> door = StartHeadless(dir, std::move(pair.door));
  SocketCaller caller(std::move(pair.caller), true);
  ASSERT_TRUE(caller.ReadExactly(16384));  // a little, and then no more

  // The buffers fill within moments; then the door must sit still, asleep on the
  // line, not spinning round it: half a second that costs it (almost) no CPU.
  const long rss = ResidentKb(door->pid());
  bool still = false;
  for (const auto give_up = Clock::now() + kDeadline; !still && Clock::now() < give_up;) {
    const double before = CpuSeconds(door->pid());
    std::this_thread::sleep_for(500ms);  // the window measured
    still = CpuSeconds(door->pid()) - before < 0.02;
  }
  EXPECT_TRUE(still) << "the door spins on a full line";
  EXPECT_LT(ResidentKb(door->pid()) - rss, 1024);
  ASSERT_TRUE(door->Running());

  const auto signalled = Clock::now();
  door->Signal(SIGTERM);
  EXPECT_EQ(door->WaitExit(), 0);
  EXPECT_LT(Clock::now() - signalled, 10s);
  EXPECT_EQ(dir.Read("PLAYER.FIL"), NetFixture("PLAYER.FIL"));
}

// Without SIGTERM, the stall rule gives such a caller up: the door ends by itself
// once the line has taken nothing for the stall limit, here shortened from 30 s to
// 2 s for the test. The kernel may still take a last few hundred kilobytes into the
// door's send queue after the first period (seen on loopback), which counts as
// progress and starts another; far less than the full 30 s shows the shortening held.
TEST(NeverReadingCallerTest, StallRuleEndsTheCallAsALostCarrier) {
  constexpr auto kStallLimit = 2s;
  DoorDir dir;
  PrepareCall(dir, true);
  dir.Write("begin.dat", HugeScreen(dir, 24u << 20));
  ConsoleDoor door(dir, "listen:127.0.0.1:0",
                   {{"VORNHALT_STALL_LIMIT_MS", std::to_string(milliseconds(kStallLimit).count())}});
  const std::optional<uint16_t> port = door.ListenPort();
  ASSERT_TRUE(port) << door.Dump();
  SocketCaller caller(ConnectLoopback(*port), true);
  ASSERT_TRUE(caller.ReadExactly(16384));  // a little, and then no more

  const auto stopped_reading = Clock::now();
  // The message stands for about a second. Reading the console back costs a tmux
  // client each time: read it only while the door is not asleep in its wait for
  // the line (the syscall it sleeps in, from /proc; 7 is poll).
  const pid_t pid = door.DoorPid();
  ASSERT_GT(pid, 0);
  const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
  EXPECT_TRUE(PollUntil(
      [&] {
        if (ReadFile(syscall).rfind("7 ", 0) == 0) return false;
        return door.Rows(25, 25).front().find(kNoCarrier) != std::string::npos;
      },
      20s, 5ms))
      << door.Dump();
  EXPECT_EQ(door.WaitExit(), 0);
  const auto waited = Clock::now() - stopped_reading;
  EXPECT_GE(waited, kStallLimit) << "given up before the stall limit";
  EXPECT_LT(waited, 20s) << "the shortened stall limit was not used";
  EXPECT_EQ(dir.Read("PLAYER.FIL"), NetFixture("PLAYER.FIL"));
}

}  // namespace
}  // namespace vornhalt::e2e
