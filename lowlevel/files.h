// Files with DOS names in the door's directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vornhalt {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to n bytes into buf; the count read, 0 at the end of the file or once a
  // read has failed.
  virtual size_t Read(char* buf, size_t n) = 0;
  // True once a read has failed (an I/O error, not the end of the file): what came
  // before may be short and must never be taken for the whole file.
  virtual bool failed() const { return false; }
  // The file's size now, when known; a reader that got fewer bytes without an error
  // was cut short all the same.
  virtual std::optional<uint64_t> size() const { return std::nullopt; }
};

// Where the contents of a replacement go, piece by piece.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // False once a write has failed; later writes are then dropped.
  virtual bool Write(std::string_view bytes) = 0;
};

// How many existing files a DOS-style name stands for.
enum class NameMatch {
  None,     // no such file
  One,      // the file Resolve gives
  Several,  // case-only variants, none spelled exactly so: there, but not one file
};

// Held while a read-modify-write of a shared file runs; released when destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// What ClaimKey found.
enum class ClaimResult {
  Claimed,        // the key is ours until the claim is destroyed
  HeldElsewhere,  // another holder has it: another process, or another claim here
  Failed,         // the claim file could not be opened or locked; see reason
};

struct KeyClaim {
  ClaimResult result = ClaimResult::Failed;
  std::unique_ptr<FileLock> held;  // set only when Claimed
  std::string reason;              // for Failed: why, in the system's words
  // For HeldElsewhere: the holder as it described itself ("pid 812, node 2"), when
  // that process is known to be alive and to hold the key; empty otherwise.
  std::string holder;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The existing file a DOS-style name stands for: each path component matched
  // without regard to case, an exact match first; several case-only variants make
  // the name ambiguous. Empty when not found or ambiguous. No wildcards.
  virtual std::optional<std::string> Resolve(std::string_view dos_name) = 0;

  // Tells a missing file from an ambiguous name, which Resolve both answers with
  // nothing. The default knows only what Resolve says.
  virtual NameMatch Match(std::string_view dos_name) {
    return Resolve(dos_name) ? NameMatch::One : NameMatch::None;
  }

  // 1 when exactly one file matches the name (which may hold * and ? in its last
  // component), 0 when none or several do. Opens nothing.
  virtual int16_t FEXIST(std::string_view pattern) = 0;

  // Opens a file found by Resolve for reading; null when there is none.
  virtual std::unique_ptr<InputFile> OpenRead(std::string_view dos_name) = 0;

  // Replaces the whole file (found DOS-style, else created with the name as spelled)
  // atomically: a temporary copy beside it, flushed to disk, renamed over it. An
  // existing file that no one may write (no write permission bit at all) is left
  // alone: the sysop made it read-only. On failure the old file is left as it was
  // and false is returned.
  virtual bool ReplaceFile(std::string_view dos_name, std::string_view contents) = 0;

  // ReplaceFile with contents that |produce| writes piece by piece, so that a large
  // file is never held whole. When |produce| returns false, or a write fails, the old
  // file is left as it was and false is returned. The default gathers the pieces
  // and calls ReplaceFile.
  virtual bool ReplaceFileFrom(std::string_view dos_name,
                               const std::function<bool(OutputSink&)>& produce);

  // True when ReplaceFile could replace (or create) the file now: its directory
  // takes a new file and the file is not read-only. Said before a call starts, so
  // that a save is not the first to find out. The default knows nothing against it.
  virtual bool CanReplace(std::string_view dos_name) {
    (void)dos_name;
    return true;
  }

  // An advisory lock for a read-modify-write of the named file, held across its
  // replacement by other processes too; waits for it a bounded time. Null on
  // failure, when the wait ran out, or when the caller hung up meanwhile.
  virtual std::unique_ptr<FileLock> Lock(std::string_view dos_name) = 0;

  // Claims |key| among the keys claimed in the named file (found DOS-style, else
  // created as spelled), without waiting. The claim lasts as long as its FileLock
  // and never longer than the process, however the process ends.
  // |who| is what a claimant refused meanwhile is told of this holder besides its
  // process id (its node, say).
  virtual KeyClaim ClaimKey(std::string_view dos_name, std::string_view key,
                            std::string_view who = {}) = 0;

  // Why the last ReplaceFile or Lock that failed did so, in the system's words, for
  // the sysop's log; empty when nothing has failed or the reason is not known.
  virtual std::string LastFailure() const { return {}; }
};

inline bool FileSystem::ReplaceFileFrom(std::string_view dos_name,
                                        const std::function<bool(OutputSink&)>& produce) {
  class Gather : public OutputSink {
   public:
    bool Write(std::string_view bytes) override {
      text.append(bytes);
      return true;
    }
    std::string text;
  } gathered;
  if (!produce(gathered)) return false;
  return ReplaceFile(dos_name, gathered.text);
}

}  // namespace vornhalt
