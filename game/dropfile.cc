#include "game/dropfile.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "doorlib/text.h"
#include "game/bbsdev_drp.h"
#include "game/player_file.h"
#include "lowlevel/text_file.h"
#include "lowlevel/text_services.h"

namespace vornhalt {

// std::string literals where a short C string would be assigned: GCC 12 at -O3
// reports a false -Wrestrict overlap inside std::string for those.
using namespace std::string_literals;

namespace {

// What one line of a drop file does to the record.
enum class Take {
  Skip,
  BbsName,
  UserName,
  Alias,
  BaudText,
  BaudPlusBaud,       // the line + " Baud"
  ComPort,
  ComPortLastChar,
  ComPortFourthChar,  // "COM2:" gives "2"
  SecurityLevel,
  TimeLeft,
  Graphics,
  GraphicsGrOrRip,    // "1" for GR or RIP, else empty
  GraphicsIfTrue,     // "1" for TRUE, else empty
  GraphicsUnlessMono, // empty for MONO, else "1"
  FirstName,
  LastNameAndUserName,
  LocalIfTrue,        // TRUE makes ComPort "0"
  CallinfoSpeed,
  LocalFlag,          // held for the next line
  ComPortLastCharUnlessLocal,
  Scratch,
  ChainMinutes,
  DobbsWords,
  Door32CommType,
  Door32Handle,
  Door32Emulation,
  Door32LoginName,    // the fighter's key unless empty; see ApplyLine
  Node,
};

struct LineUse {
  int line;
  Take take;
  const char* what;  // for the short-file message; null for a skipped line
};

struct LineLayout {
  DropFamily family;
  const char* name;
  int lines;  // the last line read, skipped lines included
  std::span<const LineUse> uses;
};

constexpr LineUse kDorinfoUses[] = {
    {1, Take::BbsName, "BBS name"},       {4, Take::ComPortLastChar, "port"},
    {5, Take::BaudText, "speed"},         {7, Take::FirstName, "first name"},
    {8, Take::LastNameAndUserName, "last name"},
    {10, Take::Graphics, "graphics"},     {11, Take::SecurityLevel, "security level"},
    {12, Take::TimeLeft, "minutes left"},
};
constexpr LineUse kDoorSysUses[] = {
    {1, Take::ComPortFourthChar, "port"}, {2, Take::BaudPlusBaud, "speed"},
    {4, Take::Node, "node number"},
    {10, Take::UserName, "user name"},    {15, Take::SecurityLevel, "security level"},
    {19, Take::TimeLeft, "minutes left"}, {20, Take::GraphicsGrOrRip, "graphics"},
};
constexpr LineUse kInfoBbsUses[] = {
    {1, Take::UserName, "user name"},     {2, Take::BaudText, "speed"},
    {3, Take::ComPort, "port"},           {4, Take::SecurityLevel, "security level"},
    {5, Take::LocalIfTrue, "local flag"}, {7, Take::TimeLeft, "minutes left"},
    {8, Take::GraphicsIfTrue, "graphics"},
};
constexpr LineUse kCallinfoUses[] = {
    {1, Take::UserName, "user name"},          {2, Take::CallinfoSpeed, "speed code"},
    {5, Take::TimeLeft, "minutes left"},       {6, Take::GraphicsUnlessMono, "graphics"},
    {28, Take::LocalFlag, "local flag"},       {29, Take::ComPortLastCharUnlessLocal, "port"},
};
constexpr LineUse kSfDatUses[] = {
    {2, Take::UserName, "user name"},     {5, Take::BaudPlusBaud, "speed"},
    {6, Take::ComPort, "port"},           {7, Take::TimeLeft, "minutes left"},
    {10, Take::GraphicsIfTrue, "graphics"},
};
constexpr LineUse kChainUses[] = {
    {2, Take::Alias, "alias"},                 {3, Take::UserName, "user name"},
    {11, Take::SecurityLevel, "security level"}, {14, Take::Graphics, "graphics"},
    {15, Take::Scratch, nullptr},              {16, Take::ChainMinutes, "seconds left"},
    {20, Take::BaudText, "speed"},             {21, Take::ComPort, "port"},
};
constexpr LineUse kDobbsUses[] = {
    {1, Take::DobbsWords, "speed and port"},
};
constexpr LineUse kDoor32Uses[] = {
    {1, Take::Door32CommType, "comm type"},  {2, Take::Door32Handle, "comm handle"},
    {3, Take::BaudPlusBaud, "speed"},        {4, Take::BbsName, "BBS name"},
    {5, Take::Skip, "user record number"},   {6, Take::UserName, "real name"},
    {7, Take::Door32LoginName, "handle"},    {8, Take::SecurityLevel, "security level"},
    {9, Take::TimeLeft, "minutes left"},     {10, Take::Door32Emulation, "emulation"},
    {11, Take::Node, "node number"},
};

constexpr LineLayout kLineLayouts[] = {
    {DropFamily::DorinfoDef, "DORINFO*.DEF", 12, kDorinfoUses},
    {DropFamily::DoorSys, "DOOR.SYS", 20, kDoorSysUses},
    {DropFamily::InfoBbs, "INFO.BBS", 9, kInfoBbsUses},
    {DropFamily::CallinfoBbs, "CALLINFO.BBS", 29, kCallinfoUses},
    {DropFamily::SfDat, "SF*.DAT", 11, kSfDatUses},
    {DropFamily::ChainTxt, "CHAIN.TXT", 32, kChainUses},
    {DropFamily::DobbsBat, "DOBBS.BAT", 1, kDobbsUses},
    {DropFamily::Door32Sys, "DOOR32.SYS", 11, kDoor32Uses},
};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string LastChar(std::string_view line) {
  return line.empty() ? std::string() : std::string(1, line.back());
}

// Round half to even, written out so that no floating-point mode can change it.
double RoundHalfEven(double x) {
  double low = std::floor(x);
  double diff = x - low;
  if (diff > 0.5) return low + 1;
  if (diff < 0.5) return low;
  return std::fmod(low, 2.0) == 0 ? low : low + 1;
}

template <typename Int>
Int Saturate(double x) {
  // Both limits are powers of two, exact in a double.
  constexpr double kTop = -static_cast<double>(std::numeric_limits<Int>::min());
  if (x >= kTop) return std::numeric_limits<Int>::max();
  if (x < -kTop) return std::numeric_limits<Int>::min();
  return static_cast<Int>(x);
}

std::string Door32Graphics(std::string_view line) {
  // RIP (3) and MaxGraphics (4) terminals understand ANSI; anything unknown is
  // taken as plain text, the level that sends no codes at all.
  switch (StrToLong(line)) {
    case 1: case 3: case 4: return "1";
    case 2: return "2";
    default: return "0";
  }
}

struct ReadState {
  std::string local_flag;
  std::string scratch;
};

void ApplyLine(Take take, const std::string& line, CallerRecord& c, ReadState& state) {
  switch (take) {
    case Take::Skip: break;
    case Take::BbsName: c.BbsName = line; break;
    case Take::UserName: c.UserName = line; break;
    case Take::Alias: c.Alias = line; break;
    case Take::BaudText: c.BaudText = line; break;
    case Take::BaudPlusBaud: c.BaudText = line + " Baud"; break;
    case Take::ComPort: c.ComPort = line; break;
    case Take::ComPortLastChar: c.ComPort = LastChar(line); break;
    case Take::ComPortFourthChar: c.ComPort = line.size() >= 4 ? line.substr(3, 1) : ""; break;
    case Take::SecurityLevel: c.SecurityLevel = line; break;
    case Take::TimeLeft: c.TimeLeft = line; break;
    case Take::Graphics: c.Graphics = line; break;
    case Take::GraphicsGrOrRip: c.Graphics = (line == "GR" || line == "RIP") ? "1"s : ""s; break;
    case Take::GraphicsIfTrue: c.Graphics = line == "TRUE" ? "1"s : ""s; break;
    case Take::GraphicsUnlessMono: c.Graphics = line == "MONO" ? ""s : "1"s; break;
    case Take::FirstName: c.FirstName = line; break;
    case Take::LastNameAndUserName:
      c.LastName = line;
      c.UserName = c.FirstName + " " + c.LastName;
      break;
    case Take::LocalIfTrue:
      if (line == "TRUE") c.ComPort = "0"s;
      break;
    case Take::CallinfoSpeed: c.BaudText = CallinfoBaudText(line); break;
    case Take::LocalFlag: state.local_flag = line; break;
    case Take::ComPortLastCharUnlessLocal:
      c.ComPort = LastChar(line);
      if (state.local_flag == "LOCAL") c.ComPort = "0"s;
      break;
    case Take::Scratch: state.scratch = line; break;
    case Take::ChainMinutes: c.TimeLeft = ChainMinutesLeft(line); break;
    case Take::DobbsWords: {
      std::vector<std::string> words;
      int16_t count = 3;
      SplitWords(line, words, count, " ");
      c.BaudText = count >= 2 ? words[1] : "";
      c.ComPort = count >= 3 ? words[2] : "";
      c.UserName = "Unknown"s;
      c.City = ""s;
      c.Graphics = "1"s;
      c.TimeLeft = "180"s;
      c.SecurityLevel = "32768"s;
      break;
    }
    case Take::Door32CommType: {
      c.Door32CommType = Saturate<int16_t>(StrToLong(line));
      // The line is opened from the comm type and handle; port "1" only says "a line".
      c.ComPort = c.Door32CommType == 0 ? "0"s : "1"s;
      break;
    }
    case Take::Door32Handle: c.Door32Handle = line; break;
    case Take::Door32Emulation: c.Graphics = Door32Graphics(line); break;
    case Take::Door32LoginName:
      // Packages keep the login handle unique, not the real name (two accounts may
      // share one), so the handle names the fighter; the real name only stands in
      // for a handle left empty.
      c.Alias = line;
      if (line.find_first_not_of(' ') != std::string::npos) c.UserName = line;
      break;
    case Take::Node: c.Node = line; break;
  }
}

std::string ShortByLines(std::string_view path, int lines_read, const LineLayout& layout) {
  std::string message = "ERROR: " + std::string(path);
  message += lines_read == 0 ? " is empty"s : " ends at line "s + std::to_string(lines_read);
  message += std::string("; read as ") + layout.name + " it needs " +
             std::to_string(layout.lines) + (layout.lines == 1 ? " line"s : " lines"s);
  for (const LineUse& use : layout.uses)
    if (use.line == layout.lines && use.what != nullptr)
      message += " (line " + std::to_string(use.line) + ": " + use.what + ")";
  return message + ".";
}

// A read error is not a short file: the sysop needs to look at the disk, not at
// what the BBS wrote.
std::string ReadFailed(std::string_view path, const std::string& where) {
  return "ERROR: " + std::string(path) + " could not be read: a read error " + where + ".";
}

bool ReadLines(InputFile& file, const LineLayout& layout, CallerRecord& caller,
               std::string& error) {
  LineReader reader(file);
  ReadState state;
  std::string line;
  for (int n = 1; n <= layout.lines; ++n) {
    if (!reader.ReadLine(line)) {
      error = reader.failed() ? ReadFailed(caller.DropFilePath, "in line " + std::to_string(n))
                              : ShortByLines(caller.DropFilePath, n - 1, layout);
      return false;
    }
    for (const LineUse& use : layout.uses)
      if (use.line == n) ApplyLine(use.take, line, caller, state);
  }
  return true;
}

constexpr size_t kPcboardBlock = 127;

// Byte positions count from 1, as the layout is written.
std::string Bytes(std::string_view block, size_t first, size_t count) {
  return std::string(block.substr(first - 1, count));
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool ReadPcboard(InputFile& file, CallerRecord& c, std::string& error) {
  char buf[kPcboardBlock];
  size_t got = 0;
  while (got < kPcboardBlock) {
    size_t n = file.Read(buf + got, kPcboardBlock - got);
    if (n == 0) break;
    got += n;
  }
  if (file.failed()) {
    error = ReadFailed(c.DropFilePath, "after byte " + std::to_string(got));
    return false;
  }
  if (got < kPcboardBlock) {
    error = "ERROR: " + c.DropFilePath +
            (got == 0 ? std::string(" is empty") : " ends at byte " + std::to_string(got)) +
            "; read as PCBOARD.SYS it needs 127 bytes.";
    return false;
  }
  std::string_view block(buf, kPcboardBlock);
  c.Graphics = block[12 - 1] == 'Y' ? "1"s : ""s;
  c.BaudText = WithoutTrailingBlanks(Bytes(block, 19, 5));
  c.UserName = WithoutTrailingBlanks(Bytes(block, 85, 25));
  // Byte 110 is the low byte of the minutes-left word; the high byte is ignored.
  c.TimeLeft = NumText(static_cast<uint8_t>(block[110 - 1]));
  c.ComPort = Bytes(block, 126, 1);
  return true;
}

}  // namespace

DropFamily DropFileFamily(std::string_view p) {
  DropFamily family = DropFamily::Unknown;
  if (Contains(p, "DORINFO")) family = DropFamily::DorinfoDef;
  if (Contains(p, "DOOR.SYS")) family = DropFamily::DoorSys;
  if (p.size() >= 8 && p.substr(p.size() - 8) == "INFO.BBS") family = DropFamily::InfoBbs;
  if (Contains(p, "CALLINF")) family = DropFamily::CallinfoBbs;
  if (Contains(p, "SF") && Contains(p, ".DAT")) family = DropFamily::SfDat;
  if (Contains(p, "CHAIN.TXT")) family = DropFamily::ChainTxt;
  if (Contains(p, "PCBOARD")) family = DropFamily::PcboardSys;
  if (Contains(p, "DOBBS.BAT")) family = DropFamily::DobbsBat;
  if (Contains(p, "DOOR32.SYS")) family = DropFamily::Door32Sys;
  const size_t slash = p.find_last_of("/\\:");
  if (p.substr(slash == std::string_view::npos ? 0 : slash + 1) == "BBSDEV.DRP")
    family = DropFamily::BbsdevDrp;
  return family;
}

std::string DropFileNotFoundMessage(std::string_view drop_file_path) {
  return "ERROR: " + std::string(drop_file_path) + " not found or BBS type not recognized.";
}

bool ReadDropFile(FileSystem& files, CallerRecord& caller, std::string& error) {
  const LineLayout* layout = nullptr;
  for (const LineLayout& l : kLineLayouts)
    if (l.family == caller.DropFileType) layout = &l;
  if (layout == nullptr && caller.DropFileType != DropFamily::PcboardSys &&
      caller.DropFileType != DropFamily::BbsdevDrp) {
    error = DropFileNotFoundMessage(caller.DropFilePath);
    return false;
  }
  auto file = files.OpenRead(caller.DropFilePath);
  if (!file) {
    error = DropFileNotFoundMessage(caller.DropFilePath);
    return false;
  }
  bool ok = layout != nullptr ? ReadLines(*file, *layout, caller, error)
            : caller.DropFileType == DropFamily::BbsdevDrp ? ReadBbsdevDrp(*file, caller, error)
                                                           : ReadPcboard(*file, caller, error);
  if (!ok) return false;
  // One caller's name must never make a record that no reader takes back, or every
  // later caller would be told the file is damaged.
  const size_t whole = caller.UserName.size();
  caller.UserName.resize(StorableName(caller.UserName).size());
  if (caller.UserName.size() < whole) caller.UserNameCutFrom = whole;
  caller.DropFileRead = 1;
  return true;
}

double NumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  auto digits_at = [&](size_t& k) {
    size_t from = k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    return text.substr(from, k - from);
  };

  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string_view before = digits_at(i), after;
  if (i < text.size() && text[i] == '.') after = digits_at(++i);
  if (before.empty() && after.empty()) return 0;

  long long exponent = 0;
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    size_t k = i + 1;
    bool exponent_negative = false;
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) exponent_negative = text[k++] == '-';
    // Held below a billion: far past any double, and no overflow here.
    for (char ch : digits_at(k)) exponent = std::min(exponent * 10 + (ch - '0'), 1'000'000'000LL);
    if (exponent_negative) exponent = -exponent;
  }

  // The power of ten just above the number: outside a double's range the answer
  // is known without converting.
  const std::string all = std::string(before) + std::string(after);
  const size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  const long long order =
      static_cast<long long>(before.size()) - static_cast<long long>(first) + exponent;
  const double sign = negative ? -1.0 : 1.0;
  if (order > 310) return sign * std::numeric_limits<double>::infinity();
  if (order < -330) return 0;

  // from_chars ignores the locale, unlike strtod; it takes no "+" and no "D".
  const std::string number = std::string(before) + "." + std::string(after) + "e" +
                             std::to_string(exponent);
  double value = 0;
  auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // Near the edges the order alone cannot tell: above the largest double is an
  // infinity, below the smallest is 0.
  if (result.ec == std::errc::result_out_of_range)
    return order > 0 ? sign * std::numeric_limits<double>::infinity() : 0;
  return sign * value;
}

std::string CallinfoBaudText(std::string_view line) {
  const double rounded = RoundHalfEven(NumericValue(line));
  std::string code;
  if (rounded >= -32768 && rounded <= 32767)
    code = NumText(static_cast<int16_t>(rounded));
  else
    code = std::to_string(Saturate<int64_t>(rounded));
  // Codes 3 and 4 are 9600 and 2400, in that order.
  if (code == "1") return "300 Baud";
  if (code == "2") return "1200 Baud";
  if (code == "3") return "9600 Baud";
  if (code == "4") return "2400 Baud";
  return code;
}

std::string ChainMinutesLeft(std::string_view line) {
  const int32_t seconds = Saturate<int32_t>(RoundHalfEven(NumericValue(line)));
  const int32_t minutes = seconds / 60;  // towards zero
  return std::string(minutes >= 0 ? " " : "").append(NumText(minutes));
}

}  // namespace vornhalt
