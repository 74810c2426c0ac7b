// A caller's cursor and function keys in the forms the common terminals send them
// (xterm's CSI and SS3 forms, PuTTY's ESC [ n ~, the ANSI-BBS clients' ESC [ H / K):
// the keys the library knows act, every other sequence goes whole, and nothing of
// one moves a lightbar or types into an editor.
#include <gtest/gtest.h>

#include "tests/e2e/socket_caller.h"

namespace vornhalt::e2e {
namespace {

std::string Shown(std::string_view keys) {
  std::string out;
  for (char c : keys) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return out;
}

TEST(TerminalKeysTest, OpponentMenuTakesWholeSequences) {
  DoorDir dir;
  PrepareCall(dir, true);
  TcpPair pair = MakeTcpPair();
  ASSERT_TRUE(pair.door.valid());
  std::unique_ptr<DoorProcess> door = StartHeadless(dir, std::move(pair.door));
  SocketCaller caller(std::move(pair.caller), true);
  ASSERT_TRUE(GreetingToMainMenu(caller, door->pid(), dir.Read("begin.dat"), "Grimjaw"));
  caller.Enter();
  ASSERT_TRUE(caller.WaitForScreen("Who Would You Like To fight?")) << caller.ScreenDump();
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.MenuSelection() == "Straw Dummy"; }));

  // Each step's bar differs from the one before, so waiting for it shows the door
  // has taken every byte of the step; a key that moved the bar on its own way
  // would leave it elsewhere.
  const struct {
    const char* what;
    std::string keys;
    const char* bar;
  } steps[] = {
      {"F1 as PuTTY and the ANSI-BBS clients send it, then Down", "\x1b[11~" + std::string(kDown),
       "Pit Rat Jory"},
      {"xterm's F1, F2 and F7, then Down", "\x1bOP\x1b[12~\x1b[18~" + std::string(kDown),
       "Old Brannick"},
      {"PuTTY's End", "\x1b[4~", "The Vornhalt Champion"},
      {"PuTTY's Home", "\x1b[1~", "Straw Dummy"},
      {"xterm's End", "\x1b[F", "The Vornhalt Champion"},
      {"xterm's Home", "\x1b[H", "Straw Dummy"},
      {"xterm's End in application mode", "\x1bOF", "The Vornhalt Champion"},
      {"xterm's Home in application mode", "\x1bOH", "Straw Dummy"},
      {"the ANSI-BBS clients' End", "\x1b[K", "The Vornhalt Champion"},
      {"rxvt's Home", "\x1b[7~", "Straw Dummy"},
      {"PgDn and PgUp (PuTTY and xterm alike), then Down",
       "\x1b[6~\x1b[5~\x1b[2~" + std::string(kDown), "Pit Rat Jory"},
      {"Ctrl+Down as xterm sends it", "\x1b[1;5B", "Old Brannick"},
      {"Up in application mode", "\x1bOA", "Pit Rat Jory"},
  };
  for (const auto& step : steps) {
    caller.Send(step.keys);
    ASSERT_TRUE(caller.WaitUntil([&] { return caller.MenuSelection() == step.bar; }))
        << step.what << " (" << Shown(step.keys) << "): the bar rests on \""
        << caller.MenuSelection() << "\", not \"" << step.bar << "\"\n"
        << caller.ScreenDump();
  }
  caller.Close();
  EXPECT_TRUE(door->WaitExit().has_value());
}

TEST(TerminalKeysTest, AliasEditorIgnoresCursorAndFunctionKeys) {
  const struct {
    const char* what;
    std::string typed;
  } cases[] = {
      {"abc, Delete, Left, Enter", "abc\x1b[3~\x1b[D"},
      {"F1, Home, PgUp, End and Right between the letters",
       "a\x1b[11~b\x1b[1~\x1bOH\x1b[5~c\x1b[4~\x1bOC\x1b[1;5C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorDir dir;
    PrepareCall(dir, false);  // John Smith is new
    TcpPair pair = MakeTcpPair();
    ASSERT_TRUE(pair.door.valid());
    std::unique_ptr<DoorProcess> door = StartHeadless(dir, std::move(pair.door));
    SocketCaller caller(std::move(pair.caller), true);
    ASSERT_TRUE(caller.WaitForScreen("What would you like your alias to be? "))
        << caller.ScreenDump();
    ASSERT_TRUE(door->WaitIdle());
    caller.Send(c.typed);
    caller.Enter();
    // The door RETURN.BAT starts greets the fighter saved under the alias typed.
    ASSERT_TRUE(caller.WaitForData(dir.Read("begin.dat"))) << caller.ScreenDump();
    const std::string players = dir.Read("PLAYER.FIL");
    EXPECT_EQ(players.substr(0, players.find(" 500 ")), "John Smith\r\nabc\r\n")
        << Shown(players);
    caller.Close();
    EXPECT_TRUE(door->WaitExit().has_value());
  }
}

// An ESC on its own still wipes the alias typed so far, once the short wait after it
// has passed; the keys typed after it are the alias.
TEST(TerminalKeysTest, ALoneEscStillWipesTheAlias) {
  DoorDir dir;
  PrepareCall(dir, false);
  TcpPair pair = MakeTcpPair();
  ASSERT_TRUE(pair.door.valid());
  std::unique_ptr<DoorProcess> door = StartHeadless(dir, std::move(pair.door));
  SocketCaller caller(std::move(pair.caller), true);
  const std::string prompt = "What would you like your alias to be? ";
  ASSERT_TRUE(caller.WaitForScreen(prompt)) << caller.ScreenDump();
  ASSERT_TRUE(door->WaitIdle());
  caller.Send("abc");
  ASSERT_TRUE(caller.WaitForScreen(prompt + "abc")) << caller.ScreenDump();
  caller.Send("\x1b");
  ASSERT_TRUE(caller.WaitUntil([&] { return !caller.ScreenShows(prompt + "a"); }))
      << caller.ScreenDump();
  caller.Send("Zed");
  caller.Enter();
  ASSERT_TRUE(caller.WaitForData(dir.Read("begin.dat"))) << caller.ScreenDump();
  const std::string players = dir.Read("PLAYER.FIL");
  EXPECT_EQ(players.substr(0, players.find(" 500 ")), "John Smith\r\nZed\r\n") << Shown(players);
  caller.Close();
  EXPECT_TRUE(door->WaitExit().has_value());
}

}  // namespace
}  // namespace vornhalt::e2e
