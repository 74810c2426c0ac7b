/*
 * Pins the column layout of the status banner, the texts built for a caller, and the numbers the
 * door runs on. The banner is compared by column ranges, since its labels have fixed places in an
 * 80-character line. BuildDoorTexts puts that same banner among its entries, next to values taken
 * from the caller record. ShortenIdleLimit changes a finished settings table in place, so it runs
 * after BuildDoorSettings and is checked against a fresh table.
 */
#include "game/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace vornhalt {
namespace {

// Columns count from 1, as on the screen.
std::string Columns(const std::string& line, int first, int last) {
  // Columns 66 to 72 become substr(65, 7): both ends are included.
  return line.substr(first - 1, last - first + 1);
}

TEST(StatusBannerTest, LabelsSitAtColumns66And74) {
  struct Case {
    std::string graphics;
    int16_t multitasker;
    std::string emulation_label;    // columns 66..72
    std::string multitasker_label;  // columns 74..79
  };
  // Labels keep their full width: an unmatched graphics value gives seven blanks, and the
  // multitasker numbers 6 and -1 fall back to DOS just as 0 does.
  const Case cases[] = {
      {"1", 0, " (ANSI)", " (DOS)"},  {"0", 0, "(ASCII)", " (DOS)"},
      {"", 0, "       ", " (DOS)"},   {"10", 0, "       ", " (DOS)"},  // "10" sorts before "2"
      {"2", 0, "  (AVT)", " (DOS)"},  {"3", 0, "  (AVT)", " (DOS)"},
      {"-1", 0, "       ", " (DOS)"}, {"1", 1, " (ANSI)", " (WIN)"},
      {"1", 2, " (ANSI)", "  (DV)"},  {"1", 3, " (ANSI)", "(DDOS)"},
      {"1", 4, " (ANSI)", " (PCM)"},  {"1", 5, " (ANSI)", "(OS/2)"},
      {"1", 6, " (ANSI)", " (DOS)"},  {"1", -1, " (ANSI)", " (DOS)"},
  };
  for (const Case& c : cases) {
    const std::string line = StatusBanner(c.graphics, c.multitasker);
    // This has to stop the test, because on a line that is too short substr would throw or return
    // fewer characters.
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(Columns(line, 66, 72), c.emulation_label) << '"' << c.graphics << '"';
    EXPECT_EQ(Columns(line, 73, 73), " ");
    EXPECT_EQ(Columns(line, 74, 79), c.multitasker_label) << c.multitasker;
    EXPECT_EQ(Columns(line, 80, 80), " ");
    // The subtraction is unsigned, so kBannerText must not grow beyond 65 characters or the count
    // wraps to a huge number.
    EXPECT_EQ(Columns(line, 1, 65), std::string(kBannerText) +
                                        std::string(65 - kBannerText.size(), ' '));
  }
}

TEST(DoorTextsTest, CallerTextsAndFixedLengths) {
  CallerRecord caller;
  caller.UserName = "John Smith";
  caller.City = "Lakeside";
  caller.BaudText = "2400 Baud";
  caller.ComPort = "2";
  caller.Graphics = "1";
  caller.TimeLeft = "45";
  DoorTexts t = BuildDoorTexts(caller, 0);
  EXPECT_EQ(t[Text::ChatHelloText], "\r\nHello John Smith, this is the Sysop.\r\n");
  EXPECT_EQ(t[Text::ChatHintText], "\xFE ESC to End Chat Mode\r\n");
  EXPECT_EQ(t[Text::ChatStartText], "\f\r\n\r\nSysop Chat Mode Entered...");
  EXPECT_EQ(t[Text::MorePromptText], "More Y/n? ");
  EXPECT_EQ(t[Text::MorePromptText].size(), 10u);
  // Two more backspaces than the ten characters of the prompt.
  EXPECT_EQ(t[Text::MoreEraseText], std::string(12, '\b'));
  EXPECT_EQ(t[Text::ChatSysopColor], "");
  EXPECT_EQ(t[Text::ChatUserColor], "");
  EXPECT_EQ(t[Text::StatusBannerText], StatusBanner("1", 0));
  // Entries 30 to 37 are read by number, so this also fails if one of them moves. The last two are
  // not echoes of the fields set above: 36 says "Local Mode" although ComPort is "2".
  EXPECT_EQ(t.at(30), "John Smith");
  EXPECT_EQ(t.at(31), "Lakeside");
  EXPECT_EQ(t.at(32), "2400 Baud");
  EXPECT_EQ(t.at(33), "2");
  EXPECT_EQ(t.at(34), "1");
  EXPECT_EQ(t.at(35), "45");
  EXPECT_EQ(t.at(36), "Local Mode");
  EXPECT_EQ(t.at(37), " min. ");
  // No text carries a colour code.
  for (const std::string& text : t.entries) EXPECT_EQ(text.find('\x1B'), std::string::npos);
}

// The door library's tests run on these settings, so what the others do shows there
// (delays, rows, colours, keys, the status line); these are the ones whose value no
// behaviour pins down to the unit.
TEST(DoorSettingsTest, ValuesNoBehaviourShowsAndTheIdleRelease) {
  DoorSettings s = BuildDoorSettings(0);
  EXPECT_EQ(s[Setting::SpareSetting10], 0);
  EXPECT_EQ(s[Setting::ShellRow], 5);
  EXPECT_EQ(s[Setting::LowTimeWarning], 120);
  EXPECT_EQ(s[Setting::SysopIntervened], 0);
  EXPECT_EQ(s[Setting::ReleaseIdle], 1);
  EXPECT_EQ(BuildDoorSettings(1)[Setting::ReleaseIdle], 0);
  EXPECT_EQ(BuildDoorSettings(-1)[Setting::ReleaseIdle], 1);
}

// Only plain digits from 1 to 120 are taken. Signs, blanks, units, fractions and numbers too large
// leave the limit at 120, and so does 121, since the limit may shrink but not grow.
TEST(DoorSettingsTest, TheTestsIdleLimitShortensOnlyToAWholeNumberOfSeconds) {
  struct Case {
    const char* value;
    int16_t limit;
  } cases[] = {
      {nullptr, 120}, {"", 120},   {"5", 5},    {"1", 1},     {"120", 120}, {"121", 120},
      {"0", 120},     {"-4", 120}, {"5s", 120}, {" 5", 120},  {"2.5", 120},
      {"99999999999", 120},
  };
  for (const Case& c : cases) {
    DoorSettings s = BuildDoorSettings(0);
    ShortenIdleLimit(s, c.value);
    EXPECT_EQ(s[Setting::IdleTimeout], c.limit) << (c.value ? c.value : "(unset)");
    // Nothing else moves.
    DoorSettings others = BuildDoorSettings(0);
    // Comparing whole tables after setting this one entry catches a write to a wrong one.
    others[Setting::IdleTimeout] = c.limit;
    EXPECT_EQ(s.entries, others.entries) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace vornhalt
