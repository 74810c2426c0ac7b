#include "doorlib/terminal_codes.h"

namespace vornhalt {

// std::string literals where a short C string would be assigned: GCC 12 at -O3
// reports a false -Wrestrict overlap inside std::string for those.
using namespace std::string_literals;

TerminalCodes::TerminalCodes() {
  line_end_ = "\r\n"s;
  form_feed_ = "\f"s;
  rubout_ = "\b \b"s;
  backspace_ = "\b"s;
  bell_text_ = "\a"s;
  esc_text_ = "\x1b"s;

  reset_code_ = "\x1b[0m"s;
  bold_code_ = "\x1b[1m"s;
  // ANSI numbers its colours in another order than the PC: blue and red change places,
  // and so do cyan and yellow.
  static constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  for (int pc = 0; pc < 8; ++pc) {
    fg_code_[pc] = std::string("\x1b[3") + kAnsiDigit[pc] + "m";
    bg_code_[pc] = std::string("\x1b[4") + kAnsiDigit[pc] + "m";
  }

  auto key = [](char scan) { return std::string{'\0', scan}; };
  key_up_ = key('H');
  key_down_ = key('P');
  key_right_ = key('M');
  key_left_ = key('K');
  key_home_ = key('G');
  key_end_ = key('O');
  key_delete_ = key('S');
}

void TerminalCodes::SetBell(bool on) { bell_text_ = on ? "\a"s : std::string(); }

}  // namespace vornhalt
