// Several nodes of one BBS running the door in one directory at once, set up as the
// sample door directory comes: every caller plays their own fighter, a fighter plays
// in one door at a time, and the sysop's log tells afterwards what happened.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/call.h"
#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"
#include "tests/e2e/harness_socket_door.h"
#include "tests/e2e/harness_telnet.h"

namespace vornhalt::e2e {
namespace {

// The sample's greeting, shown to new and returning fighters alike.
const char kGreeting[] = "Welcome to the pits, fighter.";
const char kInPlay[] = "Your fighter is already in the arena on another node.";

// A DOOR32.SYS as a socket package writes it: telnet on descriptor |handle|, the
// caller's real name and login handle, the node.
std::string Door32(const std::string& real_name, const std::string& login, int handle,
                   int node) {
  const std::vector<std::string> lines = {"2", std::to_string(handle), "38400",
                                          "VORNHALT Test Board", "12", real_name, login,
                                          "20", "60", "1", std::to_string(node)};
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// Fights the sample's first opponent, a straw dummy that cannot hurt, to the win,
// and leaves by "No(Save And Quit)".
::testing::AssertionResult BeatTheDummyAndQuit(const Call& call) {
  auto result = call.Answer("F", "Who Would You Like To fight? ");
  if (result) result = call.WaitFor(kMenuReady, call.data().rfind("Who Would You Like To fight? "));
  const char* const kPlayAgain = "Would you like to Play Again? ";
  const char* const prompts[] = {"Where would you like to hit Computer? ",
                                 "Press Enter For Computers Turn...",
                                 "Press Enter For Your Turn...", "Press Enter To Continue.......",
                                 kPlayAgain};
  size_t mark = call.data().size();
  if (result) call.send(call.enter);  // the first opponent, highlighted
  // Every prompt of the fight takes Enter (at the blow, the face) until the
  // question after the win, where the door is sent "No(Save And Quit)".
  for (int turn = 0; result && turn < 200; ++turn) {
    if (!e2e::WaitFor([&] {
          const std::string d = call.data();
          for (const char* p : prompts)
            if (d.find(p, mark) != std::string::npos) return true;
          return false;
        }))
      return call.WaitFor(prompts[0], mark) << " (the fight stopped)";
    if (!call.idle()) return ::testing::AssertionFailure() << "the door never waited in the fight";
    const std::string d = call.data();
    if (d.find(kPlayAgain, mark) != std::string::npos)
      return call.Answer("6" + call.enter, "Press Any Key To Continue......");
    mark = d.size();
    call.send(call.enter);
  }
  return result ? ::testing::AssertionFailure() << "the fight did not end" : result;
}

Call PtyCaller(const DoorProcess& door) {
  return {[&door](std::string_view k) { door.Type(k); }, [&door] { return door.Output(); },
          [&door] { return door.WaitIdle(); }, "\r"};
}

Call SocketCaller(const CallerLine& line, const DoorProcess& door) {
  return {[&line](std::string_view k) { line.Send(k); }, [&line] { return line.Data(); },
          [&door] { return door.WaitIdle(); }, std::string("\r\0", 2)};
}

std::vector<std::string> LogLines(const DoorDir& dir) {
  std::vector<std::string> lines;
  std::istringstream in(dir.Read("VORNHALT.LOG"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every pattern matches a line of the log, in this order; the line's time and
// process id are matched by the pattern's "PID" group.
::testing::AssertionResult LogHas(const DoorDir& dir, const std::vector<std::string>& events) {
  const std::vector<std::string> lines = LogLines(dir);
  size_t at = 0;
  for (const std::string& event : events) {
    const std::regex line_re(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] )" + event);
    while (at < lines.size() && !std::regex_match(lines[at], line_re)) ++at;
    if (at == lines.size()) {
      std::string all;
      for (const std::string& l : lines) all += l + "\n";
      return ::testing::AssertionFailure() << "no line (in order) for: " << event << "\nlog:\n" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// Two nodes, two new callers at the same moment: one a stdio door on its
// pseudo-terminal, one a DOOR32.SYS socket door; the sample directory as shipped
// (VORNHALT.CFG's first item is the empty text). Each creates a fighter, RETURN.BAT
// starts the door again for that same caller, each plays and quits.
TEST(NodesTest, TwoNewCallersAtOnceEachPlayTheirOwnFighter) {
  DoorDir dir;
  fs::create_directories(dir / "node1");
  fs::create_directories(dir / "node2");
  dir.Write("node1/door.sys", DoorSys("Jane Doe"));
  // The real name is shared with another account; the login handle is the caller's.
  dir.Write("node2/door32.sys", Door32("Jane Doe", "Frostbite", 5, 2));

  DoorProcess node1({.dir = dir.path(), .args = {"node1/door.sys"},
                     .env = {{"VORNHALT_LINE", "stdio"}}, .terminal = SpawnOptions::Terminal::BbsPty});
  SocketDoor on_node2({.dir = dir.path(), .args = {"node2/door32.sys"}}, 5);
  DoorProcess& node2 = on_node2.door();
  const CallerLine& line = on_node2.caller();
  const Call jane = PtyCaller(node1);
  const Call frost = SocketCaller(line, node2);

  // Both doors wait at the alias prompt at the same time.
  ASSERT_TRUE(jane.WaitFor("What would you like your alias to be? "));
  ASSERT_TRUE(frost.WaitFor("What would you like your alias to be? "));
  ASSERT_TRUE(node1.Running());
  ASSERT_TRUE(node2.Running());
  const size_t jane_mark = jane.data().size();
  const size_t frost_mark = frost.data().size();
  ASSERT_TRUE(jane.Answer("Zed", "d"));
  ASSERT_TRUE(frost.Answer("Ice", "e"));
  ASSERT_TRUE(jane.Answer(jane.enter, kGreeting));
  ASSERT_TRUE(frost.Answer(frost.enter, kGreeting));

  // RETURN.BAT's doors greet the new fighters and play on, each its caller's own.
  ASSERT_TRUE(jane.ToMainMenu(kGreeting, jane_mark));
  ASSERT_TRUE(frost.ToMainMenu(kGreeting, frost_mark));
  ASSERT_TRUE(BeatTheDummyAndQuit(jane));
  ASSERT_TRUE(frost.Answer("Q", "Press Any Key To Continue......"));
  ASSERT_TRUE(frost.idle());
  frost.send(frost.enter);
  ASSERT_TRUE(jane.idle());
  jane.send(jane.enter);
  EXPECT_EQ(node1.WaitExit(), 0);
  EXPECT_EQ(node2.WaitExit(), 0);
  EXPECT_EQ(node1.LeftBehind(), 0);
  EXPECT_EQ(node2.LeftBehind(), 0);

  std::string problem;
  auto fighters = ParsePlayerFile(dir.Read("PLAYER.FIL"), &problem);
  ASSERT_TRUE(fighters) << problem << "\n" << Printable(dir.Read("PLAYER.FIL"));
  // Jane's record holds the straw dummy's purse of 5; Frostbite's is as created.
  std::vector<FighterLines> expected = {{"Jane Doe", "Zed", 505, 100, 5, 25, 15, 10},
                                        {"Frostbite", "Ice", 500, 100, 0, 25, 15, 10}};
  if (!fighters->empty() && fighters->front().user_name == "Frostbite")
    std::swap(expected[0], expected[1]);  // whoever typed the alias first comes first
  EXPECT_EQ(*fighters, expected);

  // What the sysop reads afterwards: each door's start, RETURN.BAT's, each end.
  EXPECT_TRUE(LogHas(dir, {
      R"(node 1, Jane Doe: call start: DOOR.SYS node1/door.sys, line stdio, 60 minutes, VORNHALT )" VORNHALT_VERSION,
      R"(node 1, Jane Doe: new fighter Zed; RETURN.BAT start: node1/door.sys)",
      R"(node 1, Jane Doe: call start: DOOR.SYS node1/door.sys, line stdio, 60 minutes, VORNHALT )" VORNHALT_VERSION,
      R"(node 1, Jane Doe: call end: quit)",
      R"(node 1, Jane Doe: RETURN.BAT end: exit status 0)",
      R"(node 1, Jane Doe: call end: handed on to RETURN.BAT)",
  }));
  EXPECT_TRUE(LogHas(dir, {
      R"(node 2, Frostbite: call start: DOOR32.SYS node2/door32.sys, line telnet-fd:5, 60 minutes, VORNHALT )" VORNHALT_VERSION,
      R"(node 2, Frostbite: new fighter Ice; RETURN.BAT start: node2/door32.sys)",
      R"(node 2, Frostbite: call start: DOOR32.SYS node2/door32.sys, line telnet-fd:\d+, 60 minutes, VORNHALT )" VORNHALT_VERSION,
      R"(node 2, Frostbite: call end: quit)",
      R"(node 2, Frostbite: RETURN.BAT end: exit status 0)",
      R"(node 2, Frostbite: call end: handed on to RETURN.BAT)",
  }));
}

// The same caller on two nodes: the second door is turned away before it reads the
// record, and the first one's win is saved. Once the first door is gone, killed
// outright even, the fighter is free again.
TEST(NodesTest, TheSameCallerOnASecondNodeIsTurnedAwayAndNothingIsLost) {
  DoorDir dir;
  fs::create_directories(dir / "node1");
  fs::create_directories(dir / "node2");
  dir.Write("node1/door.sys", DoorSys("Jane Doe"));
  std::string node2_drop = DoorSys("Jane Doe");
  node2_drop.replace(node2_drop.find("\r\n1\r\n"), 5, "\r\n2\r\n");  // line 4: the node
  dir.Write("node2/door.sys", node2_drop);
  const FighterLines before{"Jane Doe", "Zed", 500, 100, 0, 25, 15, 10};
  dir.Write("PLAYER.FIL", RecordText(before));
  const SpawnOptions on_node1{.dir = dir.path(), .args = {"node1/door.sys"},
                              .env = {{"VORNHALT_LINE", "stdio"}}, .terminal = SpawnOptions::Terminal::BbsPty};
  SpawnOptions on_node2 = on_node1;
  on_node2.args = {"node2/door.sys"};

  DoorProcess first(on_node1);
  const Call playing = PtyCaller(first);
  ASSERT_TRUE(playing.ToMainMenu(kGreeting, 0));
  {
    DoorProcess second(on_node2);
    const Call refused = PtyCaller(second);
    ASSERT_TRUE(refused.WaitFor(kInPlay));
    ASSERT_TRUE(refused.idle());
    refused.send("\r");
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_EQ(refused.data().find(kGreeting), std::string::npos);
  }
  EXPECT_EQ(Printable(dir.Read("PLAYER.FIL")), Printable(RecordText(before)));

  ASSERT_TRUE(BeatTheDummyAndQuit(playing));
  ASSERT_TRUE(playing.idle());
  playing.send("\r");
  EXPECT_EQ(first.WaitExit(), 0);
  const FighterLines after{"Jane Doe", "Zed", 505, 100, 5, 25, 15, 10};
  EXPECT_EQ(Printable(dir.Read("PLAYER.FIL")), Printable(RecordText(after)));
  EXPECT_TRUE(LogHas(dir, {
      R"(node 1, Jane Doe: call start: DOOR.SYS node1/door.sys, line stdio, 60 minutes, VORNHALT )" VORNHALT_VERSION,
      R"(node 2, Jane Doe: call start: DOOR.SYS node2/door.sys, line stdio, 60 minutes, VORNHALT )" VORNHALT_VERSION,
      // The refused door names the one that holds the fighter.
      R"(node 2, Jane Doe: refused: the fighter is already in play in another door \(pid )" +
          std::to_string(first.pid()) + R"(, node 1\))",
      R"(node 2, Jane Doe: call end: refused, fighter in play elsewhere)",
      R"(node 1, Jane Doe: call end: quit)",
  }));

  // A door killed outright leaves no claim behind.
  DoorProcess killed(on_node1);
  ASSERT_TRUE(PtyCaller(killed).WaitFor(kGreeting));
  const std::string killed_pid = std::to_string(killed.pid());
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.WaitExit(), 128 + SIGKILL);
  DoorProcess next(on_node2);
  const Call again = PtyCaller(next);
  ASSERT_TRUE(again.ToMainMenu(kGreeting, 0));
  EXPECT_EQ(again.data().find(kInPlay), std::string::npos);
  // The BBS hangs up on it: the log names the signal, not a mere lost line.
  next.Signal(SIGHUP);
  EXPECT_EQ(next.WaitExit(), 0);
  EXPECT_TRUE(LogHas(
      dir, {R"(node 2, Jane Doe: call start: DOOR.SYS node2/door.sys, line stdio, 60 minutes, VORNHALT )" VORNHALT_VERSION,
            // The next door tells what the killed one could not.
            "node 2, Jane Doe: monitor: door " + killed_pid +
                R"( ended without a word \(killed\?\): its socket was left behind)",
            R"(node 2, Jane Doe: call end: hang-up signal)"}));
}

// A returning caller on a door directory missing its greeting: the caller sees the
// short notice, the log names the fighter and the file that was not there.
TEST(NodesTest, TheLogNamesTheReturningFighterAndAMissingDisplayFile) {
  DoorDir dir;
  fs::create_directories(dir / "node1");
  dir.Write("node1/door.sys", DoorSys("Jane Doe"));
  dir.Write("PLAYER.FIL", RecordText({"Jane Doe", "Zed", 500, 100, 0, 25, 15, 10}));
  fs::remove(dir / "begin.dat");
  DoorProcess door({.dir = dir.path(), .args = {"node1/door.sys"},
                    .env = {{"VORNHALT_LINE", "stdio"}}, .terminal = SpawnOptions::Terminal::BbsPty});
  const Call call = PtyCaller(door);
  ASSERT_TRUE(call.WaitFor("Data file not found."));
  // The fighter is read once the caller has passed the greeting.
  ASSERT_TRUE(call.idle());
  call.send(call.enter);
  ASSERT_TRUE(call.WaitFor("Zed"));
  door.Signal(SIGHUP);
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(LogHas(dir, {R"(node 1, Jane Doe: Data file not found: begin.dat)",
                           R"(node 1, Jane Doe: returning fighter Zed)",
                           R"(node 1, Jane Doe: call end: hang-up signal)"}));
}

// No drop file is the sysop's local game, whatever VORNHALT_LINE says: the caller's
// line is never given the local fighter.
TEST(NodesTest, NoDropFileIsALocalGameEvenWithALineInTheEnvironment) {
  DoorDir dir;
  auto [door_end, caller_end] = SocketPair();
  DoorProcess door({.dir = dir.path(),
                    .env = {{"VORNHALT_LINE", "fd:5"}},
                    .inherit = {{5, door_end.get()}}});
  door_end.Reset();
  CallerLine line(std::move(caller_end), CallerLine::Protocol::Raw);
  ASSERT_TRUE(door.WaitForOutput(
      "VORNHALT: VORNHALT_LINE=fd:5 is ignored: without a drop file this is a local game."));
  // The game goes on at the sysop's console; nothing reaches the line.
  ASSERT_TRUE(door.WaitForOutput("alias"));
  ASSERT_TRUE(door.WaitIdle());
  EXPECT_EQ(line.Raw(), "");
  EXPECT_TRUE(LogHas(dir, {R"(Unknown: call start: local game, line none, 20 minutes, VORNHALT )" VORNHALT_VERSION}));
}

// A sysop's terminal that cannot show the door: said on standard error, and the
// door goes on headless rather than drawing nothing without a word.
TEST(NodesTest, AConsoleThatCannotBeUsedIsNamedAndTheDoorRunsHeadless) {
  struct Case {
    const char* term;
    const char* why;
  };
  const Case cases[] = {{"dumb", "the terminal type \"dumb\" cannot place the cursor"},
                        {"", "TERM is not set"}};
  for (const Case& c : cases) {
    DoorDir dir;
    DoorProcess door({.dir = dir.path(), .env = {{"TERM", c.term}}});
    EXPECT_TRUE(door.WaitForOutput(std::string("VORNHALT: the console cannot be used (") + c.why +
                                   "): running headless"))
        << Printable(door.Output());
    ASSERT_TRUE(door.WaitIdle());
    EXPECT_EQ(door.Output().find("alias"), std::string::npos) << Printable(door.Output());
  }
}

}  // namespace
}  // namespace vornhalt::e2e
