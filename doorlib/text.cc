/*
 * Byte-wise string helpers that change the case of ASCII letters only, so bytes above 127 pass
 * through. They keep no state between calls; ProperName and SplitWords write into their arguments,
 * the others return new values. FromLengthPrefixed unpacks what LengthPrefixed packs.
 */
#include "doorlib/text.h"

#include <string_view>

namespace vornhalt {

namespace {
bool IsNameBreak(char c) { return c == '\'' || c == ' ' || c == '-' || c == '.'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

std::string& ProperName(std::string& text) {
  for (char& c : text) c = Lower(c);
  for (size_t i = 0; i < text.size(); ++i)
    if (i == 0 || IsNameBreak(text[i - 1])) text[i] = Upper(text[i]);
  return text;
}

std::string NumText(int32_t n) { return std::to_string(n); }

void SplitWords(std::string_view text, std::vector<std::string>& words, int16_t& count,
                std::string_view separator) {
  words.clear();
  int16_t found = 0;
  size_t start = 0;
  // An empty separator never matches, so the whole text is one word.
  while (found < count && !separator.empty()) {
    size_t d = text.find(separator, start);
    if (d == std::string_view::npos) break;
    words.emplace_back(text.substr(start, d - start));
    ++found;
    start = d + 1;  // one byte past the separator's first byte
  }
  // The text after the last separator is a word even when empty: "a,b," with count 5 gives "a",
  // "b", "" and count 3. With count 2 the loop has filled the list, and the rest is dropped.
  if (found < count && !text.empty()) {
    words.emplace_back(start <= text.size() ? text.substr(start) : std::string_view());
    ++found;
  }
  count = found;
}

std::string LengthPrefixed(std::string_view text) {
  std::string out;
  // Only 255 bytes fit behind a one-byte length.
  const std::string_view kept = text.substr(0, 255);
  out.push_back(static_cast<char>(static_cast<uint8_t>(kept.size())));
  out.append(kept);
  return out;
}

std::string FromLengthPrefixed(std::string_view text) {
  if (text.empty()) return {};
  // Without the cast, a signed char would turn lengths above 127 into huge sizes.
  size_t n = static_cast<uint8_t>(text[0]);
  // substr stops at the text's end: length 10 before three bytes yields those three.
  return std::string(text.substr(1, n));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

int16_t DoorAsc(std::string_view text) {
  return text.empty() ? 0 : static_cast<int16_t>(static_cast<uint8_t>(text[0]));
}

std::string DoorPathSlash(std::string_view path) {
  // Linux separates directories with "/".
  std::string out(path);
  // An empty path becomes "/", the root.
  if (out.empty() || out.back() != '/') out.push_back('/');
  return out;
}

}  // namespace vornhalt
