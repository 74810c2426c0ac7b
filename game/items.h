// Items of the game's text files: reading them whole, turning number items into
// 16-bit integers, and writing items so that they read back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace vornhalt
