/*
 * Checks the translation between the PC's code page 437 and Unicode in both directions. Chosen
 * bytes are compared with the glyphs expected for them, all 256 are tested for taking up exactly
 * one screen column, and the upper half is sent there and back. The column check asks the C
 * library, which needs a UTF-8 locale for the time of the test.
 */
#include "lowlevel/cp437.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <set>

namespace vornhalt {
namespace {

// The glyph checks need a UTF-8 character classification; set for this thread only.
class Utf8Locale {
 public:
  // newlocale returns null if the system lacks this locale; ok() reports that and the thread's
  // locale stays untouched.
  Utf8Locale() : loc_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    if (loc_) old_ = uselocale(loc_);
  }
  ~Utf8Locale() {
    if (loc_) {
      // The old locale is put back first, since a locale still in use must not be freed.
      uselocale(old_);
      freelocale(loc_);
    }
  }
  bool ok() const { return loc_ != nullptr; }

 private:
  locale_t loc_;
  locale_t old_ = nullptr;
};

TEST(Cp437Test, KeyBytesShowAsTheirPcGlyphs) {
  struct Case {
    uint8_t byte;
    const char* glyph;
  };
  const Case cases[] = {
      {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xBB, "╗"}, {0xC8, "╚"}, {0xBC, "╝"},
      {0xCD, "═"}, {0xBA, "║"}, {0xD5, "╒"}, {0xB8, "╕"}, {0xD4, "╘"}, {0xBE, "╛"},
      {0xDA, "┌"}, {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"}, {0xC5, "┼"}, {0xCE, "╬"},
      {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"},
      {0xDD, "▌"}, {0xDE, "▐"}, {0xFE, "■"}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"},
      {0x07, "•"}, {0x0D, "♪"}, {0x10, "►"}, {0x11, "◄"}, {0x18, "↑"}, {0x1B, "←"},
      {0x1E, "▲"}, {0x1F, "▼"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"}, {0x9B, "¢"},
      {0x9E, "₧"}, {0xE0, "α"}, {0xE1, "ß"}, {0xE3, "π"}, {0xEC, "∞"}, {0xF1, "±"},
      {0xF8, "°"}, {0xFB, "√"}, {0xFD, "²"}, {0xFF, "\u00A0"}, {'A', "A"}, {'~', "~"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8Encode(Cp437ToUnicode(c.byte)), c.glyph) << "byte " << int{c.byte};
}

TEST(Cp437Test, EveryByteIsOneSingleWidthPrintableCodePoint) {
  Utf8Locale utf8;
  ASSERT_TRUE(utf8.ok());
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(iswprint(static_cast<wint_t>(cp))) << "byte " << b;
    // A glyph two columns wide, or none, would shift everything after it on a screen drawn cell by
    // cell.
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(cp)), 1) << "byte " << b;
  }
}

TEST(Cp437Test, AsciiStandsForItselfAndTheUpperHalfRoundTrips) {
  for (int b = 32; b < 127; ++b) EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(b)), char32_t(b));
  std::set<char32_t> seen;
  for (int b = 128; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    // insert reports false for a code point already seen; two bytes sharing one could not both be
    // found again.
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
    EXPECT_EQ(Cp437UpperFromUnicode(cp), b);
  }
}

TEST(Cp437Test, ReverseLookUpRefusesAsciiControlSymbolsAndForeignGlyphs) {
  // U+263A and U+2302 do have bytes, 01h and 7Fh, but outside the upper half, so the look-up
  // refuses them like glyphs the code page lacks.
  for (char32_t cp : {char32_t('A'), char32_t(0x263A), char32_t(0x2302), char32_t(0x20AC),
                      char32_t(0x00C0), char32_t(0x1F600)})
    EXPECT_EQ(Cp437UpperFromUnicode(cp), -1) << std::hex << uint32_t(cp);
}

}  // namespace
}  // namespace vornhalt
