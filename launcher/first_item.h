// The launcher's reader of the first item of VORNHALT.CFG, in a header of its own
// so that a test can hold it against the door's reader; the door never includes it.
#pragma once

#include <optional>
#include <string>

namespace start_launcher {

// True when c, just taken at `at`, ends a line: an LF, or a CR that an LF (taken
// with it) or the end of the text follows. A CR elsewhere is a byte of the item.
inline bool EndsLine(const std::string& text, size_t& at, char c) {
  if (c == '\n') return true;
  if (c != '\r') return false;
  if (at == text.size()) return true;
  if (text[at] != '\n') return false;
  ++at;
  return true;
}

// The first item of the file, by the rules the door reads it with: leading blanks
// skipped; an item ends at a comma or a line end and keeps its trailing blanks; an
// item in double quotes may hold commas, ends at its closing quote or at the line
// end when there is none, and whatever follows the quote up to the next comma or
// line end is dropped. Empty optional when the file holds no item at all (nothing
// but blanks and line ends), which the door would only take for an empty tail.
inline std::optional<std::string> FirstItem(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool in_quotes = at < text.size() && text[at] == '"';
  if (in_quotes) ++at;
  bool keep = true;  // false once the closing quote has passed
  std::string item;
  while (at < text.size()) {
    const char c = text[at++];
    if (EndsLine(text, at, c)) break;
    if (in_quotes) {
      if (c == '"') {
        in_quotes = false;
        keep = false;
        continue;
      }
    } else if (c == ',') {
      break;
    }
    if (keep) item.push_back(c);
  }
  // A CR that no line end follows is a byte of the item ("\r\r\n" holds "\r"), so
  // the blanks-only test looks at the item read, not only at the bytes.
  if (item.empty() && text.find_first_not_of(" \r\n") == std::string::npos) return std::nullopt;
  return item;
}

}  // namespace start_launcher
