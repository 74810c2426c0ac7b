// What a caller types ahead while a new fighter's door hands the call to the door
// RETURN.BAT starts: the first door may have read it already, and the next door
// must still get it, before anything that comes after it on the line.
#include <gtest/gtest.h>

#include "tests/e2e/socket_caller.h"

namespace vornhalt::e2e {
namespace {

bool RowHas(const SocketCaller& caller, int row, const std::string& text) {
  return caller.Row(row).find(text) != std::string::npos;
}

TEST(TypedAheadTest, AliasWithTwoEntersInOnePacketReachesTheFighterScreen) {
  const struct {
    const char* what;
    bool telnet;
    std::string typed;  // the alias and the Enter for the next door's greeting
  } lines[] = {{"telnet-fd:", true, std::string("Rex\r\0\r\0", 7)},
               {"fd: (the BBS speaks telnet)", false, "Rex\r\r"}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.what);
    DoorDir dir;
    PrepareCall(dir, false);  // John Smith is new
    TcpPair pair = MakeTcpPair();
    ASSERT_TRUE(pair.door.valid());
    std::unique_ptr<DoorProcess> door = StartHeadless(dir, std::move(pair.door), !line.telnet);
    SocketCaller caller(std::move(pair.caller), line.telnet);
    ASSERT_TRUE(caller.WaitForScreen("What would you like your alias to be? "))
        << caller.ScreenDump();
    ASSERT_TRUE(door->WaitIdle());
    caller.Send(line.typed);  // all at once
    ASSERT_TRUE(caller.WaitUntil([&] { return RowHas(caller, 6, "Rex") && RowHas(caller, 7, "500"); }))
        << caller.ScreenDump() << dir.Read("VORNHALT.LOG");
    caller.Close();
    EXPECT_TRUE(door->WaitExit().has_value());
  }
}

}  // namespace
}  // namespace vornhalt::e2e
