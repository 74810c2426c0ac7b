// The line editors: one line in a painted field, text through a picture mask, and
// several lines with word wrap. Every key is echoed to both screens.
#include "doorlib/input.h"

#include <algorithm>
#include <optional>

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

// What a slot keeps of a typed character: 9 a digit, x any, X any upper-cased, a a
// letter, A a letter upper-cased; nothing when the slot refuses it.
std::optional<char> SlotTakes(char slot, char c) {
  const char upper = UpperCase(std::string_view(&c, 1))[0];
  switch (slot) {
    case '9':
      if (c >= '0' && c <= '9') return c;
      break;
    case 'x':
      return c;
    case 'X':
      return upper;
    case 'a':
      if (IsLetter(c)) return c;
      break;
    case 'A':
      if (IsLetter(c)) return upper;
      break;
  }
  return std::nullopt;
}

// A cursor move of more than 16 bits' columns stops at the limit.
int Columns(size_t n) { return static_cast<int>(std::min<size_t>(n, INT16_MAX)); }

// The next key the menus know, waited for: cursor keys and characters.
std::string WaitForCursorKey(Door& door) {
  std::string key;
  do {
    door.DoorWaitKey();
    key = door.DoorPollCursorKey();
  } while (key.empty());
  return key;
}

// The line being typed, c last, has passed its width: the word it ends in (what
// follows its last blank within the width) moves to the next line with c, or c
// alone when the line has no blank there. The line shown holds |limit| characters;
// c is not on the screen yet. The line as it ends.
std::string WrapLine(Door& door, std::string& current, size_t limit, int left_column) {
  const char c = current.back();
  const size_t blank = current.find_last_of(' ', limit - 1);
  std::string moved;
  if (blank != std::string::npos) {
    moved = current.substr(blank + 1, limit - blank - 1);
    current.resize(blank + 1);
    RepeatRubout(door, static_cast<int>(moved.size()));
  } else {
    current.pop_back();
  }
  std::string ended = std::move(current);
  current = moved + c;
  DoorLocate(door, door.screen().CursorRow() + 1, left_column);
  door.DoorPrint(moved);
  return ended;
}

// A mask being filled in: the text as shown, and the position (1-based) whose column
// the cursor always stands on, from 1 to one past the last.
struct MaskEdit {
  Door& door;
  std::string_view mask;
  std::string answer;
  size_t pos = 1;

  void MoveLeft(size_t n) {
    if (n > 0) CursorLeft(door, Columns(n));
  }
  void MoveRight(size_t n) {
    if (n > 0) CursorRight(door, Columns(n));
  }
  bool AnySlotBlank() const {
    for (size_t i = 1; i <= mask.size(); ++i)
      if (MaskSlot(mask, i) && answer[i - 1] == ' ') return true;
    return false;
  }
  // The characters of the mask up to the next slot are written over as they are.
  void ShowLiterals() {
    while (pos <= mask.size() && !MaskSlot(mask, pos)) {
      door.DoorPrint(mask.substr(pos - 1, 1));
      ++pos;
    }
  }
  // The slot before the cursor is blanked; literals on the way are stepped over.
  void Backspace() {
    while (pos > 1) {
      --pos;
      if (MaskSlot(mask, pos)) {
        RepeatRubout(door, 1);
        answer[pos - 1] = ' ';
        break;
      }
      MoveLeft(1);
    }
  }
  void Right() {
    if (pos <= mask.size()) {
      ++pos;
      MoveRight(1);
    }
  }
  // Back to the slot before the cursor, or to the start.
  void Left() {
    while (pos > 1) {
      --pos;
      MoveLeft(1);
      if (MaskSlot(mask, pos)) break;
    }
  }
  void Home() {
    MoveLeft(pos - 1);
    pos = 1;
  }
  void End() {
    const size_t len = mask.size();
    if (pos < len) MoveRight(len - pos);
    if (pos > len) MoveLeft(pos - len);
    pos = len;
  }
  // A character the slot under the cursor takes is shown and kept there.
  void Type(char c) {
    if (!MaskSlot(mask, pos)) return;
    const std::optional<char> kept = SlotTakes(mask[pos - 1], c);
    if (!kept) return;
    door.DoorPrint(std::string_view(&*kept, 1));
    answer[pos - 1] = *kept;
    ++pos;
  }
};

}  // namespace

std::string DoorInputLine(Door& door, const std::string& prompt, Color field_color,
                          Color field_back, int16_t& length) {
  const auto old_fg = static_cast<Color>(door.screen().CurrentAttr() % 16);
  const auto old_bg = static_cast<Color>(door.screen().CurrentAttr() / 16);
  door.DoorPrint(prompt);
  std::string answer;

  bool upper = false;
  if (length < 0) {
    // -32768 has no positive twin in 16 bits; it means the longest field.
    length = static_cast<int16_t>(std::min(-int32_t{length}, int32_t{INT16_MAX}));
    upper = true;
  }

  DoorColor(door, field_color, field_back);
  // "\e[0D" would still move one column, so an empty field sends no move back.
  std::string field(static_cast<size_t>(length), ' ');
  if (length > 0) field += "\x1b[" + NumText(length) + "D";
  door.DoorPrint(field);

  for (;;) {
    door.DoorWaitKey();
    std::string key = door.DoorGetKey();
    if (upper) key = UpperCase(key);
    const char c = key[0];
    if (c == '\0') continue;  // a local key without a character
    if (c == '\r') break;
    if (c == '\x1b') {
      RepeatRubout(door, static_cast<int>(answer.size()));
      answer.clear();
    } else if (IsBackspaceKey(c)) {
      if (!answer.empty()) {
        answer.pop_back();
        RepeatRubout(door, 1);
      }
    } else if (ShownAlike(c) && answer.size() < static_cast<size_t>(length)) {
      door.DoorPrint(std::string_view(&c, 1));
      answer.push_back(c);
    }
  }

  DoorColor(door, old_fg, old_bg);
  NewLines(door, 1);
  return answer;
}

std::string DoorInputMask(Door& door, const std::string& mask) {
  if (mask.empty()) return {};  // no positions; "\e[0D" would move the cursor anyway
  MaskEdit edit{door, mask, {}};
  for (size_t i = 1; i <= mask.size(); ++i)
    edit.answer.push_back(MaskSlot(mask, i) ? ' ' : mask[i - 1]);
  door.DoorPrint(edit.answer);
  CursorLeft(door, Columns(mask.size()));

  const TerminalCodes& codes = door.codes();
  for (;;) {
    edit.ShowLiterals();
    const std::string key = WaitForCursorKey(door);
    if (key.size() == 1 && IsBackspaceKey(key[0])) {
      edit.Backspace();
    } else if (key == codes.KeyRight()) {
      edit.Right();
    } else if (key == codes.KeyLeft()) {
      edit.Left();
    } else if (key == "\r") {
      if (!edit.AnySlotBlank()) return edit.answer;
    } else if (key == codes.KeyHome()) {
      edit.Home();
    } else if (key == codes.KeyEnd()) {
      edit.End();
    } else if (key.size() == 1 && ShownAlike(key[0])) {
      edit.Type(key[0]);
    }
  }
}

std::vector<std::string> DoorInputText(Door& door, int max_lines, int left_column, int width,
                                       int esc_mode) {
  std::vector<std::string> lines;
  const size_t limit = static_cast<size_t>(std::max(width, 1));
  std::string current;
  DoorLocate(door, door.screen().CursorRow(), left_column);

  while (static_cast<int>(lines.size()) < max_lines) {
    std::string key;
    do {
      key = door.DoorGetKey();
    } while (key.size() == 2);  // local keys without a character
    const char c = key[0];

    if (c == '\r') {
      lines.push_back(std::move(current));
      current.clear();
      DoorLocate(door, door.screen().CursorRow() + 1, left_column);
    } else if (IsBackspaceKey(c)) {
      if (!current.empty()) {
        current.pop_back();
        // A rubout, not a bare backspace: the local screen's backspace blanks the
        // cell, a terminal's only moves, and both screens must keep one picture.
        RepeatRubout(door, 1);
      }
    } else if (c == '\x1b') {
      if (esc_mode == 0) {
        lines.push_back(std::move(current));
        return lines;
      }
    } else if (ShownAlike(c)) {
      current.push_back(c);
      const bool last_line = static_cast<int>(lines.size()) == max_lines - 1;
      if (current.size() > limit && !last_line)
        lines.push_back(WrapLine(door, current, limit, left_column));
      door.DoorPrint(std::string_view(&c, 1));
      if (last_line && current.size() >= limit) {
        lines.push_back(std::move(current));
        return lines;
      }
    }
  }
  return lines;
}

}  // namespace vornhalt
