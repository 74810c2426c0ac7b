#include "game/player_file.h"

#include <array>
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

// The file's lines; no file is no lines. Empty optional when the file is there
// but cannot be read, which must never be taken for a missing one.
std::optional<Lines> ReadPlayerFile(FileSystem& files) {
  auto lines = ReadAllLines(files, kPlayerFile);
  if (lines) return lines;
  if (files.Resolve(kPlayerFile)) return std::nullopt;
  return Lines{};
}

}  // namespace

std::string RecordKey(std::string_view user_name) { return CleanText(user_name, false); }

std::string CleanAlias(std::string_view typed) { return CleanText(typed, true); }

std::string RecordText(std::string_view user_name, const FighterRecord& values) {
  return TextLine(RecordKey(user_name)) + ValueLines(values);
}

FileResult FindFighter(FileSystem& files, std::string_view user_name) {
  auto lines = ReadPlayerFile(files);
  if (!lines) return FileResult::Damaged;
  return FindRecord(*lines, RecordKey(user_name)) ? FileResult::Done : FileResult::NotFound;
}

FileResult LoadFighter(FileSystem& files, std::string_view user_name, FighterRecord& record) {
  // Once play has begun the file must be there.
  auto lines = ReadAllLines(files, kPlayerFile);
  if (!lines) return FileResult::Damaged;
  auto start = FindRecord(*lines, RecordKey(user_name));
  if (!start) return FileResult::NotFound;
  if (*start + kRecordItems > lines->size()) return FileResult::Damaged;

  const std::string* field = lines->data() + *start + 1;
  std::array<std::optional<int16_t>, 6> numbers;
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = NumberItem(LineItem(field[i + 1]));
  for (const auto& n : numbers)
    if (!n) return FileResult::Damaged;

  record.Alias = CleanAlias(LineItem(field[0]));
  record.Money = *numbers[0];
  record.FullHealth = *numbers[1];
  record.Score = *numbers[2];
  record.FaceSkill = *numbers[3];
  record.ChestSkill = *numbers[4];
  record.StomachSkill = *numbers[5];
  return FileResult::Done;
}

FileResult UpdateFighter(FileSystem& files, std::string_view user_name,
                         const FighterRecord& values) {
  // 1. The lock first: another node's save must not fall between our read and
  // our replacement.
  std::unique_ptr<FileLock> lock = files.Lock(kPlayerFile);
  if (!lock) return FileResult::Damaged;
  auto lines = ReadAllLines(files, kPlayerFile);
  if (!lines) return FileResult::Damaged;

  // 2-4. Every line copied, the caller's seven fields replaced.
  auto start = FindRecord(*lines, RecordKey(user_name));
  if (!start) return FileResult::NotFound;
  if (*start + kRecordItems > lines->size()) return FileResult::Damaged;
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
  if (lines->size() % kRecordItems != 0) return FileResult::Damaged;
  if (FindRecord(*lines, RecordKey(user_name))) return FileResult::Done;
  std::string text = Joined(lines->begin(), lines->end()) + RecordText(user_name, values);
  return files.ReplaceFile(kPlayerFile, text) ? FileResult::Done : FileResult::Damaged;
}

}  // namespace vornhalt
