// The door's files on the real directory tree, found DOS-style (lowlevel/dos_names.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "lowlevel/dos_names.h"
#include "lowlevel/files.h"
#include "lowlevel/sysop_notices.h"

namespace vornhalt {

// How Lock waits for a lock another process holds. It sleeps until a holder lets go
// (a close of the lock file wakes it) and takes the lock then, looking at the caller's
// line and the holder every `interval` meanwhile, and gives up at once when a hang-up
// signal has been flagged (lowlevel/hangup_signal.h) or the caller has gone. Every
// door that takes the lock counts it in the lock file, so a waiter sees the queue
// move: the wait is refused only after `limit` has gone by since the lock last
// changed hands, so a long queue of quick saves is waited out while a stuck holder
// is not.
struct LockWait {
  std::chrono::milliseconds limit{20000};
  std::chrono::milliseconds interval{50};
  // Tests only: stands in for each wait (nothing but its return ends it), and the
  // wait's clock then moves on by exactly the step it is given.
  std::function<void(std::chrono::milliseconds)> pause;
};

class LinuxFileSystem : public FileSystem {
 public:
  // Relative names start from base_directory; empty means the process's current
  // directory. Names handed back by Resolve stay relative as they were given. A lock
  // file refused (see Lock) is said once through |notices|, when given.
  explicit LinuxFileSystem(std::string base_directory = {}, LockWait lock_wait = {},
                           SysopNotices* notices = nullptr);

  std::optional<std::string> Resolve(std::string_view dos_name) override;
  NameMatch Match(std::string_view dos_name) override;
  int16_t FEXIST(std::string_view pattern) override;
  // Only regular files are opened (a FIFO or a device would block or never end).
  std::unique_ptr<InputFile> OpenRead(std::string_view dos_name) override;
  // Writes a temporary file beside the target, fsyncs it, renames it over the
  // target and fsyncs the directory; while a Lock of this file system is held, the
  // directory's fsync and the freeing of the old file wait for its release, so that
  // the next door gets the lock sooner. A replaced file keeps its permission bits; a
  // new one gets 0666 less the umask; one without any write bit is refused (the
  // mode bits are looked at, not access(2), which lets root write anything). A
  // target that is a symbolic link is replaced by a plain file. Once the rename is
  // done the result is true even if the directory's fsync fails: every reader
  // already sees the new contents. Temporaries of the same target left by
  // processes that no longer exist (killed mid-save) are removed first.
  bool ReplaceFile(std::string_view dos_name, std::string_view contents) override;
  // The same, the contents written through a buffer as they are produced.
  bool ReplaceFileFrom(std::string_view dos_name,
                       const std::function<bool(OutputSink&)>& produce) override;
  // Makes a temporary beside the file and removes it again: the directory's mode,
  // ACLs, a read-only mount and quotas on files all answer, as they would answer
  // the save. A file without any write bit is refused, as ReplaceFile refuses it.
  bool CanReplace(std::string_view dos_name) override;
  // flock on "<name>.lck" beside the file (found DOS-style, else created as
  // spelled), so the lock outlives renames of the data file. The lock file is never
  // removed: removing it would let two processes lock different files. It is made
  // 0600 and opened without following a link; one that is a link, not a plain file,
  // not the door's user's or has a second name is refused, LastFailure naming it.
  // Waits as LockWait says; LastFailure then says how long the lock stood still. Not
  // re-entrant: a second Lock of the same name in one process waits out the limit and
  // fails.
  std::unique_ptr<FileLock> Lock(std::string_view dos_name) override;
  // An open-file-description lock on one byte of the claim file, at an offset
  // hashed from the key: it conflicts with every other claim of the key, in this
  // process or another, and the kernel drops it when the process ends. The claim
  // file is opened and refused as Lock's lock file is.
  // The holder leaves a small record (its pid, the start time of its process, |who|)
  // in the private directory .claims next to the claim file; a refused claimant
  // believes it only while that very process lives.
  KeyClaim ClaimKey(std::string_view dos_name, std::string_view key,
                    std::string_view who = {}) override;
  std::string LastFailure() const override { return last_failure_; }

  // What a replacement under a lock leaves for the lock's release (files_linux.cc).
  struct AfterLocks;

  // The caller's line exists only after the files are first used: from now on a
  // lock wait asks |caller_gone| at least every LockWait::interval, and a caller who
  // has gone (a lost line) ends it as a hang-up signal does.
  void WatchCaller(std::function<bool()> caller_gone) { caller_gone_ = std::move(caller_gone); }

  // For files made again from others at the next chance (the bulletins): replacements
  // still swap the whole file in at once, but do not wait for the disk, so a power
  // failure may lose the newest one.
  void SkipDiskSync() { sync_ = false; }

 private:
  // The path handed to the operating system for a name in our frame.
  std::string OsPath(const std::string& name) const;
  DirLister Lister() const;
  // Says a refused lock file to the sysop.
  void Refusal(const std::string& why);

  std::string base_;
  LockWait lock_wait_;
  std::function<bool()> caller_gone_;
  SysopNotices* notices_;
  unsigned temp_counter_ = 0;
  bool sync_ = true;
  std::string last_failure_;
  std::shared_ptr<AfterLocks> after_locks_;  // shared with the locks handed out
};

}  // namespace vornhalt
