// PLAYER.FIL: one eight-line record for each caller who has ever played, one item
// on each line.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "lowlevel/files.h"

namespace vornhalt {

inline constexpr std::string_view kPlayerFile = "PLAYER.FIL";
inline constexpr int kRecordItems = 8;

// The seven stored fields of a fighter; the caller's UserName is the record's key.
struct FighterRecord {
  std::string Alias;
  int16_t Money = 0;
  int16_t FullHealth = 0;
  int16_t Score = 0;
  int16_t FaceSkill = 0;
  int16_t ChestSkill = 0;
  int16_t StomachSkill = 0;
};

// The values a new fighter starts with, apart from the alias and the money.
inline constexpr int16_t kNewFullHealth = 100, kNewScore = 0, kNewFaceSkill = 25,
                         kNewChestSkill = 15, kNewStomachSkill = 10;

// The key a caller's name is stored and looked up under: the name with "%", '"'
// and control bytes (0..31, 127) written as "%" and two hex digits, so that it
// reads back as exactly one item whatever the drop file held, and two different
// names never share a key. Names without those bytes are stored as they are.
std::string RecordKey(std::string_view user_name);

// The longest beginning of |user_name| whose key, written on its line (quoted where
// needed), fits the longest line a reader of PLAYER.FIL takes: the name a record can
// hold. A name whose key could ever be read back is kept whole; a longer one is cut
// at a byte, so escapes (three bytes for one) never push the line past the limit.
std::string_view StorableName(std::string_view user_name);

// Whom a record belongs to, as its first line: a caller's name (RecordKey of it, for
// every drop file that names the caller only), or a BBS's unique account key, filed
// as "%key:" + RecordKey of the key. No name's RecordKey begins that way (its "%" is
// always followed by two hex digits), so the two never meet, and the records of
// callers known by name stay as they are.
struct FighterKey {
  template <typename Name>
    requires std::convertible_to<const Name&, std::string_view>
  FighterKey(const Name& user_name)  // NOLINT: a name is a key
      : line(RecordKey(std::string_view(user_name))) {}
  static FighterKey Account(std::string_view account_key) {
    FighterKey key("");
    key.line = "%key:" + RecordKey(account_key);
    return key;
  }
  std::string line;
};

// An alias as typed, made safe to store: no control bytes, no double quotes, and
// cut to a line a reader takes, should quotes make it one byte too long.
std::string CleanAlias(std::string_view typed);

// What a save hands the bytes of the new file to. A save may begin writing the file
// and then write it again another way: each attempt begins with Restart, so what the
// copy holds in the end is one whole file.
class SaveCopy : public OutputSink {
 public:
  virtual void Restart() = 0;
};

enum class FileResult {
  Done,      // found and read, or written
  NotFound,  // a sound file without the caller's record
  Damaged,   // no file where one must be, one that cannot be read whole, several case
             // spellings of it, a record cut short, a bad number, a failed write
};

// Every reader of PLAYER.FIL ignores what an editor may leave after the last record
// (empty lines, a DOS end-of-file byte 1Ah), and refuses a file it could not read to
// its last byte.
//
// Looks for the record whose first line is the caller's key; other lines (an alias
// equal to the name, say) never match. No file, or an empty one, is NotFound; a file
// without the caller that does not hold whole eight-line records is Damaged, since
// no new record could be added to it.
FileResult FindFighter(FileSystem& files, const FighterKey& user_name);

// FindFighter, then the seven fields of the record. The alias is cleaned as it is
// read, so codes put into the file by hand never reach a screen.
FileResult LoadFighter(FileSystem& files, const FighterKey& user_name, FighterRecord& record);

// Rewrites PLAYER.FIL with the caller's seven fields, every other record kept item
// for item and in order. Holds the file's lock across the read and the atomic
// replacement. NotFound leaves the file untouched, and so does Damaged: a record
// that is cut short or holds a bad number is never written over, and a value line
// longer than a reader takes is never written.
// |written|, when given, is handed every byte of the new file as it is written (the
// bytes count only when the result is Done), so that a reader of the whole file need
// not read it again.
FileResult UpdateFighter(FileSystem& files, const FighterKey& user_name,
                         const FighterRecord& values, SaveCopy* written = nullptr);

// Appends the caller's new record under the lock, atomically. When another node has
// created the caller's record meanwhile, nothing is appended (Done). Damaged when the
// file does not hold whole records or cannot be written, and when a line of the new
// record would be longer than a reader takes (a name not cut by StorableName): the
// file is then unchanged. |written| as for UpdateFighter; nothing reaches it when
// another node's record was found instead.
FileResult AppendFighter(FileSystem& files, const FighterKey& user_name,
                         const FighterRecord& values, SaveCopy* written = nullptr);

// The record as its eight lines.
std::string RecordText(const FighterKey& user_name, const FighterRecord& values);

}  // namespace vornhalt
