// The board's best fighters as bulletins: SCORES.ANS for the BBS to show (CP437 with
// ANSI colours), SCORES.ASC (the same as plain CP437 text), scores.html for the board's
// web site and scores.json for programs. Written after every save and on demand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/ladder.h"
#include "game/player_file.h"
#include "game/sysop_log.h"
#include "lowlevel/files.h"
#include "lowlevel/files_linux.h"

namespace vornhalt {

// How many fighters the bulletins name.
inline constexpr size_t kBulletinPlaces = 100;
// The environment variable that names the bulletins' folder instead of the door directory.
inline constexpr const char* kBulletinsVariable = "VORNHALT_BULLETINS";
// The four files, as they are created.
inline constexpr std::string_view kScoresAnsi = "SCORES.ANS", kScoresText = "SCORES.ASC",
                                  kScoresHtml = "scores.html", kScoresJson = "scores.json";
// A page of SCORES.ANS and SCORES.ASC: what a BBS shows on one screen, its prompt
// below. Lines stay one column short of 80, since some terminals wrap at the last
// column and would give every line a blank one after it.
inline constexpr int kBulletinPageLines = 23, kBulletinWidth = 79;

// A fighter as PLAYER.FIL holds it: the alias is the stored item (CP437 bytes),
// cleaned as the game cleans it when it loads a fighter.
struct RankedFighter {
  std::string alias;
  int32_t score = 0;
  int32_t money = 0;
};

// Keeps the best kBulletinPlaces fighters of PLAYER.FIL as its records go by: by score,
// then money, both descending; fighters equal in both keep their order in the file.
// Fed either the file's bytes as a save writes them (Write) or its lines one by one
// (Line), never both. Only the fighters that may place are held, so a file of any
// size costs the same memory. A record cut short at the end of the file, or one whose
// score or money is no number, is left out.
class FighterRanking : public SaveCopy {
 public:
  bool Write(std::string_view bytes) override;
  // Forgets everything handed in so far: a save writing its file again.
  void Restart() override;
  void Line(std::string_view line);
  // Best first; what Write was handed after its last line end counts as a last line.
  std::vector<RankedFighter> Best();
  // False while nothing at all has been handed in (a save that wrote nothing).
  bool Fed() const { return fed_; }

 private:
  struct Entry {
    std::string alias_line;
    int32_t score, money;
    uint64_t order;
  };
  void Take(std::string_view line);
  void EndLine(std::string_view line);  // a line of Write's, its CR (if any) dropped
  // The lines of the record going by point into bytes about to go: copied.
  void Keep();
  void EndOfRecord();
  // Keeps the fighter when it places.
  void Place(int32_t score, int32_t money, uint64_t order, std::string_view alias_line);
  // Pending for a line Write has not seen the end of, cut at the longest text.
  void Hold(const char* from, const char* to);
  // Up to |lines| lines from |at| handed on one by one; where the next line starts.
  const char* OneByOne(const char* at, const char* end, size_t lines);
  // The records from |at| (a record's start) that lie whole in the bytes before |end|;
  // where the first one that does not starts.
  const char* WholeRecords(const char* at, const char* end);

  std::vector<Entry> heap_;  // the worst of the best at the front
  std::string pending_;      // a line Write has not seen the end of
  bool fed_ = false;
  uint64_t line_ = 0, record_ = 0;
  // The alias and money lines of the record going by: views into the bytes handed in
  // while those last, else into the copies.
  std::string_view alias_, money_;
  std::string alias_kept_, money_kept_;
  std::optional<int16_t> score_;
};

// PLAYER.FIL read and ranked. No file, or an empty one: no fighters. Empty optional
// when it cannot be read whole (or several case spellings of it exist).
std::optional<std::vector<RankedFighter>> RankPlayerFile(FileSystem& files);

// The four files' contents. |made_unix| is when they were made, in seconds since 1970
// (shown in UTC). |ladder|, when given, adds the league's ladder to each.
struct BulletinTexts {
  std::string ansi, text, html, json;
};
BulletinTexts FormatBulletins(const std::vector<RankedFighter>& best, const LeagueLadder* ladder,
                              int64_t made_unix);

// Replaces each of the four files in |folder| atomically; one that fails leaves its old
// file as it was and the others are still written. Empty when all were written, else
// what failed, in words for the sysop's log.
std::string WriteBulletins(FileSystem& folder, const BulletinTexts& texts);

// The door's bulletins: where they go, the league's ladder when there is one, and the
// log that hears of a failure. A failure never reaches the caller.
class Bulletins {
 public:
  Bulletins(FileSystem& folder, SysopLog& log, std::function<int64_t()> now);
  // The ladder shown from now on (null: none); it must outlive its use here.
  void SetLadder(const LeagueLadder* ladder) { ladder_ = ladder; }
  // Writes the four files for the fighters just saved; false (and a line in the log)
  // when one could not be written.
  bool Publish(const std::vector<RankedFighter>& best);

 private:
  FileSystem& folder_;
  SysopLog& log_;
  std::function<int64_t()> now_;
  const LeagueLadder* ladder_ = nullptr;
};

// The folder the bulletins go to: the one |named| (VORNHALT_BULLETINS) names, else the
// current directory (the door directory). Its replacements do not wait for the disk:
// the next save makes the bulletins again, and a save must not wait on four more
// flushes.
class BulletinFolder {
 public:
  explicit BulletinFolder(const char* named);
  ~BulletinFolder();
  FileSystem& files() { return *files_; }

 private:
  std::unique_ptr<LinuxFileSystem> files_;
};

// `vornhalt --bulletins`: PLAYER.FIL of the current directory ranked and the four files
// written, with the league's |ladder| when given. Messages on |err|; the exit status
// (0: all four written).
int RunBulletinsCommand(const char* named_folder, std::FILE* err,
                        const LeagueLadder* ladder = nullptr);

}  // namespace vornhalt
