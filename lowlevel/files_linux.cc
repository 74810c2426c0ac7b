#include "lowlevel/files_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "lowlevel/dos_names.h"
#include "lowlevel/hangup_signal.h"

namespace vornhalt {

// std::string literals where a short C string would be assigned: GCC 12 at -O3
// reports a false -Wrestrict overlap inside std::string for those.
using namespace std::string_literals;

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over: it is no longer closed here.
  int Release() { return std::exchange(fd_, -1); }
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
  // Readers take small pieces (a screen goes out 12 bytes at a time): they are served
  // from a buffer, so that a piece costs a copy and not a system call.
  size_t Read(char* buf, size_t n) override {
    if (n != 0 && n <= end_ - pos_) {  // the piece is in the buffer: the common case
      std::memcpy(buf, buffer_ + pos_, n);
      pos_ += n;
      return n;
    }
    return ReadRefilling(buf, n);
  }
  bool failed() const override { return failed_; }
  std::optional<uint64_t> size() const override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }

 private:
  // Apart from Read, whose common case then needs no registers saved.
  [[gnu::noinline]] size_t ReadRefilling(char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (pos_ == end_) {
        if (n - done >= sizeof buffer_) return done + ReadDevice(buf + done, n - done);
        pos_ = 0;
        end_ = ReadDevice(buffer_, sizeof buffer_);
        if (end_ == 0) break;
      }
      const size_t take = std::min(n - done, end_ - pos_);
      std::memcpy(buf + done, buffer_ + pos_, take);
      pos_ += take;
      done += take;
    }
    return done;
  }

  size_t ReadDevice(char* buf, size_t n) {
    if (failed_) return 0;
    for (;;) {
      ssize_t got = ::read(fd_.get(), buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      // Readers stop here as at the end, never loop; failed() tells them the
      // difference.
      failed_ = true;
      return 0;
    }
  }

  Descriptor fd_;
  bool failed_ = false;
  char buffer_[16384];
  size_t pos_ = 0, end_ = 0;
};

}  // namespace

// What a replacement leaves for the moment this file system holds no lock: the
// other doors wait for the lock meanwhile, and none of it needs to be under it.
// The replaced file, held open, is freed (its blocks given back, a millisecond for
// megabytes) when closed; the directory's fsync makes the rename last.
struct LinuxFileSystem::AfterLocks {
  int held = 0;
  std::vector<std::string> directories;  // to fsync
  std::vector<int> replaced;             // descriptors of replaced files, to close
};

namespace {

void SyncDirectory(const std::string& directory) {
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

class LinuxFileLock : public FileLock {
 public:
  LinuxFileLock(int fd, std::shared_ptr<LinuxFileSystem::AfterLocks> after)
      : fd_(fd), after_(std::move(after)) {
    ++after_->held;
  }
  ~LinuxFileLock() override {
    // Closing releases the flock; unlock first so it goes even if the descriptor
    // was somehow shared. The close wakes the next door.
    ::flock(fd_.get(), LOCK_UN);
    fd_.Close();
    if (--after_->held > 0) return;
    for (const std::string& directory : std::exchange(after_->directories, {}))
      SyncDirectory(directory);
    for (int fd : std::exchange(after_->replaced, {})) ::close(fd);
  }

 private:
  Descriptor fd_;
  std::shared_ptr<LinuxFileSystem::AfterLocks> after_;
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

// Gathers small pieces into large writes. Every megabyte written is sent on to the
// disk at once, so that the fsync after the last piece waits for little more than
// the last megabyte (a save holds the lock all that time).
class BufferedSink : public OutputSink {
 public:
  explicit BufferedSink(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override {
    if (!ok_) return false;
    if (buffer_.size() + bytes.size() > kSize) ok_ = Drain();
    if (ok_ && bytes.size() >= kSize) return ok_ = Put(bytes);
    if (ok_) buffer_.append(bytes);
    return ok_;
  }
  // Writes what is held; true when every write went through.
  bool Finish() { return ok_ && (ok_ = Drain()); }

 private:
  static constexpr size_t kSize = 1 << 16;
  static constexpr uint64_t kWriteBack = 1 << 20;
  bool Drain() {
    bool ok = Put(buffer_);
    buffer_.clear();
    return ok;
  }
  bool Put(std::string_view bytes) {
    if (!WriteAll(fd_, bytes)) return false;
    written_ += bytes.size();
    if (written_ - sent_ >= kWriteBack) {
      // Only a head start: the fsync still waits for every byte and reports errors.
      ::sync_file_range(fd_, static_cast<off_t>(sent_), static_cast<off_t>(written_ - sent_),
                        SYNC_FILE_RANGE_WRITE);
      sent_ = written_;
    }
    return true;
  }
  int fd_;
  bool ok_ = true;
  std::string buffer_;
  uint64_t written_ = 0, sent_ = 0;
};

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

// A temporary of OpenTemporary for this target: "." + last + ".tmp-<pid>-<n>". The
// pid, when the name is one; 0 otherwise.
pid_t TemporaryOwner(std::string_view entry, std::string_view prefix) {
  if (entry.substr(0, prefix.size()) != prefix) return 0;
  entry.remove_prefix(prefix.size());
  size_t dash = entry.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == entry.size()) return 0;
  auto all_digits = [](std::string_view t) {
    return t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view pid = entry.substr(0, dash), counter = entry.substr(dash + 1);
  if (!all_digits(pid) || !all_digits(counter) || pid.size() > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// A save cut off by a kill leaves its temporary behind; once its process is gone
// no one will rename or remove it. Live processes' files are never touched.
void RemoveStaleTemporaries(const std::string& target) {
  SplitName split = SplitDosName(target);
  const std::string prefix = "." + split.last + ".tmp-";
  std::string directory = split.directory.empty() ? "." : split.directory;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (dirent* e = ::readdir(dir)) {
    pid_t owner = TemporaryOwner(e->d_name, prefix);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

// Opens a lock file, making it if need be. Whoever can open a lock file can hold its
// lock and keep every door waiting, so it is the door's user's alone (0600), and it is
// never a link: the door, often root, would otherwise create or lock whatever file
// another user points it at. A file that is not the door's own plain file is refused,
// with |why| naming it, its owner and the remedy; the door never removes it itself,
// since two doors could then lock two different files. Our own file of an older
// door, readable by others, is made 0600. |refused| tells a refusal from a plain
// system error.
int OpenLockFile(const std::string& path, std::string& why, bool& refused) {
  refused = false;
  Descriptor fd(::open(path.c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
  struct stat st;
  if (!fd.valid()) {
    // ELOOP for a link; the kernel may also refuse another user's file or link in a
    // sticky directory (EACCES): either way the sysop is told what is in the way.
    const int error = errno;
    const bool seen = ::lstat(path.c_str(), &st) == 0;
    if (seen && S_ISLNK(st.st_mode)) {
      why = path + " is a symbolic link owned by uid " + std::to_string(st.st_uid) +
            "; a lock file is never a link: remove it";
      refused = true;
      return -1;
    }
    // Another user's file: refused below by its owner, never reaching the Release.
    if (error != EACCES || !seen || st.st_uid == ::geteuid()) {
      why = std::strerror(error);
      return -1;
    }
  } else if (::fstat(fd.get(), &st) != 0) {
    why = std::strerror(errno);
    return -1;
  }
  const std::string owner = " (owner uid " + std::to_string(st.st_uid) + ")";
  if (!S_ISREG(st.st_mode)) {
    why = path + " is not a plain file" + owner + ": remove it";
  } else if (st.st_uid != ::geteuid()) {
    why = path + " belongs to uid " + std::to_string(st.st_uid) + ", not to the door's uid " +
          std::to_string(::geteuid()) + ": remove it";
  } else if (st.st_nlink != 1) {
    why = path + " has " + std::to_string(st.st_nlink) + " names, a hard link" + owner +
          ": remove it";
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
    why = std::strerror(errno);
    return -1;
  } else {
    return fd.Release();
  }
  refused = true;
  return -1;
}

// The lock file's first eight bytes count the times a door has taken the lock (little
// endian). Only the holder writes them, so a waiter that reads another count knows the
// lock has changed hands since it last looked: the queue is moving. A short read (a
// new file, an older door's empty one) counts what it got.
uint64_t LockTurns(int fd) {
  unsigned char bytes[8] = {};
  ssize_t got;
  do {
    got = ::pread(fd, bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  uint64_t turns = 0;
  for (int i = 7; i >= 0; --i) turns = turns << 8 | bytes[i];
  return turns;
}

void CountTurn(int fd) {
  uint64_t turns = LockTurns(fd) + 1;
  unsigned char bytes[8];
  for (unsigned char& b : bytes) {
    b = static_cast<unsigned char>(turns & 0xff);
    turns >>= 8;
  }
  // A count not written costs the waiters only the sight of this turn.
  ssize_t put;
  do {
    put = ::pwrite(fd, bytes, sizeof bytes, 0);
  } while (put < 0 && errno == EINTR);
}

// Sleeps until the lock file is closed by someone who had it open for writing, as
// every door has: a holder letting go (its close, or its end however it ends), or now
// and then a waiter giving up, which costs only one more try. flock(2) itself cannot
// be given a deadline or be woken by our hang-up signal (its handler restarts calls),
// and a helper thread blocked in it could not be called off. Without the watch
// (inotify refused, say at its per-user limit) the wait is a plain sleep of the step.
class ReleaseWatch {
 public:
  explicit ReleaseWatch(const std::string& path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_.valid() &&
        ::inotify_add_watch(fd_.get(), path.c_str(), IN_CLOSE_WRITE | IN_DONT_FOLLOW) < 0)
      fd_.Close();
  }
  // Up to |step|; a signal (the hang-up's among them) ends it early, as poll(2) and
  // nanosleep(2) are never restarted.
  void Wait(std::chrono::milliseconds step) {
    const long long ms = std::clamp<long long>(step.count(), 0, INT_MAX);
    if (!fd_.valid()) {
      timespec nap{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
      ::nanosleep(&nap, nullptr);
      return;
    }
    pollfd watched{fd_.get(), POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(ms)) <= 0) return;
    char events[4096];
    while (::read(fd_.get(), events, sizeof events) > 0) {
    }
  }

 private:
  Descriptor fd_;
};

// 1 when the lock was taken, 0 when another holds it, -1 on an error (errno says).
int TryLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return -1;
  }
}

std::string DirectoryOf(const std::string& path) {
  std::string directory = SplitDosName(path).directory;
  if (directory.empty()) directory = "."s;
  return directory;
}

}  // namespace

LinuxFileSystem::LinuxFileSystem(std::string base_directory, LockWait lock_wait,
                                 SysopNotices* notices)
    : base_(std::move(base_directory)),
      lock_wait_(std::move(lock_wait)),
      notices_(notices),
      after_locks_(std::make_shared<AfterLocks>()) {
  if (!base_.empty() && base_.back() != '/') base_ += '/';
}

void LinuxFileSystem::Refusal(const std::string& why) {
  if (notices_ != nullptr) notices_->Say("VORNHALT: refused a lock file: " + why);
}

std::string LinuxFileSystem::OsPath(const std::string& name) const {
  if (base_.empty() || (!name.empty() && name[0] == '/')) return name;
  return base_ + name;
}

DirLister LinuxFileSystem::Lister() const {
  auto list = [this](const std::string& directory) -> std::optional<std::vector<DirEntry>> {
    std::string os_dir = OsPath(directory);
    if (os_dir.empty()) os_dir = "."s;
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

NameMatch LinuxFileSystem::Match(std::string_view dos_name) {
  DosLookup found = LookupDosName(dos_name, Lister());
  if (found.name) return NameMatch::One;
  return found.ambiguous ? NameMatch::Several : NameMatch::None;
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
  return ReplaceFileFrom(dos_name, [contents](OutputSink& out) { return out.Write(contents); });
}

bool LinuxFileSystem::ReplaceFileFrom(std::string_view dos_name,
                                      const std::function<bool(OutputSink&)>& produce) {
  last_failure_.clear();
  auto name = DosTargetName(dos_name, Lister());
  if (!name) {
    last_failure_ = "the name is ambiguous or its directory is missing";
    return false;
  }
  const std::string target = OsPath(*name);

  struct stat old;
  const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacing && (old.st_mode & 0222) == 0) {
    last_failure_ = "the file is read-only";
    return false;
  }
  RemoveStaleTemporaries(target);
  // Held open across the rename, so that the old file is freed only when closed.
  Descriptor replaced(replacing ? ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)
                                : -1);

  std::string temp_name;
  Descriptor temp(OpenTemporary(target, temp_counter_, temp_name));
  if (!temp.valid()) {
    last_failure_ = std::strerror(errno);
    return false;
  }

  bool ok = true;
  if (replacing) ok = ::fchmod(temp.get(), old.st_mode & 07777) == 0;
  if (ok) {
    BufferedSink sink(temp.get());
    ok = produce(sink) && sink.Finish();
  }
  ok = ok && (!sync_ || ::fsync(temp.get()) == 0);
  ok = temp.Close() && ok;
  ok = ok && ::rename(temp_name.c_str(), target.c_str()) == 0;
  if (!ok) {
    last_failure_ = std::strerror(errno);
    ::unlink(temp_name.c_str());
    return false;
  }
  // Bulletins and the like are not flushed at all (see SkipDiskSync).
  if (!sync_) return true;
  // Under a lock, the rest waits for its release (see AfterLocks); the save is
  // whole for every reader already.
  std::string directory = DirectoryOf(target);
  if (after_locks_->held == 0) {
    SyncDirectory(directory);
    return true;
  }
  std::vector<std::string>& directories = after_locks_->directories;
  if (std::find(directories.begin(), directories.end(), directory) == directories.end())
    directories.push_back(std::move(directory));
  if (replaced.valid()) after_locks_->replaced.push_back(replaced.Release());
  return true;
}

bool LinuxFileSystem::CanReplace(std::string_view dos_name) {
  auto name = DosTargetName(dos_name, Lister());
  if (!name) return false;
  const std::string target = OsPath(*name);
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && (old.st_mode & 0222) == 0)
    return false;
  std::string temp_name;
  Descriptor temp(OpenTemporary(target, temp_counter_, temp_name));
  if (!temp.valid()) return false;
  temp.Close();
  ::unlink(temp_name.c_str());
  return true;
}

std::unique_ptr<FileLock> LinuxFileSystem::Lock(std::string_view dos_name) {
  last_failure_.clear();
  auto name = DosTargetName(std::string(dos_name) + ".lck", Lister());
  if (!name) return nullptr;
  const std::string path = OsPath(*name);
  bool refused = false;
  Descriptor fd(OpenLockFile(path, last_failure_, refused));
  if (!fd.valid()) {
    if (refused) Refusal(last_failure_);
    return nullptr;
  }
  auto taken = [&]() -> std::unique_ptr<FileLock> {
    CountTurn(fd.get());
    return std::make_unique<LinuxFileLock>(fd.Release(), after_locks_);
  };
  int got = TryLock(fd.get());
  if (got > 0) return taken();

  // Held elsewhere. The watch is made before the next try, so that a release in
  // between still wakes us.
  std::optional<ReleaseWatch> watch;
  if (!lock_wait_.pause) watch.emplace(path);
  using std::chrono::steady_clock;
  steady_clock::time_point paused{};  // the clock of a test's pauses
  auto now = [&] { return lock_wait_.pause ? paused : steady_clock::now(); };
  uint64_t turns = LockTurns(fd.get());
  steady_clock::time_point moved = now();
  for (;;) {
    if (got < 0 || (got = TryLock(fd.get())) < 0) {
      last_failure_ = std::strerror(errno);
      return nullptr;
    }
    if (got > 0) return taken();
    // A caller who has hung up is not kept waiting; the door ends as it should.
    if (HangupSignalled()) return nullptr;
    if (caller_gone_ && caller_gone_()) return nullptr;
    const steady_clock::time_point at = now();
    if (const uint64_t seen = LockTurns(fd.get()); seen != turns) {
      turns = seen;
      moved = at;
    }
    const auto still = std::chrono::duration_cast<std::chrono::milliseconds>(at - moved);
    if (still >= lock_wait_.limit) {
      last_failure_ = "another process held " + *name + " for " +
                      std::to_string(lock_wait_.limit.count()) + " ms";
      return nullptr;
    }
    const std::chrono::milliseconds step = std::min(lock_wait_.interval, lock_wait_.limit - still);
    if (lock_wait_.pause) {
      lock_wait_.pause(step);
      paused += step;
    } else {
      watch->Wait(step);
    }
  }
}

namespace {

// When the process began, in clock ticks since boot: with the pid, it names one
// process for good (a pid alone may be reused after the holder died).
std::optional<unsigned long long> ProcessStart(pid_t pid) {
  Descriptor fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  char buffer[1024];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<size_t>(n));
  // The name in parentheses may hold anything; the fields after it are plain. The
  // start time is the 22nd field, the 20th after the name.
  size_t at = stat.rfind(')');
  if (at == std::string_view::npos) return std::nullopt;
  for (int field = 0; field < 20; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string_view::npos) return std::nullopt;
  }
  unsigned long long start = 0;
  const char* first = stat.data() + at + 1;
  const auto [end, error] = std::from_chars(first, stat.data() + stat.size(), start);
  if (error != std::errc{} || end == first) return std::nullopt;
  return start;
}

// Where the holder of a key says who it is: .claims/<the key's offset in hex>
// beside the claim file. The directory is the door user's alone; a link or anyone
// else's directory is not used.
std::optional<std::string> HolderRecordPath(const std::string& claim_path, off_t offset) {
  const size_t slash = claim_path.find_last_of('/');
  const std::string dir =
      (slash == std::string::npos ? std::string(".") : claim_path.substr(0, slash)) + "/.claims";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return std::nullopt;
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(offset));
  return dir + name;
}

std::string ReadSmallFile(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return {};
  char buffer[256];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// "pid start\nwho\n", written whole under a temporary name and renamed over.
std::string HolderRecord(std::string_view who) {
  const std::optional<unsigned long long> start = ProcessStart(::getpid());
  return std::to_string(::getpid()) + " " + std::to_string(start.value_or(0)) + "\n" +
         std::string(who.substr(0, 100)) + "\n";
}

void WriteHolderRecord(const std::string& path, const std::string& record) {
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".new";
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return;
  const bool written = ::write(fd.get(), record.data(), record.size()) ==
                       static_cast<ssize_t>(record.size());
  if (!fd.Close() || !written || ::rename(temporary.c_str(), path.c_str()) != 0)
    ::unlink(temporary.c_str());
}

// The holder a record names, as "pid N, WHO": only while that same process runs.
std::string BelievedHolder(const std::string& record) {
  const size_t line_end = record.find('\n');
  if (line_end == std::string::npos || record.back() != '\n') return {};
  const std::string first = record.substr(0, line_end);
  const size_t blank = first.find(' ');
  if (blank == std::string::npos) return {};
  pid_t pid = 0;
  unsigned long long start = 0;
  const auto pid_read = std::from_chars(first.data(), first.data() + blank, pid);
  const auto start_read = std::from_chars(first.data() + blank + 1, first.data() + first.size(), start);
  if (pid_read.ec != std::errc{} || pid_read.ptr != first.data() + blank || pid <= 0 ||
      start_read.ec != std::errc{} || start_read.ptr != first.data() + first.size() ||
      pid == ::getpid())
    return {};
  const std::optional<unsigned long long> running = ProcessStart(pid);
  if (!running || *running != start) return {};  // gone, or another process now
  const std::string who = record.substr(line_end + 1, record.size() - line_end - 2);
  return "pid " + std::to_string(pid) + (who.empty() ? "" : ", " + who);
}

// Closing the descriptor drops the open-file-description lock with it; the record
// that named this holder goes first, unless a later holder's has replaced it.
class LinuxKeyClaim : public FileLock {
 public:
  LinuxKeyClaim(int fd, std::string record_path, std::string record)
      : fd_(fd), record_path_(std::move(record_path)), record_(std::move(record)) {}
  ~LinuxKeyClaim() override {
    if (!record_path_.empty() && ReadSmallFile(record_path_) == record_)
      ::unlink(record_path_.c_str());
  }

 private:
  Descriptor fd_;
  std::string record_path_;
  std::string record_;
};

// FNV-1a, so the offset of a key is the same in every build of the door. Two keys
// share an offset only by a 64-bit hash collision, kept within 62 bits so the byte
// always lies inside what a lock can address.
off_t ClaimOffset(std::string_view key) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return static_cast<off_t>(hash & ((uint64_t{1} << 62) - 1));
}

}  // namespace

KeyClaim LinuxFileSystem::ClaimKey(std::string_view dos_name, std::string_view key,
                                   std::string_view who) {
  KeyClaim claim;
  auto name = DosTargetName(dos_name, Lister());
  if (!name) {
    claim.reason = "the name is ambiguous or its directory is missing";
    return claim;
  }
  bool refused = false;
  Descriptor fd(OpenLockFile(OsPath(*name), claim.reason, refused));
  if (!fd.valid()) {
    if (refused) Refusal(claim.reason);
    return claim;
  }
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = ClaimOffset(key);
  byte.l_len = 1;
  const std::optional<std::string> record_path = HolderRecordPath(OsPath(*name), byte.l_start);
  while (::fcntl(fd.get(), F_OFD_SETLK, &byte) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) {
      claim.result = ClaimResult::HeldElsewhere;
      if (record_path) claim.holder = BelievedHolder(ReadSmallFile(*record_path));
    } else {
      claim.reason = std::strerror(errno);
    }
    return claim;
  }
  claim.result = ClaimResult::Claimed;
  std::string record;
  if (record_path) {
    record = HolderRecord(who);
    WriteHolderRecord(*record_path, record);
  }
  claim.held = std::make_unique<LinuxKeyClaim>(fd.Release(), record_path.value_or(""), record);
  return claim;
}

}  // namespace vornhalt
