/*
 * Writes small configuration files into an in-memory file system, has ReadGameConfig parse them
 * and checks the result. The items go by position, and a comma ends an item just as a line end
 * does, so most of the cases turn on how many items a text holds and which one lands in the money
 * field. A file that cannot supply all four gives an empty result, not a partly filled one.
 */
#include "game/config.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/files_fake.h"

namespace vornhalt {
namespace {

TEST(ReadGameConfigTest, ReadsTheFourItems) {
  FakeFileSystem files;
  // The lower-case key shows that the file is found whatever its case; the blanks around 500 are
  // dropped and the fifth line is ignored.
  files.files["vornhalt.cfg"] = "C:\\BBS\\DOOR.SYS\r\nMy Board\r\nanything\r\n 500 \r\nmore\r\n";
  auto config = ReadGameConfig(files);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->DropFileArg, "C:\\BBS\\DOOR.SYS");
  EXPECT_EQ(config->BoardName, "My Board");
  EXPECT_EQ(config->SpareItem, "anything");
  EXPECT_EQ(config->StartMoney, 500);
}

TEST(ReadGameConfigTest, AQuotedBoardNameKeepsItsComma) {
  FakeFileSystem files;
  files.files["VORNHALT.CFG"] = "door.sys\r\n\"Hub, The\"\r\nx\r\n250\r\n";
  auto config = ReadGameConfig(files);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->BoardName, "Hub, The");
  EXPECT_EQ(config->StartMoney, 250);
}

TEST(ReadGameConfigTest, AnUnquotedCommaMovesEveryLaterItem) {
  FakeFileSystem files;
  // Three lines, four items: door.sys, Hub, The, 250.
  files.files["VORNHALT.CFG"] = "door.sys\r\nHub, The\r\n250\r\n";
  auto config = ReadGameConfig(files);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->BoardName, "Hub");
  EXPECT_EQ(config->SpareItem, "The");
  EXPECT_EQ(config->StartMoney, 250);
  // With a fourth line, the shifted fourth item is no number: refused.
  files.files["VORNHALT.CFG"] = "door.sys\r\nHub, The\r\nx\r\n250\r\n";
  // The items are now door.sys, Hub, The, x, so x is read as the money and 250 is never reached.
  EXPECT_FALSE(ReadGameConfig(files));
}

struct BadConfig {
  const char* name;
  const char* contents;  // nullptr: no file
};
void PrintTo(const BadConfig& c, std::ostream* out) { *out << c.name; }

class BadConfigTest : public ::testing::TestWithParam<BadConfig> {};

TEST_P(BadConfigTest, IsRefused) {
  FakeFileSystem files;
  // A null pointer adds no file at all, which keeps the missing file apart from the empty one.
  if (GetParam().contents) files.files["VORNHALT.CFG"] = GetParam().contents;
  EXPECT_FALSE(ReadGameConfig(files));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfigTest,
    ::testing::Values(BadConfig{"Missing", nullptr}, BadConfig{"Empty", ""},
                      BadConfig{"ThreeLines", "door.sys\r\nBoard\r\nx\r\n"},
                      BadConfig{"MoneyNotANumber", "door.sys\r\nBoard\r\nx\r\nlots\r\n"},
                      BadConfig{"MoneyTooBig", "door.sys\r\nBoard\r\nx\r\n 50000 \r\n"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace vornhalt
