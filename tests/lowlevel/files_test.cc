// Both file systems find the same files by the same DOS-style rules; the Linux one
// also keeps its promises about replacement and locking on a real disk.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lowlevel/files_linux.h"
#include "lowlevel/hangup_signal.h"
#include "tests/support/fakes/files_fake.h"
#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(InputFile& file) {
  std::string out;
  char buf[7];  // small on purpose: several reads per file
  while (size_t n = file.Read(buf, sizeof buf)) out.append(buf, n);
  return out;
}

// Gives the fake file system the same interface as DiskTree, so that each typed test runs
// unchanged on both.
class FakeTree {
 public:
  void Add(const std::string& name, const std::string& contents) { fake_.files[name] = contents; }
  FileSystem& files() { return fake_; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& [name, contents] : fake_.files) names.insert(name);
    return names;
  }
  std::string Contents(const std::string& name) const { return fake_.files.at(name); }

 private:
  FakeFileSystem fake_;
};

// The same for a real directory. Contents are written and read back without going through the
// LinuxFileSystem under test, so a fault in it cannot hide itself.
class DiskTree {
 public:
  void Add(const std::string& name, const std::string& contents) {
    fs::path p = fs::path(dir_.path()) / name;
    // Makes the parent directories first; the stream would fail without them.
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the contents are in place
    // when Add returns.
    std::ofstream(p, std::ios::binary) << contents;
  }
  FileSystem& files() { return disk_; }
  // Every file below the directory, relative to it.
  std::set<std::string> Names() const {
    // Lists everything that is not a directory, hidden files included, so a forgotten temporary
    // shows up in a comparison of names.
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (!e.is_directory()) names.insert(fs::relative(e.path(), dir_.path()).string());
    return names;
  }
  std::string Contents(const std::string& name) const {
    std::ifstream in(fs::path(dir_.path()) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir() const { return dir_.path().string(); }

 private:
  TempDir dir_{"vh-files"};
  // Declared after dir_, because members are built in this order and the path must exist first.
  LinuxFileSystem disk_{dir_.path().string()};
};

template <typename Tree>
class FileSystemTest : public ::testing::Test {
 protected:
  // Holds names that differ only by case, of files and of directories, beside names without such a
  // twin. The disk under the temporary directory must therefore tell case apart.
  void SetUp() override {
    tree.Add("PLAYER.FIL", "upper");
    tree.Add("player.fil", "lower");
    tree.Add("Enemy.fil", "enemies");
    tree.Add("begin.dat", "b1");
    tree.Add("Begin.DAT", "b2");
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // five characters, CR, LF, 00h and FFh make 9.
    tree.Add("bbs/Node1/door.sys", std::string("COM1:\r\n\0\xFF", 9));
    tree.Add("bbs/node2/DOOR.SYS", "two lower");
    tree.Add("bbs/NODE2/door.sys", "two upper");
    tree.Add("sub/readme.txt", "read me");
  }
  FileSystem& files() { return tree.files(); }
  Tree tree;
};

using Trees = ::testing::Types<FakeTree, DiskTree>;
TYPED_TEST_SUITE(FileSystemTest, Trees);

TYPED_TEST(FileSystemTest, ResolveFindsOneFileByEachComponentWithoutRegardToCase) {
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  };
  // An exact spelling wins over other matches. Without one, a name counts only if a single entry
  // matches it: "ENEMY.FIL" finds Enemy.fil, whereas "Player.Fil" could mean two files.
  const Case cases[] = {
      {"PLAYER.FIL", "PLAYER.FIL"},
      {"player.fil", "player.fil"},
      {"Player.Fil", std::nullopt},  // two case-only variants, neither exact
      {"ENEMY.FIL", "Enemy.fil"},
      {"enemy.fil", "Enemy.fil"},
      {"BEGIN.DAT", std::nullopt},
      {"begin.dat", "begin.dat"},
      {"BBS/NODE1/DOOR.SYS", "bbs/Node1/door.sys"},
      {"bbs/./node1/door.sys", "bbs/Node1/door.sys"},
      {"BBS/NODE2/DOOR.SYS", "bbs/NODE2/door.sys"},
      {"bbs/node2/door.sys", "bbs/node2/DOOR.SYS"},
      {"BBS/Node2/DOOR.SYS", std::nullopt},  // the directory is ambiguous
      {"MISSING.TXT", std::nullopt},
      {"BBS", std::nullopt},                 // a directory is not a file
      {"sub/", std::nullopt},
      {"SUB/README.TXT/", std::nullopt},
      {"nosuch/readme.txt", std::nullopt},
      {"sub\\readme.txt", std::nullopt},     // a backslash is no separator
      {"*.FIL", std::nullopt},               // no wildcards here
  };
  // The base class depends on the template parameter, so its members are reached through this.
  for (const Case& c : cases) EXPECT_EQ(this->files().Resolve(c.name), c.expected) << c.name;
}

TYPED_TEST(FileSystemTest, MatchTellsAMissingFileFromAnAmbiguousName) {
  struct Case {
    const char* name;
    NameMatch expected;
  };
  // Resolve gives nullopt for a missing file and for an ambiguous name alike; Match keeps the two
  // apart.
  const Case cases[] = {
      {"PLAYER.FIL", NameMatch::One},      {"player.fil", NameMatch::One},
      {"Player.Fil", NameMatch::Several},  {"ENEMY.FIL", NameMatch::One},
      {"BEGIN.DAT", NameMatch::Several},   {"BBS/NODE2/DOOR.SYS", NameMatch::One},
      {"BBS/Node2/DOOR.SYS", NameMatch::Several},  // the directory is ambiguous
      {"MISSING.TXT", NameMatch::None},    {"nosuch/readme.txt", NameMatch::None},
      {"BBS", NameMatch::None},            {"sub/", NameMatch::None},
  };
  for (const Case& c : cases) EXPECT_EQ(this->files().Match(c.name), c.expected) << c.name;
}

TYPED_TEST(FileSystemTest, FexistIsOneForExactlyOneMatchingFile) {
  struct Case {
    const char* pattern;
    int16_t expected;
  };
  const Case cases[] = {
      {"PLAYER.FIL", 1},         {"Player.Fil", 0},       {"ENEMY.FIL", 1},
      {"*.FIL", 0},              {"E*.FIL", 1},           {"e?emy.fil", 1},
      {"*.dat", 0},              {"BBS/NODE1/*.SYS", 1},  {"BBS/NODE1/D??R.SYS", 1},
      {"BBS/NODE1/*", 1},        {"bbs/*/door.sys", 0},   {"MISSING", 0},
      {"bbs", 0},                {"SUB/*.TXT", 1},        {"*", 0},
      {"BBS/NODE2/*.SYS", 1},    {"NOSUCH/*", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(this->files().FEXIST(c.pattern), c.expected) << c.pattern;
}

TYPED_TEST(FileSystemTest, OpenReadGivesEveryByteOfTheFileFound) {
  // NODE1 has a single match, Node1, and so has DOOR.SYS within it, so the file opens under
  // another spelling.
  auto file = this->files().OpenRead("bbs/NODE1/DOOR.SYS");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(*file), std::string("COM1:\r\n\0\xFF", 9));
  // At the end of the file, asking for nothing into no buffer is allowed and gives 0.
  EXPECT_EQ(file->Read(nullptr, 0), 0u);
  // An ambiguous name opens neither of the two files.
  EXPECT_EQ(this->files().OpenRead("Player.Fil"), nullptr);
  EXPECT_EQ(this->files().OpenRead("MISSING.TXT"), nullptr);
}

TYPED_TEST(FileSystemTest, ReplaceFileWritesTheFileFoundOrOneSpelledAsGiven) {
  FileSystem& files = this->files();
  EXPECT_TRUE(files.ReplaceFile("ENEMY.FIL", "new enemies"));
  EXPECT_TRUE(files.ReplaceFile("NewFile.Txt", "fresh"));
  EXPECT_TRUE(files.ReplaceFile("SUB/NEW.TXT", "in sub"));
  // A third spelling beside PLAYER.FIL and player.fil: writing to either of them would be a guess,
  // so a file of its own is made.
  EXPECT_TRUE(files.ReplaceFile("Player.Fil", "third"));  // ambiguous: spelled as given
  // A missing directory is not created.
  EXPECT_FALSE(files.ReplaceFile("NOSUCH/x.txt", "x"));
  EXPECT_FALSE(files.ReplaceFile("*.txt", "x"));
  EXPECT_FALSE(files.ReplaceFile("sub/", "x"));

  const std::set<std::string> expected = {
      "PLAYER.FIL", "player.fil", "Player.Fil", "Enemy.fil", "NewFile.Txt", "begin.dat",
      "Begin.DAT", "bbs/Node1/door.sys", "bbs/node2/DOOR.SYS", "bbs/NODE2/door.sys",
      "sub/readme.txt", "sub/NEW.TXT"};
  // The whole set is compared, so a second ENEMY.FIL, a new directory entry or a leftover
  // temporary would all fail here.
  EXPECT_EQ(this->tree.Names(), expected);
  EXPECT_EQ(this->tree.Contents("Enemy.fil"), "new enemies");
  EXPECT_EQ(this->tree.Contents("NewFile.Txt"), "fresh");
  EXPECT_EQ(this->tree.Contents("sub/NEW.TXT"), "in sub");
  EXPECT_EQ(this->tree.Contents("PLAYER.FIL"), "upper");
  EXPECT_EQ(files.Resolve("Player.Fil"), "Player.Fil");  // now the exact match
}

TYPED_TEST(FileSystemTest, AKeyIsClaimedOnceUntilItsClaimEnds) {
  // The claim lasts as long as rex.held; its destruction ends it.
  KeyClaim rex = this->files().ClaimKey("FIGHTERS.LCK", "Rex");
  ASSERT_EQ(rex.result, ClaimResult::Claimed);
  ASSERT_NE(rex.held, nullptr);
  // A second claim is refused even within the same process.
  EXPECT_EQ(this->files().ClaimKey("FIGHTERS.LCK", "Rex").result, ClaimResult::HeldElsewhere);
  // The claim file itself is found by DOS rules, in any case. Only the key is compared exactly.
  EXPECT_EQ(this->files().ClaimKey("fighters.lck", "Rex").result, ClaimResult::HeldElsewhere);
  // Keys that differ, if only in case or by a blank, are other fighters.
  for (const char* other : {"rex", "Rex ", "Ann", ""}) {
    // Ends with each round of the loop, so these claims do not get in one another's way. Even the
    // empty key can be claimed.
    KeyClaim claim = this->files().ClaimKey("FIGHTERS.LCK", other);
    EXPECT_EQ(claim.result, ClaimResult::Claimed) << '"' << other << '"';
  }
  rex.held.reset();
  // Rex can be claimed again although the file system that gave the first claim is still in use.
  EXPECT_EQ(this->files().ClaimKey("FIGHTERS.LCK", "Rex").result, ClaimResult::Claimed);
}

TEST(FakeFileSystemTest, FailingWritesChangeNothing) {
  FakeFileSystem files;
  files.files["PLAYER.FIL"] = "old";
  files.fail_writes = true;
  EXPECT_FALSE(files.ReplaceFile("PLAYER.FIL", "new"));
  EXPECT_FALSE(files.ReplaceFile("OTHER.FIL", "new"));
  EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"PLAYER.FIL", "old"}}));
  // The counter stands for replacements that succeeded, so failed ones must not move it.
  EXPECT_EQ(files.replacements, 0);
}

TEST(FakeFileSystemTest, AbsoluteNamesAndOpenFilesAreSnapshots) {
  FakeFileSystem files;
  files.files["/bbs/node1/door.sys"] = "one";
  files.files["local.txt"] = "here";
  EXPECT_EQ(files.Resolve("/BBS/NODE1/DOOR.SYS"), "/bbs/node1/door.sys");
  // A leading slash is part of the name: "/LOCAL.TXT" does not fall back to the relative
  // local.txt, nor does the relative name below find the absolute one.
  EXPECT_EQ(files.Resolve("/LOCAL.TXT"), std::nullopt);
  EXPECT_EQ(files.Resolve("BBS/NODE1/DOOR.SYS"), std::nullopt);
  auto file = files.OpenRead("/bbs/node1/DOOR.SYS");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(files.ReplaceFile("/bbs/node1/DOOR.SYS", "changed"));
  // The open file keeps the contents it was opened with, just as a reader on Linux keeps the old
  // file when another is renamed over it.
  EXPECT_EQ(ReadAll(*file), "one");
  EXPECT_EQ(files.files.at("/bbs/node1/door.sys"), "changed");
}

TEST(FakeFileSystemTest, ReadsCanFailOrEndEarlyOnDemand) {
  FakeFileSystem files;
  files.files["BAD.FIL"] = "0123456789";
  files.files["SHORT.FIL"] = "0123456789";
  files.files["GOOD.FIL"] = "0123456789";
  // After this many bytes the read fails, so 4 of the 10 arrive and failed() turns true.
  files.read_errors["BAD.FIL"] = 4;
  // Here the data just ends after 6 bytes and failed() stays false, as when a file shrinks while
  // it is read.
  files.short_reads["SHORT.FIL"] = 6;
  struct Case {
    const char* name;
    std::string got;
    bool failed;
  };
  const Case cases[] = {
      {"bad.fil", "0123", true}, {"short.fil", "012345", false}, {"good.fil", "0123456789", false}};
  for (const Case& c : cases) {
    auto file = files.OpenRead(c.name);
    ASSERT_NE(file, nullptr);
    // Opening succeeds for all three; an error can be asked for only after reading to the end.
    EXPECT_FALSE(file->failed()) << c.name;
    EXPECT_EQ(ReadAll(*file), c.got) << c.name;
    EXPECT_EQ(file->failed(), c.failed) << c.name;
    // The size stays 10 whatever arrives, so a caller can notice a short read by comparing it with
    // the bytes received: 6 against 10.
    EXPECT_EQ(file->size(), 10u) << c.name;
  }
}

TEST(FakeFileSystemTest, LocksAreCountedWhileHeld) {
  FakeFileSystem files;
  {
    auto a = files.Lock("PLAYER.FIL");
    auto b = files.Lock("Enemy.fil");
    // Locks on different files are held side by side; the end of the block releases both.
    EXPECT_EQ(files.locks_held, 2);
  }
  EXPECT_EQ(files.locks_held, 0);
  // Counts every lock ever taken and does not go down on release.
  EXPECT_EQ(files.locks_taken, 2);
  EXPECT_EQ(files.lock_names, (std::vector<std::string>{"PLAYER.FIL", "Enemy.fil"}));
}

class LinuxFileSystemTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return tree.dir() + "/" + name; }
  DiskTree tree;
};

TEST_F(LinuxFileSystemTest, AnUpperCasedAbsolutePathFindsTheLowerCaseFile) {
  tree.Add("bbs/node1/door.sys", "x");
  std::string upper = Path("bbs/node1/door.sys");
  // The directories above the test's own are upper-cased too, so every part of the path must be
  // found without regard to case. The cast is needed because toupper is undefined for negative
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  LinuxFileSystem files;  // no base: the path is absolute
  EXPECT_EQ(files.Resolve(upper), Path("bbs/node1/door.sys"));
  EXPECT_EQ(files.FEXIST(upper), 1);
}

TEST_F(LinuxFileSystemTest, AFifoIsNotOpenedAndDoesNotBlock) {
  // Opening a fifo for reading normally waits for a writer. None ever comes here, so a plain open
  // would hang the test.
  ASSERT_EQ(::mkfifo(Path("PIPE.TXT").c_str(), 0600), 0);
  EXPECT_EQ(tree.files().OpenRead("pipe.txt"), nullptr);
}

TEST_F(LinuxFileSystemTest, ReplacementKeepsThePermissionsAndLeavesNoTemporary) {
  tree.Add("PLAYER.FIL", "old");
  ASSERT_EQ(::chmod(Path("PLAYER.FIL").c_str(), 0640), 0);
  ASSERT_TRUE(tree.files().ReplaceFile("player.fil", "new"));
  struct stat st;
  ASSERT_EQ(::stat(Path("PLAYER.FIL").c_str(), &st), 0);
  // A new file renamed into place brings its own mode with it, so the old one has to be carried
  // over; 0640 is not what a file gets by default.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(tree.Names(), (std::set<std::string>{"PLAYER.FIL"}));
  EXPECT_EQ(tree.Contents("PLAYER.FIL"), "new");
}

TEST_F(LinuxFileSystemTest, AFailedReplacementLeavesTheOldFileAndNoTemporary) {
  tree.Add("PLAYER.FIL", "old contents");
  // Makes ADIR a directory, which a replacement of that name cannot overwrite.
  tree.Add("ADIR/inside", "");
  // A file-size limit makes the write fail part-way, even for root.
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which would end the test. With the signal ignored the
  // write fails with EFBIG instead.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again
  // afterwards.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 5000 bytes run into the limit of 1000 part-way. The result is kept and checked only once the
  // limit is back, so that the test's own output is not cut.
  const bool replaced = tree.files().ReplaceFile("PLAYER.FIL", std::string(5000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(replaced);
  EXPECT_EQ(tree.files().LastFailure(), std::strerror(EFBIG));
  // The reason must now be the new one, not the EFBIG of the call before.
  EXPECT_FALSE(tree.files().ReplaceFile("ADIR", "a directory is in the way"));
  EXPECT_EQ(tree.files().LastFailure(), std::strerror(EISDIR));
  EXPECT_EQ(tree.Contents("PLAYER.FIL"), "old contents");
  // Neither failure may leave its half-written file behind.
  EXPECT_EQ(tree.Names(), (std::set<std::string>{"PLAYER.FIL", "ADIR/inside"}));
  // A save that works leaves no old reason behind.
  ASSERT_TRUE(tree.files().ReplaceFile("PLAYER.FIL", "new"));
  // An empty text is how LastFailure says that the last operation went well.
  EXPECT_EQ(tree.files().LastFailure(), "");
}

TEST_F(LinuxFileSystemTest, ALockHoldsAcrossReplacementUntilReleased) {
  tree.Add("PLAYER.FIL", "old");
  auto other_try = [&] {
    // Another open file description, as another node's process would have.
    int fd = ::open(Path("PLAYER.FIL.lck").c_str(), O_RDWR);
    // Before the first Lock there would be no lock file to open; false then means "not obtained"
    // as well.
    if (fd < 0) return false;
    // flock belongs to the open file description, so a second open conflicts with the first even
    // inside one process. LOCK_NB makes it answer instead of waiting.
    bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return got;
  };
  {
    auto lock = tree.files().Lock("PLAYER.FIL");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(other_try());
    // Replacing puts another file under the name PLAYER.FIL. A lock on the data file itself would
    // stay with the old one, which is why a separate .lck file carries it.
    ASSERT_TRUE(tree.files().ReplaceFile("PLAYER.FIL", "new"));
    EXPECT_FALSE(other_try());
  }
  // Releasing frees the lock but leaves the .lck file, which other_try needs in order to open it.
  EXPECT_TRUE(other_try());
  // A second lock under another spelling takes the same lock file.
  auto again = tree.files().Lock("player.fil");
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(other_try());
  // One lock file for both spellings: two would let two nodes into the same data at once.
  EXPECT_EQ(tree.Names(), (std::set<std::string>{"PLAYER.FIL", "PLAYER.FIL.lck"}));
  EXPECT_EQ(tree.files().Lock("NOSUCH/PLAYER.FIL"), nullptr);
}

// A claim dies with the process that holds it, however it ends: the next door
// for that fighter is never locked out by a crashed one.
TEST_F(LinuxFileSystemTest, AClaimOfAnotherProcessHoldsUntilItIsKilled) {
  // Carries one byte from the child to the parent, so that the parent does not look before the
  // claim has been made.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Opens the claim file for itself. A descriptor taken over from the parent would share the
    // parent's locks.
    LinuxFileSystem own(tree.dir());
    KeyClaim claim = own.ClaimKey("FIGHTERS.LCK", "Rex");
    char byte = claim.result == ClaimResult::Claimed ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // Waits for the child's word. Should the child die first, the read ends with 0 bytes, because
  // the parent has closed its own writing end.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(tree.files().ClaimKey("FIGHTERS.LCK", "Rex").result, ClaimResult::HeldElsewhere);
  // The other process holds only its one key, so another fighter can be claimed in the same file.
  EXPECT_EQ(tree.files().ClaimKey("FIGHTERS.LCK", "Ann").result, ClaimResult::Claimed);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child has been waited for, so it is entirely gone and its locks with it; kill alone
  // returns before that.
  EXPECT_EQ(tree.files().ClaimKey("FIGHTERS.LCK", "Rex").result, ClaimResult::Claimed);
}

// The records of a claim's holder in the claim file's directory, by name.
std::vector<std::string> HolderRecords(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/.claims", error))
    names.push_back(entry.path().string());
  return names;
}

// A refused claim learns which process holds the key, and what it said of itself,
// only while that very process lives; a record it did not write is not believed.
TEST_F(LinuxFileSystemTest, ARefusedClaimNamesTheLiveHolder) {
  {
    KeyClaim own = tree.files().ClaimKey("FIGHTERS.LCK", "Ann", "node 4");
    ASSERT_EQ(own.result, ClaimResult::Claimed);
    ASSERT_EQ(HolderRecords(tree.dir()).size(), 1u);
    // Another claim of this process is refused, and is not told of itself.
    KeyClaim again = tree.files().ClaimKey("FIGHTERS.LCK", "Ann", "node 4");
    EXPECT_EQ(again.result, ClaimResult::HeldElsewhere);
    EXPECT_EQ(again.holder, "");
  }
  EXPECT_TRUE(HolderRecords(tree.dir()).empty());  // given back: the record goes too

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    LinuxFileSystem own(tree.dir());
    KeyClaim claim = own.ClaimKey("FIGHTERS.LCK", "Rex", "node 1");
    char byte = claim.result == ClaimResult::Claimed ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  // A failed check ends the test early: the holder must not outlive it.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{child};
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 'y');
  KeyClaim refused = tree.files().ClaimKey("FIGHTERS.LCK", "Rex", "node 2");
  EXPECT_EQ(refused.result, ClaimResult::HeldElsewhere);
  EXPECT_EQ(refused.holder, "pid " + std::to_string(child) + ", node 1");

  const std::vector<std::string> records = HolderRecords(tree.dir());
  ASSERT_EQ(records.size(), 1u);
  const auto forge = [&](const std::string& text) {
    FILE* out = std::fopen(records[0].c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(text.c_str(), out);
    std::fclose(out);
  };
  // A live process, but not the one that began then (a reused pid); a torn record.
  for (const std::string& forged :
       {std::to_string(::getppid()) + " 1\nnode 9\n", std::to_string(child) + " 1\nnode 9\n",
        std::to_string(child), std::string("x y\nnode 9\n")}) {
    forge(forged);
    refused = tree.files().ClaimKey("FIGHTERS.LCK", "Rex", "node 2");
    EXPECT_EQ(refused.result, ClaimResult::HeldElsewhere);
    EXPECT_EQ(refused.holder, "") << forged;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  reaper.pid = -1;
  KeyClaim next = tree.files().ClaimKey("FIGHTERS.LCK", "Rex", "node 2");
  EXPECT_EQ(next.result, ClaimResult::Claimed);
}

TEST_F(LinuxFileSystemTest, AClaimFileThatCannotBeMadeFailsWithTheReason) {
  KeyClaim claim = tree.files().ClaimKey("NOSUCH/FIGHTERS.LCK", "Rex");
  EXPECT_EQ(claim.result, ClaimResult::Failed);
  // A failed claim carries a reason instead of something to hold. HeldElsewhere is a separate
  // result, so a broken disk is not taken for a fighter in play.
  EXPECT_EQ(claim.held, nullptr);
  EXPECT_FALSE(claim.reason.empty());
  // A directory in the claim file's place cannot be opened for writing.
  tree.Add("LOCKDIR/inside", "");
  claim = tree.files().ClaimKey("LOCKDIR", "Rex");
  EXPECT_EQ(claim.result, ClaimResult::Failed);
  EXPECT_EQ(claim.reason, std::strerror(EISDIR));
}

TEST_F(LinuxFileSystemTest, AnOpenFileKnowsItsSizeAndHasNotFailed) {
  tree.Add("PLAYER.FIL", std::string(10000, 'p'));
  auto file = tree.files().OpenRead("PLAYER.FIL");
  ASSERT_NE(file, nullptr);
  // The size is known before the first read.
  EXPECT_EQ(file->size(), 10000u);
  EXPECT_EQ(ReadAll(*file).size(), 10000u);
  EXPECT_FALSE(file->failed());
}

// The tests run as root, for whom access(2) allows every write: the mode bits
// are what a sysop's chmod says.
TEST_F(LinuxFileSystemTest, AFileWithoutAnyWriteBitIsNotReplaced) {
  struct Case {
    mode_t mode;
    bool replaced;
  };
  // One write bit is enough, whoever it is for: 0464 has only the group's and 0446 only that of
  // others, yet both are replaced.
  const Case cases[] = {{0444, false}, {0400, false}, {0000, false}, {0555, false},
                        {0644, true},  {0200, true},  {0464, true},  {0446, true}};
  for (const Case& c : cases) {
    // A new directory for every mode, so that nothing is left over from the case before.
    DiskTree disk;
    disk.Add("PLAYER.FIL", "old");
    ASSERT_EQ(::chmod((disk.dir() + "/PLAYER.FIL").c_str(), c.mode), 0);
    EXPECT_EQ(disk.files().ReplaceFile("player.fil", "new"), c.replaced) << std::oct << c.mode;
    EXPECT_EQ(disk.files().LastFailure(), c.replaced ? "" : "the file is read-only")
        << std::oct << c.mode;
    // Reading back works even for mode 0000 because root is not bound by the bits.
    EXPECT_EQ(disk.Contents("PLAYER.FIL"), c.replaced ? "new" : "old") << std::oct << c.mode;
    EXPECT_EQ(disk.Names(), (std::set<std::string>{"PLAYER.FIL"})) << std::oct << c.mode;
    struct stat st;
    ASSERT_EQ(::stat((disk.dir() + "/PLAYER.FIL").c_str(), &st), 0);
    // The mode survives in both outcomes, whether the file was replaced or refused.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

// Whether the directory takes a new file is asked of the system itself, as the
// user the door runs as: mode bits alone would say yes to root everywhere. The
// probe leaves nothing behind.
TEST_F(LinuxFileSystemTest, CanReplaceAsksTheDirectoryAsTheDoorsUser) {
  struct Case {
    mode_t directory, file;
    bool can;
  };
  // Both must agree: the directory has to take a new file, since the replacement is written beside
  // the old one, and an existing file must have a write bit. A file not there yet is no obstacle.
  const Case cases[] = {{0777, 0666, true}, {0555, 0666, false}, {0777, 0444, false},
                        {0777, 0, true}};  // 0: no PLAYER.FIL yet
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.directory) + " " + std::to_string(c.file));
    DiskTree disk;
    if (c.file != 0) {
      disk.Add("PLAYER.FIL", "old");
      ASSERT_EQ(::chmod((disk.dir() + "/PLAYER.FIL").c_str(), c.file), 0);
    }
    // The directory's mode is set last, after the file has been put into it.
    ASSERT_EQ(::chmod(disk.dir().c_str(), c.directory), 0);
    // In a child that is not root (when the test is), so that the directory's mode
    // binds it.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The group is given up first, because a process that is no longer root may not change it.
      // Status 2 reports a failure to do so, apart from the answers 0 and 1.
      if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
      LinuxFileSystem files(disk.dir());
      ::_exit(files.CanReplace("player.fil") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(disk.dir().c_str(), 0700);
    // A crash of the child must not be read as "cannot be replaced".
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not leave root";
    EXPECT_EQ(WEXITSTATUS(status) == 1, c.can);
    // The probe may have to create a file to get its answer, but must take it away again.
    EXPECT_EQ(disk.Names(),
              c.file != 0 ? std::set<std::string>{"PLAYER.FIL"} : std::set<std::string>{});
  }
}

// A replacement written piece by piece: every piece arrives in order, and one the
// producer refuses leaves the old file and no temporary.
TEST_F(LinuxFileSystemTest, AReplacementFromPiecesIsWholeOrNotAtAll) {
  tree.Add("PLAYER.FIL", "old");
  std::string expected;
  ASSERT_TRUE(tree.files().ReplaceFileFrom("player.fil", [&expected](OutputSink& out) {
    for (int i = 0; i < 3000; ++i) {
      // Six pieces, for i = 0, 500 and so on to 2500, hold 70000 characters; the others hold a few
      // bytes. Small and large writes alternate, so a buffer that mixed up their order would be
      // noticed.
      const std::string piece = std::to_string(i) + (i % 500 == 0 ? std::string(70000, 'x') : "\r\n");
      expected += piece;
      // A failed write is passed on by returning false, which gives up the whole replacement.
      if (!out.Write(piece)) return false;
    }
    return true;
  }));
  EXPECT_EQ(tree.Contents("PLAYER.FIL"), expected);
  EXPECT_FALSE(tree.files().ReplaceFileFrom("player.fil", [](OutputSink& out) {
    out.Write("half of it");
    // The write before it worked; the producer's false alone must discard what has been written.
    return false;
  }));
  // Still the contents of the first replacement, not "half of it".
  EXPECT_EQ(tree.Contents("PLAYER.FIL"), expected);
  EXPECT_EQ(tree.Names(), (std::set<std::string>{"PLAYER.FIL"}));
}

TEST_F(LinuxFileSystemTest, AReplacementOfManyMegabytesIsWrittenWhole) {
  // Pieces of every size, some larger than the buffer, past several megabytes that
  // go on to the disk as they are written.
  tree.Add("PLAYER.FIL", "old");
  std::string expected;
  ASSERT_TRUE(tree.files().ReplaceFileFrom("PLAYER.FIL", [&expected](OutputSink& out) {
    for (size_t i = 0; expected.size() < (7u << 20) + 3; ++i) {
      const std::string piece(i % 97 == 0 ? 200000 + i : i % 13, static_cast<char>('a' + i % 26));
      expected += piece;
      if (!out.Write(piece)) return false;
    }
    return true;
  }));
  EXPECT_TRUE(tree.Contents("PLAYER.FIL") == expected) << tree.Contents("PLAYER.FIL").size();
}

// How many descriptors this process holds on copies of |path| that have been
// replaced (renamed over): the kernel names them "<path> (deleted)".
int ReplacedCopiesHeld(const std::string& path) {
  int held = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    char target[4096];
    const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path + " (deleted)") ++held;
  }
  return held;
}

TEST_F(LinuxFileSystemTest, ReplacedCopiesAreFreedWhenTheLastLockGoes) {
  // The old copy is freed (and the directory synced) after the lock is released, so
  // that the doors waiting for it do not wait for that too; never later.
  tree.Add("PLAYER.FIL", "old");
  const std::string path = Path("PLAYER.FIL");
  {
    auto lock = tree.files().Lock("PLAYER.FIL");
    ASSERT_NE(lock, nullptr);
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(tree.files().ReplaceFile("PLAYER.FIL", "new " + std::to_string(i)));
    EXPECT_EQ(ReplacedCopiesHeld(path), 3);
    {
      auto other = tree.files().Lock("Enemy.fil");  // held and released inside
      ASSERT_NE(other, nullptr);
    }
    EXPECT_EQ(ReplacedCopiesHeld(path), 3);
    EXPECT_EQ(tree.Contents("PLAYER.FIL"), "new 2");
  }
  EXPECT_EQ(ReplacedCopiesHeld(path), 0);
  // Without a lock nothing waits.
  ASSERT_TRUE(tree.files().ReplaceFile("PLAYER.FIL", "newer"));
  EXPECT_EQ(ReplacedCopiesHeld(path), 0);
  // Nor after a replacement that failed under a lock.
  {
    auto lock = tree.files().Lock("PLAYER.FIL");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(tree.files().ReplaceFileFrom("PLAYER.FIL", [](OutputSink&) { return false; }));
  }
  EXPECT_EQ(ReplacedCopiesHeld(path), 0);
  EXPECT_EQ(tree.Contents("PLAYER.FIL"), "newer");
  // A lock that outlives its file system still does its work.
  std::unique_ptr<FileLock> outliving;
  {
    LinuxFileSystem own(tree.dir());
    outliving = own.Lock("PLAYER.FIL");
    ASSERT_NE(outliving, nullptr);
    ASSERT_TRUE(own.ReplaceFile("PLAYER.FIL", "last"));
  }
  EXPECT_EQ(ReplacedCopiesHeld(path), 1);
  outliving.reset();
  EXPECT_EQ(ReplacedCopiesHeld(path), 0);
}

// A pid that no process has any more: a child that has ended and been reaped.
pid_t EndedPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Waiting for the child is what frees its number; before that it would still count as an
  // existing process.
  return pid;
}

TEST_F(LinuxFileSystemTest, TemporariesOfEndedProcessesGoAtTheNextReplacement) {
  const std::string dead = std::to_string(EndedPid());
  // A process that stays alive during the replacement, so that its temporary counts as still in
  // use.
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string alive = std::to_string(child);
  tree.Add("PLAYER.FIL", "old");
  const std::set<std::string> kept = {
      ".PLAYER.FIL.tmp-" + alive + "-0",     // its process may still rename it
      ".PLAYER.FIL.tmp-" + std::to_string(::getpid()) + "-900",  // this process's own
      ".OTHER.FIL.tmp-" + dead + "-0",       // another file's: its own replacement cleans it
      ".PLAYER.FIL.tmp-" + dead + "-",       // not a name this file system makes
      ".PLAYER.FIL.tmp-x" + dead + "-1",
      "PLAYER.FIL.tmp-" + dead + "-1",
  };
  for (const std::string& name : kept) tree.Add(name, "keep");
  tree.Add(".PLAYER.FIL.tmp-" + dead + "-0", "stale");
  // Any number after the pid will do, so all leftovers of a dead process go and not just its
  // first.
  tree.Add(".PLAYER.FIL.tmp-" + dead + "-17", "stale");
  const bool replaced = tree.files().ReplaceFile("player.fil", "new");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Checked only after the child has been ended, since a failing ASSERT returns at once and would
  // leave it running.
  ASSERT_TRUE(replaced);
  std::set<std::string> expected = kept;
  expected.insert("PLAYER.FIL");
  EXPECT_EQ(tree.Names(), expected);
  EXPECT_EQ(tree.Contents("PLAYER.FIL"), "new");
}

// Another node's process holding the lock: another open file description.
class LockHolder {
 public:
  // Creates the lock file if need be, so the lock can be held before the file system under test
  // has made one.
  explicit LockHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0666)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~LockHolder() { Release(); }
  void Release() {
    // No other descriptor shares this open file, so closing it releases the lock.
    if (fd_ >= 0) ::close(fd_);
    // Lets the destructor call Release again after a test has done so, without closing a number
    // that may by then belong to another file.
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST_F(LinuxFileSystemTest, ALockHeldElsewhereIsWaitedForABoundedTime) {
  struct Case {
    int limit_ms, interval_ms;
    int release_after;  // pauses; -1: never
    bool got;
    int pauses;
  };
  // Without a release the pauses are limit divided by interval: 20000 / 50 = 400 and 1000 / 50 =
  // 20. When the lock comes free during the third pause, the next try succeeds after 3.
  const Case cases[] = {
      {20000, 50, -1, false, 400},  // the door's bound: 20 s in 50 ms steps
      {1000, 50, -1, false, 20},
      {1000, 50, 3, true, 3},
      {1000, 50, 0, true, 0},       // free at once: no wait at all
  };
  for (const Case& c : cases) {
    tree.Add("PLAYER.FIL", "data");
    LockHolder other(Path("PLAYER.FIL.lck"));
    if (c.release_after == 0) other.Release();
    int pauses = 0;
    // The third member takes the place of the real sleep, so a wait of 20 s passes at once and its
    // steps can be counted.
    LockWait wait{std::chrono::milliseconds(c.limit_ms), std::chrono::milliseconds(c.interval_ms),
                  [&](std::chrono::milliseconds step) {
                    EXPECT_EQ(step.count(), c.interval_ms);
                    // The lock is freed from within the pause, as if the other process had let go
                    // while this one slept. With -1 the count never matches.
                    if (++pauses == c.release_after) other.Release();
                  }};
    LinuxFileSystem files(tree.dir(), wait);
    auto lock = files.Lock("player.fil");
    EXPECT_EQ(lock != nullptr, c.got) << c.limit_ms << " " << c.release_after;
    // The message names the lock file by the spelling found on disk, not by the one asked for, and
    // gives the limit, not the time measured.
    EXPECT_EQ(files.LastFailure(),
              c.got ? "" : "another process held PLAYER.FIL.lck for " + std::to_string(c.limit_ms) + " ms");
    EXPECT_EQ(pauses, c.pauses) << c.limit_ms << " " << c.release_after;
  }
}

// The limit counts from the last time the lock changed hands: a queue of other doors
// each holding it a while is waited out, however long it is, while a holder that
// keeps it is given up on once the limit has gone by since the lock last moved.
TEST_F(LinuxFileSystemTest, TheLockWaitsOutAMovingQueueButNotAStuckHolder) {
  struct Case {
    const char* what;
    int move_every;  // pauses between two hand-overs to another door
    int moves;       // hand-overs, the first from the outside holder
    bool released;   // the last holder lets go after the last hand-over
    bool got;
    int pauses;
  };
  const Case cases[] = {
      {"a stuck holder", 0, 0, false, false, 20},
      {"a long queue, then free", 15, 10, true, true, 150},
      {"a long queue, then a stuck holder", 15, 10, false, false, 150 + 20},
      {"one hand-over just inside the limit", 19, 1, false, false, 19 + 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskTree fresh;
    const std::string dir = fresh.dir();
    {
      std::ofstream(dir + "/PLAYER.FIL") << "data";
    }
    auto outside = std::make_unique<LockHolder>(dir + "/PLAYER.FIL.lck");
    LinuxFileSystem other_door(dir);
    std::unique_ptr<FileLock> held;
    int pauses = 0, moves = 0;
    LockWait wait{std::chrono::milliseconds(1000), std::chrono::milliseconds(50),
                  [&](std::chrono::milliseconds) {
                    ++pauses;
                    if (c.move_every == 0 || pauses % c.move_every != 0 || moves == c.moves) return;
                    outside.reset();
                    held.reset();
                    held = other_door.Lock("PLAYER.FIL");
                    ASSERT_NE(held, nullptr);
                    if (++moves == c.moves && c.released) held.reset();
                  }};
    LinuxFileSystem files(dir, wait);
    auto lock = files.Lock("PLAYER.FIL");
    EXPECT_EQ(lock != nullptr, c.got);
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(moves, c.moves);
    if (!c.got) {
      EXPECT_EQ(files.LastFailure(), "another process held PLAYER.FIL.lck for 1000 ms");
    }
  }
}

// The wait sleeps until the holder lets go, not until its next look: with an hour
// between looks, a door waiting in another process still gets the lock as soon as
// the holder closes it or is killed.
TEST_F(LinuxFileSystemTest, AWaitingDoorWakesWhenTheHolderLetsGo) {
  const std::string lock_path = Path("PLAYER.FIL.lck");
  tree.Add("PLAYER.FIL", "data");
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the holder is killed" : "the holder closes the lock file");
    int holder_ready[2];
    ASSERT_EQ(::pipe(holder_ready), 0);
    std::unique_ptr<LockHolder> here;
    pid_t holder = -1;
    if (killed) {
      holder = ::fork();
      if (holder == 0) {
        int fd = ::open(lock_path.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
        (void)!::write(holder_ready[1], "h", 1);
        for (;;) ::pause();
      }
      char byte;
      ASSERT_EQ(::read(holder_ready[0], &byte, 1), 1);
    } else {
      here = std::make_unique<LockHolder>(lock_path);
    }
    int waiting[2];
    ASSERT_EQ(::pipe(waiting), 0);
    const pid_t door = ::fork();
    if (door == 0) {
      here.reset();  // the holder's descriptor, not the door's: it shares the lock
      LinuxFileSystem files(tree.dir(), LockWait{std::chrono::hours(1), std::chrono::hours(1), {}});
      bool told = false;
      files.WatchCaller([&] {
        if (!std::exchange(told, true)) (void)!::write(waiting[1], "w", 1);
        return false;
      });
      _exit(files.Lock("PLAYER.FIL") != nullptr ? 0 : 1);
    }
    // The door has found the lock held and is about to sleep.
    pollfd ready{waiting[0], POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 20000), 1);
    if (killed) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    } else {
      here.reset();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(door, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      ::poll(nullptr, 0, 5);
    if (done == 0) {
      ::kill(door, SIGKILL);
      ::waitpid(door, &status, 0);
      ADD_FAILURE() << "the door slept on after the lock was let go";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int fd : {holder_ready[0], holder_ready[1], waiting[0], waiting[1]}) ::close(fd);
  }
}

// The caller's line is looked at before every pause: a lost line ends the wait at
// once, and a free lock is still taken with the line gone.
TEST_F(LinuxFileSystemTest, ALostLineEndsTheWaitForALock) {
  tree.Add("PLAYER.FIL", "data");
  LockHolder other(Path("PLAYER.FIL.lck"));
  int pauses = 0, looks = 0;
  LinuxFileSystem files(tree.dir(), LockWait{std::chrono::seconds(20),
                                             std::chrono::milliseconds(50),
                                             [&](std::chrono::milliseconds) { ++pauses; }});
  // Reports the line as lost at the third look. Two looks were each followed by a pause, the third
  // ends the wait without one.
  files.WatchCaller([&] { return ++looks == 3; });
  EXPECT_EQ(files.Lock("PLAYER.FIL"), nullptr);
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(pauses, 2);
  other.Release();
  EXPECT_NE(files.Lock("PLAYER.FIL"), nullptr);
}

// Installs the door's hang-up handlers for one test and puts the old ones back.
class HangupWhileLocking : public LinuxFileSystemTest {
 protected:
  // The present handlers are saved before the door's are installed. The flag is cleared as well,
  // since a hang-up noted earlier would end the first wait at once.
  void SetUp() override {
    ::sigaction(SIGHUP, nullptr, &saved_hup_);
    ::sigaction(SIGTERM, nullptr, &saved_term_);
    ::sigaction(SIGPIPE, nullptr, &saved_pipe_);
    ClearHangupSignal();
    InstallHangupSignalHandlers();
  }
  void TearDown() override {
    ::sigaction(SIGHUP, &saved_hup_, nullptr);
    ::sigaction(SIGTERM, &saved_term_, nullptr);
    ::sigaction(SIGPIPE, &saved_pipe_, nullptr);
    // Otherwise the hang-up raised here would cut short waits in later tests of the same process.
    ClearHangupSignal();
  }
  struct sigaction saved_hup_ {}, saved_term_ {}, saved_pipe_ {};
};

TEST_F(HangupWhileLocking, AHangUpEndsTheWaitAtOnce) {
  tree.Add("PLAYER.FIL", "data");
  LockHolder other(Path("PLAYER.FIL.lck"));
  int pauses = 0;
  LockWait wait{std::chrono::seconds(20), std::chrono::milliseconds(50),
                [&](std::chrono::milliseconds) {
                  // raise returns only after the handler has run, so the flag is set before the
                  // pause is over.
                  if (++pauses == 2) ::raise(SIGHUP);
                }};
  LinuxFileSystem files(tree.dir(), wait);
  EXPECT_EQ(files.Lock("PLAYER.FIL"), nullptr);
  // The hang-up came during the second pause and no third one followed, although the limit would
  // have allowed 400.
  EXPECT_EQ(pauses, 2);
  // With the real sleep as well: the signal's flag is seen before the first pause.
  LinuxFileSystem real(tree.dir(),
                       LockWait{std::chrono::seconds(20), std::chrono::milliseconds(50), {}});
  EXPECT_EQ(real.Lock("PLAYER.FIL"), nullptr);
  // A free lock is still taken after a hang-up: the last save of the call goes on.
  other.Release();
  EXPECT_NE(real.Lock("PLAYER.FIL"), nullptr);
}

// Everything written so far on a pipe's read end, without waiting.
std::string Drain(int fd) {
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

// Lock files someone else could reach: each is refused by Lock and ClaimKey alike,
// the reason naming the file, the owner and the remedy, said once to the sysop, and
// nothing is done to the file or to what it points at.
TEST_F(LinuxFileSystemTest, ALockFileThatIsNotTheDoorsOwnPlainFileIsRefusedByName) {
  const bool root = ::geteuid() == 0;
  const std::string victim = Path("victim.txt");
  struct Case {
    const char* what;
    bool needs_root;  // makes a file of another user
    std::function<void(const std::string&)> plant;
    std::vector<std::string> reason_has;
  };
  const std::string other_uid = "65534";
  const std::vector<Case> cases = {
      {"our own link to a file", false,
       [&](const std::string& p) { ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0); },
       {"is a symbolic link owned by uid " + std::to_string(::geteuid()), "never a link"}},
      {"our own link to nothing yet", false,
       [&](const std::string& p) {
         ASSERT_EQ(::symlink(Path("made-by-door").c_str(), p.c_str()), 0);
       },
       {"symbolic link"}},
      {"another user's link", true,
       [&](const std::string& p) {
         ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0);
         ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0);
       },
       {"symbolic link owned by uid " + other_uid}},
      {"another user's plain file", true,
       [&](const std::string& p) {
         std::ofstream(p) << "";
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       {"belongs to uid " + other_uid, "not to the door's uid " + std::to_string(::geteuid())}},
      {"a second name of another file", false,
       [&](const std::string& p) { ASSERT_EQ(::link(victim.c_str(), p.c_str()), 0); },
       {"has 2 names"}},
      {"a FIFO", false,
       [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       {"not a plain file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;  // only root can give a file to another user
    for (const char* lock_name : {"PLAYER.FIL.lck", "FIGHTERS.LCK"}) {
      SCOPED_TRACE(lock_name);
      DiskTree fresh;
      auto at = [&](const std::string& name) { return fresh.dir() + "/" + name; };
      std::ofstream(victim, std::ios::trunc) << "not the door's";
      ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
      c.plant(at(lock_name));
      int pipe_fds[2];
      ASSERT_EQ(::pipe2(pipe_fds, O_NONBLOCK), 0);
      SysopNotices notices(pipe_fds[1]);
      LinuxFileSystem files(fresh.dir(), LockWait{}, &notices);
      std::string reason;
      for (int attempt = 0; attempt < 2; ++attempt) {
        if (std::string(lock_name) == "FIGHTERS.LCK") {
          KeyClaim claim = files.ClaimKey("FIGHTERS.LCK", "Rex");
          EXPECT_EQ(claim.result, ClaimResult::Failed);
          EXPECT_EQ(claim.held, nullptr);
          reason = claim.reason;
        } else {
          EXPECT_EQ(files.Lock("PLAYER.FIL"), nullptr);
          reason = files.LastFailure();
        }
      }
      EXPECT_NE(reason.find(at(lock_name)), std::string::npos) << reason;
      EXPECT_NE(reason.find("remove it"), std::string::npos) << reason;
      for (const std::string& part : c.reason_has)
        EXPECT_NE(reason.find(part), std::string::npos) << reason;
      // Said once, though asked twice.
      EXPECT_EQ(Drain(pipe_fds[0]), "VORNHALT: refused a lock file: " + reason + "\n");
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      // Nothing was made, changed or removed.
      struct stat st;
      EXPECT_EQ(::lstat(at(lock_name).c_str(), &st), 0) << "the planted file was removed";
      EXPECT_EQ(::stat(Path("made-by-door").c_str(), &st), -1);
      ASSERT_EQ(::stat(victim.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      std::ifstream in(victim);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the door's");
    }
  }
}

// A lock file is the door's user's alone, new or left by an older door with wider
// permissions, whatever the umask.
TEST_F(LinuxFileSystemTest, LockFilesAreMadeAndKeptOwnerOnly) {
  const mode_t old_umask = ::umask(0);
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an older door's 0666 files" : "new files");
    DiskTree fresh;
    auto at = [&](const std::string& name) { return fresh.dir() + "/" + name; };
    if (existing) {
      for (const char* name : {"PLAYER.FIL.lck", "FIGHTERS.LCK"}) {
        std::ofstream(at(name)) << "";
        ASSERT_EQ(::chmod(at(name).c_str(), 0666), 0);
      }
    }
    LinuxFileSystem files(fresh.dir());
    auto lock = files.Lock("PLAYER.FIL");
    EXPECT_NE(lock, nullptr) << files.LastFailure();
    KeyClaim claim = files.ClaimKey("FIGHTERS.LCK", "Rex");
    EXPECT_EQ(claim.result, ClaimResult::Claimed) << claim.reason;
    for (const char* name : {"PLAYER.FIL.lck", "FIGHTERS.LCK"}) {
      struct stat st;
      ASSERT_EQ(::lstat(at(name).c_str(), &st), 0) << name;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
      EXPECT_EQ(st.st_uid, ::geteuid()) << name;
    }
  }
  ::umask(old_umask);
}

}  // namespace
}  // namespace vornhalt
