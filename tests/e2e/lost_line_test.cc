// The caller's line lost or abused: hung up at a menu, in a fight and in the middle
// of a long screen; flooded with bytes; never read. The door must end calmly, with
// status 0, "No Carrier" shown to the sysop, and PLAYER.FIL whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <random>

#include "tests/e2e/socket_caller.h"

namespace vornhalt::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNoCarrier = "No Carrier, Communication Lost.";

// A screen far larger than what the kernel buffers on both ends of a loopback
// connection can hold, so a caller who stops reading stops the display mid-file.
std::string HugeScreen(const DoorDirectory& dir, size_t at_least) {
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
  DoorDirectory dir;
  dir.ReturningFighter();
  const std::string fighters = dir.Read("PLAYER.FIL");
  if (c.place == Place::kFileDisplay) dir.Write("begin.dat", HugeScreen(dir, 24u << 20));

  DoorProcess door = DoorProcess::OnConsole(dir, "listen:127.0.0.1:0");
  const uint16_t port = door.ListenPort();
  ASSERT_NE(port, 0) << door.ConsoleDump();
  SocketCaller caller(ConnectLoopback(port), true);

  switch (c.place) {
    case Place::kMainMenu:
      ASSERT_TRUE(GreetingToMainMenu(caller, dir.Read("begin.dat"), "Grimjaw"));
      break;
    case Place::kFight:
      ASSERT_TRUE(GreetingToMainMenu(caller, dir.Read("begin.dat"), "Grimjaw"));
      ASSERT_TRUE(MainMenuToFight(caller));
      break;
    case Place::kFileDisplay:
      // Take a part of the screen, then read no more: the door is left sending.
      ASSERT_TRUE(caller.WaitUntil([&] { return caller.data().size() > (1u << 20); }));
      break;
  }
  const size_t received = caller.data().size();
  if (c.place == Place::kFileDisplay) {
    ASSERT_LT(received, dir.Read("begin.dat").size());
    ASSERT_TRUE(door.Running());
  }
  c.hang_up == HangUp::kClose ? caller.Close() : caller.Reset();

  // The message stands for about a second before the door ends: poll closely.
  EXPECT_TRUE(door.WaitForConsole(kNoCarrier, 25, kDeadline, 5ms)) << door.ConsoleDump();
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
void ExpectPlayerFileWhole(const DoorDirectory& dir) {
  const std::string file = dir.Read("PLAYER.FIL");
  const std::string fixture = NetFixture("PLAYER.FIL");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 16) << file;
  EXPECT_EQ(file.substr(0, fixture.find("John Smith")), fixture.substr(0, fixture.find("John Smith")));
  EXPECT_NE(file.find("\r\nJohn Smith\r\nGrimjaw\r\n"), std::string::npos) << file;
  EXPECT_TRUE(file.size() >= 2 && file.substr(file.size() - 2) == "\r\n") << file;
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
  DoorDirectory dir;
  dir.ReturningFighter();
  dir.Write("begin.dat", HugeScreen(dir, 8u << 20));
  LoopbackPair pair = MakeLoopbackPair();
  ASSERT_GE(pair.door, 0);
  DoorProcess door = DoorProcess::Headless(dir, "telnet-fd:" + std::to_string(pair.door), pair.door);
  close(pair.door);
  SocketCaller caller(pair.caller, true);
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.data().size() > 4096; }));

  std::mt19937 random(6);
  std::string chunk(16384, '\0');
  const long start_kb = ResidentKb(door.pid());
  ASSERT_GT(start_kb, 0);
  long most_kb = start_kb;
  size_t flooded = 0;
  const auto until = Clock::now() + 3s;
  while (Clock::now() < until && door.Running()) {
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
    most_kb = std::max(most_kb, ResidentKb(door.pid()));
  }
  EXPECT_GT(flooded, 64u * 1024) << "the flood never got going";
  // The door's own buffers are a few kilobytes; anything near megabytes is a leak.
  EXPECT_LT(most_kb - start_kb, 8 * 1024) << "resident memory grew from " << start_kb
                                          << " kB to " << most_kb << " kB";

  // A random flood may well have played the game to its end; otherwise the BBS's
  // SIGTERM ends the call as a lost carrier.
  door.Signal(SIGTERM);
  EXPECT_EQ(door.WaitExit(), 0);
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
  DoorDirectory dir;
  dir.ReturningFighter();
  dir.Write("begin.dat", HugeScreen(dir, 24u << 20));
  LoopbackPair pair = MakeLoopbackPair();
  ASSERT_GE(pair.door, 0);
  DoorProcess door = DoorProcess::Headless(dir, "telnet-fd:" + std::to_string(pair.door), pair.door);
  close(pair.door);
  SocketCaller caller(pair.caller, true);
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.data().size() > 4096; }));

  // The buffers fill within moments; then the door must sit still, asleep on the
  // line, not spinning round it: half a second that costs it (almost) no CPU.
  const long rss = ResidentKb(door.pid());
  double cpu = CpuSeconds(door.pid());
  EXPECT_TRUE(Eventually(
      [&] {
        const double now = CpuSeconds(door.pid());
        const bool still = now - cpu < 0.02;
        cpu = now;
        return still;
      },
      kDeadline, 500ms))
      << "the door spins on a full line";
  EXPECT_LT(ResidentKb(door.pid()) - rss, 1024);
  ASSERT_TRUE(door.Running());

  const auto signalled = Clock::now();
  door.Signal(SIGTERM);
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_LT(Clock::now() - signalled, 10s);
  EXPECT_EQ(dir.Read("PLAYER.FIL"), NetFixture("PLAYER.FIL"));
}

// Without SIGTERM, the stall rule gives such a caller up: the door ends by itself
// once the line has taken nothing for the stall limit (30 s). The kernel may still
// take a last few hundred kilobytes into the door's send queue after the first 30 s
// (seen on loopback), which counts as progress and starts another period.
TEST(NeverReadingCallerTest, StallRuleEndsTheCallAsALostCarrier) {
  DoorDirectory dir;
  dir.ReturningFighter();
  dir.Write("begin.dat", HugeScreen(dir, 24u << 20));
  DoorProcess door = DoorProcess::OnConsole(dir, "listen:127.0.0.1:0");
  const uint16_t port = door.ListenPort();
  ASSERT_NE(port, 0) << door.ConsoleDump();
  SocketCaller caller(ConnectLoopback(port), true);
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.data().size() > 4096; }));

  const auto stopped_reading = Clock::now();
  EXPECT_TRUE(door.WaitForConsole(kNoCarrier, 25, 100s, 5ms)) << door.ConsoleDump();
  EXPECT_EQ(door.WaitExit(), 0);
  const auto waited = Clock::now() - stopped_reading;
  EXPECT_GE(waited, 29s) << "given up before the stall limit";
  EXPECT_EQ(dir.Read("PLAYER.FIL"), NetFixture("PLAYER.FIL"));
}

}  // namespace
}  // namespace vornhalt::e2e
