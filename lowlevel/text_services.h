// The two text services of the low-level layer.
#pragma once

#include <cstdint>
#include <string_view>

namespace vornhalt {

// The byte (0..255) at the 1-based position; -1 at 0, beyond the end, or negative.
int16_t CharCodeAt(std::string_view text, int16_t position);

// Blanks skipped, then "&H" hexadecimal or an optional "-" and decimal digits up to
// the first non-digit; 32-bit arithmetic that wraps without a check. No number: 0.
int32_t StrToLong(std::string_view text);

}  // namespace vornhalt
