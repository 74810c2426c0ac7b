// The local-screen interpreter: plain text, ANSI control sequences and AVATAR
// codes, written cell by cell into the text buffer inside the text window.
//
// Whatever bytes arrive, the cursor stays inside the window and nothing is written
// outside it: every cursor move is limited to the window, and every rectangle is
// clamped to it before it is touched.
//
// Pattern repeats nest, and a few bytes can ask for 255^k bytes of output. The
// rules that keep that bounded (figures in the constants below):
// - A top-level pattern repeat, with everything nested in it, has a budget of
//   kRepeatBudget (262144) units: each byte interpreted costs one, each copy
//   written by a character repeat costs one, each row a clear, scroll or
//   rectangle fill touches costs one, and an in-place expansion of a nested repeat
//   costs one per kExpansionBytesPerUnit (32) bytes of the pattern it leaves. When the budget is spent the repeat ends there: the rest of it is
//   dropped, and so is any code it was in the middle of.
// - A nested repeat found complete in the pattern is expanded in place, unless the
//   pattern would grow past kMaxPatternBytes (32767); then it is not expanded, and
//   its bytes are interpreted as they come, which carries it out as an ordinary
//   repeat one level deeper. A nested length of 0 is replaced by nothing, count
//   byte and all.
// - A nested repeat cut short by the end of the pattern is not expanded either: its
//   bytes are interpreted as they come, so the code it opened takes its missing
//   bytes from whatever follows (the next pass, or the text after the repeat).
//   For that, AvatarPattern is emptied when a repeat starts, not when it ends.
// - Repeats run at most kMaxRepeatDepth (4) deep; a repeat asked for deeper is
//   dropped.
#include "doorlib/local_screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vornhalt {

namespace {

// ANSI colour number to PC colour number.
constexpr std::array<uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes that, in text state, do nothing but fill a cell: all except the text-byte
// table's own entries.
constexpr std::array<bool, 256> MakePlainTable() {
  std::array<bool, 256> plain{};
  plain.fill(true);
  for (int b : {8, 9, 10, 12, 13, 22, 25, 27}) plain[b] = false;
  return plain;
}
constexpr std::array<bool, 256> kPlain = MakePlainTable();

// The AVATAR command bytes: how many argument bytes each awaits (-1: no such
// command), and what it does to insert mode.
enum class Insert : uint8_t { Keep, Clear, Set };
struct AvatarRule {
  int8_t args;
  Insert insert;
};
constexpr AvatarRule kNoCommand{-1, Insert::Keep};
constexpr std::array<AvatarRule, 26> kAvatarRules = {{
    kNoCommand,          // 0
    {1, Insert::Clear},  // 1 set attribute
    {0, Insert::Clear},  // 2 blink on
    {0, Insert::Clear},  // 3 cursor up
    {0, Insert::Clear},  // 4 cursor down
    {0, Insert::Clear},  // 5 cursor left
    {0, Insert::Clear},  // 6 cursor right
    {0, Insert::Clear},  // 7 blank to the end of the row
    {2, Insert::Clear},  // 8 move the cursor
    {0, Insert::Set},    // 9 insert mode on
    {5, Insert::Clear},  // 10 scroll a rectangle up
    {5, Insert::Clear},  // 11 scroll a rectangle down
    {3, Insert::Clear},  // 12 clear a rectangle
    {4, Insert::Clear},  // 13 fill a rectangle
    {0, Insert::Clear},  // 14 delete a character
    kNoCommand, kNoCommand, kNoCommand, kNoCommand, kNoCommand,  // 15..19
    kNoCommand, kNoCommand, kNoCommand, kNoCommand, kNoCommand,  // 20..24
    {1, Insert::Keep},   // 25 pattern repeat: the pattern length
}};

// Command numbers of the library's own beside the AVATAR ones.
constexpr int16_t kCharRepeat = 26;     // byte 25 in text: character, count
constexpr int16_t kPatternBytes = 27;   // the pattern of a pattern repeat
constexpr int16_t kPatternCount = 28;   // its count

constexpr size_t kMaxPatternBytes = 32767;
constexpr int kMaxRepeatDepth = 4;
constexpr int32_t kRepeatBudget = 262144;
constexpr size_t kExpansionBytesPerUnit = 32;

// Select graphic rendition: what each parameter value below 48 does to the
// attribute, as (attr AND keep) OR set; 7 (reverse) is not of that form and is done
// apart. A monochrome screen ignores the colour numbers.
struct SgrRule {
  uint8_t keep = 0xFF;
  uint8_t set = 0;
};
constexpr std::array<SgrRule, 48> MakeSgrRules(bool mono) {
  std::array<SgrRule, 48> rules{};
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
constexpr std::array<SgrRule, 48> kColourSgr = MakeSgrRules(false);
constexpr std::array<SgrRule, 48> kMonoSgr = MakeSgrRules(true);

constexpr std::array<int16_t, 11> kDefaultParams = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr uint8_t Lo(int16_t attr) { return static_cast<uint8_t>(attr); }

// Fills n cells, four at a time with one 64-bit store: an element-wise loop over
// two-byte cells costs several times more, and blanking runs on every scroll.
void FillCells(Cell* cells, size_t n, Cell cell) {
  const Cell quad[4] = {cell, cell, cell, cell};
  uint64_t four;
  std::memcpy(&four, quad, sizeof four);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(static_cast<void*>(cells + i), &four, sizeof four);
  for (; i < n; ++i) cells[i] = cell;
}

// Keeps a depth count right however the repeat is left.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

// --- Entry points ---

void LocalScreen::LocalPutChar(uint8_t byte) {
  KeepStateSound();
  PutChar(byte);
  UpdateCellOffset();
}

void LocalScreen::LocalWrite(std::string_view text) {
  KeepStateSound();
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  // The bulk of real screens is runs of text and the parameters of control
  // sequences; those take short cuts with the same effect as PutChar.
  while (p != end) {
    if (EscState == 0 && !InsertMode) {
      if (kPlain[*p]) {
        p = PrintRun(p, end);
        continue;
      }
      if (*p == 27 && end - p > 1 && p[1] == '[') {
        AvatarNeed = 0;
        StartControlSequence();
        p += 2;
        continue;
      }
    } else if (EscState == 2 && MusicState == 0 && AvatarNeed == 0) {
      p = ParamRun(p, end);
      if (p == end) break;
    }
    PutChar(*p++);
  }
  UpdateCellOffset();
  SetHardwareCursor(static_cast<int16_t>(CursorRow - 1), static_cast<int16_t>(CursorCol - 1));
}

void LocalScreen::KeepStateSound() {
  if (WindowLeft < 1 || WindowLeft > WindowRight || WindowRight > kScreenCols ||
      WindowTop < 1 || WindowTop > WindowBottom || WindowBottom > kScreenRows) {
    WindowLeft = 1;
    WindowTop = 1;
    WindowRight = kScreenCols;
    WindowBottom = kScreenRows;
  }
  ClampToWindow(CursorCol, CursorRow);
  ClampToWindow(SavedCol, SavedRow);
  if (EscState < 0 || EscState > 2) EscState = 0;
  ParamCount = std::clamp<int16_t>(ParamCount, 0, 10);
}

void LocalScreen::PutChar(uint8_t byte) {
  switch (EscState) {
    case 1:  // after ESC
      if (byte == '[') {
        StartControlSequence();
        return;
      }
      EscState = 0;  // the ESC leaves no trace
      TextByte(byte);
      return;
    case 2:
      if (MusicState > 0) {
        MusicByte(byte);
      } else if (AvatarNeed != 0) {
        AvatarByte(byte);
      } else {
        ControlByte(byte);
      }
      return;
    default:
      TextByte(byte);
      return;
  }
}

// --- Text bytes ---

void LocalScreen::TextByte(uint8_t byte) {
  switch (byte) {
    case 22:  // an AVATAR command byte follows; dropped when AVATAR is off locally
      if (AvatarLocal) {
        AvatarNeed = -1;
        AvatarArgs.clear();
        EscState = 2;
      }
      return;
    case 25:  // AVATAR character repeat: character, count; dropped likewise
      if (AvatarLocal) {
        AvatarNeed = 2;
        AvatarArgs.clear();
        AvatarCommand = kCharRepeat;
        EscState = 2;
      }
      return;
    case 12:  // form feed
      CurrentAttr = 3;
      ClearWindow();
      return;
    case 27:
      EscState = 1;
      AvatarNeed = 0;
      return;
    case 13:
      CursorCol = WindowLeft;
      return;
    case 10:
      LineFeed();
      return;
    case 8:  // destructive backspace
      if (CursorCol > WindowLeft) {
        --CursorCol;
        buffer_.Put(CursorRow - 1, CursorCol - 1, ' ', Lo(CurrentAttr));
      }
      return;
    case 9:  // tab stops every eight columns
      CursorCol = std::min<int16_t>(static_cast<int16_t>(CursorCol / 8 * 8 + 8), WindowRight);
      return;
    default:
      Printable(byte, true);
      return;
  }
}

void LocalScreen::Printable(uint8_t byte, bool shift_for_insert) {
  Cell* row = buffer_.MutableRow(CursorRow - 1);
  if (shift_for_insert && InsertMode) {
    // The cell at WindowRight falls off.
    std::memmove(row + CursorCol, row + CursorCol - 1,
                 static_cast<size_t>(WindowRight - CursorCol) * sizeof(Cell));
  }
  row[CursorCol - 1] = Cell{byte, Lo(CurrentAttr)};
  if (++CursorCol > WindowRight) NextRow();
}

const uint8_t* LocalScreen::PrintRun(const uint8_t* p, const uint8_t* end) {
  // Locals, not fields, inside the loop: the cell stores are byte stores, which
  // could alias any field and would force reloads on every byte.
  const uint8_t attr = Lo(CurrentAttr);
  for (;;) {
    Cell* const cells = buffer_.MutableRow(CursorRow - 1) + CursorCol - 1;
    const size_t room = std::min(static_cast<size_t>(WindowRight - CursorCol + 1),
                                 static_cast<size_t>(end - p));
    const uint8_t* const start = p;
    const uint8_t* const stop = p + room;
    Cell* cell = cells;
    uint8_t byte = *p;  // known to be plain
    for (;;) {
      *cell++ = Cell{byte, attr};
      if (++p == stop) break;
      byte = *p;
      if (!kPlain[byte]) break;
    }
    const size_t n = static_cast<size_t>(p - start);
    if (CursorCol + static_cast<int>(n) <= WindowRight) {
      CursorCol = static_cast<int16_t>(CursorCol + n);
      return p;
    }
    NextRow();  // wrap on writing the last column, not on the next character
    if (p == end || !kPlain[*p]) return p;
  }
}

void LocalScreen::NextRow() {
  CursorCol = WindowLeft;
  LineFeed();
}

void LocalScreen::LineFeed() {
  if (CursorRow < WindowBottom) {
    ++CursorRow;
  } else {
    ScrollWindowUp();
  }
}

// --- ANSI control sequences ---

void LocalScreen::StartControlSequence() {
  EscState = 2;
  ParamValue = 0;
  ParamCount = 0;
  ParamDigits = false;
  AnsiParams = kDefaultParams;
}

bool LocalScreen::TakeDigit(uint8_t byte) {
  if (byte < '0' || byte > '9' || ParamValue >= 199) return false;
  ParamValue = static_cast<int16_t>(ParamValue * 10 + (byte - '0'));
  ParamDigits = true;
  return true;
}

const uint8_t* LocalScreen::ParamRun(const uint8_t* p, const uint8_t* end) {
  // TakeDigit and StoreParam on locals.
  int value = ParamValue;
  bool digits = ParamDigits;
  int count = ParamCount;
  for (; p != end; ++p) {
    const unsigned digit = *p - unsigned{'0'};
    if (digit <= 9) {
      if (value >= 199) break;  // left to ControlByte, which ends the sequence
      value = value * 10 + static_cast<int>(digit);
      digits = true;
    } else if (*p == ';') {
      if (count < 10 && digits) {
        AnsiParams[count++] = static_cast<int16_t>(value);
        value = 0;
        digits = false;
      }
    } else {
      break;
    }
  }
  ParamValue = static_cast<int16_t>(value);
  ParamDigits = digits;
  ParamCount = static_cast<int16_t>(count);
  return p;
}

void LocalScreen::ControlByte(uint8_t byte) {
  switch (byte) {
    case 'M':  // ANSI music; the sequence stays open
      MusicState = 1;
      return;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      if (TakeDigit(byte)) return;
      EscState = 0;  // an overlong number ends the sequence; the digit is text
      TextByte(byte);
      return;
    case ';':
      StoreParam();
      return;
    default:
      break;
  }
  EscState = 0;  // every other byte ends the sequence
  switch (byte) {
    case 'H':
    case 'f':  // a 0 counts as 1, like an absent parameter
      StoreParam();
      CursorRow = RowWithin(WindowTop - 1 + std::max<int>(AnsiParams[0], 1));
      CursorCol = ColWithin(WindowLeft - 1 + std::max<int>(AnsiParams[1], 1));
      return;
    case 'A':
      StoreParam();
      CursorRow = RowWithin(CursorRow - CountParam());
      return;
    case 'B':  // no scrolling
      StoreParam();
      CursorRow = RowWithin(CursorRow + CountParam());
      return;
    case 'C':
      StoreParam();
      CursorCol = ColWithin(CursorCol + CountParam());
      return;
    case 'D':
      StoreParam();
      CursorCol = ColWithin(CursorCol - CountParam());
      return;
    case 's':
      SavedCol = CursorCol;
      SavedRow = CursorRow;
      return;
    case 'u':
      CursorCol = SavedCol;
      CursorRow = SavedRow;
      return;
    case 'J':  // whatever the parameter
      ClearWindow();
      return;
    case 'K':
      BlankToRight();
      return;
    case 'm':
      SelectGraphicRendition();
      return;
    case 'n':  // a status report would go nowhere
      return;
    default:
      TextByte(byte);
      return;
  }
}

void LocalScreen::StoreParam() {
  // An empty parameter stores nothing and resets nothing, so the next digits go
  // into the same index; past the tenth, the digits run on into one value.
  if (ParamCount < 10 && ParamDigits) {
    AnsiParams[ParamCount] = ParamValue;
    ++ParamCount;
    ParamValue = 0;
    ParamDigits = false;
  }
}

// The count of a cursor move: the first parameter, 0 counting as 1.
int LocalScreen::CountParam() const { return std::max<int>(AnsiParams[0], 1); }

// A row or column worked out in int, limited to the window before it is narrowed,
// so that no parameter value can wrap it round.
int16_t LocalScreen::RowWithin(int row) const {
  return static_cast<int16_t>(std::clamp<int>(row, WindowTop, WindowBottom));
}
int16_t LocalScreen::ColWithin(int col) const {
  return static_cast<int16_t>(std::clamp<int>(col, WindowLeft, WindowRight));
}

void LocalScreen::SelectGraphicRendition() {
  StoreParam();
  if (ParamCount == 0) {
    AnsiParams[0] = 0;
    ParamCount = 1;
  }
  const auto& rules = MonoScreen ? kMonoSgr : kColourSgr;
  unsigned attr = Lo(CurrentAttr);
  for (int i = 0; i < ParamCount; ++i) {
    const int value = AnsiParams[i];
    if (value == 7) {
      attr = (attr & 0x88) | ((attr & 0x07) << 4) | ((attr & 0x70) >> 4);
    } else if (value >= 0 && value < static_cast<int>(rules.size())) {
      attr = (attr & rules[value].keep) | rules[value].set;
    }
  }
  CurrentAttr = static_cast<int16_t>(attr);
}

// --- ANSI music: swallowed, never played ---

void LocalScreen::MusicByte(uint8_t byte) {
  if (MusicState == 1) {
    if (byte == 'F') {
      MusicState = 2;
      return;
    }
    MusicState = 0;
    EscState = 0;
    TextByte(byte);
    return;
  }
  if (byte == 14) {
    MusicState = 0;
    EscState = 0;
  } else if (byte == 27) {
    MusicState = 0;
    EscState = 0;
    TextByte(byte);  // starts a new escape
  }
}

// --- AVATAR codes ---

void LocalScreen::AvatarByte(uint8_t byte) {
  if (AvatarNeed < 0) {
    AvatarCommandByte(byte);
    return;
  }
  AvatarArgs.push_back(static_cast<char>(byte));
  if (AvatarArgs.size() < static_cast<size_t>(AvatarNeed)) return;
  AvatarNeed = 0;
  RunAvatarCommand();
}

void LocalScreen::AvatarCommandByte(uint8_t byte) {
  AvatarNeed = 0;
  const AvatarRule rule = byte < kAvatarRules.size() ? kAvatarRules[byte] : kNoCommand;
  if (rule.args < 0) {
    EscState = 0;
    TextByte(byte);
    return;
  }
  if (rule.insert == Insert::Clear) InsertMode = false;
  if (rule.insert == Insert::Set) InsertMode = true;
  if (rule.args > 0) {
    AvatarNeed = rule.args;
    AvatarCommand = byte;
    AvatarArgs.clear();
    return;
  }
  EscState = 0;
  switch (byte) {
    case 2:
      CurrentAttr = static_cast<int16_t>(Lo(CurrentAttr) | 0x80);
      return;
    case 3:
      if (CursorRow > WindowTop) --CursorRow;
      return;
    case 4:
      if (CursorRow < WindowBottom) ++CursorRow;
      return;
    case 5:
      if (CursorCol > WindowLeft) --CursorCol;
      return;
    case 6:
      if (CursorCol < WindowRight) ++CursorCol;
      return;
    case 7:
      BlankToRight();
      return;
    case 14:
      DeleteChar();
      return;
    default:  // 9: insert mode, set above
      return;
  }
}

void LocalScreen::RunAvatarCommand() {
  // Arguments are byte values; one the code never collected reads as 0.
  auto arg = [this](size_t i) -> int16_t {
    return i < AvatarArgs.size() ? static_cast<uint8_t>(AvatarArgs[i]) : 0;
  };
  switch (AvatarCommand) {
    case 25:  // the pattern length: collect the pattern, the code stays open
      AvatarNeed = arg(0);
      AvatarArgs.clear();
      AvatarCommand = kPatternBytes;
      return;
    case kPatternBytes:  // collect the count
      AvatarPattern = AvatarArgs;
      AvatarArgs.clear();
      AvatarNeed = 1;
      AvatarCommand = kPatternCount;
      return;
    default:
      break;
  }
  EscState = 0;  // the code is closed before it runs, so a repeat may re-enter
  switch (AvatarCommand) {
    case 1:
      CurrentAttr = arg(0);
      return;
    case 8:  // screen coordinates, not window-relative
      CursorRow = arg(0);
      CursorCol = arg(1);
      ClampToWindow(CursorCol, CursorRow);
      return;
    case 10:
    case 11: {
      int16_t top = arg(1), left = arg(2), bottom = arg(3), right = arg(4);
      ClampToWindow(left, top);
      ClampToWindow(right, bottom);
      ScrollArea(AvatarCommand == 11 ? 1 : 0, top, left, bottom, right, arg(0),
                 Lo(CurrentAttr));
      return;
    }
    case 12:
      FillFromCursor(arg(1), arg(2), Cell{' ', Lo(arg(0))});
      return;
    case 13:
      FillFromCursor(arg(2), arg(3), Cell{Lo(arg(1)), Lo(arg(0))});
      return;
    case kCharRepeat:
      RepeatChar(Lo(arg(0)), arg(1));
      return;
    case kPatternCount: {
      // Emptied as the repeat starts rather than after it: a nested repeat cut
      // short by the end of the pattern may have collected a pattern of its own
      // that still waits for its count.
      std::string pattern = std::move(AvatarPattern);
      AvatarPattern.clear();
      RepeatPattern(std::move(pattern), arg(0));
      return;
    }
    default:
      return;
  }
}

void LocalScreen::RepeatChar(uint8_t ch, int count) {
  for (int i = 0; i < count; ++i) {
    if (repeat_depth_ > 0 && --repeat_budget_ < 0) return;  // cut off
    Printable(ch, false);  // a repeat never shifts for insert mode
  }
}

void LocalScreen::RepeatPattern(std::string pattern, int count) {
  if (repeat_depth_ >= kMaxRepeatDepth) return;
  const bool top_level = repeat_depth_ == 0;
  if (top_level) repeat_budget_ = kRepeatBudget;
  {
    DepthGuard depth(repeat_depth_);
    // Each unit is taken before its work; a budget below 0 means work was refused.
    for (int pass = 0; pass < count && repeat_budget_ >= 0; ++pass) {
      size_t i = 0;
      while (i < pattern.size()) {
        if (--repeat_budget_ < 0) break;
        const auto byte = static_cast<uint8_t>(pattern[i]);
        PutChar(byte);
        // A 22 that opened a code may begin a nested repeat; when it does, the
        // pattern now holds the repeat's output there, and interpretation goes on
        // with its first byte.
        if (byte == 22 && AvatarNeed == -1 && ExpandNestedRepeat(pattern, i)) continue;
        ++i;
      }
    }
  }
  if (top_level && repeat_budget_ < 0) {
    // Cut off: the code it was in the middle of is dropped with the rest, rather
    // than taking the caller's next bytes as its own.
    EscState = 0;
    MusicState = 0;
    AvatarNeed = 0;
  }
}

bool LocalScreen::ExpandNestedRepeat(std::string& pattern, size_t at) {
  // 22, 25, length m, m bytes, count c: all of it must be in the pattern.
  if (at + 2 >= pattern.size() || static_cast<uint8_t>(pattern[at + 1]) != 25) return false;
  const size_t length = static_cast<uint8_t>(pattern[at + 2]);
  const size_t count_at = at + 3 + length;
  if (count_at >= pattern.size()) return false;
  const size_t count = static_cast<uint8_t>(pattern[count_at]);
  const size_t grown = pattern.size() - (4 + length) + length * count;
  const auto cost = static_cast<int32_t>(grown / kExpansionBytesPerUnit);
  if (grown > kMaxPatternBytes || cost > repeat_budget_) return false;

  repeat_budget_ -= cost;
  AvatarNeed = 0;  // the code the 22 opened is replaced, not carried out
  EscState = 0;
  std::string copies;
  copies.reserve(length * count);
  for (size_t i = 0; i < count; ++i) copies.append(pattern, at + 3, length);
  pattern.replace(at, 4 + length, copies);
  return true;
}

void LocalScreen::BlankToRight() {
  FillCells(buffer_.MutableRow(CursorRow - 1) + CursorCol - 1,
            static_cast<size_t>(WindowRight - CursorCol + 1), Cell{' ', Lo(CurrentAttr)});
}

void LocalScreen::FillFromCursor(int lines, int cols, Cell cell) {
  const int bottom = std::min(CursorRow + lines, static_cast<int>(WindowBottom));
  const int right = std::min(CursorCol + cols, static_cast<int>(WindowRight));
  ChargeRows(bottom - CursorRow + 1);
  for (int r = CursorRow; r <= bottom; ++r) {
    FillCells(buffer_.MutableRow(r - 1) + CursorCol - 1, static_cast<size_t>(right - CursorCol + 1),
              cell);
  }
}

void LocalScreen::DeleteChar() {
  Cell* row = buffer_.MutableRow(CursorRow - 1);
  std::memmove(row + CursorCol - 1, row + CursorCol,
               static_cast<size_t>(WindowRight - CursorCol) * sizeof(Cell));
  row[WindowRight - 1] = Cell{' ', Lo(CurrentAttr)};
}

// --- The window ---

void LocalScreen::ClearWindow() {
  BiosScroll(false, WindowTop - 1, WindowLeft - 1, WindowBottom - 1, WindowRight - 1, 0,
             Lo(CurrentAttr));
  CursorCol = WindowLeft;
  CursorRow = WindowTop;
}

void LocalScreen::ScrollWindowUp() {
  BiosScroll(false, WindowTop - 1, WindowLeft - 1, WindowBottom - 1, WindowRight - 1, 1,
             Lo(CurrentAttr));
}

void LocalScreen::ScrollArea(int16_t direction, int16_t top, int16_t left, int16_t bottom,
                             int16_t right, int16_t lines, uint8_t attr) {
  BiosScroll(direction == 1, top - 1, left - 1, bottom - 1, right - 1,
             lines == 0 ? WindowLastRow : lines, attr);
}

// What the video BIOS scroll (TextBuffer::ScrollUp and ScrollDown) does, by row
// copies and fills: it runs on every line of a long screen, where the cell-by-cell
// scroll costs several times more.
void LocalScreen::BiosScroll(bool down, int top, int left, int bottom, int right, int lines,
                             uint8_t attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kScreenRows - 1);
  right = std::min(right, kScreenCols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  ChargeRows(height);
  const int kept = height - lines;
  const auto width = static_cast<size_t>(right - left + 1);
  const int first_kept = down ? top + lines : top;  // where the kept rows land
  const int first_from = down ? top : top + lines;
  if (kept > 0 && width == kScreenCols) {
    buffer_.MoveRows(first_kept, first_from, kept);
  } else {
    for (int i = 0; i < kept; ++i) {
      // Down, from the bottom row upwards, so no row is read after it is written.
      const int n = down ? kept - 1 - i : i;
      std::memcpy(buffer_.MutableRow(first_kept + n) + left, buffer_.MutableRow(first_from + n) + left,
                  width * sizeof(Cell));
    }
  }
  const int first_blank = down ? top : top + kept;
  for (int r = first_blank; r < first_blank + lines; ++r)
    FillCells(buffer_.MutableRow(r) + left, width, Cell{' ', attr});
}

// Rows cleared, scrolled or filled inside a pattern repeat count against its
// budget beside the bytes, so that a repeat of such codes is bounded by the work it
// does, not only by its length.
void LocalScreen::ChargeRows(int rows) {
  if (repeat_depth_ > 0) repeat_budget_ -= rows;
}

void LocalScreen::ClampToWindow(int16_t& col, int16_t& row) const {
  col = std::min(std::max(col, WindowLeft), WindowRight);
  row = std::min(std::max(row, WindowTop), WindowBottom);
}

void LocalScreen::ResetLocalScreen() {
  CurrentAttr = 7;
  EscState = 0;
  MusicState = 0;
  AvatarNeed = 0;
  AvatarCommand = 0;
  AvatarArgs.clear();
  AvatarPattern.clear();
  InsertMode = false;
  AnsiParams.fill(0);
  ParamValue = 0;
  ParamCount = 0;
  ParamDigits = false;
  SetLocalWindow(1, 1, kScreenCols, WindowLastRow);
}

void LocalScreen::SetLocalWindow(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  PageOffset = 0;
  RowStride = 160;
  WindowLeft = 1;
  WindowTop = 1;
  WindowRight = kScreenCols;
  WindowBottom = kScreenRows;
  // A window must lie on the screen: a left or top edge below 1 would put writes
  // off the buffer, so such a request keeps the full screen like any other bad one.
  if (left >= 1 && top >= 1 && left <= right && top <= bottom && right <= kScreenCols &&
      bottom <= kScreenRows) {
    WindowLeft = left;
    WindowTop = top;
    WindowRight = right;
    WindowBottom = bottom;
  }
  CursorCol = SavedCol = WindowLeft;
  CursorRow = SavedRow = WindowTop;
  UpdateCellOffset();
}

}  // namespace vornhalt
