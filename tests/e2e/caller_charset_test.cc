// The caller's character set on real calls: where the door learns it, what a sysop
// is told of a name it does not know, and a UTF-8 caller's typing reaching the game
// as CP437.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "lowlevel/cp437.h"
#include "tests/e2e/harness_socket_door.h"
#include "tests/e2e/socket_caller.h"

namespace vornhalt::e2e {
namespace {

std::unique_ptr<DoorProcess> StartWithCharset(const DoorDir& dir, Fd door_end,
                                              const std::string& charset) {
  return StartSocketDoor({.dir = dir.path(),
                          .args = {"DORINFO1.DEF"},
                          .env = {{"VORNHALT_LINE", "telnet-fd:3"}, {"VORNHALT_CHARSET", charset}}},
                         3, std::move(door_end));
}

// A socket call told VORNHALT_CHARSET=|charset|: a returning fighter's or a new one's.
struct CharsetCall {
  CharsetCall(const std::string& charset, bool returning) {
    PrepareCall(dir, returning);
    TcpPair pair = MakeTcpPair();
    if (!pair.caller.valid()) throw std::runtime_error("no loopback connection");
    door = StartWithCharset(dir, std::move(pair.door), charset);
    caller = std::make_unique<SocketCaller>(std::move(pair.caller), true);
  }
  DoorDir dir;
  std::unique_ptr<DoorProcess> door;
  std::unique_ptr<SocketCaller> caller;
};

TEST(CallerCharsetCallTest, AnUnknownSetIsToldToTheSysopAndTheCallerGetsCp437) {
  CharsetCall call("latin1", true);
  const DoorDir& dir = call.dir;
  DoorProcess* door = call.door.get();
  SocketCaller& caller = *call.caller;
  // The greeting's art arrives as the CP437 bytes of the file.
  const std::string begin = dir.Read("begin.dat");
  ASSERT_NE(begin.find_first_of("\xb0\xb1\xb2\xdb\xc4\xcd"), std::string::npos)
      << "the sample greeting has no CP437 art to tell the sets apart by";
  EXPECT_TRUE(caller.WaitForData(begin)) << caller.ScreenDump();
  EXPECT_TRUE(door->WaitForOutput("VORNHALT_CHARSET \"latin1\" is not one the door knows"))
      << door->Output();
  EXPECT_NE(dir.Read("VORNHALT.LOG").find("VORNHALT_CHARSET \"latin1\" is not one the door knows"),
            std::string::npos)
      << dir.Read("VORNHALT.LOG");
  caller.Close();
  EXPECT_TRUE(door->WaitExit().has_value());
}

TEST(CallerCharsetCallTest, AUtf8CallersAccentedAliasIsStoredInCp437) {
  CharsetCall call("utf-8", false);
  const DoorDir& dir = call.dir;
  DoorProcess* door = call.door.get();
  SocketCaller& caller = *call.caller;
  caller.TakeUtf8();
  ASSERT_TRUE(caller.WaitForData("What would you like your alias to be? ")) << caller.ScreenDump();
  // "Zoë", the ë split between two packets; a euro sign CP437 lacks types nothing.
  ASSERT_TRUE(door->WaitIdle());
  const size_t from = caller.data().size();
  caller.Send("Zo\xc3");
  ASSERT_TRUE(caller.WaitForData("Zo", from));
  caller.Send("\xab\xe2\x82\xac");
  // The echo is the character again, in UTF-8.
  ASSERT_TRUE(caller.WaitForData("Zo\xc3\xab", from)) << Printable(caller.data().substr(from));
  ASSERT_TRUE(door->WaitIdle());
  caller.Enter();
  ASSERT_TRUE(caller.WaitUntil(
      [&] { return dir.Read("PLAYER.FIL").find("\r\nZo\x89\r\n") != std::string::npos; }))
      << Printable(dir.Read("PLAYER.FIL"));
  EXPECT_EQ(caller.data().find("\xe2\x82\xac", from), std::string::npos)
      << "the euro sign was echoed";
  caller.Close();
  EXPECT_TRUE(door->WaitExit().has_value());
}

// VORNHALT_CHARSET=auto: a terminal that reports its cursor one column on gets UTF-8.
TEST(CallerCharsetCallTest, AutoGivesATerminalThatAnswersAsUtf8TheUtf8Picture) {
  CharsetCall call("auto", true);
  const DoorDir& dir = call.dir;
  DoorProcess* door = call.door.get();
  SocketCaller& caller = *call.caller;
  caller.TakeUtf8();
  ASSERT_TRUE(caller.WaitForData("\r\xc3\xa9\x1b[6n")) << Printable(caller.data());
  caller.Send("\x1b[1;2R");
  std::string begin;
  for (char c : dir.Read("begin.dat"))
    begin += static_cast<uint8_t>(c) < 0x80 ? std::string(1, c)
                                             : Utf8Encode(Cp437ToUnicode(static_cast<uint8_t>(c)));
  EXPECT_TRUE(caller.WaitForData(begin)) << caller.ScreenDump();
  EXPECT_TRUE(caller.WaitUntil([&] {
    return dir.Read("VORNHALT.LOG").find("asked for its character set: UTF-8") != std::string::npos;
  })) << dir.Read("VORNHALT.LOG");
  caller.Close();
  EXPECT_TRUE(door->WaitExit().has_value());
}

// A terminal that answers too late is a CP437 one, and its late report types nothing
// into the prompt it lands in.
TEST(CallerCharsetCallTest, AutoWithoutATimelyAnswerIsCp437AndTheLateReportTypesNothing) {
  CharsetCall call("auto", false);
  const DoorDir& dir = call.dir;
  DoorProcess* door = call.door.get();
  SocketCaller& caller = *call.caller;
  ASSERT_TRUE(caller.WaitForData("What would you like your alias to be? ")) << caller.ScreenDump();
  ASSERT_TRUE(door->WaitIdle());
  const size_t from = caller.data().size();
  caller.Send("Ka\x1b[1;2Rte");
  ASSERT_TRUE(caller.WaitForData("te", from)) << Printable(caller.data().substr(from));
  ASSERT_TRUE(door->WaitIdle());
  caller.Enter();
  ASSERT_TRUE(caller.WaitUntil(
      [&] { return dir.Read("PLAYER.FIL").find("\r\nKate\r\n") != std::string::npos; }))
      << Printable(dir.Read("PLAYER.FIL"));
  EXPECT_NE(dir.Read("VORNHALT.LOG").find("asked for its character set: IBM437"),
            std::string::npos)
      << dir.Read("VORNHALT.LOG");
  caller.Close();
  EXPECT_TRUE(door->WaitExit().has_value());
}

}  // namespace
}  // namespace vornhalt::e2e
