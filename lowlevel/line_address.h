// VORNHALT_LINE values: which connection the host driver uses for the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornhalt {

struct LineAddress {
  enum class Kind {
    kStdio,     // stdio: standard input and output; the BBS speaks telnet
    kFd,        // fd:N: an inherited socket or terminal, raw bytes
    kTelnetFd,  // telnet-fd:N: an inherited socket to the caller's telnet client
    kConnect,   // connect:HOST:PORT: the door connects; raw bytes
    kListen,    // listen:HOST:PORT: the door waits for one telnet caller
  };
  Kind kind = Kind::kStdio;
  int fd = -1;
  std::string host;
  uint16_t port = 0;  // 0 only for listen: any free port
  // ",ahead:N" after any form: a descriptor holding what the caller typed that the
  // door before this one had read and not used (the door RETURN.BAT starts reads it
  // first); -1 when none.
  int ahead_fd = -1;
  bool telnet() const { return kind == Kind::kTelnetFd || kind == Kind::kListen; }
};

// Reads a VORNHALT_LINE value. A bad one gives nothing and a message for the sysop
// that names the value and what is wrong with it.
std::optional<LineAddress> ParseLineAddress(std::string_view text, std::string& error);

}  // namespace vornhalt
