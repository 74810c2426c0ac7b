#include "lowlevel/text_file.h"

#include "tests/support/fakes/files_fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vornhalt {
namespace {

// Hands out its text a few bytes per read, so line ends fall across reads.
class ChunkedFile : public InputFile {
 public:
  ChunkedFile(std::string text, size_t chunk) : text_(std::move(text)), chunk_(chunk) {}
  size_t Read(char* buf, size_t n) override {
    size_t count = std::min({n, chunk_, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, count);
    pos_ += count;
    return count;
  }

 private:
  std::string text_;
  size_t chunk_;
  size_t pos_ = 0;
};

struct Case {
  std::string input;
  std::vector<std::string> expected;
};

std::vector<std::string> Lines(const std::string& text, size_t chunk) {
  ChunkedFile file(text, chunk);
  LineReader reader(file);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  EXPECT_FALSE(reader.ReadLine(line));  // stays at the end
  return lines;
}

std::vector<std::string> Items(const std::string& text, size_t chunk) {
  ChunkedFile file(text, chunk);
  ItemReader reader(file);
  std::vector<std::string> items;
  std::string item;
  while (reader.ReadItem(item)) items.push_back(item);
  EXPECT_FALSE(reader.ReadItem(item));
  return items;
}

const size_t kChunks[] = {1, 2, 3, 4096};

TEST(LineReaderTest, LinesEndInCrLfOrLfOrAtTheEnd) {
  using S = std::string;
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n\n", {"", ""}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\rb\r\n", {"a\rb"}},  // a CR alone is a byte of the line
      {"a\r", {"a"}},          // ...except at the very end
      {"a\r\r\n", {"a\r"}},
      {"  blanks kept  \r\n", {"  blanks kept  "}},
      {S("x\0y\xFF\x1A\r\n", 7), {S("x\0y\xFF\x1A", 5)}},
  };
  for (size_t chunk : kChunks)
    for (const Case& c : cases) EXPECT_EQ(Lines(c.input, chunk), c.expected) << chunk;
}

TEST(LineReaderTest, ALineLongerThanTheBufferIsReadWhole) {
  const std::string longest(10000, 'x');
  EXPECT_EQ(Lines(longest + "\r\nz", 4096), (std::vector<std::string>{longest, "z"}));
}

TEST(ItemReaderTest, ItemsEndAtCommasAndLineEnds) {
  const Case cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"abc\r\n", {"abc"}},
      {"a,b\r\nc\r\n", {"a", "b", "c"}},
      {"  lead\r\n", {"lead"}},
      {"trail  \r\n", {"trail  "}},
      {" 100 \r\n-5 \r\n", {"100 ", "-5 "}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r\n", {"a\rb"}},
      {"x\r", {"x"}},
      // A blank line is one empty item: one item per line reads back line for line.
      {"\r\n", {""}},
      {"   \r\n", {""}},
      {"John Smith\r\n\r\n 100 \r\n", {"John Smith", "", "100 "}},
      // A comma always promises one more item.
      {"a,", {"a", ""}},
      {"a,\r\n", {"a", ""}},
      {",\r\n", {"", ""}},
      {"a,,b", {"a", "", "b"}},
  };
  for (size_t chunk : kChunks)
    for (const Case& c : cases) EXPECT_EQ(Items(c.input, chunk), c.expected) << chunk;
}

TEST(ItemReaderTest, QuotesHoldCommasAndEndAtTheirLine) {
  const Case cases[] = {
      {"\"x,y\"\r\n", {"x,y"}},
      {"  \"x,y\"  junk,z\r\n", {"x,y", "z"}},
      {"\"a\"\"b\"\r\n", {"a"}},
      {"\"\"\r\n", {""}},
      {"\"q\"", {"q"}},
      {"\"q\",", {"q", ""}},
      {"\"open, no close\r\nnext\r\n", {"open, no close", "next"}},
      {"ab\"c\r\n", {"ab\"c"}},  // only a leading quote opens
      {"\"Iron, Jaw\",200,5\r\n", {"Iron, Jaw", "200", "5"}},
  };
  for (size_t chunk : kChunks)
    for (const Case& c : cases) EXPECT_EQ(Items(c.input, chunk), c.expected) << chunk;
}

// Hands out its text, then fails as a bad sector would: no more bytes, failed().
class FailingFile : public InputFile {
 public:
  explicit FailingFile(std::string text) : text_(std::move(text)) {}
  size_t Read(char* buf, size_t n) override {
    size_t count = std::min(n, text_.size() - pos_);
    if (count == 0) {
      failed_ = true;
      return 0;
    }
    std::memcpy(buf, text_.data() + pos_, count);
    pos_ += count;
    return count;
  }
  bool failed() const override { return failed_; }

 private:
  std::string text_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// What the readers give before a read error: whole lines and items only, then
// false with failed() set, so a short read is never taken for the whole file.
TEST(ReadErrorTest, ReadersStopAndSayTheyFailed) {
  const Case line_cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\npart", {"a"}},  // the line cut short is no line
      {"a\r\nb\r", {"a"}},   // a CR before the error is no line end
  };
  for (const Case& c : line_cases) {
    FailingFile file(c.input);
    LineReader reader(file);
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, c.expected) << c.input;
    EXPECT_TRUE(reader.failed()) << c.input;
    EXPECT_EQ(line, "");
  }
  const Case item_cases[] = {
      {"", {}},
      {"a,b\r\n", {"a", "b"}},
      {"a,", {"a"}},  // the promised item after the comma never came
      {"a,\"open", {"a"}},
      {"x\r\npart", {"x"}},
  };
  for (const Case& c : item_cases) {
    FailingFile file(c.input);
    ItemReader reader(file);
    std::vector<std::string> items;
    std::string item;
    while (reader.ReadItem(item)) items.push_back(item);
    EXPECT_EQ(items, c.expected) << c.input;
    EXPECT_TRUE(reader.failed()) << c.input;
  }
  // A file that simply ends is no failure.
  ChunkedFile whole("a\r\n", 2);
  LineReader reader(whole);
  std::string line;
  while (reader.ReadLine(line)) {
  }
  EXPECT_FALSE(reader.failed());
}

}  // namespace
}  // namespace vornhalt

namespace vornhalt {
namespace {

TEST(LineReaderLimitTest, ALineLongerThanTheLimitComesInPieces) {
  using V = std::vector<std::string>;
  const struct {
    std::string input;
    V expected;
  } cases[] = {
      {std::string(10, 'a') + "\r\nbc", {"aaaa", "aaaa", "aa", "bc"}},
      // A line of exactly the limit, or of whole pieces, brings no empty line.
      {"aaaa\r\nbc", {"aaaa", "bc"}},
      {"aaaa\nbc\n", {"aaaa", "bc"}},
      {"aaaaaaaa\r\n", {"aaaa", "aaaa"}},
      {"aaaa\r", {"aaaa"}},
      {"aaaa", {"aaaa"}},
      // ...but an empty line after it is still one.
      {"aaaa\r\n\r\nb", {"aaaa", "", "b"}},
      {"aaaa\n\n", {"aaaa", ""}},
      // A CR inside the line after a full piece starts the next piece.
      {"aaaa\rb\r\n", {"aaaa", "\rb"}},
      {"aaaa\r\r\n", {"aaaa", "\r"}},
  };
  for (size_t chunk : kChunks) {
    for (const auto& c : cases) {
      ChunkedFile file(c.input, chunk);
      LineReader reader(file, 4);
      V lines;
      for (std::string line; reader.ReadLine(line);) lines.push_back(line);
      EXPECT_EQ(lines, c.expected) << testing::PrintToString(c.input) << " in chunks of " << chunk;
    }
  }
}

}  // namespace
}  // namespace vornhalt
