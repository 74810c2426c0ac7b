// AVATAR codes on the local screen.
//
// Pattern repeats nest, and a few bytes can ask for 255^k bytes of output. The
// rules that keep that bounded (figures in the constants below):
// - A top-level pattern repeat, with everything nested in it, has a budget of
//   kRepeatBudget (262144) units: each byte interpreted costs one, each copy
//   written by a character repeat costs one, each row a clear, scroll or
//   rectangle fill touches costs one, and an in-place expansion of a nested repeat
//   costs one per kExpansionBytesPerUnit (32) bytes of the pattern it leaves. When
//   the budget is spent the repeat ends there: the rest of it is dropped, and so is
//   any code it was in the middle of.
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
#include "doorlib/avatar.h"

#include <array>
#include <utility>

namespace vornhalt {

namespace {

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

constexpr uint8_t Lo(int16_t value) { return static_cast<uint8_t>(value); }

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

void AvatarDecoder::Reset() {
  need_ = 0;
  command_ = 0;
  args_.clear();
  pattern_.clear();
}

void AvatarDecoder::StartCommand() {
  need_ = -1;
  args_.clear();
}

void AvatarDecoder::StartCharRepeat() {
  need_ = 2;
  args_.clear();
  command_ = kCharRepeat;
}

void AvatarDecoder::Byte(ScreenWindow& screen, uint8_t byte) {
  if (need_ < 0) {
    CommandByte(screen, byte);
    return;
  }
  args_.push_back(static_cast<char>(byte));
  if (args_.size() < static_cast<size_t>(need_)) return;
  need_ = 0;
  Run(screen);
}

void AvatarDecoder::CommandByte(ScreenWindow& screen, uint8_t byte) {
  need_ = 0;
  const AvatarRule rule = byte < kAvatarRules.size() ? kAvatarRules[byte] : kNoCommand;
  if (rule.args < 0) {
    host_.EndCode();
    host_.TextByte(byte);
    return;
  }
  if (rule.insert == Insert::Clear) screen.SetInsertMode(false);
  if (rule.insert == Insert::Set) screen.SetInsertMode(true);
  if (rule.args > 0) {
    need_ = rule.args;
    command_ = byte;
    args_.clear();
    return;
  }
  host_.EndCode();
  switch (byte) {  // the cursor steps stop at the window's edges
    case 2:
      screen.SetAttr(static_cast<uint8_t>(screen.Attr() | 0x80));
      return;
    case 3:
      screen.MoveToRow(screen.CursorRow() - 1);
      return;
    case 4:
      screen.MoveToRow(screen.CursorRow() + 1);
      return;
    case 5:
      screen.MoveToCol(screen.CursorCol() - 1);
      return;
    case 6:
      screen.MoveToCol(screen.CursorCol() + 1);
      return;
    case 7:
      screen.BlankToRight();
      return;
    case 14:
      screen.DeleteChar();
      return;
    default:  // 9: insert mode, set above
      return;
  }
}

void AvatarDecoder::Run(ScreenWindow& screen) {
  // Arguments are byte values; one the code never collected reads as 0.
  auto arg = [this](size_t i) -> int16_t {
    return i < args_.size() ? static_cast<uint8_t>(args_[i]) : 0;
  };
  switch (command_) {
    case 25:  // the pattern length: collect the pattern, the code stays open
      need_ = arg(0);
      args_.clear();
      command_ = kPatternBytes;
      return;
    case kPatternBytes:  // collect the count
      pattern_ = args_;
      args_.clear();
      need_ = 1;
      command_ = kPatternCount;
      return;
    default:
      break;
  }
  host_.EndCode();  // the code is closed before it runs, so a repeat may re-enter
  switch (command_) {
    case 1:
      screen.SetAttr(Lo(arg(0)));
      return;
    case 8:  // screen coordinates, not window-relative
      screen.MoveTo(arg(0), arg(1));
      return;
    case 10:
    case 11: {
      int16_t top = arg(1), left = arg(2), bottom = arg(3), right = arg(4);
      screen.ClampToWindow(left, top);
      screen.ClampToWindow(right, bottom);
      screen.ScrollArea(command_ == 11, top, left, bottom, right, arg(0), screen.Attr());
      return;
    }
    case 12:
      screen.FillFromCursor(arg(1), arg(2), Cell{' ', Lo(arg(0))});
      return;
    case 13:
      screen.FillFromCursor(arg(2), arg(3), Cell{Lo(arg(1)), Lo(arg(0))});
      return;
    case kCharRepeat:
      RepeatChar(screen, Lo(arg(0)), arg(1));
      return;
    case kPatternCount: {
      // Emptied as the repeat starts rather than after it: a nested repeat cut
      // short by the end of the pattern may have collected a pattern of its own
      // that still waits for its count.
      std::string pattern = std::move(pattern_);
      pattern_.clear();
      RepeatPattern(screen, std::move(pattern), arg(0));
      return;
    }
    default:
      return;
  }
}

void AvatarDecoder::RepeatChar(ScreenWindow& screen, uint8_t ch, int count) {
  for (int i = 0; i < count; ++i) {
    if (repeat_depth_ > 0 && (--repeat_budget_, Budget(screen) < 0)) return;  // cut off
    screen.Printable(ch, false);  // a repeat never shifts for insert mode
  }
}

void AvatarDecoder::RepeatPattern(ScreenWindow& screen, std::string pattern,
                                  int count) {
  if (repeat_depth_ >= kMaxRepeatDepth) return;
  const bool top_level = repeat_depth_ == 0;
  if (top_level) {
    repeat_budget_ = kRepeatBudget;
    rows_at_start_ = screen.RowsWorked();
  }
  {
    DepthGuard depth(repeat_depth_);
    // Each unit is taken before its work; a budget below 0 means work was refused.
    for (int pass = 0; pass < count && Budget(screen) >= 0; ++pass) {
      size_t i = 0;
      while (i < pattern.size()) {
        --repeat_budget_;
        if (Budget(screen) < 0) break;
        const auto byte = static_cast<uint8_t>(pattern[i]);
        host_.Interpret(byte);
        // A 22 that opened a code may begin a nested repeat; when it does, the
        // pattern now holds the repeat's output there, and interpretation goes on
        // with its first byte.
        if (byte == 22 && need_ == -1 && ExpandNestedRepeat(screen, pattern, i)) continue;
        ++i;
      }
    }
  }
  if (top_level && Budget(screen) < 0) {
    // Cut off: the code it was in the middle of is dropped with the rest, rather
    // than taking the caller's next bytes as its own.
    host_.AbandonCode();
    need_ = 0;
  }
}

bool AvatarDecoder::ExpandNestedRepeat(const ScreenWindow& screen, std::string& pattern,
                                       size_t at) {
  // 22, 25, length m, m bytes, count c: all of it must be in the pattern.
  if (at + 2 >= pattern.size() || static_cast<uint8_t>(pattern[at + 1]) != 25) return false;
  const size_t length = static_cast<uint8_t>(pattern[at + 2]);
  const size_t count_at = at + 3 + length;
  if (count_at >= pattern.size()) return false;
  const size_t count = static_cast<uint8_t>(pattern[count_at]);
  const size_t grown = pattern.size() - (4 + length) + length * count;
  const auto cost = static_cast<int32_t>(grown / kExpansionBytesPerUnit);
  if (grown > kMaxPatternBytes || cost > Budget(screen)) return false;

  repeat_budget_ -= cost;
  need_ = 0;  // the code the 22 opened is replaced, not carried out
  host_.EndCode();
  std::string copies;
  copies.reserve(length * count);
  for (size_t i = 0; i < count; ++i) copies.append(pattern, at + 3, length);
  pattern.replace(at, 4 + length, copies);
  return true;
}

}  // namespace vornhalt
