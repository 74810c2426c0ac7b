#include "game/player_file.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "game/items.h"

namespace vornhalt {

namespace {

// The file as lines: every record is eight of them, one item on each, as this game
// writes it. Lines are kept as they are, so that a save copies every other record
// byte for byte.
using Lines = std::vector<std::string>;

// Where the caller's record starts: a line whose index is a multiple of eight and
// whose item is the caller's key. No other line of a record can match.
std::optional<size_t> FindRecord(const Lines& lines, const std::string& key) {
  for (size_t start = 0; start < lines.size(); start += kRecordItems)
    if (LineItem(lines[start]) == key) return start;
  return std::nullopt;
}

// The six numbers of the record that starts here, or nothing when it is cut short
// or one of them is no 16-bit number. A record matched at a shifted place (a line
// lost before it) has a name or an alias where a number belongs, so it fails here
// and is neither loaded nor overwritten.
std::optional<std::array<int16_t, 6>> RecordNumbers(const Lines& lines, size_t start) {
  if (start + kRecordItems > lines.size()) return std::nullopt;
  std::array<int16_t, 6> numbers{};
  for (size_t i = 0; i < numbers.size(); ++i) {
    std::optional<int16_t> n = NumberItem(LineItem(lines[start + 2 + i]));
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  return numbers;
}

std::string Joined(Lines::const_iterator from, Lines::const_iterator to) {
  std::string text;
  for (auto it = from; it != to; ++it) text += *it + "\r\n";
  return text;
}

std::string ValueLines(const FighterRecord& v) {
  return TextLine(v.Alias) + NumberLine(v.Money) + NumberLine(v.FullHealth) +
         NumberLine(v.Score) + NumberLine(v.FaceSkill) + NumberLine(v.ChestSkill) +
         NumberLine(v.StomachSkill);
}

bool Blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

// What an editor may leave after the last record: empty lines, and the DOS
// end-of-file byte 1Ah. Only at the end: a line anywhere else keeps its place, so
// the records after it are never realigned.
void DropTrailingRest(Lines& lines) {
  bool end_mark_seen = false;
  while (!lines.empty()) {
    std::string& last = lines.back();
    if (Blank(last)) {
      lines.pop_back();
    } else if (!end_mark_seen && last.back() == '\x1A') {
      last.pop_back();
      end_mark_seen = true;
    } else {
      break;
    }
  }
}

// The file's lines; no file is no lines. Empty optional when the file is there but
// cannot be read whole, or when several case spellings of it exist: neither must
// ever be taken for a missing file, or a new one would replace every record.
std::optional<Lines> ReadPlayerFile(FileSystem& files) {
  switch (files.Match(kPlayerFile)) {
    case NameMatch::None: return Lines{};
    case NameMatch::Several: return std::nullopt;
    case NameMatch::One: break;
  }
  std::optional<Lines> lines = ReadAllLines(files, kPlayerFile);
  if (lines) DropTrailingRest(*lines);
  return lines;
}

bool WholeRecords(const Lines& lines) { return lines.size() % kRecordItems == 0; }

}  // namespace

std::string RecordKey(std::string_view user_name) {
  std::string key;
  for (char ch : user_name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127 || c == '"' || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      key += escaped;
    } else {
      key += ch;
    }
  }
  return key;
}

std::string CleanAlias(std::string_view typed) { return CleanText(typed, true); }

std::string RecordText(std::string_view user_name, const FighterRecord& values) {
  return TextLine(RecordKey(user_name)) + ValueLines(values);
}

FileResult FindFighter(FileSystem& files, std::string_view user_name) {
  auto lines = ReadPlayerFile(files);
  if (!lines) return FileResult::Damaged;
  if (FindRecord(*lines, RecordKey(user_name))) return FileResult::Done;
  // A new fighter follows, and could not be added after a torn record: said now,
  // before the caller types an alias for nothing.
  return WholeRecords(*lines) ? FileResult::NotFound : FileResult::Damaged;
}

FileResult LoadFighter(FileSystem& files, std::string_view user_name, FighterRecord& record) {
  // Once play has begun the file must be there.
  if (files.Match(kPlayerFile) == NameMatch::None) return FileResult::Damaged;
  auto lines = ReadPlayerFile(files);
  if (!lines) return FileResult::Damaged;
  auto start = FindRecord(*lines, RecordKey(user_name));
  if (!start) return FileResult::NotFound;
  auto numbers = RecordNumbers(*lines, *start);
  if (!numbers) return FileResult::Damaged;

  record.Alias = CleanAlias(LineItem((*lines)[*start + 1]));
  record.Money = (*numbers)[0];
  record.FullHealth = (*numbers)[1];
  record.Score = (*numbers)[2];
  record.FaceSkill = (*numbers)[3];
  record.ChestSkill = (*numbers)[4];
  record.StomachSkill = (*numbers)[5];
  return FileResult::Done;
}

FileResult UpdateFighter(FileSystem& files, std::string_view user_name,
                         const FighterRecord& values) {
  // 1. The lock first: another node's save must not fall between our read and
  // our replacement.
  std::unique_ptr<FileLock> lock = files.Lock(kPlayerFile);
  if (!lock) return FileResult::Damaged;
  if (files.Match(kPlayerFile) == NameMatch::None) return FileResult::Damaged;
  auto lines = ReadPlayerFile(files);
  if (!lines) return FileResult::Damaged;

  // 2-4. Every line copied, the caller's seven fields replaced; only over a sound
  // record, so that nothing else is ever written over.
  auto start = FindRecord(*lines, RecordKey(user_name));
  if (!start) return FileResult::NotFound;
  if (!RecordNumbers(*lines, *start)) return FileResult::Damaged;
  auto key = lines->begin() + static_cast<long>(*start);
  std::string text = Joined(lines->begin(), key + 1) + ValueLines(values) +
                     Joined(key + kRecordItems, lines->end());

  // 5, 6. The new copy replaces PLAYER.FIL in one step.
  return files.ReplaceFile(kPlayerFile, text) ? FileResult::Done : FileResult::Damaged;
}

FileResult AppendFighter(FileSystem& files, std::string_view user_name,
                         const FighterRecord& values) {
  std::unique_ptr<FileLock> lock = files.Lock(kPlayerFile);
  if (!lock) return FileResult::Damaged;
  auto lines = ReadPlayerFile(files);
  if (!lines) return FileResult::Damaged;
  // A record added after a torn one would never be found again.
  if (!WholeRecords(*lines)) return FileResult::Damaged;
  if (FindRecord(*lines, RecordKey(user_name))) return FileResult::Done;
  std::string text = Joined(lines->begin(), lines->end()) + RecordText(user_name, values);
  return files.ReplaceFile(kPlayerFile, text) ? FileResult::Done : FileResult::Damaged;
}

}  // namespace vornhalt
