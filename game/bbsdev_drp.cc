/*
 * Turns a BBSDEV.DRP drop file into a CallerRecord, or into one error message that names the line
 * at fault. ReadBbsdevDrp first collects the lines and checks their length, bytes and number; only
 * then does Fields interpret them by position, which is why its steps can index any line without a
 * check. The steps run in file order and stop at the first refusal, so a failed read can leave the
 * record partly filled. A logoff time passes through ParseRfc3339 into Unix seconds, and
 * MinutesUntil turns such a time into whole minutes left.
 */
#include "game/bbsdev_drp.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "lowlevel/text_file.h"

namespace vornhalt {

using namespace std::string_literals;

namespace {

// What each line is, for the messages.
constexpr const char* kFieldNames[kBbsdevLines] = {
    "format version", "communications type", "communications parameters", "user alias",
    "unique user key", "screen width", "screen height", "ANSI", "RIP", "CTerm version",
    "time of logoff", "character set", "language", "BBS software", "board name",
    "sysop alias", "access level", "node number", "show local display"};

// A line longer than this is no field of this file; the reader does not hold more.
// (A key this long, escaped, still fits a PLAYER.FIL line whole.)
constexpr size_t kLongestLine = 1024;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// Takes a number only if it fills the whole text: "12x", " 12" and "+12" give nullopt, as do an
// empty text, a negative number and one too large for 64 bits. In base 16 the digits stand without
// a prefix, so "3F8" is read and "0x3F8" is not.
std::optional<int64_t> WholeNumber(std::string_view text, int base = 10) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // year. 1970-01-01 thus has y = 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 gives day 0.
  y -= m <= 2;
  // Division rounds toward zero, so a negative year is shifted first to keep yoe within 0 to 399.
  // January of year 0 has y = -1, which gives era -1 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months count from March as 0, and the fraction yields the days before each: 0 for March, 31
  // for April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool LeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

class Fields {
 public:
  Fields(std::vector<std::string>& lines, CallerRecord& c, std::string& error)
      : lines_(lines), c_(c), error_(error) {}

  bool Read() {
    return Version() && Line() && Names() && Screen() && Ansi() && Logoff() && CharSet() &&
           Node() && LocalDisplay();
  }

 private:
  // Takes the line number as the file counts it, from 1. There is no range check: all 19 lines
  // must be present before a Fields is used.
  const std::string& At(int n) const { return lines_[static_cast<size_t>(n - 1)]; }

  // Returns false in every case, so a step can set the message and fail in one return statement.
  bool Refuse(int n, const std::string& why) {
    error_ = "ERROR: " + c_.DropFilePath + " line " + std::to_string(n) + " (" +
             kFieldNames[n - 1] + "): " + why + ".";
    return false;
  }
  bool Refuse(int n, const std::string& what, const std::string& why) {
    return Refuse(n, "\"" + what + "\" " + why);
  }

  // At least three bytes are needed so that a digit follows the dot: "1.0" and "1.12" pass, "1."
  // does not.
  bool Version() {
    const std::string& v = At(1);
    // Any 1.x: a later minor version keeps the lines a 1.0 reader knows.
    if (v.size() < 3 || v.compare(0, 2, "1.") != 0 ||
        v.find_first_not_of("0123456789", 2) != std::string::npos)
      return Refuse(1, v, "is not a version 1.x this door reads");
    return true;
  }

  // Sets ComPort to "0" for a local session and to a port number from 1 to 4 for a serial line.
  // Stdio and sockets also get "1", and it is BbsdevLine that tells them from the real first port;
  // the serial types leave BbsdevLine as it was.
  bool Line() {
    const std::string type = Lower(At(2));
    const std::string& param = At(3);
    if (type == "local") {
      c_.ComPort = "0"s;
      return true;
    }
    if (type == "stdio") {
      c_.ComPort = "1"s;
      c_.BbsdevLine = "stdio"s;
      return true;
    }
    if (type == "socket") {
      std::optional<int64_t> fd = WholeNumber(param);
      if (!fd || *fd > 65535)
        return Refuse(3, param, "is not the socket descriptor a socket call needs");
      c_.ComPort = "1"s;
      c_.BbsdevLine = "socket:" + std::to_string(*fd);
      return true;
    }
    int64_t port = 0;
    if (type == "serial") {
      // A port number; only the ports the serial driver can open are of use.
      std::optional<int64_t> n = WholeNumber(param);
      if (!n || *n < 1 || *n > 4) return Refuse(3, param, "names no serial port 1 to 4");
      port = *n;
    } else if (type == "fossil") {
      // Driver ports count from 0 for the first serial port.
      std::optional<int64_t> n = WholeNumber(param);
      if (!n || *n > 3) return Refuse(3, param, "names no serial port the door can open (0 to 3)");
      // ComPort counts from 1 because 0 means local, so driver port 0 becomes 1 and driver port 3
      // becomes 4.
      port = *n + 1;
    } else if (type == "uart") {
      // XXXX,N: the standard PC base addresses are the first four ports.
      const size_t comma = param.find(',');
      std::optional<int64_t> base =
          comma == std::string::npos ? std::nullopt : WholeNumber(param.substr(0, comma), 16);
      std::optional<int64_t> irq =
          comma == std::string::npos ? std::nullopt : WholeNumber(param.substr(comma + 1));
      if (!base || !irq || *irq > 15)
        return Refuse(3, param, "is not an I/O base and interrupt (e.g. 3F8,4)");
      constexpr int64_t kBases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
      // Only the base picks the port: "2F8,3" gives port 2, and so would any other interrupt from
      // 0 to 15. A base outside the table leaves port at 0, which the next test refuses.
      for (int i = 0; i < 4; ++i)
        if (*base == kBases[i]) port = i + 1;
      if (port == 0) return Refuse(3, param, "is no standard serial port's base (3F8, 2F8, 3E8, 2E8)");
    } else if (type == "winserial") {
      return Refuse(2, At(2), "is a Windows port handle, which a Linux door cannot open");
    } else {
      return Refuse(2, At(2), "is no communications type this door knows");
    }
    c_.ComPort = std::to_string(port);
    return true;
  }

  bool Names() {
    if (At(4).empty()) return Refuse(4, "the caller's name is empty");
    if (At(5).empty()) return Refuse(5, "the key that names the fighter is empty");
    c_.UserName = At(4);
    c_.AccountKey = At(5);
    return true;
  }

  bool Screen() {
    for (int n : {6, 7}) {
      std::optional<int64_t> v = WholeNumber(At(n));
      if (!v || *v < 1 || *v > 10000) return Refuse(n, At(n), "is not a number of character cells");
      (n == 6 ? c_.ScreenWidth : c_.ScreenHeight) = static_cast<int32_t>(*v);
    }
    return true;
  }

  bool Ansi() {
    if (At(8) == "Y" || At(8) == "y") c_.Graphics = "1"s;
    else if (At(8) == "N" || At(8) == "n") c_.Graphics = "0"s;
    else return Refuse(8, At(8), "is neither Y nor N");
    return true;
  }

  // Only an empty line means that no time was given. Text that cannot be parsed is refused, so a
  // damaged time does not pass for a missing one.
  bool Logoff() {
    if (At(11).empty()) {
      c_.LogoffTime.reset();
      c_.ReadNote = "no logoff time given, " + std::to_string(kBbsdevMinutesWithoutLimit) +
                    " minutes";
      return true;
    }
    c_.LogoffTime = ParseRfc3339(At(11));
    if (!c_.LogoffTime) return Refuse(11, At(11), "is not an RFC 3339 date and time");
    return true;
  }

  bool CharSet() {
    const std::string& set = At(12);
    // An empty line is accepted and leaves CharSet as the record already had it.
    if (set.empty()) return true;
    // The sets the door can send; the name is kept as written.
    const std::string upper = [&] {
      std::string u = set;
      for (char& ch : u)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      return u;
    }();
    for (const char* known : {"IBM437", "CP437", "UTF-8", "US-ASCII", "ASCII"})
      if (upper == known) {
        c_.CharSet = set;
        return true;
      }
    return Refuse(12, set, "is no character set this door sends (IBM437, CP437, UTF-8, US-ASCII)");
  }

  // The node may be empty, and it is kept as text, so leading zeros survive.
  bool Node() {
    if (!At(18).empty() && !WholeNumber(At(18)))
      return Refuse(18, At(18), "is not a node number");
    c_.Node = At(18);
    return true;
  }

  // The flag is the reverse of the line: Y, show the display, stores false.
  bool LocalDisplay() {
    if (At(19) == "Y" || At(19) == "y") c_.NoLocalDisplay = false;
    else if (At(19) == "N" || At(19) == "n") c_.NoLocalDisplay = true;
    else return Refuse(19, At(19), "is neither Y nor N");
    return true;
  }

  std::vector<std::string>& lines_;
  CallerRecord& c_;
  std::string& error_;
};

}  // namespace

bool ReadBbsdevDrp(InputFile& file, CallerRecord& caller, std::string& error) {
  // The limit is one byte above the longest allowed line, so a line that is too long comes back as
  // a piece of 1025 bytes and fails the size test below instead of being split unnoticed.
  LineReader reader(file, kLongestLine + 1);
  std::vector<std::string> lines;
  std::string line;
  const std::string& path = caller.DropFilePath;
  // One line past the last is read to tell a file of 19 lines from a longer one.
  while (lines.size() <= static_cast<size_t>(kBbsdevLines) && reader.ReadLine(line)) {
    const int n = static_cast<int>(lines.size()) + 1;
    if (line.size() > kLongestLine) {
      error = "ERROR: " + path + " line " + std::to_string(n) + " is longer than " +
              std::to_string(kLongestLine) + " bytes.";
      return false;
    }
    for (char ch : line) {
      const auto b = static_cast<unsigned char>(ch);
      if (n <= kBbsdevLines && (b < 32 || b == 127)) {
        error = "ERROR: " + path + " line " + std::to_string(n) + " (" + kFieldNames[n - 1] +
                "): holds a control byte, which no field of BBSDEV.DRP may.";
        return false;
      }
    }
    lines.push_back(line);
  }
  // Must come before the count of lines, or a read error would be reported as a file that ends too
  // early.
  if (reader.failed()) {
    error = "ERROR: " + path + " could not be read: a read error in line " +
            std::to_string(lines.size() + 1) + ".";
    return false;
  }
  if (lines.size() < static_cast<size_t>(kBbsdevLines)) {
    const int next = static_cast<int>(lines.size()) + 1;
    error = "ERROR: " + path +
            (lines.empty() ? " is empty"s : " ends at line " + std::to_string(lines.size())) +
            "; BBSDEV.DRP has 19 lines (line " + std::to_string(next) + ": " +
            kFieldNames[next - 1] + ").";
    return false;
  }
  if (lines.size() > static_cast<size_t>(kBbsdevLines)) {
    error = "ERROR: " + path + " line 20: BBSDEV.DRP has 19 lines, this file has more.";
    return false;
  }
  return Fields(lines, caller, error).Read();
}

std::optional<int64_t> ParseRfc3339(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM); T and Z in either case.
  auto digits = [&](size_t at, size_t count) -> std::optional<int64_t> {
    // Text that is too short fails here, so the fixed positions below can be asked for without
    // first checking the length.
    if (at + count > t.size()) return std::nullopt;
    int64_t v = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  auto is = [&](size_t at, std::string_view chars) {
    return at < t.size() && chars.find(t[at]) != std::string_view::npos;
  };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !is(4, "-") || !is(7, "-") ||
      !is(10, "Tt ") || !is(13, ":") || !is(16, ":"))
    return std::nullopt;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
  // The month has been checked by now, so the index stays inside the table. February has 29 days
  // in 2000 and 2024, but 28 in 1900.
  const int64_t month_days = kDays[*month - 1] + (*month == 2 && LeapYear(*year) ? 1 : 0);
  // Second 60 is a leap second: it is taken as the last second of the minute.
  if (*day > month_days || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  size_t at = 19;
  if (is(at, ".")) {
    size_t end = at + 1;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    if (end == at + 1) return std::nullopt;
    at = end;  // a fraction of a second rounds down
  }
  int64_t offset = 0;
  if (is(at, "Zz")) {
    ++at;
  } else if (is(at, "+-")) {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || !is(at + 3, ":") || *oh > 23 || *om > 59) return std::nullopt;
    // The offset is how far local time is ahead of UTC and is subtracted at the end:
    // 12:00:00+02:00 has offset 7200 and becomes 10:00 UTC, while a minus sign moves the time
    // later.
    offset = (*oh * 60 + *om) * 60 * (t[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the zone makes the whole text invalid.
  if (at != t.size()) return std::nullopt;
  const int64_t secs = std::min<int64_t>(*second, 59);
  return DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + secs - offset;
}

int32_t MinutesUntil(int64_t logoff_unix, int64_t now_unix) {
  const int64_t left = logoff_unix - now_unix;
  if (left <= 0) return 0;
  // Part minutes are dropped, so 119 seconds left give 1 and 59 give 0. The cap is applied before
  // the cast, so a distant logoff time cannot overflow the result.
  return static_cast<int32_t>(std::min<int64_t>(left / 60, 32767));
}

}  // namespace vornhalt
