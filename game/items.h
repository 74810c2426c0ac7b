// Items of the game's text files: reading them whole, turning number items into
// 16-bit integers, and writing items so that they read back unchanged.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/files.h"

namespace vornhalt {

// The longest line or item a game file may hold: the longest text the door keeps.
// Anything longer was never written by the game, and holding it would cost memory
// in proportion to the file.
inline constexpr size_t kLongestText = 32767;

// Hands every line of the file, without its line end, to |each| with its index,
// holding one line at a time; |each| returning false stops the reading. True when
// the file was there, was read to its last byte, no line was longer than
// kLongestText and |each| never stopped it.
// |bytes|, when given, gets the count of bytes read.
bool ForEachLine(FileSystem& files, std::string_view name,
                 const std::function<bool(size_t index, const std::string& line)>& each,
                 uint64_t* bytes = nullptr);

// ForEachLine for a reader of many short lines (every save reads all of PLAYER.FIL):
// |each| is called inline with (size_t index, std::string_view line), the view valid
// only during the call; a line within one block of the file is never copied.
template <class Each>
bool ForEachLineView(FileSystem& files, std::string_view name, Each&& each,
                     uint64_t* bytes = nullptr);

// The first item of a line, read by the item rules: leading blanks skipped, quotes
// removed, the rest after a comma outside quotes dropped.
std::string LineItem(std::string_view line);

// The first `count` items; empty optional when the file is missing, has fewer, a
// read failed before they were all read, or one of them is longer than
// kLongestText.
std::optional<std::vector<std::string>> ReadItems(FileSystem& files, std::string_view name,
                                                  size_t count);

// A number item: optional blanks, an optional minus sign, decimal digits, optional
// blanks, in -32768..32767. Anything else (no digits, other characters, a value
// that does not fit) is no number: the game then treats the file as damaged rather
// than guess, so a bad value is never taken for another.
std::optional<int16_t> NumberItem(std::string_view item);

// NumberItem for an item of at most eight bytes, with no branch on its bytes: for a
// reader of many numbers whose lengths vary. Eight bytes from |at| must be readable
// (those past |size| are not looked at). kNoShortNumber for no number (or a longer
// item): a plain integer comes back in a register, where an optional one may not.
inline constexpr int32_t kNoShortNumber = INT32_MIN;
int32_t ShortNumberItem(const char* at, size_t size);

// A 16-bit integer as the game writes it: a leading blank (or minus sign), the
// digits, one trailing blank, then CR LF.
std::string NumberLine(int16_t value);

// A text as one item on a line of its own: quoted when the item reader would
// otherwise change it (a comma, leading blanks). The text must hold no double quote
// and no line end; the callers clean their texts first.
std::string TextLine(std::string_view text);

// The text with control bytes (0..31 and 127) removed and double quotes replaced,
// so that it can be written as one item and never carries codes to a screen.
std::string CleanText(std::string_view text, bool drop_quotes);

template <class Each>
bool ForEachLineView(FileSystem& files, std::string_view name, Each&& each, uint64_t* bytes) {
  std::unique_ptr<InputFile> file = files.OpenRead(name);
  if (!file) return false;
  // Lines are cut out of large blocks with memchr. The rules are LineReader's: CR LF,
  // a bare LF or the end of the file ends a line, and a CR is part of the line end
  // only right before an LF or at the end.
  std::vector<char> block(1 << 16);
  std::string line;   // a line begun in an earlier block, so far
  bool open = false;  // line holds bytes of a line not ended yet
  uint64_t count = 0;
  size_t index = 0;
  auto give = [&](std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text.size() <= kLongestText && each(index++, text);
  };
  for (size_t got; (got = file->Read(block.data(), block.size())) != 0;) {
    count += got;
    const char* at = block.data();
    const char* const end = at + got;
    while (at < end) {
      const auto* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      if (lf == nullptr) {
        line.append(at, end);
        open = true;
        // Held no longer than the longest line and the CR that may follow it.
        if (line.size() > kLongestText + 1) return false;
        break;
      }
      if (open) {
        line.append(at, lf);
        if (!give(line)) return false;
        line.clear();
        open = false;
      } else if (!give(std::string_view(at, static_cast<size_t>(lf - at)))) {
        return false;
      }
      at = lf + 1;
    }
  }
  if (file->failed()) return false;
  if (open && !give(line)) return false;
  // A read that ends early without an error is as short as a failed one.
  if (bytes != nullptr) *bytes = count;
  std::optional<uint64_t> size = file->size();
  return !size || *size == count;
}

}  // namespace vornhalt
