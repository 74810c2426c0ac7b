// One reading of PLAYER.FIL: where the caller's record is and what a save keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/files.h"

namespace vornhalt {

// PLAYER.FIL is read a line at a time: every record is eight lines, one item on
// each, as this game writes it. Only the caller's record is held; a save copies
// every other line byte for byte straight from the file into its replacement.
using Lines = std::vector<std::string>;

// What one reading of the file found.
struct Scan {
  // Lines before what an editor may leave after the last record (empty lines, and
  // the DOS end-of-file byte 1Ah), which readers ignore and a save drops. Only at
  // the end: a line anywhere else keeps its place, so the records after it are
  // never realigned.
  size_t kept = 0;
  bool strip_end_mark = false;  // line kept - 1 ends in the 1Ah, which is not its own
  // Where the caller's record starts: a line whose index is a multiple of eight and
  // whose item is the caller's key. No other line of a record can match.
  std::optional<size_t> start;
  Lines record;  // its lines, up to eight (fewer when the file ends first)
  // Set when every line ends in CR LF, as the game writes them, and no end mark is
  // stripped: the kept lines are then copied as bytes, not line by line. Offsets
  // from the start of the file of the record's second line, of the line after the
  // record, and of the end of the kept lines.
  bool plain = false;
  uint64_t bytes = 0;  // the file's size as read
  uint64_t values_at = 0, record_end_at = 0, kept_end_at = 0;

  bool operator==(const Scan&) const = default;
};

// Reads the file once. No file is no lines. Empty optional when the file is there
// but cannot be read whole, holds a line no game wrote, or when several case
// spellings of it exist: none of them must ever be taken for a missing file, or a
// new one would replace every record.
std::optional<Scan> ScanPlayerFile(FileSystem& files, const std::string& key);

// The two ways ScanPlayerFile reads an existing file, apart for the tests that hold
// one against the other. ScanLines takes any file, a line at a time. ScanBlocks takes
// the file as this game writes it (every line ended by CR LF, the last line neither
// blank nor ending in the end mark, no line too long), whole blocks at a time, and
// gives the very Scan that ScanLines gives; for any other file it gives up (empty
// optional) without judging it, and ScanLines reads it again.
std::optional<Scan> ScanLines(FileSystem& files, const std::string& key);
std::optional<Scan> ScanBlocks(FileSystem& files, const std::string& key);

// ScanBlocks for a save, which then reads the file only once: the file is copied to
// |out| as it is read, the record's lines after its first (its values) replaced by
// |values|. Whatever went to |out| is to be thrown away unless the Scan comes back
// with the whole record (its eight lines); a write to |out| that fails gives up.
std::optional<Scan> ScanBlocksCopying(FileSystem& files, const std::string& key,
                                      std::string_view values, OutputSink& out);

}  // namespace vornhalt
