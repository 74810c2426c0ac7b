/*
 * Checks that ReadOpponents turns sixty items of text into ten opponents, or gives nothing at all.
 * Each test stores text in a FakeFileSystem and reads it back; the refusal and empty-name tests
 * alter a copy of what TenOpponents builds. The file is stored under two case spellings, and both
 * must be found.
 */
#include "game/opponents.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/files_fake.h"

namespace vornhalt {
namespace {

// Number i of foe k is k * 10 + i, so a value tells its place: 53 is Foe 5's third number,
// Attack2.
std::string TenOpponents() {
  std::string text;
  for (int k = 1; k <= 10; ++k) {
    text += "Foe " + std::to_string(k) + "\r\n";
    for (int i = 1; i <= 5; ++i) text += " " + std::to_string(k * 10 + i) + " \r\n";
  }
  return text;
}

TEST(ReadOpponentsTest, TenRecordsOfSixItemsInFileOrder) {
  FakeFileSystem files;
  // The eleventh record must be ignored, not refused.
  files.files["ENEMY.FIL"] = TenOpponents() + "Eleventh\r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n";
  auto o = ReadOpponents(files);
  ASSERT_TRUE(o);
  EXPECT_EQ((*o)[0].OpponentName, "Foe 1");
  EXPECT_EQ((*o)[0].OpponentHealth, 11);
  EXPECT_EQ((*o)[0].Attack1, 12);
  EXPECT_EQ((*o)[0].Attack2, 13);
  EXPECT_EQ((*o)[0].Attack3, 14);
  EXPECT_EQ((*o)[0].Reward, 15);
  EXPECT_EQ((*o)[9].OpponentName, "Foe 10");
  EXPECT_EQ((*o)[9].Reward, 105);
}

TEST(ReadOpponentsTest, ItemsMayShareLines) {
  FakeFileSystem files;
  // The quotes keep the comma inside the name, so this line still holds six items.
  std::string text = "\"Ogre, the Big\", 50, 5, 6, 7, 100\r\n";
  for (int k = 2; k <= 10; ++k) text += "Foe,1,2,3,4,5\r\n";
  files.files["Enemy.fil"] = text;
  auto o = ReadOpponents(files);
  ASSERT_TRUE(o);
  EXPECT_EQ((*o)[0].OpponentName, "Ogre, the Big");
  EXPECT_EQ((*o)[0].Reward, 100);
  EXPECT_EQ((*o)[9].Attack3, 4);
}

TEST(ReadOpponentsTest, MissingShortOrBadFilesAreRefused) {
  FakeFileSystem files;
  EXPECT_FALSE(ReadOpponents(files));
  std::string full = TenOpponents();
  // The cut leaves the blank before 105, which must not count as an item.
  files.files["Enemy.fil"] = full.substr(0, full.rfind("105"));  // 59 items
  EXPECT_FALSE(ReadOpponents(files));
  std::string bad = full;
  bad.replace(bad.find(" 53 "), 4, "lots");
  files.files["Enemy.fil"] = bad;
  EXPECT_FALSE(ReadOpponents(files));
  bad = full;
  // Digits alone are not enough: 99999 is refused for its size.
  bad.replace(bad.find(" 53 "), 4, "99999");
  files.files["Enemy.fil"] = bad;
  EXPECT_FALSE(ReadOpponents(files));
}

// The menu copes with an empty line (it has no hot key, the arrows reach it), so
// an unnamed opponent no longer makes the whole file unusable.
TEST(ReadOpponentsTest, AnEmptyNameIsTaken) {
  FakeFileSystem files;
  std::string full = TenOpponents();
  // The empty line replaces "Foe 1", so the count stays sixty.
  files.files["Enemy.fil"] = "\r\n" + full.substr(full.find("\r\n") + 2);
  auto o = ReadOpponents(files);
  ASSERT_TRUE(o);
  EXPECT_EQ((*o)[0].OpponentName, "");
  EXPECT_EQ((*o)[0].OpponentHealth, 11);
  EXPECT_EQ((*o)[9].OpponentName, "Foe 10");
}

}  // namespace
}  // namespace vornhalt
