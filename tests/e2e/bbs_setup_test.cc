// The real door program started the ways Linux BBS packages start a native door: on
// the caller's pseudo-terminal left cooked (a stdio door), with the caller's socket
// inherited and named in DOOR32.SYS, and with a loopback port to connect to; and
// ended the way they end it when the caller hangs up.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/call.h"
#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"
#include "tests/e2e/harness_screens.h"
#include "tests/e2e/harness_socket_door.h"
#include "tests/e2e/harness_telnet.h"
#include "tests/e2e/harness_tmux.h"

namespace vornhalt::e2e {
namespace {

const char kBoard[] = "VORNHALT Test Board";
// A greeting with byte 255 in it: a telnet line must carry it doubled, a raw one not.
const char kBegin[] = "\x1b[2Je2e begin.dat \xff end\r\n";

// The door directory as a sysop sets it up for a BBS: the drop file in the node's
// own directory, VORNHALT.CFG naming it (so that RETURN.BAT starts the door for the
// same call), the greeting above.
void SetUpBoard(const DoorDir& dir, const std::string& drop_name, const std::string& drop) {
  dir.WriteNodeBoard(drop_name, drop, kBoard, kBegin);
}

const FighterLines kOther{"Arne Sysop", "Grim", 700, 110, 40, 30, 20, 15};

FighterLines Returning(const std::string& user_name, int trainings = 0) {
  return {user_name,
          "Janie",
          20000 - 1000 * trainings,
          100 + 5 * trainings,
          0,
          25 + 5 * trainings,
          15 + 5 * trainings,
          10 + 5 * trainings};
}

// A returning fighter from the sample's greeting to the main menu.
::testing::AssertionResult ToMainMenu(const Call& call) {
  return call.ToMainMenu("e2e begin.dat");
}

// "Q" at the main menu, then the goodbye's key.
::testing::AssertionResult Quit(const Call& call) {
  auto result = call.Answer("Q", "Press Any Key To Continue......");
  if (result && !call.idle()) result = ::testing::AssertionFailure() << "no wait at the goodbye";
  if (result) call.send(call.enter);
  return result;
}

Call StdioCall(const DoorProcess& door) {
  return {[&door](std::string_view k) { door.Type(k); }, [&door] { return door.Output(); },
          [&door] { return door.WaitIdle(); }};
}

Call LineCall(const CallerLine& caller, std::function<bool()> idle, std::string enter) {
  return {[&caller](std::string_view k) { caller.Send(k); }, [&caller] { return caller.Data(); },
          std::move(idle), std::move(enter)};
}

bool MainMenuOn(const CallerScreen& screen) {
  return screen.Contains("What Would Like To Do?") && screen.Contains("Main menu") &&
         screen.Contains("> Fight") && screen.Contains("Get Healed") && screen.Contains("Quit");
}

void ExpectRaw(const termios& t) {
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u) << "the caller's terminal still echoes or edits lines";
  EXPECT_EQ(t.c_oflag & OPOST, 0u) << "the door's output is still processed (LF to CR LF)";
  EXPECT_EQ(t.c_iflag & ICRNL, 0u) << "Enter still arrives as a line feed";
}

void ExpectSameSettings(const termios& now, const termios& before) {
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
}

// --- A stdio door on a cooked pseudo-terminal ----------------------------------------

struct StdioCase {
  const char* name;
  const char* drop_name;  // lower case, as Linux packages write them
  std::string drop;
  bool line_in_environment;  // VORNHALT_LINE=stdio; else DOOR32.SYS says it (handle -1)
  const char* user_name;     // as the door keys the fighter
};

void PrintTo(const StdioCase& c, std::ostream* out) { *out << c.name; }

class StdioDoorTest : public ::testing::TestWithParam<StdioCase> {};

TEST_P(StdioDoorTest, NewCallerTypesOnceSeenOnceAndPlaysOnAfterReturnBat) {
  const StdioCase& c = GetParam();
  DoorDir dir;
  SetUpBoard(dir, c.drop_name, c.drop);
  SpawnOptions options{.dir = dir.path(), .args = {std::string("node1/") + c.drop_name}};
  options.terminal = SpawnOptions::Terminal::BbsPty;
  if (c.line_in_environment) options.env["VORNHALT_LINE"] = "stdio";
  DoorProcess door(options);
  const Call call = StdioCall(door);

  ASSERT_TRUE(call.WaitFor("What would you like your alias to be? "));
  ExpectRaw(door.TerminalSettings());

  // Typed once, shown once: the terminal does not echo, the door does.
  ASSERT_TRUE(door.WaitIdle());
  const size_t typed = door.OutputSize();
  door.Type("Zed");
  ASSERT_TRUE(call.WaitFor("d", typed));
  ASSERT_TRUE(door.WaitIdle());
  const size_t entered = door.OutputSize();
  door.Type("\r");
  ASSERT_TRUE(call.WaitFor("e2e begin.dat", entered));  // RETURN.BAT's door, same line
  const std::string echoed = door.Output().substr(typed, entered - typed);
  EXPECT_EQ(std::count(echoed.begin(), echoed.end(), 'Z'), 1) << Printable(echoed);
  EXPECT_EQ(std::count(echoed.begin(), echoed.end(), 'd'), 1) << Printable(echoed);
  CallerScreen at_alias;
  at_alias.Feed(door.Output().substr(0, entered));
  EXPECT_EQ(at_alias.Row(1), "What would you like your alias to be? Zed");
  EXPECT_EQ(Printable(dir.Read("PLAYER.FIL")),
            Printable(RecordText({c.user_name, "Zed", 500, 100, 0, 25, 15, 10})));

  ASSERT_TRUE(ToMainMenu(call));
  ExpectRaw(door.TerminalSettings());
  CallerScreen screen;
  door.Render(screen);
  EXPECT_TRUE(MainMenuOn(screen)) << screen.Text();
  EXPECT_EQ(door.Output().find("\r\r\n"), std::string::npos) << "line ends were translated";

  ASSERT_TRUE(Quit(call));
  ASSERT_TRUE(call.WaitFor(std::string("Returning to ") + kBoard));
  EXPECT_EQ(door.WaitExit(), 0);
  ExpectSameSettings(door.TerminalSettings(), door.InitialTerminalSettings());
  EXPECT_EQ(Printable(dir.Read("PLAYER.FIL")),
            Printable(RecordText({c.user_name, "Zed", 500, 100, 0, 25, 15, 10})));
}

INSTANTIATE_TEST_SUITE_P(
    DropFiles, StdioDoorTest,
    ::testing::Values(
        StdioCase{"DoorSysCrLf", "door.sys", DoorSys("Jane Doe", "\r\n"), true, "Jane Doe"},
        StdioCase{"DoorSysLf", "door.sys", DoorSys("Jane Doe", "\n"), true, "Jane Doe"},
        StdioCase{"Door32SysHandleMinusOneCrLf", "door32.sys",
                  Door32Sys("Erin Walsh", 2, "-1", "\r\n"), false, "Erin Walsh"},
        StdioCase{"Door32SysHandleMinusOneLf", "door32.sys", Door32Sys("Erin Walsh", 2, "-1", "\n"),
                  false, "Erin Walsh"},
        StdioCase{"Door32SysWithStdioLf", "door32.sys", Door32Sys("Erin Walsh", 2, "7", "\n"), true,
                  "Erin Walsh"},
        StdioCase{"DorinfoLf", "dorinfo1.def", DorinfoDef("JOHN", "SMITH", "\n"), true,
                  "John Smith"},
        StdioCase{"ChainTxtLf", "chain.txt", ChainTxt("David Oster", "\n"), true, "David Oster"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// --- The caller's socket inherited, named in DOOR32.SYS ------------------------------

TEST(SocketDoorTest, InheritedSocketSpeaksTelnetAndDoubles255) {
  DoorDir dir;
  SetUpBoard(dir, "door32.sys", Door32Sys("Erin Walsh", 2, "5"));
  dir.Write("PLAYER.FIL", RecordText(kOther) + RecordText(Returning("Erin Walsh")));
  // A headless door, as packages run socket doors: no terminal, no VORNHALT_LINE.
  SocketDoor socket_door({.dir = dir.path(), .args = {"node1/door32.sys"}}, 5);
  DoorProcess& door = socket_door.door();
  CallerLine& caller = socket_door.caller();
  // Enter as telnet clients send it, CR NUL.
  const Call call = LineCall(
      caller, [&door] { return door.WaitIdle(); }, std::string("\r\0", 2));

  ASSERT_TRUE(call.WaitFor("e2e begin.dat"));
  const TelnetDecoder first = caller.Decoded();
  EXPECT_TRUE(first.HasCommand(kWillEcho)) << Printable(caller.Raw().substr(0, 200));
  EXPECT_TRUE(first.HasCommand(kWillSuppressGoAhead)) << Printable(caller.Raw().substr(0, 200));
  ASSERT_TRUE(call.WaitFor(" end"));
  EXPECT_NE(caller.Raw().find("begin.dat \xff\xff end"), std::string::npos)
      << Printable(caller.Raw());
  EXPECT_NE(caller.Data().find("begin.dat \xff end"), std::string::npos);
  caller.Send("\xff\xfd\x01\xff\xfd\x03");  // DO ECHO, DO SUPPRESS-GO-AHEAD

  ASSERT_TRUE(ToMainMenu(call));
  CallerScreen screen;
  caller.Render(screen);
  EXPECT_TRUE(MainMenuOn(screen)) << screen.Text();
  // CR LF is Enter as well.
  ASSERT_TRUE(call.Answer("V", "\x1b[15;31H"));
  ASSERT_TRUE(call.Answer("\r\n", kMenuReady));

  ASSERT_TRUE(Quit(call));
  ASSERT_TRUE(call.WaitFor(std::string("Returning to ") + kBoard));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(caller.WaitEnded());
  EXPECT_EQ(Printable(dir.Read("PLAYER.FIL")),
            Printable(RecordText(kOther) + RecordText(Returning("Erin Walsh"))));
}

// The main menu rows 1 to 23 of the sysop's console and of the caller's screen, once
// both show it; equal when the console shows what the caller was sent.
void ExpectConsoleShowsWhatTheCallerSees(const TmuxConsole& console, const CallerLine& caller) {
  std::vector<std::string> console_rows, caller_rows;
  const bool same = WaitFor([&] {
    CallerScreen screen;
    caller.Render(screen);
    caller_rows.clear();
    for (int row = 1; row <= 23; ++row) caller_rows.push_back(screen.RowUtf8(row));
    console_rows = console.Screen();
    console_rows.resize(23);
    return console_rows == caller_rows;
  });
  std::string both;
  for (size_t i = 0; i < 23; ++i)
    both += "console |" + console_rows[i] + "|\ncaller  |" + caller_rows[i] + "|\n";
  EXPECT_TRUE(same) << both;
  EXPECT_NE(both.find("Main menu"), std::string::npos) << both;
}

TEST(SocketDoorTest, InheritedTcpSocketWithAConsoleShowsTheSysopWhatTheCallerSees) {
  DoorDir dir;
  SetUpBoard(dir, "door32.sys", Door32Sys("Erin Walsh", 2, "3"));
  dir.Write("PLAYER.FIL", RecordText(Returning("Erin Walsh")));
  LoopbackListener listener;
  // The BBS's part: the caller's connection on descriptor 3, then the door in its
  // place, on the sysop's terminal.
  TmuxConsole console(
      {.dir = dir.path(),
       .program = "bash",
       .args = {"-c", "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port()) +
                          " && exec ./vornhalt node1/door32.sys"}});
  Fd accepted = listener.Accept();
  ASSERT_TRUE(accepted.valid()) << console.ScreenText();
  CallerLine caller(std::move(accepted), CallerLine::Protocol::Telnet);
  const Call call = LineCall(
      caller, [&console] { return console.WaitIdle(); }, "\r\n");

  ASSERT_TRUE(call.WaitFor("e2e begin.dat"));
  EXPECT_TRUE(caller.Decoded().HasCommand(kWillEcho));
  EXPECT_TRUE(caller.Decoded().HasCommand(kWillSuppressGoAhead));
  ASSERT_TRUE(call.WaitFor(" end"));
  EXPECT_NE(caller.Raw().find("begin.dat \xff\xff end"), std::string::npos);

  ASSERT_TRUE(ToMainMenu(call));
  ExpectConsoleShowsWhatTheCallerSees(console, caller);
  EXPECT_TRUE(console.Contains("Erin Walsh")) << console.ScreenText();  // the status line

  ASSERT_TRUE(Quit(call));
  EXPECT_EQ(console.WaitExit(), 0);
  EXPECT_TRUE(caller.WaitEnded());
}

// A new caller on a socket line: the alias is typed, RETURN.BAT starts the door again
// on the same connection, which must keep speaking the same way (a second telnet
// layer would double 255 twice; losing it would not double it at all).
struct NewCallerCase {
  const char* name;
  bool telnet;  // the door's own telnet on an inherited socket; else connect:, raw
};

void PrintTo(const NewCallerCase& c, std::ostream* out) { *out << c.name; }

class SocketNewCallerTest : public ::testing::TestWithParam<NewCallerCase> {};

TEST_P(SocketNewCallerTest, AliasTypedAndTheDoorStartedAgainOnTheSameConnection) {
  const bool telnet = GetParam().telnet;
  DoorDir dir;
  LoopbackListener listener;
  auto [door_end, caller_end] = SocketPair();
  SpawnOptions options{.dir = dir.path(), .terminal = SpawnOptions::Terminal::None};
  std::unique_ptr<DoorProcess> started;
  if (telnet) {
    SetUpBoard(dir, "door32.sys", Door32Sys("Erin Walsh", 2, "6"));
    options.args = {"node1/door32.sys"};
    started = StartSocketDoor(options, 6, std::move(door_end));
  } else {
    SetUpBoard(dir, "door.sys", DoorSys("Erin Walsh", "\r\n", "COM1:"));
    options.args = {"node1/door.sys"};
    options.env = {{"VORNHALT_LINE", "connect:127.0.0.1:" + std::to_string(listener.port())}};
    started = std::make_unique<DoorProcess>(options);
  }
  DoorProcess& door = *started;
  Fd line = telnet ? std::move(caller_end) : listener.Accept();
  ASSERT_TRUE(line.valid()) << door.Output();
  CallerLine caller(std::move(line),
                    telnet ? CallerLine::Protocol::Telnet : CallerLine::Protocol::Raw);
  const Call call = LineCall(
      caller, [&door] { return door.WaitIdle(); }, "\r");

  ASSERT_TRUE(call.WaitFor("What would you like your alias to be? "));
  ASSERT_TRUE(door.WaitIdle());
  const size_t typed = caller.DataSize();
  if (telnet) {
    // Negotiation in the middle of the typing, as clients send it, never reaches the
    // game: DO ECHO, a window size, WONT LINEMODE.
    using namespace std::string_literals;  // the window size holds NUL bytes
    caller.Send(
        "Z\xff\xfd\x01"
        "e\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0\xff\xfc\x22"
        "d"s);
  } else {
    caller.Send("Zed");
  }
  ASSERT_TRUE(call.WaitFor("d", typed));
  ASSERT_TRUE(call.Answer(std::string("\r\0", telnet ? 2 : 1), "e2e begin.dat"));
  EXPECT_EQ(Printable(dir.Read("PLAYER.FIL")),
            Printable(RecordText({"Erin Walsh", "Zed", 500, 100, 0, 25, 15, 10})));

  // The door RETURN.BAT started greets the fighter over the same connection, in the
  // same tongue.
  ASSERT_TRUE(call.WaitFor(" end"));
  const std::string raw = caller.Raw();
  const size_t second = raw.rfind("e2e begin.dat");
  const std::string greeting = telnet ? "e2e begin.dat \xff\xff end" : "e2e begin.dat \xff end";
  EXPECT_EQ(raw.compare(second, greeting.size(), greeting), 0) << Printable(raw.substr(second));
  ASSERT_TRUE(call.Answer("\r", "\x1b[15;31H"));
  ASSERT_TRUE(call.Answer("\r", "Would you like to see instructions? "));
  ASSERT_TRUE(call.Answer("6\r", kMenuReady));
  CallerScreen screen;
  caller.Render(screen);
  EXPECT_TRUE(MainMenuOn(screen)) << screen.Text();
  ASSERT_TRUE(Quit(call));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(caller.WaitEnded());
  EXPECT_EQ(Printable(dir.Read("PLAYER.FIL")),
            Printable(RecordText({"Erin Walsh", "Zed", 500, 100, 0, 25, 15, 10})));
}

INSTANTIATE_TEST_SUITE_P(Lines, SocketNewCallerTest,
                         ::testing::Values(NewCallerCase{"InheritedTelnetSocket", true},
                                           NewCallerCase{"ConnectedLoopbackPort", false}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// --- A loopback port to connect to ---------------------------------------------------

TEST(ConnectDoorTest, ConnectsToTheBbsPortAndSendsRawBytes) {
  DoorDir dir;
  SetUpBoard(dir, "door.sys", DoorSys("Jane Doe", "\n", "COM0:"));
  dir.Write("PLAYER.FIL", RecordText(Returning("Jane Doe")) + RecordText(kOther));
  LoopbackListener listener;
  TmuxConsole console(
      {.dir = dir.path(),
       .args = {"node1/door.sys"},
       .env = {{"VORNHALT_LINE", "connect:127.0.0.1:" + std::to_string(listener.port())}}});
  Fd accepted = listener.Accept();
  ASSERT_TRUE(accepted.valid()) << console.ScreenText();
  CallerLine caller(std::move(accepted), CallerLine::Protocol::Raw);
  const Call call = LineCall(
      caller, [&console] { return console.WaitIdle(); }, "\r");

  ASSERT_TRUE(call.WaitFor("e2e begin.dat"));
  ASSERT_TRUE(call.WaitFor(" end"));
  // The BBS speaks telnet here: no negotiation of the door's own, 255 as it is.
  const std::string raw = caller.Raw();
  EXPECT_NE(raw.find("begin.dat \xff end"), std::string::npos) << Printable(raw);
  EXPECT_EQ(raw.find("\xff\xff"), std::string::npos) << Printable(raw);
  EXPECT_EQ(raw.find(kWillEcho), std::string::npos) << Printable(raw);

  ASSERT_TRUE(ToMainMenu(call));
  ExpectConsoleShowsWhatTheCallerSees(console, caller);
  EXPECT_EQ(caller.Raw().find('\xff', raw.find("begin.dat \xff end") + 11), std::string::npos);

  ASSERT_TRUE(Quit(call));
  EXPECT_EQ(console.WaitExit(), 0);
  EXPECT_TRUE(caller.WaitEnded());
  EXPECT_EQ(Printable(dir.Read("PLAYER.FIL")),
            Printable(RecordText(Returning("Jane Doe")) + RecordText(kOther)));
}

// --- Direct telnet: the door waits for its caller itself -----------------------------

TEST(ListenDoorTest, WaitsForOneTelnetCallerOnTheLoopback) {
  DoorDir dir;
  SetUpBoard(dir, "door.sys", DoorSys("Jane Doe"));
  dir.Write("PLAYER.FIL", RecordText(Returning("Jane Doe")));
  DoorProcess door({.dir = dir.path(),
                    .args = {"node1/door.sys"},
                    .env = {{"VORNHALT_LINE", "listen:127.0.0.1:0"}},
                    .terminal = SpawnOptions::Terminal::None});
  const std::optional<uint16_t> port = WaitForListenPort(door);
  ASSERT_TRUE(port.has_value()) << door.Output();
  Fd connection = ConnectLoopback(*port);
  ASSERT_TRUE(connection.valid());
  CallerLine caller(std::move(connection), CallerLine::Protocol::Telnet);
  const Call call = LineCall(
      caller, [&door] { return door.WaitIdle(); }, std::string("\r\0", 2));

  ASSERT_TRUE(call.WaitFor("e2e begin.dat"));
  EXPECT_TRUE(caller.Decoded().HasCommand(kWillEcho));
  EXPECT_TRUE(caller.Decoded().HasCommand(kWillSuppressGoAhead));
  ASSERT_TRUE(call.WaitFor(" end"));
  EXPECT_NE(caller.Raw().find("begin.dat \xff\xff end"), std::string::npos);
  ASSERT_TRUE(ToMainMenu(call));
  CallerScreen screen;
  caller.Render(screen);
  EXPECT_TRUE(MainMenuOn(screen)) << screen.Text();
  ASSERT_TRUE(Quit(call));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(caller.WaitEnded());
}

// --- The caller hangs up --------------------------------------------------------------

enum class Line { Stdio, Socket };
enum class HangUp {
  Sighup,             // alone: the door must end of itself
  SighupThenSigterm,  // at once
  Sigterm,
  LineClosed,  // the pty's master or the caller's socket closed
};

enum class When {
  AtTheMenu,
  WhileSaving,      // right after the Enter that saves a training
  AfterReturnBat,   // a new caller, on the door RETURN.BAT started; signals go to the
                    // door the BBS started, as packages send them
};

struct HangUpCase {
  const char* name;
  Line line;
  HangUp hang_up;
  When when = When::AtTheMenu;
};

void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }

class HangUpTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpTest, DoorEndsWithStatusZeroAndTheFileWhole) {
  const HangUpCase& c = GetParam();
  DoorDir dir;
  const std::string user = "Jane Doe";
  SetUpBoard(dir, "door32.sys", Door32Sys(user, 2, c.line == Line::Stdio ? "-1" : "5"));
  const std::string players = RecordText(kOther) +
                              (c.when == When::AfterReturnBat ? "" : RecordText(Returning(user)));
  dir.Write("PLAYER.FIL", players);

  // Started as a BBS starts a door: on a terminal made for it, leading its session.
  const SpawnOptions options{.dir = dir.path(), .args = {"node1/door32.sys"}, .terminal = SpawnOptions::Terminal::BbsPty};
  std::unique_ptr<DoorProcess> stdio_door;
  std::unique_ptr<SocketDoor> socket_door;
  DoorProcess* door = nullptr;
  CallerLine* caller = nullptr;  // none for a stdio door
  Call call;
  if (c.line == Line::Stdio) {
    stdio_door = std::make_unique<DoorProcess>(options);
    door = stdio_door.get();
    call = StdioCall(*door);
  } else {
    socket_door = std::make_unique<SocketDoor>(options, 5);
    door = &socket_door->door();
    caller = &socket_door->caller();
    call = LineCall(
        *caller, [door] { return door->WaitIdle(); }, "\r");
  }
  if (c.when == When::AfterReturnBat) {
    ASSERT_TRUE(call.WaitFor("What would you like your alias to be? "));
    ASSERT_TRUE(call.Answer("Zed", "d"));
    ASSERT_TRUE(call.Answer("\r", "e2e begin.dat"));
    ASSERT_TRUE(door->WaitIdle());  // the door RETURN.BAT started waits for Enter
  } else {
    ASSERT_TRUE(ToMainMenu(call));
  }
  if (c.when == When::WhileSaving) {
    ASSERT_TRUE(call.Answer("T", "Would you like to train? "));
    ASSERT_TRUE(door->WaitIdle());
    call.send("\r");
  }

  const auto start = std::chrono::steady_clock::now();
  switch (c.hang_up) {
    case HangUp::SighupThenSigterm:
      door->Signal(SIGHUP);
      door->Signal(SIGTERM);
      break;
    case HangUp::Sighup:
      door->Signal(SIGHUP);
      break;
    case HangUp::Sigterm:
      door->Signal(SIGTERM);
      break;
    case HangUp::LineClosed:
      if (caller)
        caller->Close();
      else
        door->HangUpTerminal();
      break;
  }
  EXPECT_EQ(door->WaitExit(), 0);
  EXPECT_EQ(door->LeftBehind(), 0) << "a door it started was still running when it ended";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  RecordProperty("ms_to_end", static_cast<int>(took.count()));
  if (c.line == Line::Stdio && c.hang_up != HangUp::LineClosed)
    ExpectSameSettings(door->TerminalSettings(), door->InitialTerminalSettings());

  std::string problem;
  auto fighters = ParsePlayerFile(dir.Read("PLAYER.FIL"), &problem);
  ASSERT_TRUE(fighters.has_value()) << problem;
  ASSERT_EQ(fighters->size(), 2u);
  EXPECT_EQ((*fighters)[0], kOther);
  switch (c.when) {
    case When::AtTheMenu: EXPECT_EQ((*fighters)[1], Returning(user)); break;
    case When::WhileSaving:
      EXPECT_TRUE((*fighters)[1] == Returning(user) || (*fighters)[1] == Returning(user, 1));
      break;
    case When::AfterReturnBat:
      EXPECT_EQ((*fighters)[1], (FighterLines{user, "Zed", 500, 100, 0, 25, 15, 10}));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Packages, HangUpTest,
    ::testing::Values(
        HangUpCase{"StdioSighupThenSigterm", Line::Stdio, HangUp::SighupThenSigterm},
        HangUpCase{"StdioSighup", Line::Stdio, HangUp::Sighup},
        HangUpCase{"StdioSigterm", Line::Stdio, HangUp::Sigterm},
        HangUpCase{"StdioTerminalClosed", Line::Stdio, HangUp::LineClosed},
        HangUpCase{"StdioSighupWhileSaving", Line::Stdio, HangUp::SighupThenSigterm,
                   When::WhileSaving},
        HangUpCase{"StdioSighupAfterReturnBat", Line::Stdio, HangUp::SighupThenSigterm,
                   When::AfterReturnBat},
        HangUpCase{"StdioTerminalClosedAfterReturnBat", Line::Stdio, HangUp::LineClosed,
                   When::AfterReturnBat},
        HangUpCase{"SocketSighupThenSigterm", Line::Socket, HangUp::SighupThenSigterm},
        HangUpCase{"SocketSighup", Line::Socket, HangUp::Sighup},
        HangUpCase{"SocketClosedByCaller", Line::Socket, HangUp::LineClosed},
        HangUpCase{"SocketSighupWhileSaving", Line::Socket, HangUp::SighupThenSigterm,
                   When::WhileSaving},
        HangUpCase{"SocketSighupAfterReturnBat", Line::Socket, HangUp::SighupThenSigterm,
                   When::AfterReturnBat},
        HangUpCase{"SocketClosedAfterReturnBat", Line::Socket, HangUp::LineClosed,
                   When::AfterReturnBat}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace vornhalt::e2e
