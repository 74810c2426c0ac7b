/*
 * Splits text into items and 16-bit numbers, and builds lines from values. LineItem and ReadItems
 * both go through ItemReader, one over a line in memory, the other over an opened file. NumberItem
 * and ShortNumberItem parse an item under the same blank, sign and range rules, the second working
 * on eight bytes at once.
 */
#include "game/items.h"

#include <bit>
#include <cstring>
#include <vector>

#include "lowlevel/text_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornhalt {

namespace {

class TextInput : public InputFile {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  size_t Read(char* buf, size_t n) override {
    size_t count = text_.copy(buf, n, pos_);
    pos_ += count;
    return count;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool ForEachLine(FileSystem& files, std::string_view name,
                 const std::function<bool(size_t index, const std::string& line)>& each,
                 uint64_t* bytes) {
  std::string line;
  return ForEachLineView(files, name, [&](size_t index, std::string_view text) {
    // One string serves all the lines, so the reference passed to each holds this line's text only
    // during that call.
    line.assign(text);
    return each(index, line);
  }, bytes);
}

std::string LineItem(std::string_view line) {
  TextInput input(line);
  ItemReader reader(input);
  std::string item;
  reader.ReadItem(item);
  return item;
}

// All or nothing: a file that does not open and one with fewer than count items both give nullopt.
std::optional<std::vector<std::string>> ReadItems(FileSystem& files, std::string_view name,
                                                  size_t count) {
  std::unique_ptr<InputFile> file = files.OpenRead(name);
  if (!file) return std::nullopt;
  ItemReader reader(*file, kLongestText);
  std::vector<std::string> items(count);
  for (std::string& item : items)
    if (!reader.ReadItem(item)) return std::nullopt;
  return items;
}

// Blanks, an optional minus, digits, blanks: " -5 " gives -5, while "+5", "- 5", "5a" and an empty
// item give nullopt.
std::optional<int16_t> NumberItem(std::string_view item) {
  size_t i = 0;
  while (i < item.size() && item[i] == ' ') ++i;
  bool negative = i < item.size() && item[i] == '-';
  if (negative) ++i;
  size_t digits_start = i;
  int32_t value = 0;
  for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) {
    value = value * 10 + (item[i] - '0');
    // 32768 has to pass here, since with a minus it is the valid -32768; the last range check
    // refuses it without one.
    if (value > 32768) return std::nullopt;  // stops before int32 could overflow
  }
  if (i == digits_start) return std::nullopt;
  while (i < item.size() && item[i] == ' ') ++i;
  if (i != item.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<int16_t>(value);
}

// Eight bytes are read whatever the size, so they must be readable even past a shorter item.
// kNoShortNumber also answers items over 8 bytes, which NumberItem may still accept.
int32_t ShortNumberItem(const char* at, size_t size) {
  if (size > 8) return kNoShortNumber;
  // Byte 0 of |word| is the item's first.
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(&word, at, 8);
  else
    for (int i = 0; i < 8; ++i) word |= uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
  unsigned digits = 0, blanks = 0, minus = 0;  // bit i: what byte i is
#if defined(__SSE2__)
  const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(word));
  const __m128i over_nine = _mm_subs_epu8(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), _mm_set1_epi8(9));
  digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(over_nine, _mm_setzero_si128())));
  blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
  minus = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))));
#else
  for (int i = 0; i < 8; ++i) {
    const auto c = static_cast<unsigned char>(word >> (8 * i));
    digits |= static_cast<unsigned>(static_cast<unsigned char>(c - '0') < 10) << i;
    blanks |= static_cast<unsigned>(c == ' ') << i;
    minus |= static_cast<unsigned>(c == '-') << i;
  }
#endif
  // The bytes past the item count as blanks.
  const unsigned inside = (1u << size) - 1;
  digits &= inside;
  minus &= inside;
  blanks = (blanks & inside) | (0xFFu & ~inside);
  // Blanks, a minus sign right before the digits, the digits side by side, blanks.
  const unsigned first = digits & (~digits + 1);
  // Adding the lowest digit bit carries through an unbroken run and clears it, while a gap leaves
  // a bit set. For " -42" digits is binary 1100 and first 100; their sum 10000 shares no bit with
  // digits, and minus is 10, just below first.
  if ((digits | blanks | minus) != 0xFF || digits == 0 || ((digits + first) & digits) != 0 ||
      (minus != 0 && minus != first >> 1))
    return kNoShortNumber;
  const int start = std::countr_zero(digits), count = std::countr_zero(~(digits >> start));
  // The digits moved to the end of the word, zeros before them, then all eight read
  // as one number.
  const uint64_t high = ~uint64_t{0} << (8 * (8 - count));
  uint64_t x = word << (8 * (8 - start - count));
  x = ((x & high) | (0x3030303030303030ULL & ~high)) - 0x3030303030303030ULL;
  // Each even byte becomes a two-digit number; the products then weight bytes 0, 2, 4 and 6 by
  // 1000000, 10000, 100 and 1, so "1234" gives 12 * 100 + 34.
  x = x * 10 + (x >> 8);
  x = (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  const auto value = static_cast<int32_t>(x);
  if (value > (minus != 0 ? 32768 : 32767)) return kNoShortNumber;
  return minus != 0 ? -value : value;
}

std::string NumberLine(int16_t value) {
  std::string line = value >= 0 ? " " : "";
  line += std::to_string(value);
  line += " \r\n";
  return line;
}

std::string TextLine(std::string_view text) {
  // The text goes in unescaped, so double quotes have to be taken out beforehand, as CleanText
  // does.
  bool quote = text.find(',') != std::string_view::npos || (!text.empty() && text[0] == ' ');
  std::string line;
  if (quote) line += '"';
  line += text;
  if (quote) line += '"';
  line += "\r\n";
  return line;
}

std::string CleanText(std::string_view text, bool drop_quotes) {
  std::string out;
  for (char ch : text) {
    // Unsigned, so bytes from 128 up are kept; as negative chars they would test below 32 and be
    // dropped.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) continue;
    if (c == '"') {
      if (!drop_quotes) out += '\'';
      continue;
    }
    out += ch;
  }
  return out;
}

}  // namespace vornhalt
