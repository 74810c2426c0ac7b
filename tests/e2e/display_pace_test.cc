// A caller on a slow line stops or pauses the greeting screen: the key acts on what
// he has seen, not on a screen that already waits whole in buffers on the way.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>

#include "tests/e2e/socket_caller.h"

namespace vornhalt::e2e {
namespace {

using namespace std::chrono_literals;

// The line: 960 bytes a second, as a 9600 bit/s modem carries them.
constexpr double kRate = 960;
// What may reach the caller after his key: half a second of the line, one block of
// the screen, and the rest of an escape code the stop cut into.
constexpr size_t kMostAfterKey = 480 + 12 + 16;

// The caller's end of the line, taking at most kRate bytes a second off it.
class SlowLine {
 public:
  explicit SlowLine(SocketCaller& caller) : caller_(caller), last_(Clock::now()) {}

  // Reads at the line's rate until |done| holds; false at the deadline or when the
  // line ends.
  bool ReadUntil(const std::function<bool()>& done, milliseconds deadline = kDeadline) {
    const auto give_up = Clock::now() + deadline;
    while (!done()) {
      if (Clock::now() >= give_up) return false;
      const auto now = Clock::now();
      // A short burst at most: what the line carried while nobody read is not
      // handed over at once.
      credit_ = std::min(credit_ + kRate * std::chrono::duration<double>(now - last_).count(), 48.0);
      last_ = now;
      if (credit_ < 1) {
        poll(nullptr, 0, 1);  // the line carries the next byte in about a millisecond
        continue;
      }
      const size_t before = caller_.raw().size();
      if (!caller_.Pump(2ms, static_cast<size_t>(credit_))) return false;
      const size_t got = caller_.raw().size() - before;
      credit_ -= static_cast<double>(got);
      if (got > 0) grew_ = Clock::now();
    }
    return true;
  }
  // Reads on until nothing more has come for |quiet|.
  bool ReadUntilQuiet(milliseconds quiet) {
    grew_ = Clock::now();
    return ReadUntil([&] { return Clock::now() - grew_ >= quiet; }, 30s);
  }

 private:
  SocketCaller& caller_;
  Clock::time_point last_, grew_;
  double credit_ = 0;
};

struct PaceCase {
  const char* name;
  const char* key;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class DisplayPaceTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(DisplayPaceTest, TheKeyActsWithinHalfASecondOfWhatTheCallerSaw) {
  const PaceCase& c = GetParam();
  DoorDir dir;
  PrepareCall(dir, true);
  std::string dorinfo = dir.Read("DORINFO1.DEF");
  const size_t baud_at = dorinfo.find("38400 BAUD");
  ASSERT_NE(baud_at, std::string::npos);
  dir.Write("DORINFO1.DEF", dorinfo.replace(baud_at, 5, "9600"));
  const std::string one = dir.Read("begin.dat");
  std::string screen;
  while (screen.size() < (64u << 10)) screen += one;
  dir.Write("begin.dat", screen);

  // A socket pair: what the door has written and the caller not yet read is all the
  // door's kernel queue, nothing hides in a receive buffer.
  auto [caller_end, door_end] = SocketPair();
  std::unique_ptr<DoorProcess> door = StartHeadless(dir, std::move(door_end));
  SocketCaller caller(std::move(caller_end), true);
  SlowLine line(caller);

  ASSERT_TRUE(line.ReadUntil([&] { return caller.data().size() >= 2000; }, 20s))
      << caller.data().size() << " bytes came";
  const size_t at_key = caller.data().size();
  caller.Send(c.key);
  ASSERT_TRUE(line.ReadUntilQuiet(1500ms));
  const size_t after_key = caller.data().size() - at_key;
  EXPECT_LE(after_key, kMostAfterKey) << "the caller had " << at_key << " bytes at the key";
  ASSERT_TRUE(door->Running());

  if (std::string_view(c.key) == "P") {
    // Any key ends the pause: the screen goes on where it stood.
    caller.Send("x");
    const size_t paused_at = caller.data().size();
    EXPECT_TRUE(line.ReadUntil([&] { return caller.data().size() >= paused_at + 600; }, 10s));
  } else {
    // Stopped: Enter goes past the greeting to the fighter's screen.
    caller.Enter();
    EXPECT_TRUE(caller.WaitForScreen("Grimjaw")) << caller.ScreenDump();
    EXPECT_LT(at_key + after_key, screen.size());
  }
  door->Signal(SIGTERM);
  EXPECT_EQ(door->WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, DisplayPaceTest,
                         ::testing::Values(PaceCase{"Stop", "S"}, PaceCase{"Pause", "P"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vornhalt::e2e
