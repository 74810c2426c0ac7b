// Small text services of the door library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornhalt {

// Lower-cases A..Z, then upper-cases the first byte and every byte after one of
// "' -."; changes the argument and returns it.
std::string& ProperName(std::string& text);

// Decimal digits with a leading minus sign when negative, no blanks.
std::string NumText(int32_t n);

// Splits at each separator into at most count words (1-based list in words[0..]);
// count comes back as the number found.
void SplitWords(std::string_view text, std::vector<std::string>& words, int16_t& count,
                std::string_view separator);

std::string LengthPrefixed(std::string_view text);
std::string FromLengthPrefixed(std::string_view text);

// Upper-cases the ASCII letters only.
std::string UpperCase(std::string_view text);

// The code of the text's first byte (0..255), 0 for an empty text.
int16_t DoorAsc(std::string_view text);

// The directory path with its separator at the end: Linux's "/", added only when it
// is not there already.
std::string DoorPathSlash(std::string_view path);

// Whether a typed byte is shown alike by the local screen and by any caller's
// terminal: control bytes and DEL are acted on (or ignored) by a terminal, while
// the local screen draws a glyph or runs an AVATAR code for them, so an editor that
// echoes what the caller types takes only the others.
inline bool ShownAlike(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 32 && byte != 127;
}

// Backspace arrives as byte 8 or, from many terminals, as DEL (127).
inline bool IsBackspaceKey(char c) { return c == '\b' || c == '\x7f'; }

}  // namespace vornhalt
