// The line editors: one line in a painted field, text through a picture mask, and
// several lines with word wrap. Every key is echoed to both screens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doorlib/color.h"
#include "doorlib/door.h"

namespace vornhalt {

// Prints the prompt, paints a field of |length| blanks in field on back and takes a
// line until Enter; Esc empties it, Backspace takes back one. A negative length
// upper-cases what is typed and is written back as its size. The colour in effect
// before is restored and the cursor goes to the next line. The line typed.
std::string DoorInputLine(Door& door, const std::string& prompt, Color field, Color back,
                          int16_t& length);

// Takes text through a picture mask: 9 a digit, x any key, X any key upper-cased, a a
// letter, A a letter upper-cased; every other character of the mask is shown and
// kept. Enter is taken only once every position is filled. The text as shown.
std::string DoorInputMask(Door& door, const std::string& mask);

// Takes up to max_lines lines from column left_column on, each wrapped at a word
// once it passes width; Enter ends a line. Esc ends the text when esc_mode is 0.
std::vector<std::string> DoorInputText(Door& door, int max_lines, int left_column, int width,
                                       int esc_mode);

}  // namespace vornhalt
