// Telnet for a door that holds the caller's telnet connection itself: the options a
// door wants, answers to the client's negotiation, and the data bytes in between.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornhalt {

class TelnetCodec {
 public:
  static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
  static constexpr uint8_t kSb = 250, kSe = 240;
  static constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;

  // The door's opening offer: it echoes, and it sends no go-ahead, so the client
  // sends each key at once and does not echo it itself.
  std::string Offer();

  // Appends the data bytes of |in| to |data| and any negotiation answers to |replies|.
  // Never more data bytes come out than went in, never more than one answer for a
  // command, and no more than kMaxAnswers answers for an option in all; a
  // subnegotiation of any length is skipped without being stored. CR NUL and CR LF
  // arrive as CR.
  void Decode(std::string_view in, std::string& data, std::string& replies);

  // Appends |text| to |out| with byte 255 doubled.
  static void Encode(std::string_view text, std::string& out);

  bool DoorWill(uint8_t option) const { return us_[option] == kYes; }
  bool ClientWill(uint8_t option) const { return him_[option] == kYes; }

 private:
  enum OptionState : uint8_t { kNo, kYes, kWantYes };
  enum class In : uint8_t { kData, kIac, kVerb, kSub, kSubIac };

  // Answers to one option before the door stops negotiating it; a client settles
  // each option in one or two.
  static constexpr uint8_t kMaxAnswers = 8;

  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
  void Answer(uint8_t verb, uint8_t option, std::string& replies);
  static bool DoorAccepts(uint8_t option);
  static bool ClientMay(uint8_t option);

  In state_ = In::kData;
  uint8_t verb_ = 0;
  bool after_cr_ = false;
  std::array<OptionState, 256> us_{};   // options the door performs
  std::array<OptionState, 256> him_{};  // options the client performs
  std::array<uint8_t, 256> answers_{};  // answers sent, per option
};

}  // namespace vornhalt
