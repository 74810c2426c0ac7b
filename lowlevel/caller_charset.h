// The character set of the caller's terminal. The door thinks in CP437 throughout
// (screens, texts, the console, the monitors, every file); only the bytes on the
// caller's line are translated, on the way out and on the way in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornhalt {

enum class CallerCharset : uint8_t {
  kCp437,  // the PC's bytes as they are: what an ANSI-BBS client shows
  kUtf8,   // each byte 128..255 as the UTF-8 of its CP437 glyph
  kAscii,  // 7 bits only: a readable stand-in for each byte 128..255
};

// The set a name stands for, in any case: IBM437, CP437, UTF-8, US-ASCII, ASCII.
std::optional<CallerCharset> ParseCallerCharset(std::string_view name);
// The set's name as the door reports it (IBM437, UTF-8, US-ASCII).
const char* CallerCharsetName(CallerCharset set);

// The environment variable a sysop sets the callers' set with.
inline constexpr const char* kCharsetVariable = "VORNHALT_CHARSET";

struct CallerCharsetChoice {
  CallerCharset set = CallerCharset::kCp437;
  // VORNHALT_CHARSET=auto: the caller's terminal is asked as the line opens.
  bool detect = false;
  // For the sysop (standard error and the log) when a name could not be used; empty
  // otherwise.
  std::string notice;
};

// The call's set: what the drop file names (empty: it names none), else the
// environment's VORNHALT_CHARSET (null or empty: unset), else CP437. A name the door
// does not know is reported and CP437 used. "auto" in the environment asks the
// terminal (a drop file states the set; it does not ask for detection).
CallerCharsetChoice ChooseCallerCharset(std::string_view drop_file_set, const char* env_value);

// The 7-bit stand-in for a CP437 byte 128..255 (box lines + - | =, blocks #, accented
// letters their base letter, ...); bytes below 128 stand for themselves.
char Cp437AsciiStandIn(uint8_t byte);

// Appends the door's CP437 |text| to |out| as the caller's |set| carries it. Bytes
// below 128 (text, controls, escape sequences) pass unchanged in every set.
void AppendForCaller(CallerCharset set, std::string_view text, std::string& out);

// Turns what a UTF-8 caller types into the CP437 bytes a CP437 caller would have
// sent for it. A character CP437 lacks, and any byte that is not UTF-8, is dropped; a
// character split across reads is kept until its last byte comes.
class Utf8KeyDecoder {
 public:
  // The CP437 byte that |byte| completes, or -1 when none does (yet).
  int Feed(uint8_t byte);
  void Reset() { need_ = 0; }
  bool Pending() const { return need_ != 0; }

 private:
  char32_t code_ = 0;
  char32_t min_ = 0;   // below this the sequence was an overlong form
  uint8_t need_ = 0;   // continuation bytes still to come
};

}  // namespace vornhalt
