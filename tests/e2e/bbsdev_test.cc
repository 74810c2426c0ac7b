// A BBS that writes BBSDEV.DRP and names it only in the environment, as the real
// door meets it: found without an argument, the fighter kept under the account's key
// when the caller renames, the minutes from the logoff time, no console on request.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tests/e2e/call.h"
#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"
#include "tests/e2e/harness_telnet.h"

namespace vornhalt::e2e {
namespace {

// RFC 3339 in UTC, |minutes| from now.
std::string LogoffIn(int minutes) {
  const std::time_t at = std::time(nullptr) + minutes * 60;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The nineteen lines: a stdio (or other) call of |alias| whose account key is |key|.
std::string BbsdevDrp(const std::string& comm, const std::string& parameter,
                      const std::string& alias, const std::string& key,
                      const std::string& logoff, const std::string& local_display,
                      const std::string& width = "80", const std::string& height = "25",
                      const std::string& ansi = "Y") {
  const std::string lines[] = {"1.0", comm,    parameter, alias,   key,
                               width, height,  ansi,      "N",     "",
                               logoff, "IBM437", "en-US", "Test BBS 1.0", "Test Board",
                               "sysop", "30",   "3",       local_display};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

Call StdioCall(const DoorProcess& door) {
  return {[&door](std::string_view k) { door.Type(k); }, [&door] { return door.Output(); },
          [&door] { return door.WaitIdle(); }};
}

SpawnOptions FoundThroughTheEnvironment(const DoorDir& dir) {
  return {.dir = dir.path(),
          .env = {{"BBSDEV_DRP", (dir / "node3" / "BBSDEV.DRP").string()}},
          .terminal = SpawnOptions::Terminal::BbsPty};
}

TEST(BbsdevTest, AStdioCallFoundThroughTheEnvironmentKeepsItsFighterUnderANewAlias) {
  DoorDir dir;
  dir.WriteNodeBoard("BBSDEV.DRP", "", "Test Board", "e2e begin.dat\r\n");
  fs::create_directory(dir / "node3");
  dir.Write("node3/BBSDEV.DRP", BbsdevDrp("stdio", "", "bob", "7", LogoffIn(30), "Y"));
  {
    DoorProcess door(FoundThroughTheEnvironment(dir));
    const Call call = StdioCall(door);
    ASSERT_TRUE(call.WaitFor("What would you like your alias to be? "));
    ASSERT_TRUE(call.idle());
    call.send("Zed\r");
    ASSERT_TRUE(call.ToMainMenu("e2e begin.dat"));  // RETURN.BAT's door, same caller
    ASSERT_TRUE(call.Answer("Q", "Press Any Key To Continue......"));
    ASSERT_TRUE(call.idle());
    call.send("\r");
    EXPECT_EQ(door.WaitExit(), 0);
  }
  const std::string log = dir.Read("VORNHALT.LOG");
  // Half an hour to the logoff time, rounded down: 29 or 30 whole minutes.
  EXPECT_TRUE(log.find(", 29 minutes") != std::string::npos ||
              log.find(", 30 minutes") != std::string::npos)
      << log;
  EXPECT_NE(log.find("node 3, Bob: call start: BBSDEV.DRP"), std::string::npos) << log;

  // The caller renamed on the board: the same account key finds the same fighter.
  dir.Write("node3/BBSDEV.DRP", BbsdevDrp("stdio", "", "robert", "7", LogoffIn(45), "Y"));
  DoorProcess door(FoundThroughTheEnvironment(dir));
  const Call call = StdioCall(door);
  ASSERT_TRUE(call.ToMainMenu("e2e begin.dat"));
  EXPECT_EQ(door.Output().find("What would you like your alias"), std::string::npos);
  ASSERT_TRUE(call.Answer("Q", "Press Any Key To Continue......"));
  ASSERT_TRUE(call.idle());
  call.send("\r");
  EXPECT_EQ(door.WaitExit(), 0);
  const std::string players = dir.Read("PLAYER.FIL");
  EXPECT_EQ(players.find("Zed"), players.rfind("Zed")) << Printable(players);  // one fighter
}

// Line 19 N: no local display, although the door stands on the sysop's own terminal
// (a shell's job) and the caller is on a socket.
TEST(BbsdevTest, NoLocalDisplayMakesTheDoorHeadless) {
  for (const char* display : {"Y", "N"}) {
    SCOPED_TRACE(std::string("line 19 ") + display);
    DoorDir dir;
    dir.WriteNodeBoard("BBSDEV.DRP", "", "Test Board", "e2e begin.dat\r\n");
    fs::create_directory(dir / "node3");
    dir.Write("node3/BBSDEV.DRP", BbsdevDrp("socket", "5", "bob", "7", "", display));
    // The caller's socket inherited as descriptor 5, the door a job of the sysop's shell.
    auto [door_end, caller_end] = SocketPair();
    SpawnOptions options{.dir = dir.path(),
                         .env = {{"BBSDEV_DRP", (dir / "node3" / "BBSDEV.DRP").string()}}};
    options.inherit.emplace_back(5, door_end.get());
    DoorProcess door(options);
    door_end.Reset();
    CallerLine caller(std::move(caller_end), CallerLine::Protocol::Telnet);
    ASSERT_TRUE(caller.WaitForData("What would you like your alias to be? "))
        << Printable(caller.Data());
    ASSERT_TRUE(door.WaitIdle());
    // The console's first frame is drawn before the game's first screen; what reaches
    // the terminal is read in the background, so it is waited for where it must come.
    if (std::string(display) == "Y") {
      EXPECT_TRUE(door.WaitForOutput("\x1b[?1049h")) << Printable(door.Output());
    } else {
      EXPECT_EQ(door.Output().find("\x1b[?1049h"), std::string::npos) << Printable(door.Output());
    }
    caller.Close();
    EXPECT_EQ(door.WaitExit(), 0);
    const std::string log = dir.Read("VORNHALT.LOG");
    EXPECT_EQ(log.find("the BBS asked for no local display") != std::string::npos,
              std::string(display) == "N")
        << log;
    // No logoff time given: 60 minutes, and the log says why.
    EXPECT_NE(log.find(", 60 minutes"), std::string::npos) << log;
  }
}

// A field the door cannot use: the call goes back to the BBS with the line named, on
// the sysop's side and in the log, exit 0, and nothing of the game starts.
TEST(BbsdevTest, AMalformedFileIsRefusedWithItsLineNamed) {
  struct Case {
    std::string drop;
    const char* named;
  };
  const Case cases[] = {
      {BbsdevDrp("telnet", "", "bob", "7", "", "Y"), "line 2 (communications type)"},
      {BbsdevDrp("stdio", "", "bob", "", "", "Y"), "line 5 (unique user key)"},
      {BbsdevDrp("stdio", "", "bob", "7", "soon", "Y"), "line 11"},
      {BbsdevDrp("stdio", "", "bob", "7", "", "maybe"), "line 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    DoorDir dir;
    fs::create_directory(dir / "node3");
    dir.Write("node3/BBSDEV.DRP", c.drop);
    DoorProcess door(FoundThroughTheEnvironment(dir));
    EXPECT_EQ(door.WaitExit(), 0);
    EXPECT_NE(door.Output().find(c.named), std::string::npos) << Printable(door.Output());
    EXPECT_EQ(door.Output().find("alias"), std::string::npos) << Printable(door.Output());
    const std::string log = dir.Read("VORNHALT.LOG");
    EXPECT_NE(log.find("no call: ERROR: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.named), std::string::npos) << log;
    EXPECT_FALSE(dir.Exists("PLAYER.FIL"));
  }
}

// A screen below 80x24, or a caller without ANSI: told why, back to the BBS on Enter,
// exit 0, no fighter made.
TEST(BbsdevTest, SmallScreensAndCallersWithoutAnsiAreTurnedAway) {
  struct Case {
    std::string drop;
    const char* told;
  };
  const Case cases[] = {
      {BbsdevDrp("stdio", "", "bob", "7", "", "Y", "80", "23"),
       "Sorry, this door needs a screen of at least 80x24; yours is 80x23."},
      {BbsdevDrp("stdio", "", "bob", "7", "", "Y", "79", "25"),
       "Sorry, this door needs a screen of at least 80x24; yours is 79x25."},
      {BbsdevDrp("stdio", "", "bob", "7", "", "Y", "80", "25", "N"),
       "Sorry, you need ANSI capabilities to run this door."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    DoorDir dir;
    fs::create_directory(dir / "node3");
    dir.Write("node3/BBSDEV.DRP", c.drop);
    DoorProcess door(FoundThroughTheEnvironment(dir));
    const Call call = StdioCall(door);
    ASSERT_TRUE(call.WaitFor(c.told));
    ASSERT_TRUE(call.idle());
    call.send("\r");
    EXPECT_EQ(door.WaitExit(), 0);
    EXPECT_EQ(door.Output().find("alias"), std::string::npos) << Printable(door.Output());
    EXPECT_FALSE(dir.Exists("PLAYER.FIL"));
  }
}

}  // namespace
}  // namespace vornhalt::e2e
