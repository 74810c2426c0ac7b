// The drop-file reader: which BBS family a drop file belongs to, and how each
// family's lines or bytes fill the caller record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/caller.h"
#include "lowlevel/files.h"

namespace vornhalt {

// The family named by markers in the (upper-cased) path, directories included,
// tested in family order with the last match winning; Unknown when none matches. A
// BBSDEV.DRP is known by its file name alone, not by a directory's.
DropFamily DropFileFamily(std::string_view upper_path);

// "ERROR: " + path + " not found or BBS type not recognized."
std::string DropFileNotFoundMessage(std::string_view drop_file_path);

// Reads caller.DropFilePath (found DOS-style) as family caller.DropFileType into
// the record and sets DropFileRead to 1. False when the file cannot be opened, or
// the family is unknown (error: the not-found message), or the file ends before
// the last line or byte its family reads (error names the file and what is
// missing). Nothing past the file's end is read. A name longer than a PLAYER.FIL
// record can hold is cut to the longest one it can (UserNameCutFrom then holds the
// length it had).
bool ReadDropFile(FileSystem& files, CallerRecord& caller, std::string& error);

// The numeric value of a text as BASIC's VAL sees it: blanks skipped, an optional
// sign, decimal digits with one optional point, an optional exponent (E or D);
// the value of the longest such prefix, 0 when there is none. Never NaN; too
// large a value is an infinity.
double NumericValue(std::string_view text);

// CALLINFO.BBS line 2: the speed code rounded half to even; 1..4 become "300
// Baud", "1200 Baud", "9600 Baud", "2400 Baud", any other code its decimal text.
// A value outside -32768..32767 is not wrapped to 16 bits: it gives its own
// decimal text (held as 64 bits, saturating), so "38400" shows as 38400.
std::string CallinfoBaudText(std::string_view line);

// CHAIN.TXT line 16: seconds rounded half to even and held as 32 bits (a value
// outside the range saturates), divided by 60 towards zero, with one leading
// blank when 0 or more.
std::string ChainMinutesLeft(std::string_view line);

}  // namespace vornhalt
