#include "lowlevel/telnet.h"

#include <cstring>

namespace vornhalt {

namespace {

void Command(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(TelnetCodec::kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetCodec::Offer() {
  std::string out;
  for (uint8_t option : {kEcho, kSuppressGoAhead}) {
    if (us_[option] != kNo) continue;
    us_[option] = kWantYes;
    Command(out, kWill, option);
  }
  return out;
}

bool TelnetCodec::DoorAccepts(uint8_t option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

// A client echoing what the door sends would loop every byte back to the game.
bool TelnetCodec::ClientMay(uint8_t option) {
  return option == kSuppressGoAhead || option == kBinary;
}

// Answers follow the state of each option, so a repeated request gets no second
// answer and a request the door made is taken as answered, never answered back.
// That alone does not end every argument: a caller that sends DO, DONT, DO before
// any answer has come leaves the door answering each of its answers as a fresh
// request, and a client that answers by the same rules then goes on for ever. So an
// option the door has answered kMaxAnswers times is negotiated no more.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  if (answers_[option] >= kMaxAnswers) return;
  const size_t before = replies.size();
  Answer(verb, option, replies);
  if (replies.size() != before) ++answers_[option];
}

void TelnetCodec::Answer(uint8_t verb, uint8_t option, std::string& replies) {
  switch (verb) {
    case kDo:
      if (us_[option] == kWantYes) {
        us_[option] = kYes;
      } else if (us_[option] == kNo) {
        if (DoorAccepts(option)) {
          us_[option] = kYes;
          Command(replies, kWill, option);
        } else {
          Command(replies, kWont, option);
        }
      }
      break;
    case kDont:
      if (us_[option] == kYes) Command(replies, kWont, option);
      us_[option] = kNo;
      break;
    case kWill:
      if (him_[option] == kWantYes) {
        him_[option] = kYes;
      } else if (him_[option] == kNo) {
        if (ClientMay(option)) {
          him_[option] = kYes;
          Command(replies, kDo, option);
        } else {
          Command(replies, kDont, option);
        }
      }
      break;
    case kWont:
      if (him_[option] == kYes) Command(replies, kDont, option);
      him_[option] = kNo;
      break;
    default:
      break;
  }
}

void TelnetCodec::Decode(std::string_view in, std::string& data, std::string& replies) {
  for (char c : in) {
    auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case In::kData:
        if (byte == kIac) {
          state_ = In::kIac;
          break;
        }
        if (after_cr_ && (byte == 0 || byte == '\n')) {
          after_cr_ = false;
          break;
        }
        after_cr_ = byte == '\r';
        data.push_back(c);
        break;
      case In::kIac:
        if (byte == kIac) {
          state_ = In::kData;
          after_cr_ = false;
          data.push_back(c);
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = In::kVerb;
        } else if (byte == kSb) {
          state_ = In::kSub;
        } else {
          state_ = In::kData;  // NOP, GA, AYT, ...: nothing for the game
        }
        break;
      case In::kVerb:
        Negotiate(verb_, byte, replies);
        state_ = In::kData;
        break;
      case In::kSub:
        if (byte == kIac) state_ = In::kSubIac;
        break;
      case In::kSubIac:
        // IAC SE ends it; IAC IAC is a data byte inside it; anything else is a
        // malformed end, which is taken as the end as well.
        state_ = byte == kSe ? In::kData : byte == kIac ? In::kSub : In::kData;
        break;
    }
  }
}

namespace {

constexpr size_t kShortPiece = 16;

bool WordHoldsIac(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const uint64_t flipped = ~word;  // a byte 255 is a zero byte here
  return ((flipped - kOnes) & ~flipped & kHighs) != 0;
}

// Whether a piece of at most kShortPiece bytes holds byte 255: a screen goes out in
// pieces of a dozen bytes, where a call to memchr costs more than two word tests
// (the second overlapping the first).
bool ShortPieceHoldsIac(const char* p, size_t n) {
  if (n >= 8) return WordHoldsIac(p) || WordHoldsIac(p + n - 8);
  for (; n > 0; ++p, --n)
    if (static_cast<uint8_t>(*p) == TelnetCodec::kIac) return true;
  return false;
}

}  // namespace

void TelnetCodec::Encode(std::string_view text, std::string& out) {
  if (text.size() <= kShortPiece && !ShortPieceHoldsIac(text.data(), text.size())) {
    out.append(text);
    return;
  }
  // Screens seldom hold the byte: the search runs a word at a time.
  for (;;) {
    const void* found = std::memchr(text.data(), kIac, text.size());
    if (found == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    out.append(text.data(), at + 1);
    out.push_back(static_cast<char>(kIac));
    text.remove_prefix(at + 1);
  }
  out.append(text);
}

}  // namespace vornhalt
