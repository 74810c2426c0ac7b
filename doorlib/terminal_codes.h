// The fixed texts the library sends the caller: the line end, the clears and
// rubouts, the bell, and the colour codes; and the key codes it hands out for the
// PC's cursor and editing keys. Made once with the Door and not changed after,
// except the bell, which the door may silence.
#pragma once

#include <array>
#include <string>

namespace vornhalt {

class TerminalCodes {
 public:
  TerminalCodes();

  const std::string& LineEnd() const { return line_end_; }  // CR LF
  const std::string& FormFeed() const { return form_feed_; }
  const std::string& Rubout() const { return rubout_; }  // back, blank, back
  const std::string& Backspace() const { return backspace_; }
  const std::string& BellText() const { return bell_text_; }  // empty when silenced
  const std::string& EscText() const { return esc_text_; }

  // ANSI colour codes; pc is a PC colour number 0..7 (only its low three bits count).
  const std::string& ResetCode() const { return reset_code_; }
  const std::string& BoldCode() const { return bold_code_; }
  const std::string& FgCode(int pc) const { return fg_code_[pc & 7]; }
  const std::string& BgCode(int pc) const { return bg_code_[pc & 7]; }

  // A local key without a character: NUL and its scan code.
  const std::string& KeyUp() const { return key_up_; }
  const std::string& KeyDown() const { return key_down_; }
  const std::string& KeyRight() const { return key_right_; }
  const std::string& KeyLeft() const { return key_left_; }
  const std::string& KeyHome() const { return key_home_; }
  const std::string& KeyEnd() const { return key_end_; }
  const std::string& KeyDelete() const { return key_delete_; }

  // The bell sounds (byte 7) or is silent (nothing is sent for it).
  void SetBell(bool on);

 private:
  std::string line_end_, form_feed_, rubout_, backspace_, bell_text_, esc_text_;
  std::string reset_code_, bold_code_;
  std::array<std::string, 8> fg_code_, bg_code_;
  std::string key_up_, key_down_, key_right_, key_left_, key_home_, key_end_, key_delete_;
};

}  // namespace vornhalt
