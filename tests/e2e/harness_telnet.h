// The caller's end of the line, and what a telnet client makes of the bytes on it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_screens.h"

namespace vornhalt::e2e {

// A telnet client's view of a byte stream: the data it would show (IAC IAC is one
// byte 255) and the commands it would answer, kept apart. Fed in any pieces.
class TelnetDecoder {
 public:
  void Feed(std::string_view bytes);
  const std::string& data() const { return data_; }
  // Each command whole, IAC included: "\xff\xfb\x01" is IAC WILL ECHO; a
  // subnegotiation runs from IAC SB to IAC SE.
  const std::vector<std::string>& commands() const { return commands_; }
  bool HasCommand(std::string_view command) const;

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  State state_ = State::Data;
  std::string data_;
  std::string command_;
  std::vector<std::string> commands_;
};

// The caller's end of a connection to the door. What arrives is gathered by a thread
// of its own; for a telnet line, Data() is what a telnet client would show.
class CallerLine {
 public:
  enum class Protocol { Raw, Telnet };
  CallerLine(Fd fd, Protocol protocol);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  int fd() const { return fd_.get(); }
  // Keys as the caller's terminal sends them (for telnet: "\r\0" or "\r\n" for Enter,
  // 255 doubled, as the test chooses).
  void Send(std::string_view bytes) const;
  std::string Raw() const { return bytes_->Bytes(); }  // every byte received
  TelnetDecoder Decoded() const;                       // Raw() through a telnet client
  std::string Data() const;  // Raw() for a raw line, Decoded().data() for telnet
  size_t DataSize() const { return Data().size(); }
  // Waits until the data from offset |from| on contain |text|.
  bool WaitForData(std::string_view text, size_t from = 0,
                   std::chrono::milliseconds deadline = kDeadline) const;
  void Render(CallerScreen& screen) const { screen.Feed(Data()); }
  bool WaitEnded(std::chrono::milliseconds deadline = kDeadline) const;  // the door closed
  void Close();                                                          // the caller hangs up

 private:
  Fd fd_;
  Protocol protocol_;
  std::unique_ptr<ByteCollector> bytes_;
};

inline constexpr char kIac = '\xff';
inline const std::string kWillEcho = "\xff\xfb\x01";
inline const std::string kWillSuppressGoAhead = "\xff\xfb\x03";

}  // namespace vornhalt::e2e
