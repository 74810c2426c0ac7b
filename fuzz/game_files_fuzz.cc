// Fuzz target for the game's files, whatever a sysop's editor or a broken disk
// left in them:
// - PLAYER.FIL: a save touches only the caller's record, every other record's lines
//   stay as they were; what was saved loads back; a save or an append that is
//   refused leaves the file byte for byte; an append keeps every record before it.
// - the quick reading of PLAYER.FIL that a save makes gives what the line reader
//   gives, whenever it takes the file at all.
// - Enemy.fil and VORNHALT.CFG: what follows the items the game reads never
//   changes what it reads.
// - The bulletins' ranking made from the bytes a save or an append writes is the one
//   made by reading the file they wrote, and no alias in the bulletins carries a
//   control byte.
//
// Input: the caller's name, 0xFF, a second caller's name, 0xFF, an alias, 0xFF,
// twelve bytes for the six numbers, then the file's text (used as PLAYER.FIL, as
// Enemy.fil and as VORNHALT.CFG in turn).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/bulletins.h"
#include "game/config.h"
#include "game/opponents.h"
#include "game/player_file.h"
#include "game/player_file_scan.h"
#include "lowlevel/text_file.h"
#include "tests/support/fakes/files_fake.h"

namespace {

using namespace vornhalt;
using Lines = std::vector<std::string>;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "game files fuzz: %s\n", what);
  std::abort();
}

std::string_view Take(std::string_view& in) {
  const size_t end = in.find('\xFF');
  std::string_view part = in.substr(0, end);
  in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
  return part;
}

class StringFile : public InputFile {
 public:
  explicit StringFile(const std::string& text) : text_(text) {}
  size_t Read(char* buf, size_t n) override {
    const size_t count = std::min(n, text_.size() - pos_);
    text_.copy(buf, count, pos_);
    pos_ += count;
    return count;
  }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

Lines LinesOf(const std::string& text) {
  StringFile file(text);
  LineReader reader(file);
  Lines lines;
  for (std::string line; reader.ReadLine(line);) lines.push_back(line);
  return lines;
}

bool Blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

// The lines without what an editor may leave at the end: blank lines, and one
// end-of-file byte 1Ah ending the last line.
Lines WithoutEditorsEnd(Lines lines) {
  bool mark = false;
  while (!lines.empty()) {
    if (Blank(lines.back())) {
      lines.pop_back();
    } else if (!mark && lines.back().back() == '\x1A') {
      lines.back().pop_back();
      mark = true;
    } else {
      break;
    }
  }
  return lines;
}

// Every whole eight-line record of `before` that is not the caller's stands in
// `after` at the same place, line for line. What an editor left after the last
// record may go.
void ExpectOthersKept(const std::string& before, const std::string& after, const std::string& key) {
  const Lines old_lines = WithoutEditorsEnd(LinesOf(before));
  const Lines new_lines = WithoutEditorsEnd(LinesOf(after));
  for (size_t start = 0; start + kRecordItems <= old_lines.size(); start += kRecordItems) {
    StringFile first(old_lines[start]);
    ItemReader items(first);
    std::string item;
    if (!items.ReadItem(item)) item.clear();  // an empty line is the empty key
    if (item == key) continue;
    for (size_t i = 0; i < kRecordItems; ++i)
      if (start + i >= new_lines.size() || new_lines[start + i] != old_lines[start + i])
        Fail("another caller's record changed");
  }
}

bool Same(const FighterRecord& a, const FighterRecord& b) {
  return a.Alias == b.Alias && a.Money == b.Money && a.FullHealth == b.FullHealth &&
         a.Score == b.Score && a.FaceSkill == b.FaceSkill && a.ChestSkill == b.ChestSkill &&
         a.StomachSkill == b.StomachSkill;
}

void ExpectLoads(FileSystem& files, std::string_view name, const FighterRecord& saved) {
  FighterRecord loaded;
  if (LoadFighter(files, name, loaded) != FileResult::Done) Fail("a saved record does not load");
  if (!Same(loaded, saved)) Fail("a saved record loads with other values");
}

template <typename Read>
void ExpectRestIgnored(const std::string& name, const std::string& text, const std::string& rest,
                       Read read) {
  FakeFileSystem files;
  files.files[name] = text;
  auto first = read(files);
  if (!first) return;
  files.files[name] = text + "\n" + rest;  // an LF ends the last line, even one ending in CR
  auto second = read(files);
  if (!second || !(*first == *second)) Fail("what follows the items read changed them");
}

}  // namespace

namespace vornhalt {
bool operator==(const Opponent& a, const Opponent& b) {
  return a.OpponentName == b.OpponentName && a.OpponentHealth == b.OpponentHealth &&
         a.Attack1 == b.Attack1 && a.Attack2 == b.Attack2 && a.Attack3 == b.Attack3 &&
         a.Reward == b.Reward;
}
bool operator==(const GameConfig& a, const GameConfig& b) {
  return a.DropFileArg == b.DropFileArg && a.BoardName == b.BoardName &&
         a.SpareItem == b.SpareItem && a.StartMoney == b.StartMoney;
}
}  // namespace vornhalt

// The ranking handed the bytes a save wrote against the file read back.
void ExpectSameRanking(FighterRanking& written, FileSystem& files) {
  std::vector<RankedFighter> seen = written.Best();
  std::optional<std::vector<RankedFighter>> read = RankPlayerFile(files);
  if (!read) Fail("a file just written cannot be ranked");
  if (seen.size() != read->size()) Fail("the save's ranking has a different length");
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i].alias != (*read)[i].alias || seen[i].score != (*read)[i].score ||
        seen[i].money != (*read)[i].money)
      Fail("the save's ranking differs from the file's");
  const BulletinTexts texts = FormatBulletins(seen, nullptr, 0);
  for (const std::string* t : {&texts.text, &texts.html, &texts.json})
    for (char c : *t)
      if (static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n')
        Fail("a control byte reached a bulletin");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string name(Take(in)), other(Take(in));
  FighterRecord values;
  values.Alias = CleanAlias(Take(in));
  int16_t* numbers[] = {&values.Money,     &values.FullHealth, &values.Score,
                        &values.FaceSkill, &values.ChestSkill, &values.StomachSkill};
  for (int16_t* n : numbers) {
    uint16_t v = 0;
    for (int i = 0; i < 2 && !in.empty(); ++i) {
      v = static_cast<uint16_t>(v << 8 | static_cast<uint8_t>(in[0]));
      in.remove_prefix(1);
    }
    *n = static_cast<int16_t>(v);
  }
  const std::string text(in);

  FakeFileSystem files;
  files.files[std::string(kPlayerFile)] = text;
  // The quick reading of a save either leaves the file to the line reader or reads
  // what it reads.
  for (const std::string* key_of : {&name, &other}) {
    const std::string key = RecordKey(*key_of);
    const std::optional<Scan> quick = ScanBlocks(files, key);
    if (quick && quick != ScanLines(files, key)) Fail("the two readings of PLAYER.FIL differ");
  }
  FighterRanking update_ranking;
  const FileResult update = UpdateFighter(files, name, values, &update_ranking);
  const std::string after_update = files.files[std::string(kPlayerFile)];
  if (update == FileResult::Done) {
    ExpectOthersKept(text, after_update, RecordKey(name));
    ExpectLoads(files, name, values);
    ExpectSameRanking(update_ranking, files);
  } else if (after_update != text) {
    Fail("a refused save changed the file");
  }

  const bool was_there = FindFighter(files, other) == FileResult::Done;
  FighterRecord before_other;
  const FileResult before_load = LoadFighter(files, other, before_other);
  FighterRanking append_ranking;
  const FileResult append = AppendFighter(files, other, values, &append_ranking);
  const std::string after_append = files.files[std::string(kPlayerFile)];
  if (append == FileResult::Done) {
    if (append_ranking.Fed()) ExpectSameRanking(append_ranking, files);
    ExpectOthersKept(after_update, after_append, "\xFF");  // no key matches: all kept
    if (was_there) {
      FighterRecord now;
      if (LoadFighter(files, other, now) != before_load || (before_load == FileResult::Done && !Same(now, before_other)))
        Fail("an append changed a record that was there");
    } else {
      ExpectLoads(files, other, values);
    }
  } else if (after_append != after_update) {
    Fail("a refused append changed the file");
  }

  ExpectRestIgnored(std::string(kOpponentFile), text, text, ReadOpponents);
  ExpectRestIgnored(std::string(kConfigFile), text, text, ReadGameConfig);
  return 0;
}
