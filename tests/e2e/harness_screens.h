// The caller's screen, rendered by the door library's own interpreter.
#pragma once

#include <string>
#include <string_view>

#include "doorlib/local_screen.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt::e2e {

// What an 80x25 ANSI terminal shows for the bytes fed to it, rendered by the door
// library's own local-screen interpreter (the one the sysop's console shows).
class CallerScreen {
 public:
  CallerScreen() = default;
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  // A BEL outside a code rings the terminal's bell and shows nothing (the library's
  // interpreter, drawing a PC screen, would leave its glyph at the cursor).
  void Feed(std::string_view bytes);
  // From now on the bytes are UTF-8 from a door that translates for the caller: each
  // character is shown as its CP437 glyph (a character split across feeds waits for
  // its end), so that the rows read as on a CP437 caller's screen.
  void TakeUtf8() { utf8_ = true; }
  // Row 1..25 as CP437 bytes, trailing blanks removed.
  std::string Row(int row) const;
  // Row 1..25 as the console shows it: Unicode glyphs in UTF-8, trailing blanks
  // removed, so that it compares with a tmux capture.
  std::string RowUtf8(int row) const;
  // Rows 1..25 joined by line feeds.
  std::string Text() const;
  bool Contains(std::string_view text) const;
  // Row and column 1-based.
  Cell At(int row, int col) const { return buffer_.At(row - 1, col - 1); }
  const TextBuffer& buffer() const { return buffer_; }

 private:
  void Write(std::string_view bytes);

  TextBuffer buffer_;
  LocalScreen screen_{buffer_};
  bool utf8_ = false;
  std::string partial_;  // the start of a UTF-8 character still to come
};

}  // namespace vornhalt::e2e
