#include "game/items.h"

#include <cstring>
#include <vector>

#include "lowlevel/text_file.h"

namespace vornhalt {

namespace {

class TextInput : public InputFile {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  size_t Read(char* buf, size_t n) override {
    size_t count = text_.copy(buf, n, pos_);
    pos_ += count;
    return count;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool ForEachLine(FileSystem& files, std::string_view name,
                 const std::function<bool(size_t index, const std::string& line)>& each,
                 uint64_t* bytes) {
  std::unique_ptr<InputFile> file = files.OpenRead(name);
  if (!file) return false;
  // Lines are cut out of large blocks with memchr: every save reads all of a
  // PLAYER.FIL of many megabytes, most of its lines a few bytes long. The rules are
  // LineReader's: CR LF, a bare LF or the end of the file ends a line, and a CR is
  // part of the line end only right before an LF or at the end.
  std::vector<char> block(1 << 16);
  std::string line;     // the line so far
  bool open = false;    // line holds bytes of a line not ended yet
  uint64_t count = 0;
  size_t index = 0;
  for (size_t got; (got = file->Read(block.data(), block.size())) != 0;) {
    count += got;
    const char* at = block.data();
    const char* const end = at + got;
    while (at < end) {
      const auto* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      if (lf == nullptr) {
        line.append(at, end);
        open = true;
        // Held no longer than the longest line and the CR that may follow it.
        if (line.size() > kLongestText + 1) return false;
        break;
      }
      line.append(at, lf);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kLongestText || !each(index++, line)) return false;
      line.clear();
      open = false;
      at = lf + 1;
    }
  }
  if (file->failed()) return false;
  if (open) {
    if (line.back() == '\r') line.pop_back();
    if (line.size() > kLongestText || !each(index++, line)) return false;
  }
  // A read that ends early without an error is as short as a failed one.
  if (bytes != nullptr) *bytes = count;
  std::optional<uint64_t> size = file->size();
  return !size || *size == count;
}

std::string LineItem(std::string_view line) {
  TextInput input(line);
  ItemReader reader(input);
  std::string item;
  reader.ReadItem(item);
  return item;
}

std::optional<std::vector<std::string>> ReadItems(FileSystem& files, std::string_view name,
                                                  size_t count) {
  std::unique_ptr<InputFile> file = files.OpenRead(name);
  if (!file) return std::nullopt;
  ItemReader reader(*file, kLongestText);
  std::vector<std::string> items(count);
  for (std::string& item : items)
    if (!reader.ReadItem(item)) return std::nullopt;
  return items;
}

std::optional<int16_t> NumberItem(std::string_view item) {
  size_t i = 0;
  while (i < item.size() && item[i] == ' ') ++i;
  bool negative = i < item.size() && item[i] == '-';
  if (negative) ++i;
  size_t digits_start = i;
  int32_t value = 0;
  for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) {
    value = value * 10 + (item[i] - '0');
    if (value > 32768) return std::nullopt;  // stops before int32 could overflow
  }
  if (i == digits_start) return std::nullopt;
  while (i < item.size() && item[i] == ' ') ++i;
  if (i != item.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<int16_t>(value);
}

std::string NumberLine(int16_t value) {
  std::string line = value >= 0 ? " " : "";
  line += std::to_string(value);
  line += " \r\n";
  return line;
}

std::string TextLine(std::string_view text) {
  bool quote = text.find(',') != std::string_view::npos || (!text.empty() && text[0] == ' ');
  std::string line;
  if (quote) line += '"';
  line += text;
  if (quote) line += '"';
  line += "\r\n";
  return line;
}

std::string CleanText(std::string_view text, bool drop_quotes) {
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) continue;
    if (c == '"') {
      if (!drop_quotes) out += '\'';
      continue;
    }
    out += ch;
  }
  return out;
}

}  // namespace vornhalt
