#include "doorlib/terminal_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/door_fixture.h"
#include "tests/support/screen_fixture.h"

namespace vornhalt {
namespace {

// Each fixed text does on an ANSI screen (the library's own, as a caller's terminal
// would) what its name says.
TEST(TerminalCodesTest, TheFixedTextsDoWhatTheirNamesSay) {
  const TerminalCodes codes;
  {
    Screen s;
    s.Write("ab" + codes.LineEnd() + "c");
    EXPECT_EQ(s.Row(1), "ab") << "LineEnd";
    EXPECT_EQ(s.Row(2), "c") << "LineEnd: the next row, from its first column";
  }
  {
    Screen s;
    s.Write("ab\r\ncd" + codes.FormFeed() + "e");
    EXPECT_EQ(s.Row(1), "e") << "FormFeed: the window cleared, the cursor home";
    EXPECT_EQ(s.Row(2), "") << "FormFeed";
  }
  {
    Screen s;
    s.Dots();
    s.Write("\x1b[Habc" + codes.Rubout());
    EXPECT_EQ(s.Row(1).substr(0, 4), "ab .") << "Rubout: the last character blanked";
    s.Write("X");
    EXPECT_EQ(s.Row(1).substr(0, 4), "abX.") << "Rubout: the cursor back on the blank";
  }
  {
    Screen s;
    s.Write("abc" + codes.Backspace() + "X");
    EXPECT_EQ(s.Row(1), "abX") << "Backspace: one column back";
  }
  {
    // The bell is the caller's alone: byte 7 on the line, until the door silences it.
    DoorFixture f;
    f.Init();
    f.fake.line.TakeSent();
    f.door.DoorBeep();
    EXPECT_EQ(f.fake.line.sent(), "\a") << "BellText";
  }
  {
    Screen s;
    s.Write("a" + codes.EscText() + "[2Cb");
    EXPECT_EQ(s.Row(1), "a  b") << "EscText starts a control sequence";
  }
  {
    Screen s;
    s.Write("\x1b[1;31;44m" + codes.ResetCode() + "z" + codes.BoldCode() + "y");
    EXPECT_EQ(s.At(1, 1).attr, 0x07) << "ResetCode: grey on black";
    EXPECT_EQ(s.At(1, 2).attr, 0x0F) << "BoldCode: the bright bit alone";
  }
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
