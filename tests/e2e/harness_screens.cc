// The caller's screen, rendered by the door library's own interpreter.
#include "tests/e2e/harness_screens.h"

#include "lowlevel/cp437.h"
#include "tests/e2e/harness_internal.h"

namespace vornhalt::e2e {

void CallerScreen::Feed(std::string_view bytes) {
  // Splits the bytes at each BEL. What precedes it is written first, because only then does the
  // interpreter's state tell whether the BEL belongs to a code: after "\x16\x01" it is passed on
  // as the colour, after "ab" it is dropped.
  for (size_t bell; (bell = bytes.find('\a')) != std::string_view::npos;) {
    screen_.LocalWrite(bytes.substr(0, bell));
    const bool in_a_code =
        screen_.EscState() != 0 || screen_.MusicState() != 0 || screen_.AvatarNeed() != 0;
    if (in_a_code) screen_.LocalWrite("\a");
    bytes.remove_prefix(bell + 1);
  }
  screen_.LocalWrite(bytes);
}

// Rows count from 1 here and from 0 in the buffer.
std::string CallerScreen::Row(int row) const {
  std::string text;
  for (int col = 0; col < kScreenCols; ++col)
    text += static_cast<char>(buffer_.At(row - 1, col).ch);
  return TrimRight(text);
}

std::string CallerScreen::RowUtf8(int row) const {
  std::string text;
  for (int col = 0; col < kScreenCols; ++col)
    text += Utf8Encode(Cp437ToUnicode(buffer_.At(row - 1, col).ch));
  return TrimRight(text);
}

std::string CallerScreen::Text() const {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) rows.push_back(Row(row));
  return Join(rows);
}

// Text running over a row's end matches only with the line feed in |text|.
bool CallerScreen::Contains(std::string_view text) const {
  return Text().find(text) != std::string::npos;
}

}  // namespace vornhalt::e2e
