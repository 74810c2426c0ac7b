#include "lowlevel/text_services.h"

namespace vornhalt {

int16_t CharCodeAt(std::string_view text, int16_t position) {
  // One unsigned comparison sends 0 and every negative position out of range.
  const auto index = static_cast<uint32_t>(static_cast<int32_t>(position)) - 1u;
  if (index >= text.size()) return -1;
  return static_cast<uint8_t>(text[index]);
}

namespace {

// The digit value of one character of a "&H" number. Every character counts:
// letters fold to 10.. by their low five bits, so "G" is 16 and a blank is 9.
int32_t HexDigit(uint8_t ch) {
  const int v = ch - 0x30;
  if (ch >= '0' && ch <= '9') return v;
  return static_cast<int8_t>((v & 0x1F) - 7);
}

// Sums digit x weight from the last digit backwards, wrapping at 32 bits as a 32-bit
// register does; unsigned arithmetic keeps the wrap well defined.
template <typename DigitOf>
uint32_t Accumulate(std::string_view digits, uint32_t base, DigitOf digit_of) {
  uint32_t value = 0, weight = 1;
  for (size_t i = digits.size(); i-- > 0;) {
    value += static_cast<uint32_t>(digit_of(static_cast<uint8_t>(digits[i]))) * weight;
    weight *= base;
  }
  return value;
}

}  // namespace

int32_t StrToLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view rest = text.substr(i);
  if (rest.empty()) return 0;

  if (rest[0] == '&') {
    // The "&" and the letter after it (normally H) are skipped unread.
    std::string_view digits = rest.size() > 2 ? rest.substr(2) : std::string_view();
    return static_cast<int32_t>(Accumulate(digits, 16, HexDigit));
  }

  bool negative = false;
  if (rest[0] == '-') {
    negative = true;
    rest.remove_prefix(1);
  }
  size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  uint32_t value = Accumulate(rest.substr(0, n), 10, [](uint8_t ch) { return ch - '0'; });
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace vornhalt
