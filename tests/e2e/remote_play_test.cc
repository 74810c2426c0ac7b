// A caller plays the real door over a loopback socket: telnet, the cursor keys,
// the game's menus and a fight, the sysop's console showing what the caller sees,
// and a new fighter's door started again by RETURN.BAT on the same connection.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/socket_caller.h"

namespace vornhalt::e2e {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kWill = 251, kWont = 252, kDo = 253, kDont = 254;

// A byte string that may hold NUL.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

std::string Lines(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += "|" + row + "\n";
  return text;
}

// Rows 1 to 23 belong to the door's window: there the sysop's console must show what
// the caller's terminal shows, once both have taken in the last output.
void ExpectConsoleShowsCallersScreen(const ConsoleDoor& door, SocketCaller& caller,
                                     const std::string& where) {
  std::vector<std::string> console, remote;
  const bool same = WaitFor([&] {
    caller.Pump(0ms);
    remote = caller.RowsUtf8(1, 23);
    console = door.Rows(1, 23);
    return console == remote;
  });
  EXPECT_TRUE(same) << where << "\n--- caller:\n"
                    << Lines(remote) << "--- console:\n"
                    << Lines(console);
}

bool RowHas(const SocketCaller& caller, int row, const std::string& text) {
  return caller.Row(row).find(text) != std::string::npos;
}

// Moves the lightbar with one key and waits until it rests on |expected|.
void MoveMenu(SocketCaller& caller, std::string_view key, const std::string& expected) {
  caller.Send(key);
  EXPECT_TRUE(caller.WaitUntil([&] { return caller.MenuSelection() == expected; }))
      << "after " << (key == kDown ? "down" : key == kUp ? "up" : "a key")
      << " the bar rests on \"" << caller.MenuSelection() << "\", not \"" << expected << "\"\n"
      << caller.ScreenDump();
}

// Fights the first opponent to the end with cursor keys and Enter; the console is
// compared once at the first hit-zone question.
void FightToTheEnd(SocketCaller& caller, const ConsoleDoor& door) {
  size_t from = caller.data().size();
  bool compared = false;
  for (int step = 0; step < 60; ++step) {
    std::optional<std::pair<std::string_view, size_t>> prompt;
    ASSERT_TRUE(caller.WaitUntil([&] { return (prompt = NextPrompt(caller, from)).has_value(); }))
        << "no fight prompt came\n"
        << caller.ScreenDump();
    from = prompt->second;
    if (prompt->first == kPlayAgainPrompt) return;
    if (prompt->first == kHitPrompt) {
      ASSERT_TRUE(caller.WaitForScreen("[Face]")) << caller.ScreenDump();
      if (!compared) {
        ExpectConsoleShowsCallersScreen(door, caller, "the caller's turn");
        compared = true;
      }
      caller.Send(kRight);
      ASSERT_TRUE(caller.WaitForScreen("[Chest]")) << caller.ScreenDump();
      caller.Send(kLeft);
      ASSERT_TRUE(caller.WaitForScreen("[Face]")) << caller.ScreenDump();
      from = caller.data().size();
    }
    caller.Enter();
  }
  FAIL() << "the fight did not end in 60 prompts";
}

// The record of PLAYER.FIL after the fixture's John Smith won |reward| and quit.
std::string FixtureAfterWin(int reward) {
  std::string file = NetFixture("PLAYER.FIL");
  const std::string before = "John Smith\r\nGrimjaw\r\n 1000 \r\n 100 \r\n 0 \r\n";
  const std::string after = "John Smith\r\nGrimjaw\r\n " + std::to_string(1000 + reward) +
                            " \r\n 100 \r\n " + std::to_string(reward) + " \r\n";
  const size_t at = file.find(before);
  if (at != std::string::npos) file.replace(at, before.size(), after);
  return file;
}

TEST(RemotePlayTest, ReturningFighterPlaysMenusAndAFightWhileTheConsoleShowsTheSame) {
  DoorDir dir;
  PrepareCall(dir, true);
  ConsoleDoor door(dir, "listen:127.0.0.1:0");
  const std::optional<uint16_t> port = door.ListenPort();
  ASSERT_TRUE(port) << "the door never listened\n" << door.Dump();
  SocketCaller caller(ConnectLoopback(*port), true);

  ASSERT_TRUE(GreetingToMainMenu(caller, door.Root(), dir.Read("begin.dat"), "Grimjaw",
                                 [&](const char* where) {
                                   ExpectConsoleShowsCallersScreen(door, caller, where);
                                 }));
  ExpectConsoleShowsCallersScreen(door, caller, "main menu");
  MoveMenu(caller, kDown, "Train");
  ExpectConsoleShowsCallersScreen(door, caller, "main menu, bar on Train");
  MoveMenu(caller, kDown, "View Stats");
  MoveMenu(caller, kUp, "Train");
  MoveMenu(caller, kUp, "Fight");
  MoveMenu(caller, kUp, "Quit");  // the bar wraps round
  MoveMenu(caller, kDown, "Fight");

  caller.Enter();
  ASSERT_TRUE(caller.WaitForScreen("Who Would You Like To fight? ")) << caller.ScreenDump();
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.MenuSelection() == "Straw Dummy"; }));
  MoveMenu(caller, kDown, "Pit Rat Jory");
  ExpectConsoleShowsCallersScreen(door, caller, "opponent menu");
  MoveMenu(caller, kUp, "Straw Dummy");
  caller.Enter();

  FightToTheEnd(caller, door);
  ASSERT_TRUE(caller.WaitForScreen("Congratulation You Won!!!")) << caller.ScreenDump();
  ASSERT_TRUE(caller.WaitForScreen("[Yes]"));
  ExpectConsoleShowsCallersScreen(door, caller, "after the win");
  caller.Send(kRight);
  ASSERT_TRUE(caller.WaitForScreen("[No(Save And Quit)]")) << caller.ScreenDump();
  caller.Enter();
  ASSERT_TRUE(caller.WaitForScreen("Returning to VORNHALT Test Board")) << caller.ScreenDump();
  ExpectConsoleShowsCallersScreen(door, caller, "quit screen");
  caller.Enter();

  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(caller.WaitForClose());
  EXPECT_EQ(dir.Read("PLAYER.FIL"), FixtureAfterWin(5));  // Straw Dummy pays 5
}

TEST(RemotePlayTest, NewFightersDoorStartedAgainReachesTheSameCaller) {
  DoorDir dir;
  PrepareCall(dir, false);  // no PLAYER.FIL: John Smith is new
  ConsoleDoor door(dir, "listen:127.0.0.1:0");
  const std::optional<uint16_t> port = door.ListenPort();
  ASSERT_TRUE(port) << door.Dump();
  SocketCaller caller(ConnectLoopback(*port), true);

  ASSERT_TRUE(caller.WaitForScreen("What would you like your alias to be? ")) << caller.ScreenDump();
  ExpectConsoleShowsCallersScreen(door, caller, "alias prompt");
  const size_t offers_of_first_door = caller.Negotiation().size();
  caller.Send("Rex\r\n");  // CR LF, as some clients send Enter

  // RETURN.BAT starts the door again; the new one offers telnet afresh on the same
  // connection and greets the new fighter.
  const std::string begin = dir.Read("begin.dat");
  ASSERT_TRUE(caller.WaitForData(begin)) << caller.ScreenDump();
  ASSERT_TRUE(WaitIdle(door.Root()));
  const std::vector<pid_t> children = door.ChildDoors();
  ASSERT_EQ(children.size(), 1u) << "the greeting came, but not from a door RETURN.BAT started";
  EXPECT_TRUE(door.Running()) << "the first door must wait for RETURN.BAT";
  const auto talk = caller.Negotiation();
  EXPECT_GT(talk.size(), offers_of_first_door);
  EXPECT_NE(std::find(talk.begin() + static_cast<long>(offers_of_first_door), talk.end(),
                      std::make_pair(kWill, uint8_t{1})),
            talk.end());
  ExpectConsoleShowsCallersScreen(door, caller, "greeting of the door started again");

  caller.Enter();
  ASSERT_TRUE(caller.WaitUntil([&] { return RowHas(caller, 6, "Rex") && RowHas(caller, 7, "500"); }))
      << caller.ScreenDump();
  caller.Enter();
  ASSERT_TRUE(caller.WaitForScreen("[Yes]")) << caller.ScreenDump();
  caller.Enter();  // yes, the instructions
  const std::string instructions = dir.Read("instruct.dat");
  ASSERT_TRUE(caller.WaitForData(instructions) && WaitIdle(door.Root())) << caller.ScreenDump();
  ExpectConsoleShowsCallersScreen(door, caller, "instructions");
  caller.Enter();
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.MenuSelection() == "Fight"; }))
      << caller.ScreenDump();
  MoveMenu(caller, kUp, "Quit");
  ExpectConsoleShowsCallersScreen(door, caller, "main menu of the door started again");
  caller.Enter();
  ASSERT_TRUE(caller.WaitForScreen("Press Any Key To Continue......")) << caller.ScreenDump();
  caller.Enter();

  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(door.ChildDoors().empty());
  EXPECT_TRUE(caller.WaitForClose());
  EXPECT_EQ(dir.Read("PLAYER.FIL"),
            "John Smith\r\nRex\r\n 500 \r\n 100 \r\n 0 \r\n 25 \r\n 15 \r\n 10 \r\n");
}

// Byte 255 in a screen: doubled where the door speaks telnet, sent as it is where
// the BBS does, and shown as the character 255 either way.
struct ByteCase {
  const char* line;  // VORNHALT_LINE
  bool telnet;
};

void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.line; }

class Byte255Test : public ::testing::TestWithParam<ByteCase> {};

TEST_P(Byte255Test, ScreenWithByte255ReachesTheCallerIntact) {
  const ByteCase& c = GetParam();
  DoorDir dir;
  PrepareCall(dir, true);
  const std::string screen = NetFixture("ff_begin.dat");
  ASSERT_NE(screen.find('\xff'), std::string::npos);
  dir.Write("begin.dat", screen);
  TcpPair pair = MakeTcpPair();
  ASSERT_TRUE(pair.door.valid());
  std::unique_ptr<DoorProcess> door = StartHeadless(dir, std::move(pair.door), !c.telnet);
  SocketCaller caller(std::move(pair.caller), c.telnet);

  ASSERT_TRUE(caller.WaitForData(screen)) << caller.ScreenDump();
  std::string on_the_wire;
  for (char ch : screen) {
    on_the_wire += ch;
    if (c.telnet && ch == '\xff') on_the_wire += ch;
  }
  EXPECT_NE(caller.raw().find(on_the_wire), std::string::npos);
  if (c.telnet) {
    ASSERT_FALSE(caller.Negotiation().empty());
    EXPECT_EQ(caller.Negotiation().front(), std::make_pair(kWill, uint8_t{1}));
  } else {
    // Not one telnet command: every 255 on the line is a byte of the screen.
    EXPECT_EQ(std::count(caller.raw().begin(), caller.raw().end(), '\xff'),
              std::count(screen.begin(), screen.end(), '\xff'));
  }
  const CallerScreen& cells = caller.screen();
  EXPECT_EQ(cells.At(5, 10).ch, 'A');
  EXPECT_EQ(cells.At(5, 11).ch, 0xFF);
  EXPECT_EQ(cells.At(5, 12).ch, 'B');
  EXPECT_EQ(cells.At(5, 13).ch, 0xFF);
  EXPECT_EQ(cells.At(5, 14).ch, 0xFF);
  EXPECT_EQ(cells.At(5, 15).ch, 'C');
  EXPECT_EQ(caller.Row(7), std::string(9, ' ') + "\xff\xff\xff\xff four in a row");

  caller.Close();
  EXPECT_EQ(door->WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, Byte255Test,
                         ::testing::Values(ByteCase{"telnet-fd:3", true},
                                           ByteCase{"fd:3", false}),
                         [](const auto& param_info) { return param_info.param.telnet ? "Telnet" : "Raw"; });

// The door's answers to a client's negotiation, and the game never seeing any of it.
TEST(TelnetTest, NegotiationIsAnsweredAndNeverReachesTheGame) {
  DoorDir dir;
  PrepareCall(dir, true);
  TcpPair pair = MakeTcpPair();
  ASSERT_TRUE(pair.door.valid());
  std::unique_ptr<DoorProcess> door = StartHeadless(dir, std::move(pair.door));
  SocketCaller caller(std::move(pair.caller), true);

  // The door's opening offer, before anything else: it echoes, no go-ahead.
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.Negotiation().size() >= 2; }));
  EXPECT_EQ(caller.raw().substr(0, 6), kWillEcho + kWillSuppressGoAhead);
  ASSERT_TRUE(GreetingToMainMenu(caller, door->pid(), dir.Read("begin.dat"), "Grimjaw"));
  // Our DO ECHO and DO SUPPRESS-GO-AHEAD were agreement: no second offer came.
  EXPECT_EQ(caller.Negotiation().size(), 2u);

  struct Reply {
    uint8_t verb, option;      // what the client says
    uint8_t answer_verb;       // what the door answers
  };
  const Reply replies[] = {
      {kWill, 31, kDont},  // window size: the door does not want it
      {kWill, 24, kDont},  // terminal type
      {kDo, 24, kWont},    // the door sends no terminal type
      {kDo, 0, kWill},     // binary from the door: fine
      {kWill, 0, kDo},     // binary from the client: fine
      {kDo, 5, kWont},     // status
  };
  for (const Reply& r : replies) {
    const size_t before = caller.Negotiation().size();
    caller.Send(std::string{kIac, char(r.verb), char(r.option)});
    ASSERT_TRUE(caller.WaitUntil([&] { return caller.Negotiation().size() > before; }))
        << "no answer to " << int(r.verb) << " " << int(r.option);
    EXPECT_EQ(caller.Negotiation()[before], std::make_pair(r.answer_verb, r.option))
        << "answer to " << int(r.verb) << " " << int(r.option);
  }

  // Subnegotiations (one holding a cursor key), commands and a go-ahead: the bar
  // must stay where it is. Then a real cursor key moves it.
  caller.Send(Bytes("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"));
  caller.Send(Bytes("\xff\xfa\x18\x00\x1b[B\x1b[B\xff\xf0"));
  caller.Send("\xff\xf1\xff\xf9\xff\xf6");  // NOP, GA, AYT
  caller.Send(kDown);
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.MenuSelection() != "Fight"; }));
  EXPECT_EQ(caller.MenuSelection(), "Train") << caller.ScreenDump();
  // Nothing of it was echoed to the caller as data either.
  EXPECT_EQ(caller.data().find(Bytes("\x1f\x00\x50")), std::string::npos);

  caller.Close();
  EXPECT_EQ(door->WaitExit(), 0);
}

}  // namespace
}  // namespace vornhalt::e2e
