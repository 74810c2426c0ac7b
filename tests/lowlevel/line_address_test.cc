/*
 * Checks ParseLineAddress, which turns a VORNHALT_LINE value into a LineAddress or into an empty
 * result with an error message. Tables cover the accepted forms, the optional ",ahead:" descriptor
 * and the refused values. A further test checks for which forms telnet() holds.
 */
#include "lowlevel/line_address.h"

#include <gtest/gtest.h>

namespace vornhalt {
namespace {

using Kind = LineAddress::Kind;

TEST(LineAddressTest, ReadsEveryForm) {
  struct Case {
    const char* text;
    Kind kind;
    int fd;
    const char* host;
    uint16_t port;
  };
  // Fields a form does not use read as fd -1, an empty host and port 0. An IPv6 host stands in
  // brackets to keep its colons apart from the port, and loses them: "[::1]:2323" gives "::1".
  const Case cases[] = {
      {"stdio", Kind::kStdio, -1, "", 0},
      {"fd:0", Kind::kFd, 0, "", 0},
      {"fd:17", Kind::kFd, 17, "", 0},
      {"telnet-fd:5", Kind::kTelnetFd, 5, "", 0},
      {"connect:127.0.0.1:2323", Kind::kConnect, -1, "127.0.0.1", 2323},
      {"connect:localhost:65535", Kind::kConnect, -1, "localhost", 65535},
      {"listen:0.0.0.0:23", Kind::kListen, -1, "0.0.0.0", 23},
      {"listen:[::1]:2323", Kind::kListen, -1, "::1", 2323},
      {"listen:127.0.0.1:0", Kind::kListen, -1, "127.0.0.1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto address = ParseLineAddress(c.text, error);
    // ASSERT, because the checks below dereference the result.
    ASSERT_TRUE(address.has_value()) << error;
    EXPECT_EQ(address->kind, c.kind);
    EXPECT_EQ(address->fd, c.fd);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
}

// What the door before handed down of the caller's typing, after any form.
TEST(LineAddressTest, ReadsTheTypedAheadDescriptor) {
  const struct {
    const char* text;
    Kind kind;
    // Without the suffix ahead_fd is -1, since 0 is a real descriptor: "fd:4,ahead:0" gives 0.
    int fd, ahead_fd;
  } cases[] = {
      {"telnet-fd:3,ahead:7", Kind::kTelnetFd, 3, 7},
      {"fd:4,ahead:0", Kind::kFd, 4, 0},
      {"stdio,ahead:12", Kind::kStdio, -1, 12},
      {"telnet-fd:3", Kind::kTelnetFd, 3, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto address = ParseLineAddress(c.text, error);
    ASSERT_TRUE(address.has_value()) << error;
    EXPECT_EQ(address->kind, c.kind);
    EXPECT_EQ(address->fd, c.fd);
    EXPECT_EQ(address->ahead_fd, c.ahead_fd);
  }
  // A fault in either half refuses the whole value, and the message quotes all of it.
  for (const char* bad : {"fd:3,ahead:", "fd:3,ahead:x", "fd:3,ahead:-1", "fd:x,ahead:3"}) {
    std::string error;
    EXPECT_FALSE(ParseLineAddress(bad, error).has_value()) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

// The form decides, not the port: listen and connect both name port 23 here, but only listen
// speaks telnet.
TEST(LineAddressTest, TelnetIsSpokenOnlyWhereTheDoorHoldsTheCallersConnection) {
  std::string error;
  EXPECT_TRUE(ParseLineAddress("telnet-fd:3", error)->telnet());
  EXPECT_TRUE(ParseLineAddress("listen:127.0.0.1:23", error)->telnet());
  EXPECT_FALSE(ParseLineAddress("fd:3", error)->telnet());
  EXPECT_FALSE(ParseLineAddress("stdio", error)->telnet());
  EXPECT_FALSE(ParseLineAddress("connect:127.0.0.1:23", error)->telnet());
}

TEST(LineAddressTest, ABadValueIsNamedInTheMessage) {
  // Matching is exact, so capitals, a trailing space or a plus sign are refused. 65536 is one more
  // than a port can be, and 99999999999 does not fit an int. Port 0 is refused for connect though
  // listen accepts it.
  const char* bad[] = {"",           "STDIO",           "stdio ",         "fd:",
                       "fd:-1",      "fd:3x",           "fd:+3",          "telnet-fd:",
                       "connect:",   "connect:host",    "connect::23",    "connect:h:0",
                       "listen:h:65536", "listen:h:port", "serial:1",     "fd:99999999999"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseLineAddress(text, error).has_value());
    EXPECT_NE(error.find(std::string("VORNHALT_LINE=") + text), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vornhalt
