// The caller's end of the line, and what a telnet client makes of the bytes on it.
#include "tests/e2e/harness_telnet.h"

#include "tests/e2e/harness_internal.h"

namespace vornhalt::e2e {

// The state and the partial command outlive the call, so a command may be split between pieces:
// "\xff\xfb" waits in State::Option until "\x01" completes it.
void TelnetDecoder::Feed(std::string_view bytes) {
  constexpr char kSb = '\xfa', kSe = '\xf0', kWill = '\xfb', kDont = '\xfe';
  for (char c : bytes) {
    switch (state_) {
      case State::Data:
        if (c == kIac) {
          state_ = State::Iac;
          command_.assign(1, c);
        } else {
          data_ += c;
        }
        break;
      case State::Iac:
        if (c == kIac) {
          data_ += c;
          state_ = State::Data;
        } else if (c == kSb) {
          command_ += c;
          // The command codes WILL, WONT, DO and DONT are adjacent, 0xfb to 0xfe, and take one
          // option byte.
          state_ = State::Sub;
        } else if (c >= kWill && c <= kDont) {
          command_ += c;
          state_ = State::Option;
        } else {
          // Any other code is a complete command of two bytes.
          command_ += c;
          commands_.push_back(command_);
          state_ = State::Data;
        }
        break;
      case State::Option:
        command_ += c;
        commands_.push_back(command_);
        state_ = State::Data;
        break;
      case State::Sub:
        command_ += c;
        if (c == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        command_ += c;
        if (c == kSe) {
          commands_.push_back(command_);
          state_ = State::Data;
        } else {
          // Only IAC SE ends a subnegotiation. An IAC IAC inside it stays in the command as both
          // bytes, undoubled only in data.
          state_ = State::Sub;
        }
        break;
    }
  }
}

bool TelnetDecoder::HasCommand(std::string_view command) const {
  for (const auto& c : commands_)
    if (c == command) return true;
  return false;
}

// fd_ is declared before bytes_ and so initialised first; the collector needs its number.
CallerLine::CallerLine(Fd fd, Protocol protocol)
    : fd_(std::move(fd)), protocol_(protocol), bytes_(std::make_unique<ByteCollector>(fd_.get())) {}

CallerLine::~CallerLine() { bytes_->Stop(); }

void CallerLine::Send(std::string_view bytes) const { WriteAllTo(fd_.get(), bytes); }

// Decodes everything received from the start each time, so offsets into the data stay valid
// between calls.
TelnetDecoder CallerLine::Decoded() const {
  TelnetDecoder decoder;
  decoder.Feed(Raw());
  return decoder;
}

std::string CallerLine::Data() const {
  return protocol_ == Protocol::Raw ? Raw() : Decoded().data();
}

bool CallerLine::WaitForData(std::string_view text, size_t from,
                             std::chrono::milliseconds deadline) const {
  return WaitFor(
      [&] {
        const std::string data = Data();
        // An offset past the end means waiting on; substr would throw for it.
        return from <= data.size() &&
               std::string_view(data).substr(from).find(text) != std::string_view::npos;
      },
      deadline);
}

bool CallerLine::WaitEnded(std::chrono::milliseconds deadline) const {
  return WaitFor([&] { return bytes_->Ended(); }, deadline);
}

void CallerLine::Close() {
  // The collector stops before its descriptor is closed; what it gathered stays readable.
  bytes_->Stop();
  fd_.Reset();
}

}  // namespace vornhalt::e2e
