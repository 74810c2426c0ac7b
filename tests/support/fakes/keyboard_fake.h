// A keyboard fed by the test.
#pragma once

#include <deque>
#include <string_view>

#include "lowlevel/keyboard.h"

namespace vornhalt {

class FakeKeyboard : public Keyboard {
 public:
  bool KbdAltUp() override;
  int16_t KbdReadKey() override;
  bool KbdKeyWaiting() override { return !keys_.empty(); }

  // A typed character (1..255).
  void Type(uint8_t ch) { keys_.push_back({ch, false}); }
  void Type(std::string_view text);
  // A key without a character, by scan code (Home, F1...).
  void Extended(int16_t scan_code) { keys_.push_back({static_cast<int16_t>(-scan_code), false}); }
  // An Alt combination, by scan code: seen as Alt held until it is read.
  void Alt(int16_t scan_code) { keys_.push_back({static_cast<int16_t>(-scan_code), true}); }

  size_t pending() const { return keys_.size(); }

 private:
  struct Entry {
    int16_t code;
    bool alt;
  };
  std::deque<Entry> keys_;
};

}  // namespace vornhalt
