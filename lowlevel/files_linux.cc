#include "lowlevel/files_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lowlevel/dos_names.h"

namespace vornhalt {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The close result matters for written files: a deferred write error shows here.
  bool Close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

class LinuxInputFile : public InputFile {
 public:
  explicit LinuxInputFile(int fd) : fd_(fd) {}
  size_t Read(char* buf, size_t n) override {
    if (failed_ || n == 0) return 0;
    for (;;) {
      ssize_t got = ::read(fd_.get(), buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      // A read error ends the file: readers stop as at a short file, never loop.
      failed_ = true;
      return 0;
    }
  }

 private:
  Descriptor fd_;
  bool failed_ = false;
};

class LinuxFileLock : public FileLock {
 public:
  explicit LinuxFileLock(int fd) : fd_(fd) {}
  ~LinuxFileLock() override {
    // Closing releases the flock; unlock first so it goes even if the descriptor
    // was somehow shared.
    ::flock(fd_.get(), LOCK_UN);
  }

 private:
  Descriptor fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Unique among the door's processes (pid) and within one file system (counter);
// O_EXCL settles any clash left.
int OpenTemporary(const std::string& target, unsigned& counter, std::string& temp_name) {
  SplitName split = SplitDosName(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_name = split.directory + "." + split.last + ".tmp-" + std::to_string(::getpid()) +
                "-" + std::to_string(counter++);
    int fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void SyncDirectoryOf(const std::string& path) {
  std::string directory = SplitDosName(path).directory;
  if (directory.empty()) directory = ".";
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

LinuxFileSystem::LinuxFileSystem(std::string base_directory) : base_(std::move(base_directory)) {
  if (!base_.empty() && base_.back() != '/') base_ += '/';
}

std::string LinuxFileSystem::OsPath(const std::string& name) const {
  if (base_.empty() || (!name.empty() && name[0] == '/')) return name;
  return base_ + name;
}

DirLister LinuxFileSystem::Lister() const {
  auto list = [this](const std::string& directory) -> std::optional<std::vector<DirEntry>> {
    std::string os_dir = OsPath(directory);
    if (os_dir.empty()) os_dir = ".";
    DIR* dir = ::opendir(os_dir.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<DirEntry> entries;
    int dir_fd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_directory = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        // A link counts as what it points to; a dangling one as a file.
        struct stat st;
        is_directory = ::fstatat(dir_fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      }
      entries.push_back({std::string(name), is_directory});
    }
    ::closedir(dir);
    return entries;
  };
  auto probe = [this](const std::string& path) -> std::optional<bool> {
    struct stat st;
    if (::stat(OsPath(path).c_str(), &st) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode);
  };
  return {list, probe};
}

std::optional<std::string> LinuxFileSystem::Resolve(std::string_view dos_name) {
  return ResolveDosName(dos_name, Lister());
}

int16_t LinuxFileSystem::FEXIST(std::string_view pattern) {
  return MatchDosPattern(pattern, Lister()).size() == 1 ? 1 : 0;
}

std::unique_ptr<InputFile> LinuxFileSystem::OpenRead(std::string_view dos_name) {
  auto name = Resolve(dos_name);
  if (!name) return nullptr;
  // O_NONBLOCK so that a FIFO in the file's place cannot hang the door.
  int fd = ::open(OsPath(*name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<LinuxInputFile>(fd);
}

bool LinuxFileSystem::ReplaceFile(std::string_view dos_name, std::string_view contents) {
  auto name = DosTargetName(dos_name, Lister());
  if (!name) return false;
  const std::string target = OsPath(*name);

  std::string temp_name;
  Descriptor temp(OpenTemporary(target, temp_counter_, temp_name));
  if (!temp.valid()) return false;

  bool ok = true;
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    ok = ::fchmod(temp.get(), old.st_mode & 07777) == 0;
  ok = ok && WriteAll(temp.get(), contents);
  ok = ok && ::fsync(temp.get()) == 0;
  ok = temp.Close() && ok;
  ok = ok && ::rename(temp_name.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_name.c_str());
    return false;
  }
  SyncDirectoryOf(target);
  return true;
}

std::unique_ptr<FileLock> LinuxFileSystem::Lock(std::string_view dos_name) {
  auto name = DosTargetName(std::string(dos_name) + ".lck", Lister());
  if (!name) return nullptr;
  int fd = ::open(OsPath(*name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return nullptr;
    }
  }
  return std::make_unique<LinuxFileLock>(fd);
}

}  // namespace vornhalt
