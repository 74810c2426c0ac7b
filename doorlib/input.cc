// The line editors: one line in a painted field, text through a picture mask, and
// several lines with word wrap. Every key is echoed to both screens.
#include <algorithm>

#include "doorlib/door.h"
#include "doorlib/text.h"

namespace vornhalt {

namespace {

bool IsLetter(char c) {
  const char u = UpperCase(std::string_view(&c, 1))[0];
  return u >= 'A' && u <= 'Z';
}

// True when position pos (1-based) of the mask takes a typed key; past either end
// there is no slot.
bool MaskSlot(std::string_view mask, size_t pos) {
  if (pos < 1 || pos > mask.size()) return false;
  const char c = mask[pos - 1];
  return c == '9' || c == 'x' || c == 'X' || c == 'a' || c == 'A';
}

}  // namespace

void Door::DoorInputLine(const std::string& prompt, std::string& answer, int16_t field_color,
                         int16_t field_back, int16_t& length) {
  const auto old_fg = static_cast<int16_t>(local_.CurrentAttr() % 16);
  const auto old_bg = static_cast<int16_t>(local_.CurrentAttr() / 16);
  DoorPrint(prompt);
  answer.clear();

  bool upper = false;
  if (length < 0) {
    // -32768 has no positive twin in 16 bits; it means the longest field.
    length = static_cast<int16_t>(std::min(-int32_t{length}, int32_t{INT16_MAX}));
    upper = true;
  }

  DoorColor(field_color, field_back);
  // "\e[0D" would still move one column, so an empty field sends no move back.
  std::string field(static_cast<size_t>(length), ' ');
  if (length > 0) field += "\x1b[" + NumText(length) + "D";
  DoorPrint(field);

  for (;;) {
    DoorWaitKey();
    std::string key = DoorGetKey();
    if (upper) key = UpperCase(key);
    const char c = key[0];
    if (c == '\0') continue;  // a local key without a character
    if (c == '\r') break;
    if (c == '\x1b') {
      RepeatRubout(static_cast<int16_t>(answer.size()));
      answer.clear();
    } else if (IsBackspaceKey(c)) {
      if (!answer.empty()) {
        answer.pop_back();
        RepeatRubout(1);
      }
    } else if (ShownAlike(c) && answer.size() < static_cast<size_t>(length)) {
      DoorPrint(std::string_view(&c, 1));
      answer.push_back(c);
    }
  }

  DoorColor(old_fg, old_bg);
  NewLines(1);
}

void Door::DoorInputMask(const std::string& mask, std::string& answer) {
  answer.clear();
  if (mask.empty()) return;  // no positions; "\e[0D" would move the cursor anyway
  const size_t len = mask.size();

  // The cursor always stands on the column of position pos (1-based); pos runs
  // from 1 to one past the last position.
  for (size_t i = 1; i <= len; ++i) answer.push_back(MaskSlot(mask, i) ? ' ' : mask[i - 1]);
  DoorPrint(answer);
  CursorLeft(static_cast<int16_t>(std::min<size_t>(len, INT16_MAX)));
  size_t pos = 1;

  auto move_left = [&](size_t n) {
    if (n > 0) CursorLeft(static_cast<int16_t>(std::min<size_t>(n, INT16_MAX)));
  };
  auto move_right = [&](size_t n) {
    if (n > 0) CursorRight(static_cast<int16_t>(std::min<size_t>(n, INT16_MAX)));
  };
  auto any_slot_blank = [&] {
    for (size_t i = 1; i <= len; ++i)
      if (MaskSlot(mask, i) && answer[i - 1] == ' ') return true;
    return false;
  };

  for (;;) {
    while (pos <= len && !MaskSlot(mask, pos)) {
      DoorPrint(std::string_view(mask).substr(pos - 1, 1));
      ++pos;
    }

    std::string key;
    do {
      DoorWaitKey();
      key = DoorPollCursorKey();
    } while (key.empty());

    if (key.size() == 1 && IsBackspaceKey(key[0])) {
      while (pos > 1) {
        --pos;
        if (MaskSlot(mask, pos)) {
          RepeatRubout(1);
          answer[pos - 1] = ' ';
          break;
        }
        move_left(1);
      }
    } else if (key == codes_.KeyRight()) {
      if (pos <= len) {
        ++pos;
        move_right(1);
      }
    } else if (key == codes_.KeyLeft()) {
      while (pos > 1) {
        --pos;
        move_left(1);
        if (MaskSlot(mask, pos)) break;
      }
    } else if (key == "\r") {
      if (!any_slot_blank()) return;
    } else if (key == codes_.KeyHome()) {
      move_left(pos - 1);
      pos = 1;
    } else if (key == codes_.KeyEnd()) {
      if (pos < len) move_right(len - pos);
      if (pos > len) move_left(pos - len);
      pos = len;
    } else if (key.size() == 1 && ShownAlike(key[0]) && MaskSlot(mask, pos)) {
      char c = key[0];
      const char slot = mask[pos - 1];
      bool accepted = false;
      switch (slot) {
        case '9': accepted = c >= '0' && c <= '9'; break;
        case 'x': accepted = true; break;
        case 'X': accepted = true; c = UpperCase(key)[0]; break;
        case 'a': accepted = IsLetter(c); break;
        case 'A': accepted = IsLetter(c); c = UpperCase(key)[0]; break;
      }
      if (accepted) {
        DoorPrint(std::string_view(&c, 1));
        answer[pos - 1] = c;
        ++pos;
      }
    }
  }
}

void Door::DoorInputText(std::vector<std::string>& lines, int16_t max_lines,
                         int16_t left_column, int16_t width, int16_t esc_mode) {
  lines.clear();
  const size_t limit = static_cast<size_t>(std::max<int16_t>(width, 1));
  std::string current;
  DoorLocate(local_.CursorRow(), left_column);

  while (static_cast<int16_t>(lines.size()) < max_lines) {
    std::string key;
    do {
      key = DoorGetKey();
    } while (key.size() == 2);  // local keys without a character
    const char c = key[0];

    if (c == '\r') {
      lines.push_back(std::move(current));
      current.clear();
      DoorLocate(static_cast<int16_t>(local_.CursorRow() + 1), left_column);
    } else if (IsBackspaceKey(c)) {
      if (!current.empty()) {
        current.pop_back();
        // A rubout, not a bare backspace: the local screen's backspace blanks the
        // cell, a terminal's only moves, and both screens must keep one picture.
        RepeatRubout(1);
      }
    } else if (c == '\x1b') {
      if (esc_mode == 0) {
        lines.push_back(std::move(current));
        return;
      }
    } else if (ShownAlike(c)) {
      current.push_back(c);
      const bool last_line = static_cast<int16_t>(lines.size()) == max_lines - 1;
      if (current.size() > limit && !last_line) {
        // The line shown holds limit characters; the key is not on the screen yet.
        const size_t blank = current.find_last_of(' ', limit - 1);
        std::string moved;
        if (blank != std::string::npos) {
          moved = current.substr(blank + 1, limit - blank - 1);
          current.resize(blank + 1);
          RepeatRubout(static_cast<int16_t>(moved.size()));
        } else {
          current.pop_back();
        }
        lines.push_back(std::move(current));
        current = moved + c;
        DoorLocate(static_cast<int16_t>(local_.CursorRow() + 1), left_column);
        DoorPrint(moved);
      }
      DoorPrint(std::string_view(&c, 1));
      if (last_line && current.size() >= limit) {
        lines.push_back(std::move(current));
        return;
      }
    }
  }
}

}  // namespace vornhalt
