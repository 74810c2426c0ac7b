/*
 * Parses a line setting into a LineAddress by cutting pieces off the text: first the ",ahead:"
 * ending, then the form's prefix, then its descriptor or its host and port. Each failure returns
 * nothing and fills error with the whole value and the reason; on success error is left untouched.
 */
#include "lowlevel/line_address.h"

#include <charconv>

namespace vornhalt {

namespace {

constexpr std::string_view kForms =
    "stdio, fd:N, telnet-fd:N, connect:HOST:PORT or listen:HOST:PORT";

// Leaves text alone when the prefix does not match, so calls can be chained to try one form after
// another.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The whole text must be digits that fit T: "12x", "-1" and an overflowing number all fail.
template <typename T>
bool ParseNumber(std::string_view digits, T& value) {
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::optional<LineAddress> ParseLineAddress(std::string_view text, std::string& error) {
  const std::string quoted = "VORNHALT_LINE=" + std::string(text);
  LineAddress address;
  if (const size_t at = text.rfind(",ahead:"); at != std::string_view::npos) {
    if (!ParseNumber(text.substr(at + 7), address.ahead_fd)) {
      error = quoted + ": the descriptor after ahead: must be a number 0 or above";
      return std::nullopt;
    }
    // "fd:5,ahead:7" goes on as "fd:5", with 7 already stored.
    text = text.substr(0, at);
  }
  std::string_view rest = text;
  if (rest == "stdio") return address;
  if (TakePrefix(rest, "telnet-fd:") || TakePrefix(rest, "fd:")) {
    // rest has lost its prefix by now, but text still has it, so its first letter tells the two
    // forms apart.
    address.kind = text.substr(0, 1) == "t" ? LineAddress::Kind::kTelnetFd : LineAddress::Kind::kFd;
    if (!ParseNumber(rest, address.fd)) {
      error = quoted + ": the descriptor must be a number 0 or above";
      return std::nullopt;
    }
    return address;
  }
  bool connect = TakePrefix(rest, "connect:");
  if (connect || TakePrefix(rest, "listen:")) {
    address.kind = connect ? LineAddress::Kind::kConnect : LineAddress::Kind::kListen;
    // The last colon separates the port, as an IPv6 host has colons of its own.
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
      error = quoted + ": give HOST:PORT, for example 127.0.0.1:2323";
      return std::nullopt;
    }
    std::string_view host = rest.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);  // [::1]:2323
    }
    // Wider than the port field, so 65536 is caught below instead of wrapping to 0.
    unsigned port = 0;
    if (host.empty()) {
      error = quoted + ": the host is missing";
      return std::nullopt;
    }
    if (!ParseNumber(rest.substr(colon + 1), port) || port > 65535 || (connect && port == 0)) {
      error = quoted + ": the port must be a number from 1 to 65535";
      return std::nullopt;
    }
    address.host = std::string(host);
    address.port = static_cast<uint16_t>(port);
    return address;
  }
  error = quoted + ": not a line the door knows; use " + std::string(kForms);
  return std::nullopt;
}

}  // namespace vornhalt
