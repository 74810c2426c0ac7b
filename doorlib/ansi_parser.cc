// Text bytes, ANSI control sequences and ANSI music.
#include "doorlib/ansi_parser.h"

#include <algorithm>

namespace vornhalt {

namespace {

// ANSI colour number to PC colour number.
constexpr std::array<uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// Select graphic rendition: what each parameter value below 48 does to the
// attribute, as (attr AND keep) OR set; 7 (reverse) is not of that form and is done
// apart. A monochrome screen ignores the colour numbers.
constexpr int kSgrRules = 48;

struct SgrRule {
  uint8_t keep = 0xFF;
  uint8_t set = 0;
};
constexpr std::array<SgrRule, kSgrRules> MakeSgrRules(bool mono) {
  std::array<SgrRule, kSgrRules> rules{};
  rules[0] = {0x00, 0x07};  // reset
  rules[1] = {0xFF, 0x08};  // bright foreground
  rules[5] = {0xFF, 0x80};  // blink
  if (!mono) {
    for (int i = 0; i < 8; ++i) {
      rules[30 + i] = {static_cast<uint8_t>(~0x07), kAnsiToPc[i]};
      rules[40 + i] = {static_cast<uint8_t>(~0x70), static_cast<uint8_t>(kAnsiToPc[i] << 4)};
    }
  }
  return rules;
}
constexpr std::array<SgrRule, kSgrRules> kColourSgr = MakeSgrRules(false);
constexpr std::array<SgrRule, kSgrRules> kMonoSgr = MakeSgrRules(true);

unsigned ApplySgr(const SgrRule* rules, unsigned attr, int value) {
  if (value == 7) return (attr & 0x88) | ((attr & 0x07) << 4) | ((attr & 0x70) >> 4);
  if (value >= 0 && value < kSgrRules) return (attr & rules[value].keep) | rules[value].set;
  return attr;
}

}  // namespace

void AnsiParser::Reset() {
  esc_state_ = EscapeState::Text;
  music_state_ = MusicPhase::None;
  params_.fill(0);
  value_ = 0;
  count_ = 0;
  digits_ = false;
}

// --- Text bytes ---

void AnsiParser::TextByte(ScreenWindow& screen, uint8_t byte) {
  switch (byte) {
    case 22:  // an AVATAR command byte follows; dropped when AVATAR is off locally
      if (host_.OpenAvatarCode(AvatarOpening::Command)) esc_state_ = EscapeState::InCode;
      return;
    case 25:  // AVATAR character repeat: character, count; dropped likewise
      if (host_.OpenAvatarCode(AvatarOpening::CharRepeat)) esc_state_ = EscapeState::InCode;
      return;
    case 12:  // form feed
      screen.SetAttr(3);
      screen.ClearWindow();
      return;
    case 27:  // no AVATAR bytes are awaited outside a code, so none are left to cancel
      esc_state_ = EscapeState::AfterEscape;
      return;
    case 13:
      screen.CarriageReturn();
      return;
    case 10:
      screen.LineFeed();
      return;
    case 8:
      screen.Backspace();
      return;
    case 9:
      screen.Tab();
      return;
    default:
      screen.Printable(byte, true);
      return;
  }
}

void AnsiParser::AfterEscape(ScreenWindow& screen, uint8_t byte) {
  if (byte == '[') {
    StartControlSequence();
    return;
  }
  esc_state_ = EscapeState::Text;  // the ESC leaves no trace
  TextByte(screen, byte);
}

// --- Control sequences ---

bool AnsiParser::TakeDigit(uint8_t byte) {
  if (byte < '0' || byte > '9' || value_ >= 199) return false;
  value_ = static_cast<int16_t>(value_ * 10 + (byte - '0'));
  digits_ = true;
  return true;
}

const uint8_t* AnsiParser::SequenceRun(ScreenWindow& screen, const uint8_t* p,
                                       const uint8_t* end) {
  // TakeDigit and StoreParam on locals. Each stored number also goes at once into a
  // trial attribute, which becomes the colour only if the sequence ends in 'm': so
  // the colour is done with when the 'm' comes, without a second pass.
  const SgrRule* rules = screen.Mono() ? kMonoSgr.data() : kColourSgr.data();
  unsigned attr = screen.Attr();
  int value = value_;
  bool digits = digits_;
  int count = count_;
  if (count != 0) [[unlikely]] {  // a sequence begun in an earlier piece
    for (int i = 0; i < count; ++i) attr = ApplySgr(rules, attr, params_[i]);
  }
  for (;;) {
    // A whole number of one or two digits and the ';' or 'm' after it in one step:
    // nearly every number of a real screen is one. The rest go byte by byte below.
    while (!digits && count < 10 && end - p >= 3) {
      const unsigned high = p[0] - unsigned{'0'};
      if (high > 9) break;
      const unsigned low = p[1] - unsigned{'0'};
      const bool two = low <= 9;
      const uint8_t after = two ? p[2] : p[1];
      if (after != ';' && after != 'm') break;
      const int number = static_cast<int>(two ? high * 10 + low : high);
      params_[count++] = static_cast<int16_t>(number);
      attr = ApplySgr(rules, attr, number);
      p += two ? 3 : 2;
      if (after == 'm') return EndColour(screen, attr, 0, false, count, p);
    }
    if (p == end) break;
    const uint8_t byte = *p;
    const unsigned digit = byte - unsigned{'0'};
    if (digit <= 9) {
      if (value >= 199) break;  // left to ControlByte, which ends the sequence
      value = value * 10 + static_cast<int>(digit);
      digits = true;
      ++p;
      continue;
    }
    if (byte != ';' && byte != 'm') break;
    // A number ends here (no digits, no number); an 'm' with no number at all
    // stands for 0. Without digits the value is 0.
    if (count < 10 && (digits || (byte == 'm' && count == 0))) {
      params_[count++] = static_cast<int16_t>(value);
      attr = ApplySgr(rules, attr, value);
      value = 0;
      digits = false;
    }
    if (byte == 'm') return EndColour(screen, attr, value, digits, count, p + 1);
    ++p;
  }
  value_ = static_cast<int16_t>(value);
  digits_ = digits;
  count_ = static_cast<int16_t>(count);
  if (p == end) return p;
  ControlByte(screen, *p);
  return p + 1;
}

const uint8_t* AnsiParser::EndColour(ScreenWindow& screen, unsigned attr, int value,
                                     bool digits, int count, const uint8_t* next) {
  value_ = static_cast<int16_t>(value);
  digits_ = digits;
  count_ = static_cast<int16_t>(count);
  esc_state_ = EscapeState::Text;
  screen.SetAttr(static_cast<uint8_t>(attr));
  return next;
}

void AnsiParser::ControlByte(ScreenWindow& screen, uint8_t byte) {
  switch (byte) {
    case 'M':  // ANSI music; the sequence stays open
      music_state_ = MusicPhase::AfterM;
      return;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      if (TakeDigit(byte)) return;
      esc_state_ = EscapeState::Text;  // an overlong number ends the sequence; the digit is text
      TextByte(screen, byte);
      return;
    case ';':
      StoreParam();
      return;
    default:
      break;
  }
  esc_state_ = EscapeState::Text;  // every other byte ends the sequence
  switch (byte) {
    case 'H':
    case 'f':  // a 0 counts as 1, like an absent parameter
      StoreParam();
      screen.MoveTo(screen.WindowTop() - 1 + std::max<int>(params_[0], 1),
                    screen.WindowLeft() - 1 + std::max<int>(params_[1], 1));
      return;
    case 'A':
      StoreParam();
      screen.MoveToRow(screen.CursorRow() - CountParam());
      return;
    case 'B':  // no scrolling
      StoreParam();
      screen.MoveToRow(screen.CursorRow() + CountParam());
      return;
    case 'C':
      StoreParam();
      screen.MoveToCol(screen.CursorCol() + CountParam());
      return;
    case 'D':
      StoreParam();
      screen.MoveToCol(screen.CursorCol() - CountParam());
      return;
    case 's':
      screen.SaveCursor();
      return;
    case 'u':
      screen.RestoreCursor();
      return;
    case 'J':  // whatever the parameter
      screen.ClearWindow();
      return;
    case 'K':
      screen.BlankToRight();
      return;
    case 'm':
      screen.SetAttr(Rendition(screen.Attr(), screen.Mono()));
      return;
    case 'n':  // a status report would go nowhere
      return;
    default:
      TextByte(screen, byte);
      return;
  }
}

void AnsiParser::StoreParam() {
  // An empty parameter stores nothing and resets nothing, so the next digits go
  // into the same index; past the tenth, the digits run on into one value.
  if (count_ < 10 && digits_) {
    params_[count_] = value_;
    ++count_;
    value_ = 0;
    digits_ = false;
  }
}

// The count of a cursor move: the first parameter, 0 counting as 1.
int AnsiParser::CountParam() const { return std::max<int>(params_[0], 1); }

uint8_t AnsiParser::Rendition(uint8_t attr_in, bool mono) {
  StoreParam();
  if (count_ == 0) {
    params_[0] = 0;
    count_ = 1;
  }
  const SgrRule* rules = mono ? kMonoSgr.data() : kColourSgr.data();
  unsigned attr = attr_in;
  for (int i = 0; i < count_; ++i) attr = ApplySgr(rules, attr, params_[i]);
  return static_cast<uint8_t>(attr);
}

// --- ANSI music: swallowed, never played ---

void AnsiParser::MusicByte(ScreenWindow& screen, uint8_t byte) {
  if (music_state_ == MusicPhase::AfterM) {
    if (byte == 'F') {
      music_state_ = MusicPhase::InMusic;
      return;
    }
    Abandon();
    TextByte(screen, byte);
    return;
  }
  if (byte == 14) {
    Abandon();
  } else if (byte == 27) {
    Abandon();
    TextByte(screen, byte);  // starts a new escape
  }
}

}  // namespace vornhalt
