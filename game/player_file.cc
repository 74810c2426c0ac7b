#include "game/player_file.h"

#include <array>
#include <optional>
#include <vector>

#include "game/items.h"

namespace vornhalt {

namespace {

// Where the caller's record starts: an item index that is a multiple of eight.
std::optional<size_t> FindRecord(const std::vector<std::string>& items, const std::string& key) {
  for (size_t start = 0; start < items.size(); start += kRecordItems)
    if (items[start] == key) return start;
  return std::nullopt;
}

// Every item written back as a line of its own, as the item reader will see it
// again; items that cannot be written that way were never read that way.
std::string ItemsText(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += TextLine(item);
  return text;
}

std::string ValueLines(const FighterRecord& v) {
  return TextLine(v.Alias) + NumberLine(v.Money) + NumberLine(v.FullHealth) +
         NumberLine(v.Score) + NumberLine(v.FaceSkill) + NumberLine(v.ChestSkill) +
         NumberLine(v.StomachSkill);
}

}  // namespace

std::string RecordKey(std::string_view user_name) { return CleanText(user_name, false); }

std::string CleanAlias(std::string_view typed) { return CleanText(typed, true); }

std::string RecordText(std::string_view user_name, const FighterRecord& values) {
  return TextLine(RecordKey(user_name)) + ValueLines(values);
}

FileResult FindFighter(FileSystem& files, std::string_view user_name) {
  auto items = ReadAllItems(files, kPlayerFile);
  if (!items) return FileResult::NotFound;
  return FindRecord(*items, RecordKey(user_name)) ? FileResult::Done : FileResult::NotFound;
}

FileResult LoadFighter(FileSystem& files, std::string_view user_name, FighterRecord& record) {
  auto items = ReadAllItems(files, kPlayerFile);
  if (!items) return FileResult::Damaged;
  auto start = FindRecord(*items, RecordKey(user_name));
  if (!start) return FileResult::NotFound;
  if (*start + kRecordItems > items->size()) return FileResult::Damaged;

  const std::string* field = items->data() + *start + 1;
  std::array<std::optional<int16_t>, 6> numbers;
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = NumberItem(field[i + 1]);
  for (const auto& n : numbers)
    if (!n) return FileResult::Damaged;

  record.Alias = CleanAlias(field[0]);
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
  auto items = ReadAllItems(files, kPlayerFile);
  if (!items) return FileResult::Damaged;

  // 2-4. Every item copied, the caller's seven fields replaced.
  auto start = FindRecord(*items, RecordKey(user_name));
  if (!start) return FileResult::NotFound;
  if (*start + kRecordItems > items->size()) return FileResult::Damaged;
  std::vector<std::string> before(items->begin(), items->begin() + *start + 1);
  std::vector<std::string> after(items->begin() + *start + kRecordItems, items->end());
  std::string text = ItemsText(before) + ValueLines(values) + ItemsText(after);

  // 5, 6. The new copy replaces PLAYER.FIL in one step.
  return files.ReplaceFile(kPlayerFile, text) ? FileResult::Done : FileResult::Damaged;
}

FileResult AppendFighter(FileSystem& files, std::string_view user_name,
                         const FighterRecord& values) {
  std::unique_ptr<FileLock> lock = files.Lock(kPlayerFile);
  if (!lock) return FileResult::Damaged;
  // No file yet is an empty one.
  std::vector<std::string> items = ReadAllItems(files, kPlayerFile).value_or(std::vector<std::string>{});
  // A record added after a torn one would never be found again.
  if (items.size() % kRecordItems != 0) return FileResult::Damaged;
  if (FindRecord(items, RecordKey(user_name))) return FileResult::Done;
  std::string text = ItemsText(items) + RecordText(user_name, values);
  return files.ReplaceFile(kPlayerFile, text) ? FileResult::Done : FileResult::Damaged;
}

}  // namespace vornhalt
