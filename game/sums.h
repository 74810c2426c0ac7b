// The game's sums on its 16-bit fields. A sum that leaves the field's range stops at
// its end: a rich fighter stays rich rather than turning into a debtor, and the file
// keeps holding numbers every reader takes.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vornhalt {

inline int16_t Sum16(int32_t a, int32_t b) {
  return static_cast<int16_t>(std::clamp<int32_t>(a + b, INT16_MIN, INT16_MAX));
}

}  // namespace vornhalt
