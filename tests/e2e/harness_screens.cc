// The caller's screen, rendered by the door library's own interpreter.
#include "tests/e2e/harness_screens.h"

#include "lowlevel/cp437.h"
#include "tests/e2e/harness_internal.h"

namespace vornhalt::e2e {

// Bytes from the door become cells of an 80x25 screen that tests read back as text. Feed turns
// UTF-8 into CP437 once TakeUtf8 has been called, holding an unfinished character in partial_
// between calls; Write then drops bare bells and passes the rest to screen_, which draws into
// buffer_, where the row readers look.
void CallerScreen::Feed(std::string_view bytes) {
  if (!utf8_) return Write(bytes);
  std::string cp437;
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      partial_.clear();
      cp437.push_back(c);
      continue;
    }
    // A new lead byte abandons an unfinished character, which leaves no question mark.
    if (byte >= 0xC0) partial_.clear();
    partial_.push_back(c);
    const uint8_t lead = static_cast<uint8_t>(partial_[0]);
    const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (size == 0) {  // no character starts this way
      cp437.push_back('?');
      partial_.clear();
    } else if (partial_.size() == size) {
      // The shift keeps the lead's payload bits: for E2 95 94, 0x7F >> 3 is 0x0F, giving 2, then
      // 0x95, then U+2554.
      char32_t code = lead & (0x7F >> size);
      for (size_t i = 1; i < size; ++i) code = (code << 6) | (partial_[i] & 0x3F);
      const int glyph = Cp437UpperFromUnicode(code);
      cp437.push_back(glyph < 0 ? '?' : static_cast<char>(glyph));
      partial_.clear();
    }
  }
  Write(cp437);
}

void CallerScreen::Write(std::string_view bytes) {
  for (size_t bell; (bell = bytes.find('\a')) != std::string_view::npos;) {
    screen_.LocalWrite(bytes.substr(0, bell));
    // Asked only after the bytes before the bell are written, so the state is the one the bell
    // meets.
    const bool in_a_code =
        screen_.EscState() != EscapeState::Text || screen_.MusicState() != MusicPhase::None ||
        screen_.AvatarNeed() != 0;
    if (in_a_code) screen_.LocalWrite("\a");
    bytes.remove_prefix(bell + 1);
  }
  screen_.LocalWrite(bytes);
}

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

// Rows are joined by line feeds, so text that wraps onto the next row is not found.
bool CallerScreen::Contains(std::string_view text) const {
  return Text().find(text) != std::string::npos;
}

}  // namespace vornhalt::e2e
