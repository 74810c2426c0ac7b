// Terminal settings for the caller's line: raw mode and putting a terminal back.
#pragma once

#include <termios.h>

namespace vornhalt {

// |found| in raw mode: no echo, no line editing, no signals from keys, no output
// processing, no flow control by the kernel (the door does its own). With
// |keep_format| the speed, data bits, parity and stop bits stay as found.
termios RawTerminal(const termios& found, bool keep_format);

// tcsetattr that does not stop a door that is not in the terminal's foreground.
bool SetTerminal(int fd, const termios& settings);

}  // namespace vornhalt
