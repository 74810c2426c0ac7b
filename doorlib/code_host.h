// What the two decoders of the local interpreter ask of the interpreter around
// them, beyond drawing: the ANSI parser opens AVATAR codes through it, and the
// AVATAR decoder closes them and hands bytes back through it. Neither decoder
// knows the other; only the interpreter holds both.
#pragma once

#include <cstdint>

namespace vornhalt {

enum class AvatarOpening : uint8_t {
  Command,     // byte 22: a command byte follows
  CharRepeat,  // byte 25: a character and a count follow
};

class CodeHost {
 public:
  // Byte 22 or 25 in text. False when AVATAR is off locally: the byte is dropped.
  virtual bool OpenAvatarCode(AvatarOpening opening) = 0;
  // The code is over: the escape state goes back to text.
  virtual void EndCode() = 0;
  // Ends whatever code or music is open.
  virtual void AbandonCode() = 0;
  // A byte that turned out not to belong to the code, taken as a text byte.
  virtual void TextByte(uint8_t byte) = 0;
  // A byte through the whole interpreter, as if it had just arrived.
  virtual void Interpret(uint8_t byte) = 0;

 protected:
  ~CodeHost() = default;
};

}  // namespace vornhalt
