// BBSDEV.DRP: 19 lines, one field each, written for the door by the BBS. Every field
// the door uses is checked, and a value it cannot use stops the call with the line
// named, rather than being guessed around.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/caller.h"
#include "lowlevel/files.h"

namespace vornhalt {

inline constexpr int kBbsdevLines = 19;
// The environment variable a BBS names the file by (its absolute path).
inline constexpr const char* kBbsdevVariable = "BBSDEV_DRP";
// The minutes a call gets when line 11 gives no logoff time.
inline constexpr int32_t kBbsdevMinutesWithoutLimit = 60;

// Reads the file into the record: the name shown and logged (line 4), the account
// key (5), screen size (6, 7), ANSI (8), the logoff time (11, as LogoffTime), the
// character set (12), the node (18), the local display (19) and the line (2, 3).
// False with |error| naming the file, the line and why.
bool ReadBbsdevDrp(InputFile& file, CallerRecord& caller, std::string& error);

// An RFC 3339 date and time ("2026-12-31T23:15:00-05:00", a "Z" or a fraction of a
// second allowed) as seconds since 1970 UTC; nothing when the text is not one.
std::optional<int64_t> ParseRfc3339(std::string_view text);

// The minutes from |now_unix| until |logoff_unix|, rounded down, at least 0 and at
// most 32767 (the library's minutes are 16 bits).
int32_t MinutesUntil(int64_t logoff_unix, int64_t now_unix);

}  // namespace vornhalt
