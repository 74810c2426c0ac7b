// Code page 437, the PC's character set, and its Unicode glyphs.
#pragma once

#include <cstdint>
#include <string>

namespace vornhalt {

// The glyph the PC shows for a byte in text mode: the control range as its symbols
// (1 is a smiling face, 13 a note), 0 and 255 as blanks. Always printable.
char32_t Cp437ToUnicode(uint8_t byte);

// The byte 128..255 whose glyph is the code point, else -1. Only the upper half is
// looked up: ASCII stands for itself, and a control-range symbol typed by the sysop
// must not turn into a control byte.
int Cp437UpperFromUnicode(char32_t code_point);

// The code point as UTF-8, for diagnostics and tests.
std::string Utf8Encode(char32_t code_point);

}  // namespace vornhalt
