/*
 * Keeps a whole file tree in one map from path to contents. Names go through the same DOS rules as
 * on Linux, fed by a lister that derives directories from the map's keys. Writes change the map at
 * once, open readers keep their own copy, and locks are counted but exclude nobody.
 */
#include "lowlevel/files_fake.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "lowlevel/dos_names.h"

namespace vornhalt {

namespace {

class MemoryInputFile : public InputFile {
 public:
  explicit MemoryInputFile(std::string contents) : contents_(std::move(contents)) {}
  size_t Read(char* buf, size_t n) override {
    // pos_ never passes the size, so the subtraction cannot wrap. Ten bytes read four at a time
    // give 4, 4, 2, then 0.
    size_t count = std::min(n, contents_.size() - pos_);
    if (count > 0) std::memcpy(buf, contents_.data() + pos_, count);
    pos_ += count;
    return count;
  }

 private:
  std::string contents_;
  size_t pos_ = 0;
};

// Holds a reference to the counter, so the file system must outlive its locks.
class CountedLock : public FileLock {
 public:
  explicit CountedLock(int& held) : held_(held) { ++held_; }
  ~CountedLock() override { --held_; }

 private:
  int& held_;
};

// The lister refers to the map rather than copying it and must not outlive it. It has no probe, so
// lookups go through the listing.
DirLister ListerFor(const std::map<std::string, std::string>& files) {
  return {[&files](const std::string& directory) -> std::optional<std::vector<DirEntry>> {
    std::vector<DirEntry> entries;
    // A set, because several files below one directory would otherwise list it repeatedly and make
    // a single case variant look ambiguous.
    std::set<std::string> directories;
    for (const auto& [key, contents] : files) {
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
    // Directories other than the root and the current one exist only through files below them, so
    // a write into a new directory fails.
    if (entries.empty() && !directory.empty() && directory != "/") return std::nullopt;
    return entries;
  }, {}};
}

}  // namespace

std::optional<std::string> FakeFileSystem::Resolve(std::string_view dos_name) {
  return ResolveDosName(dos_name, ListerFor(files));
}

int16_t FakeFileSystem::FEXIST(std::string_view pattern) {
  return MatchDosPattern(pattern, ListerFor(files)).size() == 1 ? 1 : 0;
}

std::unique_ptr<InputFile> FakeFileSystem::OpenRead(std::string_view dos_name) {
  auto name = Resolve(dos_name);
  if (!name) return nullptr;
  return std::make_unique<MemoryInputFile>(files.at(*name));
}

bool FakeFileSystem::ReplaceFile(std::string_view dos_name, std::string_view contents) {
  if (fail_writes) return false;
  // Resolving first lets "DOOR.SYS" overwrite an existing "door.sys" instead of adding a second
  // key.
  auto name = DosTargetName(dos_name, ListerFor(files));
  if (!name) return false;
  files[*name] = std::string(contents);
  ++replacements;
  return true;
}

std::unique_ptr<FileLock> FakeFileSystem::Lock(std::string_view dos_name) {
  ++locks_taken;
  lock_names.emplace_back(dos_name);
  return std::make_unique<CountedLock>(locks_held);
}

}  // namespace vornhalt
