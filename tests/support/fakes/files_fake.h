// Files held in memory, with failures on demand.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lowlevel/files.h"

namespace vornhalt {

// Names are found by the same DOS-style rules as on disk (lowlevel/dos_names.h).
// Keys of `files` are plain paths with "/" separators, relative ("PLAYER.FIL",
// "node1/door.sys") or absolute ("/bbs/node1/DOOR.SYS"); directories exist by
// holding files.
class FakeFileSystem : public FileSystem {
 public:
  std::optional<std::string> Resolve(std::string_view dos_name) override;
  NameMatch Match(std::string_view dos_name) override;
  int16_t FEXIST(std::string_view pattern) override;
  // The file as it was when opened: later replacements do not show through.
  std::unique_ptr<InputFile> OpenRead(std::string_view dos_name) override;
  bool ReplaceFile(std::string_view dos_name, std::string_view contents) override;
  bool CanReplace(std::string_view) override { return !read_only; }
  // Never blocks (one process); counts, or fails when fail_locks is set (a lock
  // another node held too long). A lock must not outlive its file system.
  std::unique_ptr<FileLock> Lock(std::string_view dos_name) override;
  // Conflicts with the keys in claimed_elsewhere (another node's) and with the
  // claims of this file system still held; fails when fail_claims is set.
  KeyClaim ClaimKey(std::string_view dos_name, std::string_view key,
                    std::string_view who = {}) override;
  std::string LastFailure() const override { return last_failure; }

  // The files by the names they were created with.
  std::map<std::string, std::string> files;
  // When set, every ReplaceFile fails and changes nothing (a full disk).
  bool fail_writes = false;
  // When set, CanReplace says no and every ReplaceFile fails (a read-only directory).
  bool read_only = false;
  // Reads of a file (by its key in `files`) fail once this many bytes have come,
  // as on a bad disk sector.
  std::map<std::string, size_t> read_errors;
  // Reads of a file end early, without an error, after this many bytes; its size
  // still says how long it is.
  std::map<std::string, size_t> short_reads;
  bool fail_locks = false;
  int locks_taken = 0;
  int locks_held = 0;
  // The names handed to Lock, in order.
  std::vector<std::string> lock_names;
  std::set<std::string> claimed;            // keys claimed here and still held
  std::set<std::string> claimed_elsewhere;  // keys another process holds
  std::string holder_elsewhere;             // how those holders describe themselves
  std::vector<std::string> claim_whos;      // the |who| handed to ClaimKey, in order
  std::vector<std::string> claim_files;     // the names handed to ClaimKey, in order
  bool fail_claims = false;
  // What LastFailure answers (a test sets it with fail_writes or fail_locks).
  std::string last_failure;
  // Successful replacements.
  int replacements = 0;
};

}  // namespace vornhalt
