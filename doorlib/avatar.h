// The AVATAR side of the local interpreter: the command and argument bytes of a
// code, insert mode, and the pattern repeat with the budget that keeps nested
// repeats bounded.
#pragma once

#include <cstdint>
#include <string>

namespace vornhalt {

class LocalScreen;

class AvatarDecoder {
 public:
  // Bytes still awaited: -1 the command byte, 0 none, above 0 argument bytes.
  int16_t AvatarNeed() const { return need_; }
  int16_t AvatarCommand() const { return command_; }
  const std::string& AvatarArgs() const { return args_; }
  const std::string& AvatarPattern() const { return pattern_; }
  bool InsertMode() const { return insert_mode_; }

  void Reset();
  // Byte 22 in text: a command byte follows.
  void StartCommand();
  // Byte 25 in text: a character repeat, character and count follow.
  void StartCharRepeat();
  // An ESC leaves no AVATAR bytes awaited.
  void Cancel() { need_ = 0; }

  // One byte while AvatarNeed is not 0.
  void Byte(LocalScreen& screen, uint8_t byte);

  // Rows cleared, scrolled or filled inside a pattern repeat count against its
  // budget beside the bytes, so that a repeat of such codes is bounded by the work
  // it does, not only by its length.
  void ChargeRows(int rows) {
    if (repeat_depth_ > 0) repeat_budget_ -= rows;
  }

 private:
  void CommandByte(LocalScreen& screen, uint8_t byte);
  void Run(LocalScreen& screen);
  void RepeatChar(LocalScreen& screen, uint8_t ch, int count);
  void RepeatPattern(LocalScreen& screen, std::string pattern, int count);
  bool ExpandNestedRepeat(LocalScreen& screen, std::string& pattern, size_t at);

  int16_t need_ = 0;
  int16_t command_ = 0;
  std::string args_;
  std::string pattern_;
  bool insert_mode_ = false;
  // Pattern repeats nest; these bound their depth and the work of one repeat.
  int repeat_depth_ = 0;
  int32_t repeat_budget_ = 0;
};

}  // namespace vornhalt
