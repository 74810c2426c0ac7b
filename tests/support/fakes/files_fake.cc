/*
 * Serves the door's file calls from a map of names to contents. Each lookup builds a directory
 * lister over that map and passes it to the DOS name rules, so the fake finds names as the disk
 * version does. Reads work on a copy with an optional stopping point, while locks and key claims
 * are objects that undo their entry in the file system when destroyed. The failure switches are
 * looked at on each call, so a test can flip them midway.
 */
#include "tests/support/fakes/files_fake.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "lowlevel/dos_names.h"

namespace vornhalt {

namespace {

class MemoryInputFile : public InputFile {
 public:
  // Bytes past `stop` are never handed out; `fail` says whether reaching it is a
  // read error or a plain (early) end.
  MemoryInputFile(std::string contents, size_t stop, bool fail)
      : contents_(std::move(contents)), stop_(std::min(stop, contents_.size())), fail_(fail) {}
  size_t Read(char* buf, size_t n) override {
    if (failed_) return 0;
    // The error comes on the read after the last good byte. With a stop of 4, Read of 6 returns 4
    // and the next returns 0 and sets failed_. A read of 0 bytes does not set it off.
    if (pos_ == stop_ && fail_ && n > 0) {
      failed_ = true;
      return 0;
    }
    size_t count = std::min(n, stop_ - pos_);
    if (count > 0) std::memcpy(buf, contents_.data() + pos_, count);
    pos_ += count;
    return count;
  }
  bool failed() const override { return failed_; }
  // The full length, even when reads stop sooner, so a caller can notice a short read.
  std::optional<uint64_t> size() const override { return contents_.size(); }

 private:
  std::string contents_;
  size_t pos_ = 0;
  size_t stop_;
  bool fail_;
  bool failed_ = false;
};

class CountedLock : public FileLock {
 public:
  explicit CountedLock(int& held) : held_(held) { ++held_; }
  ~CountedLock() override { --held_; }

 private:
  // Refers to the file system's own counter, so the lock has to be destroyed first.
  int& held_;
};

class FakeKeyClaim : public FileLock {
 public:
  FakeKeyClaim(std::set<std::string>& claimed, std::string key)
      : claimed_(claimed), key_(std::move(key)) {
    claimed_.insert(key_);
  }
  ~FakeKeyClaim() override { claimed_.erase(key_); }

 private:
  std::set<std::string>& claimed_;
  std::string key_;
};

// Holds the map by reference, so a lister must not outlive it; the callers here use theirs at
// once.
DirLister ListerFor(const std::map<std::string, std::string>& files) {
  return {[&files](const std::string& directory) -> std::optional<std::vector<DirEntry>> {
    std::vector<DirEntry> entries;
    std::set<std::string> directories;
    for (const auto& [key, contents] : files) {
      // A directory has to come with its closing slash: "node1/" leaves "door.sys" of
      // "node1/door.sys", while "node1" leaves "/door.sys", which is skipped below.
      if (key.compare(0, directory.size(), directory) != 0) continue;
      std::string_view rest = std::string_view(key).substr(directory.size());
      size_t slash = rest.find('/');
      if (slash == 0 || rest.empty()) continue;  // an absolute key seen from ""
      if (slash == std::string_view::npos)
        entries.push_back({std::string(rest), false});
      else
        directories.insert(std::string(rest.substr(0, slash)));
    }
    for (const std::string& d : directories) entries.push_back({d, true});
    // A directory exists only through its files, so an empty result means there is none. The
    // current directory and the root are there even when empty.
    if (entries.empty() && !directory.empty() && directory != "/") return std::nullopt;
    return entries;
  }, {}};
}

}  // namespace

std::optional<std::string> FakeFileSystem::Resolve(std::string_view dos_name) {
  return ResolveDosName(dos_name, ListerFor(files));
}

NameMatch FakeFileSystem::Match(std::string_view dos_name) {
  DosLookup found = LookupDosName(dos_name, ListerFor(files));
  if (found.name) return NameMatch::One;
  return found.ambiguous ? NameMatch::Several : NameMatch::None;
}

int16_t FakeFileSystem::FEXIST(std::string_view pattern) {
  // Several matches give 0, the same as no match.
  return MatchDosPattern(pattern, ListerFor(files)).size() == 1 ? 1 : 0;
}

std::unique_ptr<InputFile> FakeFileSystem::OpenRead(std::string_view dos_name) {
  auto name = Resolve(dos_name);
  if (!name) return nullptr;
  const std::string& contents = files.at(*name);
  size_t stop = contents.size();
  bool fail = false;
  // A read error wins when a file is listed in both maps. A stop beyond the end is cut to the
  // file's length, so such an error comes after the last byte.
  if (auto e = read_errors.find(*name); e != read_errors.end()) {
    stop = e->second;
    fail = true;
  } else if (auto s = short_reads.find(*name); s != short_reads.end()) {
    stop = s->second;
  }
  return std::make_unique<MemoryInputFile>(contents, stop, fail);
}

bool FakeFileSystem::ReplaceFile(std::string_view dos_name, std::string_view contents) {
  if (fail_writes || read_only) return false;
  auto name = DosTargetName(dos_name, ListerFor(files));
  if (!name) return false;
  files[*name] = std::string(contents);
  ++replacements;
  return true;
}

std::unique_ptr<FileLock> FakeFileSystem::Lock(std::string_view dos_name) {
  // Noted before the failure check, so refused attempts are listed too, while locks_taken counts
  // only those granted.
  lock_names.emplace_back(dos_name);
  if (fail_locks) return nullptr;
  ++locks_taken;
  return std::make_unique<CountedLock>(locks_held);
}

KeyClaim FakeFileSystem::ClaimKey(std::string_view dos_name, std::string_view key,
                                  std::string_view who) {
  claim_files.emplace_back(dos_name);
  claim_whos.emplace_back(who);
  KeyClaim claim;
  // The key alone decides a conflict; the file name is just noted, so one key claimed under two
  // names collides.
  const std::string k(key);
  if (fail_claims) {
    claim.reason = "Permission denied";
  } else if (claimed.count(k) != 0 || claimed_elsewhere.count(k) != 0) {
    claim.result = ClaimResult::HeldElsewhere;
    // A clash with a claim made through this same file system leaves the holder unset.
    if (claimed_elsewhere.count(k) != 0) claim.holder = holder_elsewhere;
  } else {
    claim.result = ClaimResult::Claimed;
    // The key is free again once the caller lets go of this object.
    claim.held = std::make_unique<FakeKeyClaim>(claimed, k);
  }
  return claim;
}

}  // namespace vornhalt
