#include "game/items.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fakes/files_fake.h"

namespace vornhalt {
namespace {

struct NumberCase {
  const char* item;
  std::optional<int16_t> value;
};
// GoogleTest finds this by argument lookup and uses it to describe a parameter. Going through
// std::string prints the item quoted, so "100 " and "100" can be told apart.
void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.item)) << " gives ";
  if (c.value) *out << *c.value; else *out << "nothing";
}

class NumberItemTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberItemTest, TakesOnlyWhole16BitNumbers) {
  EXPECT_EQ(NumberItem(GetParam().item), GetParam().value) << GetParam().item;
}

// The pairs 32767/32768 and -32768/-32769 sit on either side of the int16_t limits, and the
// 20-digit value exceeds even 64 bits. A bad tail refuses the whole item: "12abc" is not read as
// 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberItemTest,
    ::testing::Values(NumberCase{"100 ", 100}, NumberCase{" 100 ", 100}, NumberCase{"0", 0},
                      NumberCase{"-5 ", -5}, NumberCase{"32767", 32767},
                      NumberCase{"-32768", -32768}, NumberCase{"007", 7},
                      NumberCase{"32768", std::nullopt}, NumberCase{"-32769", std::nullopt},
                      NumberCase{"99999999999999999999", std::nullopt},
                      NumberCase{"", std::nullopt}, NumberCase{"  ", std::nullopt},
                      NumberCase{"-", std::nullopt}, NumberCase{"abc", std::nullopt},
                      NumberCase{"12abc", std::nullopt}, NumberCase{"1 2", std::nullopt},
                      NumberCase{"+5", std::nullopt}, NumberCase{"5.0", std::nullopt},
                      NumberCase{"&H10", std::nullopt}));

// The short reading against NumberItem on every item of up to six bytes made of
// blanks, minus signs, digits and one other byte, then on the number lines of the
// 16-bit range and just past it; the bytes after the item are never looked at.
TEST(ShortNumberItemTest, ReadsEveryShortItemAsNumberItemDoes) {
  auto short_number = [](const std::string& item, char after) -> std::optional<int16_t> {
    const std::string bytes = item + std::string(8, after);
    const int32_t v = ShortNumberItem(bytes.data(), item.size());
    if (v == kNoShortNumber) return std::nullopt;
    EXPECT_TRUE(v >= -32768 && v <= 32767) << item;
    return static_cast<int16_t>(v);
  };
  const char symbols[] = {' ', '-', '0', '7', '9', 'x'};
  std::string item;
  std::function<void(size_t)> each = [&](size_t length) {
    if (item.size() == length) {
      for (const char after : {'5', ' ', '-'})
        ASSERT_EQ(short_number(item, after), NumberItem(item)) << '"' << item << "\" then " << after;
      return;
    }
    for (char c : symbols) {
      item.push_back(c);
      each(length);
      item.pop_back();
    }
  };
  for (size_t length = 0; length <= 6; ++length) each(length);
  for (int v = -40000; v <= 40000; ++v) {
    const std::string n = std::to_string(v);
    for (const std::string& text : {n, " " + n + " ", "  " + n, "0" + n, " 000" + n, n + "   "}) {
      if (text.size() > 8) continue;
      ASSERT_EQ(short_number(text, '9'), NumberItem(text)) << '"' << text << '"';
    }
  }
  const std::string longer = "      12345";  // more than eight bytes: never a short item
  EXPECT_EQ(ShortNumberItem(longer.data(), longer.size()), kNoShortNumber);
  const std::string eight = "  -32768";  // all eight bytes its own
  EXPECT_EQ(ShortNumberItem(eight.data(), eight.size()), -32768);
}

TEST(NumberLineTest, LeadingBlankOrMinusAndOneTrailingBlank) {
  EXPECT_EQ(NumberLine(100), " 100 \r\n");
  EXPECT_EQ(NumberLine(0), " 0 \r\n");
  EXPECT_EQ(NumberLine(-32768), "-32768 \r\n");
}

// What TextLine writes must come back from the item reader as the same text.
class TextLineTest : public ::testing::TestWithParam<std::string> {};

TEST_P(TextLineTest, ReadsBackAsExactlyOneItemUnchanged) {
  FakeFileSystem files;
  // The number behind the text is a sentinel. If "Smith, John" were written without quotes, item 1
  // would be "John" and not 7.
  files.files["T.FIL"] = TextLine(GetParam()) + NumberLine(7);
  auto items = ReadItems(files, "T.FIL", 2);
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0], GetParam());
  EXPECT_EQ(NumberItem((*items)[1]), 7);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextLineTest,
                         ::testing::Values("Rex", "Smith, John", "  Rex", " ,", ",", "",
                                           "trailing  ", "it's \"fine\" inside",
                                           "\x80\xB0\xDB\xFE CP437"));

// A plain TEST can share this name because the parameterized cases register as Texts/TextLineTest.
// It does not derive from the fixture, so GetParam is unavailable here.
TEST(TextLineTest, QuotesOnlyWhenNeeded) {
  EXPECT_EQ(TextLine("Rex"), "Rex\r\n");
  EXPECT_EQ(TextLine("Smith, John"), "\"Smith, John\"\r\n");
  EXPECT_EQ(TextLine(" Rex"), "\" Rex\"\r\n");
}

TEST(LineItemTest, ReadsALineAsTheItemReaderWould) {
  EXPECT_EQ(LineItem("  Rex"), "Rex");
  EXPECT_EQ(LineItem("\"  Rex, the Red\""), "  Rex, the Red");
  EXPECT_EQ(LineItem("Rex, the Red"), "Rex");
  // Leading blanks go but trailing ones stay, which is why NumberItem has to accept "100 ".
  EXPECT_EQ(LineItem(" 500 "), "500 ");
  EXPECT_EQ(LineItem(""), "");
}

TEST(CleanTextTest, DropsControlBytesAndQuotes) {
  // Only the escape byte itself goes; the printable "[2J" after it stays. The flag decides about
  // double quotes: true drops them, false turns them into apostrophes.
  EXPECT_EQ(CleanText("R\x1B[2Jex\r\n\x7F\t", true), "R[2Jex");
  EXPECT_EQ(CleanText("a\"b\"", true), "ab");
  EXPECT_EQ(CleanText("a\"b\"", false), "a'b'");
  EXPECT_EQ(CleanText("\xB0\xFF", true), "\xB0\xFF");  // CP437 pictures stay
}

// The lines of a file as ForEachLine hands them out; nullopt when it says no.
std::optional<std::vector<std::string>> AllLines(FakeFileSystem& files, std::string_view name) {
  std::vector<std::string> lines;
  bool read = ForEachLine(files, name, [&lines](size_t index, const std::string& line) {
    EXPECT_EQ(index, lines.size());
    lines.push_back(line);
    return true;
  });
  // Lines collected before a failure are thrown away, so a caller can't mistake part of a file for
  // all of it.
  if (!read) return std::nullopt;
  return lines;
}

TEST(ForEachLineTest, OnlyAFileReadToItsLastByteCounts) {
  FakeFileSystem files;
  files.files["A.FIL"] = "one\r\ntwo\r\n";
  EXPECT_EQ(AllLines(files, "a.fil"), (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(AllLines(files, "B.FIL"));
  // The file has 10 bytes: offset 0 is its start, 5 the first byte of "two", and 9 the final line
  // feed.
  for (size_t at : {0u, 5u, 9u}) {
    files.read_errors["A.FIL"] = at;
    EXPECT_FALSE(AllLines(files, "a.fil")) << at;
    // Cleared so that the short read is tested on its own, without the error still set.
    files.read_errors.clear();
    files.short_reads["A.FIL"] = at;
    EXPECT_FALSE(AllLines(files, "a.fil")) << at;
    files.short_reads.clear();
  }
  // The callback stops the reading when it says so.
  int calls = 0;
  EXPECT_FALSE(ForEachLine(files, "a.fil", [&calls](size_t, const std::string&) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

// No line and no item longer than the longest text is ever held: the file is
// refused instead, as one no game wrote.
TEST(ForEachLineTest, ALineOrItemBeyondTheLongestTextRefusesTheFile) {
  FakeFileSystem files;
  const std::string longest(kLongestText, 'x');
  files.files["A.FIL"] = "one\r\n" + longest + "\r\n";
  EXPECT_EQ(AllLines(files, "a.fil"), (std::vector<std::string>{"one", longest}));
  EXPECT_TRUE(ReadItems(files, "a.fil", 2));
  // One character over the limit, in the second line, so the first line can still be read.
  files.files["A.FIL"] = "one\r\n" + longest + "x\r\ntwo\r\n";
  EXPECT_FALSE(AllLines(files, "a.fil"));
  EXPECT_FALSE(ReadItems(files, "a.fil", 2));
  EXPECT_TRUE(ReadItems(files, "a.fil", 1));  // the long one is never reached
  // Quotes and leading blanks do not count, since they are not part of the item.
  files.files["A.FIL"] = "  \"" + longest + "\"\r\n";
  EXPECT_EQ(ReadItems(files, "a.fil", 1), std::vector<std::string>{longest});
}

TEST(ReadItemsTest, TheItemsAreReadOnlyAsFarAsNeeded) {
  FakeFileSystem files;
  // An error after them does not matter, one before the last of them does.
  files.files["C.CFG"] = "1\r\n2\r\n3\r\n4\r\nrest\r\n";
  // Four items of three bytes each fill offsets 0 to 11, so 12 is the first byte of "rest", while
  // 9 is the digit 4 itself.
  files.read_errors["C.CFG"] = 12;
  EXPECT_TRUE(ReadItems(files, "C.CFG", 4));
  files.read_errors["C.CFG"] = 9;
  EXPECT_FALSE(ReadItems(files, "C.CFG", 4));
}

TEST(ReadItemsTest, MissingOrShortFileIsNothing) {
  FakeFileSystem files;
  EXPECT_FALSE(ReadItems(files, "A.CFG", 4));
  files.files["a.cfg"] = "1\r\n2\r\n3\r\n";
  EXPECT_FALSE(ReadItems(files, "A.CFG", 4));
  files.files["a.cfg"] = "1\r\n2\r\n3\r\n4\r\n5\r\n";
  auto items = ReadItems(files, "A.CFG", 4);
  // Stops the test here on a failed read, before the empty optional would be dereferenced.
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<std::string>{"1", "2", "3", "4"}));
}

}  // namespace
}  // namespace vornhalt
