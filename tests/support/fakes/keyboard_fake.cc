/*
 * Serves queued keys in order; the front one decides whether Alt is up.
 */
#include "tests/support/fakes/keyboard_fake.h"

namespace vornhalt {

bool FakeKeyboard::KbdAltUp() { return keys_.empty() || !keys_.front().alt; }

int16_t FakeKeyboard::KbdReadKey() {
  if (keys_.empty()) return 0;
  int16_t code = keys_.front().code;
  keys_.pop_front();
  return code;
}

void FakeKeyboard::Type(std::string_view text) {
  // Bytes above 127 stay positive, as negative codes are scan codes.
  for (char c : text) Type(static_cast<uint8_t>(c));
}

}  // namespace vornhalt
