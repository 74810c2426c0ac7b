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
  std::string line;
  return ForEachLineView(files, name, [&](size_t index, std::string_view text) {
    line.assign(text);
    return each(index, line);
  }, bytes);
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
