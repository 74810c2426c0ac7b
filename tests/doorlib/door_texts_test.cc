// The texts' change count, which the status line trusts instead of comparing the
// texts it shows: every access that could change an entry must move it.
#include <gtest/gtest.h>

#include "doorlib/door_texts.h"

namespace vornhalt {
namespace {

TEST(DoorTextsTest, EveryWayAnEntryCanChangeMovesTheCount) {
  DoorTexts texts;
  texts[Text::MinutesText] = " min.";  // some count of its own before the steps
  texts[Text::PausedText] = " Paused";
  DoorTexts fresh;
  ASSERT_LT(fresh.changes(), texts.changes());

  uint64_t before = texts.changes();
  texts[Text::MinutesText][1] = 'M';  // in place, the length kept
  EXPECT_GT(texts.changes(), before);

  before = texts.changes();
  texts.at(kTextCount) = " mn..";  // by number
  EXPECT_GT(texts.changes(), before);

  // A new list counts as a change whatever the other list had counted, even less.
  before = texts.changes();
  texts = fresh;
  EXPECT_GT(texts.changes(), before);
  EXPECT_EQ(texts[Text::MinutesText], "");

  // Reading leaves the count as it is.
  before = texts.changes();
  const DoorTexts& read = texts;
  EXPECT_EQ(read[Text::PausedText], "");
  EXPECT_EQ(texts.changes(), before);
}

}  // namespace
}  // namespace vornhalt
