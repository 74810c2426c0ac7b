// The AVATAR side of the local interpreter: the command and argument bytes of a
// code, and the pattern repeat with the budget that keeps nested repeats bounded.
// Insert mode, which AVATAR codes set and clear, is the screen's.
#pragma once

#include <cstdint>
#include <string>

#include "doorlib/code_host.h"
#include "doorlib/screen_window.h"

namespace vornhalt {

class AvatarDecoder {
 public:
  // The host ends the codes, and takes back bytes that are text after all or that
  // a pattern repeat puts out.
  explicit AvatarDecoder(CodeHost& host) : host_(host) {}
  AvatarDecoder(const AvatarDecoder&) = delete;
  AvatarDecoder& operator=(const AvatarDecoder&) = delete;

  // Bytes still awaited: -1 the command byte, 0 none, above 0 argument bytes. Only
  // inside a code is it other than 0: whatever ends a code leaves it at 0.
  int16_t AvatarNeed() const { return need_; }
  int16_t AvatarCommand() const { return command_; }
  const std::string& AvatarArgs() const { return args_; }
  const std::string& AvatarPattern() const { return pattern_; }

  void Reset();
  // Byte 22 in text: a command byte follows.
  void StartCommand();
  // Byte 25 in text: a character repeat, character and count follow.
  void StartCharRepeat();

  // One byte while AvatarNeed is not 0.
  void Byte(ScreenWindow& screen, uint8_t byte);

 private:
  void CommandByte(ScreenWindow& screen, uint8_t byte);
  void Run(ScreenWindow& screen);
  void RepeatChar(ScreenWindow& screen, uint8_t ch, int count);
  void RepeatPattern(ScreenWindow& screen, std::string pattern, int count);
  bool ExpandNestedRepeat(const ScreenWindow& screen, std::string& pattern,
                          size_t at);
  // What is left of the budget of the repeat under way. Rows the screen cleared,
  // scrolled or filled since the top-level repeat began count against it beside the
  // bytes, so that a repeat of such codes is bounded by the work it does, not only
  // by its length.
  int64_t Budget(const ScreenWindow& screen) const {
    return repeat_budget_ - (screen.RowsWorked() - rows_at_start_);
  }

  CodeHost& host_;
  int16_t need_ = 0;
  int16_t command_ = 0;
  std::string args_;
  std::string pattern_;
  // Pattern repeats nest; these bound their depth and the work of one repeat.
  int repeat_depth_ = 0;
  int32_t repeat_budget_ = 0;     // the units of bytes and expansions left
  int64_t rows_at_start_ = 0;     // the screen's RowsWorked when the repeat began
};

}  // namespace vornhalt
