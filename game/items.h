// Items of the game's text files: reading them whole, turning number items into
// 16-bit integers, and writing items so that they read back unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/files.h"

namespace vornhalt {

// The file's bytes, all of them; empty optional when there is no such file, a read
// failed, or fewer bytes came than the file holds.
std::optional<std::string> ReadWholeFile(FileSystem& files, std::string_view name);

// Every line of the file without its line end; empty optional when there is no such
// file or it could not be read whole (ReadWholeFile).
std::optional<std::vector<std::string>> ReadAllLines(FileSystem& files, std::string_view name);

// The first item of a line, read by the item rules: leading blanks skipped, quotes
// removed, the rest after a comma outside quotes dropped.
std::string LineItem(std::string_view line);

// The first `count` items; empty optional when the file is missing, has fewer, or a
// read failed before they were all read.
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
