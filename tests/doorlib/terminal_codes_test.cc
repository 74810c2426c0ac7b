/*
 * Checks the byte strings TerminalCodes hands out, comparing each accessor's result with a literal
 * written here, and that SetBell switches the bell text off and on.
 */
#include "doorlib/terminal_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vornhalt {
namespace {

// Backspace only moves the cursor; Rubout steps back, overwrites with a space and steps back
// again.
TEST(TerminalCodesTest, TheFixedTexts) {
  const TerminalCodes codes;
  const struct {
    const char* name;
    const std::string& got;
    std::string want;
  } cases[] = {
      {"LineEnd", codes.LineEnd(), "\r\n"},       {"FormFeed", codes.FormFeed(), "\f"},
      {"Rubout", codes.Rubout(), "\b \b"},        {"Backspace", codes.Backspace(), "\b"},
      {"BellText", codes.BellText(), "\a"},       {"EscText", codes.EscText(), "\x1b"},
      {"ResetCode", codes.ResetCode(), "\x1b[0m"}, {"BoldCode", codes.BoldCode(), "\x1b[1m"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// PC colour numbers against ANSI's: blue and red change places, so do cyan and
// yellow (brown); the bright bit plays no part in the code.
TEST(TerminalCodesTest, ColourCodesInAnsiNumbers) {
  const TerminalCodes codes;
  // Indexed by PC number: 1 (blue) gives '4', so FgCode(1) must be ESC[34m.
  const char ansi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  // Numbers 8 to 15 wrap through pc & 7: 12 expects the same codes as 4.
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(codes.FgCode(pc), std::string("\x1b[3") + ansi[pc & 7] + "m") << pc;
    EXPECT_EQ(codes.BgCode(pc), std::string("\x1b[4") + ansi[pc & 7] + "m") << pc;
  }
}

TEST(TerminalCodesTest, KeyCodesAreNulAndTheScanCode) {
  const TerminalCodes codes;
  const struct {
    const std::string& got;
    char scan;
  } cases[] = {{codes.KeyUp(), 'H'},   {codes.KeyDown(), 'P'}, {codes.KeyRight(), 'M'},
               {codes.KeyLeft(), 'K'}, {codes.KeyHome(), 'G'}, {codes.KeyEnd(), 'O'},
               {codes.KeyDelete(), 'S'}};
  std::set<std::string> seen;
  for (const auto& c : cases) {
    // The character list keeps the leading NUL; a C string would end there and compare empty.
    EXPECT_EQ(c.got, std::string({'\0', c.scan})) << c.scan;
    seen.insert(c.got);
  }
  // The set drops duplicates, so this count must grow with the table.
  EXPECT_EQ(seen.size(), 7u) << "every key its own code";
}

TEST(TerminalCodesTest, TheBellCanBeSilencedAndSoundAgain) {
  TerminalCodes codes;
  codes.SetBell(false);
  EXPECT_EQ(codes.BellText(), "");
  // Silencing must be reversible on the same object.
  codes.SetBell(true);
  EXPECT_EQ(codes.BellText(), "\a");
}

}  // namespace
}  // namespace vornhalt
