#include "game/player_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "game/items.h"
#include "game/player_file_scan.h"

namespace vornhalt {

namespace {

// The six numbers of the record, or nothing when it is cut short or one of them is
// no 16-bit number. A record matched at a shifted place (a line lost before it)
// has a name or an alias where a number belongs, so it fails here and is neither
// loaded nor overwritten.
std::optional<std::array<int16_t, 6>> RecordNumbers(const Lines& record) {
  if (record.size() < kRecordItems) return std::nullopt;
  std::array<int16_t, 6> numbers{};
  for (size_t i = 0; i < numbers.size(); ++i) {
    std::optional<int16_t> n = NumberItem(LineItem(record[2 + i]));
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  return numbers;
}

std::string ValueLines(const FighterRecord& v) {
  return TextLine(v.Alias) + NumberLine(v.Money) + NumberLine(v.FullHealth) +
         NumberLine(v.Score) + NumberLine(v.FaceSkill) + NumberLine(v.ChestSkill) +
         NumberLine(v.StomachSkill);
}

bool WholeRecords(const Scan& scan) { return scan.kept % kRecordItems == 0; }

// True when no line of |lines| (each ended by CR LF) is longer than a reader of the
// file takes: the writer never leaves a line that would make the file damaged.
bool LinesReadBack(std::string_view lines) {
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find("\r\n", start);
    if (end == std::string_view::npos) end = lines.size();
    if (end - start > kLongestText) return false;
    start = end + 2;
  }
  return true;
}

// The bytes RecordKey writes as "%" and two hex digits.
bool EscapedInKey(unsigned char c) { return c < 32 || c == 127 || c == '"' || c == '%'; }

// TextLine quotes a text with a comma or a leading blank: two bytes more on its line.
bool QuotedOnItsLine(std::string_view text) {
  return text.find(',') != std::string_view::npos || (!text.empty() && text[0] == ' ');
}

// Replaces PLAYER.FIL by its kept lines, each with CR LF, the caller's seven value
// lines (if |values|) put in place of the record's, and |tail| after the last. The
// file is read a second time for it, under the lock the caller holds; should it no
// longer be the file |scan| saw, nothing is replaced.
// Copies the next |n| bytes of |in| to |out| (to nothing when null); false when the
// file ends first or a write fails.
bool CopyBytes(InputFile& in, OutputSink* out, uint64_t n) {
  char block[1 << 16];
  while (n > 0) {
    const size_t got = in.Read(block, static_cast<size_t>(std::min<uint64_t>(n, sizeof block)));
    if (got == 0) return false;
    if (out != nullptr && !out->Write(std::string_view(block, got))) return false;
    n -= got;
  }
  return true;
}

// ReplaceFileFrom, each byte also handed to |copy| when there is one.
bool ReplaceCopied(FileSystem& files, SaveCopy* copy,
                   const std::function<bool(OutputSink&)>& produce) {
  if (copy == nullptr) return files.ReplaceFileFrom(kPlayerFile, produce);
  class Tee : public OutputSink {
   public:
    Tee(OutputSink& out, OutputSink& copy) : out_(out), copy_(copy) {}
    bool Write(std::string_view bytes) override {
      if (!out_.Write(bytes)) return false;
      copy_.Write(bytes);
      return true;
    }

   private:
    OutputSink& out_;
    OutputSink& copy_;
  };
  return files.ReplaceFileFrom(kPlayerFile, [&](OutputSink& out) {
    copy->Restart();
    Tee tee(out, *copy);
    return produce(tee);
  });
}

// RewritePlayerFile for a plain file: the bytes around the record's values copied as
// they are. The same checks: the file must still be the size it was, with the key on
// the record's first line.
bool RewritePlainFile(FileSystem& files, const Scan& scan, const std::string* values,
                      const std::string& tail, SaveCopy* copy) {
  return ReplaceCopied(files, copy, [&](OutputSink& out) {
    std::unique_ptr<InputFile> in = files.OpenRead(kPlayerFile);
    if (!in) return false;
    if (std::optional<uint64_t> size = in->size(); size && *size != scan.bytes) return false;
    if (values) {
      const std::string key_line = scan.record[0] + "\r\n";
      if (!CopyBytes(*in, &out, scan.values_at - key_line.size())) return false;
      std::string seen(key_line.size(), '\0');
      if (in->Read(seen.data(), seen.size()) != seen.size() || seen != key_line) return false;
      if (!out.Write(seen) || !out.Write(*values)) return false;
      if (!CopyBytes(*in, nullptr, scan.record_end_at - scan.values_at)) return false;
      if (!CopyBytes(*in, &out, scan.kept_end_at - scan.record_end_at)) return false;
    } else if (!CopyBytes(*in, &out, scan.kept_end_at)) {
      return false;
    }
    return !in->failed() && out.Write(tail);
  });
}

bool RewritePlayerFile(FileSystem& files, const Scan& scan, const std::string& key,
                       const std::string* values, const std::string& tail, SaveCopy* copy) {
  if (scan.plain && (!values || scan.record.size() == kRecordItems))
    return RewritePlainFile(files, scan, values, tail, copy);
  return ReplaceCopied(files, copy, [&](OutputSink& out) {
    size_t seen = 0;
    bool same = ForEachLineView(files, kPlayerFile, [&](size_t index, std::string_view line) {
      seen = index + 1;
      if (index >= scan.kept) return true;
      if (values && index >= *scan.start) {
        if (index == *scan.start && LineItem(line) != key) return false;
        if (index == *scan.start + 1) return out.Write(*values);
        if (index < *scan.start + kRecordItems && index != *scan.start) return true;
      }
      std::string_view text = line;
      if (scan.strip_end_mark && index + 1 == scan.kept) text.remove_suffix(1);
      return out.Write(text) && out.Write("\r\n");
    });
    return same && seen >= scan.kept && out.Write(tail);
  });
}

// UpdateFighter on a file as the game writes it, read once and copied as it is read
// (all other doors wait meanwhile); what it decides, or nothing when the file is
// to be read again line by line, which decides the same for a file it could take.
std::optional<FileResult> SaveInOneReading(FileSystem& files, const std::string& key,
                                           const FighterRecord& values, SaveCopy* copy) {
  const std::string lines = ValueLines(values);
  if (!LinesReadBack(lines) || files.Match(kPlayerFile) != NameMatch::One) return std::nullopt;
  class Watched : public OutputSink {
   public:
    explicit Watched(OutputSink& out) : out_(out) {}
    bool Write(std::string_view bytes) override { return ok = ok && out_.Write(bytes); }
    bool ok = true;

   private:
    OutputSink& out_;
  };
  std::optional<Scan> scan;
  bool produced = false, written = true;
  const bool replaced = ReplaceCopied(files, copy, [&](OutputSink& out) {
    Watched watched(out);
    scan = ScanBlocksCopying(files, key, lines, watched);
    written = watched.ok;
    // Only over a sound record, so that nothing else is ever written over.
    return produced = written && scan && scan->start && RecordNumbers(scan->record);
  });
  if (replaced) return FileResult::Done;
  if (produced || !written) return FileResult::Damaged;  // the disk failed us
  if (scan && !scan->start) return FileResult::NotFound;
  return std::nullopt;
}

}  // namespace

std::string RecordKey(std::string_view user_name) {
  std::string key;
  for (char ch : user_name) {
    const auto c = static_cast<unsigned char>(ch);
    if (EscapedInKey(c)) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      key += escaped;
    } else {
      key += ch;
    }
  }
  return key;
}

std::string_view StorableName(std::string_view user_name) {
  size_t line = 0;  // the key's line without its line end, for the first i + 1 bytes
  bool quoted = false;
  for (size_t i = 0; i < user_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(user_name[i]);
    line += EscapedInKey(c) ? 3 : 1;
    // Escaped bytes are neither commas nor blanks: the key's first byte and its
    // commas are the name's.
    if (c == ',' || (i == 0 && c == ' ')) quoted = true;
    if (line + (quoted ? 2 : 0) > kLongestText) return user_name.substr(0, i);
  }
  return user_name;
}

std::string CleanAlias(std::string_view typed) {
  std::string alias = CleanText(typed, true);
  // A line cut short with an open quote reads back as an item one byte shorter
  // than the line; quoted again, it would be one byte too long.
  if (alias.size() + (QuotedOnItsLine(alias) ? 2 : 0) > kLongestText)
    alias.resize(kLongestText - 2);
  return alias;
}

std::string RecordText(const FighterKey& user_name, const FighterRecord& values) {
  return TextLine(user_name.line) + ValueLines(values);
}

FileResult FindFighter(FileSystem& files, const FighterKey& user_name) {
  auto scan = ScanPlayerFile(files, user_name.line);
  if (!scan) return FileResult::Damaged;
  if (scan->start) return FileResult::Done;
  // A new fighter follows, and could not be added after a torn record: said now,
  // before the caller types an alias for nothing.
  return WholeRecords(*scan) ? FileResult::NotFound : FileResult::Damaged;
}

FileResult LoadFighter(FileSystem& files, const FighterKey& user_name, FighterRecord& record) {
  // Once play has begun the file must be there.
  if (files.Match(kPlayerFile) == NameMatch::None) return FileResult::Damaged;
  auto scan = ScanPlayerFile(files, user_name.line);
  if (!scan) return FileResult::Damaged;
  if (!scan->start) return FileResult::NotFound;
  auto numbers = RecordNumbers(scan->record);
  if (!numbers) return FileResult::Damaged;

  record.Alias = CleanAlias(LineItem(scan->record[1]));
  record.Money = (*numbers)[0];
  record.FullHealth = (*numbers)[1];
  record.Score = (*numbers)[2];
  record.FaceSkill = (*numbers)[3];
  record.ChestSkill = (*numbers)[4];
  record.StomachSkill = (*numbers)[5];
  return FileResult::Done;
}

FileResult UpdateFighter(FileSystem& files, const FighterKey& user_name,
                         const FighterRecord& values, SaveCopy* written) {
  // The lock first: another node's save must not fall between our read and
  // our replacement.
  std::unique_ptr<FileLock> lock = files.Lock(kPlayerFile);
  if (!lock) return FileResult::Damaged;
  if (files.Match(kPlayerFile) == NameMatch::None) return FileResult::Damaged;
  const std::string& key = user_name.line;
  if (std::optional<FileResult> saved = SaveInOneReading(files, key, values, written))
    return *saved;
  auto scan = ScanPlayerFile(files, key);
  if (!scan) return FileResult::Damaged;

  // Every line copied, the caller's seven fields replaced; only over a sound
  // record, so that nothing else is ever written over.
  if (!scan->start) return FileResult::NotFound;
  if (!RecordNumbers(scan->record)) return FileResult::Damaged;

  // The new copy replaces PLAYER.FIL in one step.
  const std::string lines = ValueLines(values);
  if (!LinesReadBack(lines)) return FileResult::Damaged;
  return RewritePlayerFile(files, *scan, key, &lines, "", written) ? FileResult::Done
                                                                   : FileResult::Damaged;
}

FileResult AppendFighter(FileSystem& files, const FighterKey& user_name,
                         const FighterRecord& values, SaveCopy* written) {
  std::unique_ptr<FileLock> lock = files.Lock(kPlayerFile);
  if (!lock) return FileResult::Damaged;
  const std::string& key = user_name.line;
  auto scan = ScanPlayerFile(files, key);
  if (!scan) return FileResult::Damaged;
  // A record added after a torn one would never be found again.
  if (!WholeRecords(*scan)) return FileResult::Damaged;
  if (scan->start) return FileResult::Done;
  const std::string record = RecordText(user_name, values);
  if (!LinesReadBack(record)) return FileResult::Damaged;
  if (scan->kept == 0) {
    if (!files.ReplaceFile(kPlayerFile, record)) return FileResult::Damaged;
    if (written != nullptr) {
      written->Restart();
      written->Write(record);
    }
    return FileResult::Done;
  }
  return RewritePlayerFile(files, *scan, key, nullptr, record, written) ? FileResult::Done
                                                                        : FileResult::Damaged;
}

}  // namespace vornhalt
