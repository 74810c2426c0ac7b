#include "lowlevel/caller_charset.h"

#include <array>
#include <cctype>

#include "lowlevel/cp437.h"

namespace vornhalt {

namespace {

// Stand-ins for 128..255, one character each so that every column stays where the
// door put it. Single box lines are - and |, double horizontal ones =, every corner
// and joint +; blocks and the dense shade #, the lighter shades . and :.
constexpr char kAsciiStandIns[] =
    // 80..8F: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "CueaaaaceeeiiiAA"
    // 90..9F: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "EaAooouuyOUcLYPf"
    // A0..AF: á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "aiounNao?--?" "?!<>"  // split: no trigraph
    // B0..BF: ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    ".:#|++++++|+++++"
    // C0..CF: └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "++++-++++++++=++"
    // D0..DF: ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "+++++++++++#####"
    // E0..EF: α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "aBGpSsutFOOd8oen"
    // F0..FF: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ (no-break space)
    "=+><()/~o..vn2# ";
static_assert(sizeof(kAsciiStandIns) == 129, "one stand-in for each byte 128..255");

// One glyph's UTF-8: every CP437 glyph is in the Basic Multilingual Plane.
struct Utf8Glyph {
  uint8_t size;
  char bytes[3];
};

std::array<Utf8Glyph, 128> MakeUtf8Table() {
  std::array<Utf8Glyph, 128> table{};
  for (int i = 0; i < 128; ++i) {
    const std::string utf8 = Utf8Encode(Cp437ToUnicode(static_cast<uint8_t>(128 + i)));
    table[i].size = static_cast<uint8_t>(utf8.size());
    for (size_t k = 0; k < utf8.size() && k < 3; ++k) table[i].bytes[k] = utf8[k];
  }
  return table;
}

const std::array<Utf8Glyph, 128>& Utf8Table() {
  static const std::array<Utf8Glyph, 128> table = MakeUtf8Table();
  return table;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
      return false;
  return true;
}

}  // namespace

std::optional<CallerCharset> ParseCallerCharset(std::string_view name) {
  if (SameName(name, "IBM437") || SameName(name, "CP437")) return CallerCharset::kCp437;
  if (SameName(name, "UTF-8")) return CallerCharset::kUtf8;
  if (SameName(name, "US-ASCII") || SameName(name, "ASCII")) return CallerCharset::kAscii;
  return std::nullopt;
}

const char* CallerCharsetName(CallerCharset set) {
  switch (set) {
    case CallerCharset::kUtf8:
      return "UTF-8";
    case CallerCharset::kAscii:
      return "US-ASCII";
    case CallerCharset::kCp437:
      break;
  }
  return "IBM437";
}

CallerCharsetChoice ChooseCallerCharset(std::string_view drop_file_set, const char* env_value) {
  CallerCharsetChoice choice;
  std::string_view name = drop_file_set;
  const bool from_env = name.empty() && env_value != nullptr && *env_value != '\0';
  if (from_env) name = env_value;
  if (name.empty()) return choice;
  if (from_env && SameName(name, "AUTO")) {
    choice.detect = true;
    return choice;
  }
  if (std::optional<CallerCharset> set = ParseCallerCharset(name)) {
    choice.set = *set;
  } else {
    choice.notice = std::string(from_env ? kCharsetVariable : "the drop file's character set") +
                    " \"" + std::string(name) +
                    "\" is not one the door knows (IBM437, CP437, UTF-8, US-ASCII, ASCII" +
                    (from_env ? ", auto" : "") + "): "
                    "the caller gets IBM437";
  }
  return choice;
}

char Cp437AsciiStandIn(uint8_t byte) {
  if (byte < 128) return static_cast<char>(byte);
  return kAsciiStandIns[byte - 128];
}

void AppendForCaller(CallerCharset set, std::string_view text, std::string& out) {
  if (set == CallerCharset::kCp437) {
    out.append(text);
    return;
  }
  const std::array<Utf8Glyph, 128>& utf8 = Utf8Table();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    // Runs of 7-bit bytes (most of any screen) go in one piece.
    const char* run = p;
    while (p != end && static_cast<unsigned char>(*p) < 128) ++p;
    if (p != run) out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    const uint8_t byte = static_cast<unsigned char>(*p++);
    if (set == CallerCharset::kAscii) {
      out.push_back(Cp437AsciiStandIn(byte));
    } else {
      const Utf8Glyph& glyph = utf8[byte - 128];
      out.append(glyph.bytes, glyph.size);
    }
  }
}

int Utf8KeyDecoder::Feed(uint8_t byte) {
  if (byte < 0x80) {
    need_ = 0;  // a character cut short is dropped; the key after it is not
    return byte;
  }
  if (byte < 0xC0) {
    if (need_ == 0) return -1;  // a continuation byte with no start
    code_ = (code_ << 6) | (byte & 0x3F);
    if (--need_ != 0) return -1;
    if (code_ < min_ || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ <= 0xDFFF)) return -1;
    return Cp437UpperFromUnicode(code_);
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_ = byte & 0x1F, min_ = 0x80, need_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_ = byte & 0x0F, min_ = 0x800, need_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_ = byte & 0x07, min_ = 0x10000, need_ = 3;
  } else {
    need_ = 0;  // C0, C1 and F5..FF begin nothing in UTF-8
  }
  return -1;
}

}  // namespace vornhalt
