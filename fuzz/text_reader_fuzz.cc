// Fuzz target for the readers of the game's text files: LineReader (whole lines and
// lines in pieces) and ItemReader, each held against a plain reference written from
// their rules over the whole text, whatever sizes the file's reads come in; and the
// launcher's reader of the first item against the door's.
//
// Input: byte 0 picks the piece length (low nibble: 0 none, else 1..15) and the read
// size (high nibble: 1 + n, or 4096 for 0); the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "launcher/first_item.h"
#include "lowlevel/text_file.h"

namespace {

using vornhalt::InputFile;
using vornhalt::ItemReader;
using vornhalt::LineReader;
using Lines = std::vector<std::string>;

class ChunkedFile : public InputFile {
 public:
  ChunkedFile(const std::string& text, size_t chunk) : text_(text), chunk_(chunk) {}
  size_t Read(char* buf, size_t n) override {
    const size_t count = std::min({n, chunk_, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, count);
    pos_ += count;
    return count;
  }

 private:
  const std::string& text_;
  size_t chunk_;
  size_t pos_ = 0;
};

// A line ends at LF, or at a CR that an LF or the end follows (the LF goes with
// it); an end at the very end starts no further line.
bool LineEndAt(const std::string& t, size_t& i) {
  if (t[i] == '\n') {
    ++i;
    return true;
  }
  if (t[i] == '\r' && (i + 1 == t.size() || t[i + 1] == '\n')) {
    i += i + 1 == t.size() ? 1 : 2;
    return true;
  }
  return false;
}

Lines ReferenceLines(const std::string& t) {
  Lines lines;
  std::string cur;
  bool open = false;  // bytes since the last line end
  for (size_t i = 0; i < t.size();) {
    if (LineEndAt(t, i)) {
      lines.push_back(cur);
      cur.clear();
      open = false;
    } else {
      cur.push_back(t[i++]);
      open = true;
    }
  }
  if (open) lines.push_back(cur);
  return lines;
}

// Each line cut into pieces of at most n bytes; an empty line stays one line.
Lines Pieces(const Lines& lines, size_t n) {
  Lines out;
  for (const std::string& l : lines) {
    if (l.empty()) out.push_back(l);
    for (size_t at = 0; at < l.size(); at += n) out.push_back(l.substr(at, n));
  }
  return out;
}

// Items: leading blanks skipped, an item ends at a comma or a line end, a quoted
// item keeps its commas and drops what follows its closing quote; a comma always
// promises one more item.
Lines ReferenceItems(const std::string& t) {
  Lines items;
  size_t i = 0;
  bool promised = false;
  while (i < t.size() || promised) {
    promised = false;
    std::string item;
    while (i < t.size() && t[i] == ' ') ++i;
    bool quoted = i < t.size() && t[i] == '"';
    if (quoted) ++i;
    bool keep = true;
    while (i < t.size()) {
      if (LineEndAt(t, i)) break;
      const char c = t[i++];
      if (quoted && c == '"') {
        quoted = false;
        keep = false;
        continue;
      }
      if (!quoted && c == ',') {
        promised = true;
        break;
      }
      if (keep) item.push_back(c);
    }
    items.push_back(item);
  }
  return items;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "text reader fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] & 15;
  const size_t chunk = (data[0] >> 4) == 0 ? 4096 : 1 + (data[0] >> 4);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const Lines lines = ReferenceLines(text);

  {
    ChunkedFile file(text, chunk);
    LineReader reader(file);
    Lines got;
    for (std::string line; reader.ReadLine(line);) got.push_back(line);
    if (got != lines) Fail("lines differ from the reference");
  }
  if (piece != 0) {
    ChunkedFile file(text, chunk);
    LineReader reader(file, piece);
    Lines got;
    for (std::string line; reader.ReadLine(line);) {
      if (line.size() > piece) Fail("a piece longer than the limit");
      got.push_back(line);
    }
    if (got != Pieces(lines, piece)) Fail("pieces differ from the reference");
  }

  const Lines items = ReferenceItems(text);
  {
    ChunkedFile file(text, chunk);
    ItemReader reader(file);
    Lines got;
    for (std::string item; reader.ReadItem(item);) got.push_back(item);
    if (got != items) Fail("items differ from the reference");
  }

  // The launcher starts the door with the first item the door itself would read;
  // a file of blanks and line ends only has none for the launcher, and the door
  // would read nothing or an empty item from it.
  const std::optional<std::string> first = start_launcher::FirstItem(text);
  if (first) {
    if (items.empty() || items[0] != *first) Fail("the launcher's first item is not the door's");
  } else if (!items.empty() && !items[0].empty()) {
    Fail("the launcher found no item where the door reads one");
  }
  return 0;
}
