// The real door in a door directory that another local user (uid 65534) can write
// to: what that user plants or opens there must neither hold up the callers nor lead
// the door, which runs as root here, to write where it should not; and what the door
// has to tell the sysop never reaches a caller's terminal.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"

namespace vornhalt::e2e {
namespace {

constexpr uid_t kOtherUser = 65534;

// Runs |act| as the other user in a child; its result (an errno, or 0) once it ends.
int AsOtherUser(const std::function<int()>& act) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
      ::_exit(255);
    ::_exit(act());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int OpenToReadAsOtherUser(const fs::path& path) {
  return AsOtherUser([&] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    return fd >= 0 ? 0 : errno;
  });
}

int LinkAsOtherUser(const fs::path& target, const fs::path& link) {
  return AsOtherUser([&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : errno; });
}

// A one-node board of a new caller, in a door directory of |mode|.
void NewCallerBoard(const DoorDir& dir, mode_t mode) {
  fs::create_directory(dir / "node1");
  dir.Write("node1/door.sys", DoorSys("Jane Doe"));
  dir.Write("VORNHALT.CFG", "node1/door.sys\r\nTest Board\r\nspare\r\n 500 \r\n");
  ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
}

// A stdio door as a BBS starts it, its standard error to err.txt (the sysop's), or
// left on the caller's terminal.
SpawnOptions StdioDoor(const DoorDir& dir, bool stderr_to_file,
                       std::map<std::string, std::string> env = {}) {
  env["VORNHALT_LINE"] = "stdio";
  return {.dir = dir.path(),
          .program = "/bin/bash",
          .args = {"-c", stderr_to_file ? "exec ./vornhalt node1/door.sys 2>err.txt"
                                        : "exec ./vornhalt node1/door.sys"},
          .env = env};
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root"

// Lock files an older door left readable (0644), and new ones: after the door has
// used them the other user cannot open them, so cannot hold their locks, and the
// caller plays and saves.
TEST(LocalUsersTest, AnotherUserCannotOpenTheLockFilesAndTheCallerSaves) {
  SKIP_UNLESS_ROOT();
  for (bool older_door : {true, false}) {
    SCOPED_TRACE(older_door ? "lock files left 0644" : "no lock files yet");
    DoorDir dir;
    NewCallerBoard(dir, 0777);
    if (older_door) {
      for (const char* name : {"PLAYER.FIL.lck", "FIGHTERS.LCK"}) {
        dir.Write(name, "");
        ASSERT_EQ(::chmod((dir / name).c_str(), 0644), 0);
        ASSERT_EQ(OpenToReadAsOtherUser(dir / name), 0) << "the attack would not be shown";
      }
    }
    DoorProcess door(StdioDoor(dir, true));
    ASSERT_TRUE(door.WaitForOutput("What would you like your alias to be? "))
        << Printable(door.Output());
    // FIGHTERS.LCK is in use from the start of the call.
    EXPECT_EQ(OpenToReadAsOtherUser(dir / "FIGHTERS.LCK"), EACCES);
    ASSERT_TRUE(door.WaitIdle());
    door.Type("Zed\r");
    ASSERT_TRUE(WaitFor([&] { return dir.Read("PLAYER.FIL").find("Zed") != std::string::npos; }))
        << Printable(door.Output());
    EXPECT_EQ(OpenToReadAsOtherUser(dir / "PLAYER.FIL.lck"), EACCES);
    door.HangUpTerminal();
    EXPECT_EQ(door.WaitExit(), 0);
    for (const char* name : {"PLAYER.FIL.lck", "FIGHTERS.LCK"}) {
      struct stat st;
      ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
    EXPECT_EQ(dir.Read("err.txt"), "");
    EXPECT_EQ(dir.Read("VORNHALT.LOG").find("not guarded"), std::string::npos)
        << dir.Read("VORNHALT.LOG");
  }
}

// The other user's links in place of both lock files: neither is followed, the save
// fails with the notice, and the log and the sysop's standard error name the links.
TEST(LocalUsersTest, AnotherUsersLinksAsLockFilesAreRefusedByName) {
  SKIP_UNLESS_ROOT();
  DoorDir dir;
  NewCallerBoard(dir, 01777);
  dir.Write("sysop-only.txt", "root's\n");
  ASSERT_EQ(::chmod((dir / "sysop-only.txt").c_str(), 0644), 0);
  // One link to a file of root's, one to a file that does not exist yet.
  ASSERT_EQ(LinkAsOtherUser(dir / "sysop-only.txt", dir / "PLAYER.FIL.lck"), 0);
  ASSERT_EQ(LinkAsOtherUser(dir / "made-by-door", dir / "FIGHTERS.LCK"), 0);

  DoorProcess door(StdioDoor(dir, true));
  ASSERT_TRUE(door.WaitForOutput("What would you like your alias to be? "))
      << Printable(door.Output());
  ASSERT_TRUE(door.WaitIdle());
  door.Type("Zed\r");
  ASSERT_TRUE(door.WaitForOutput("COULD NOT SAVE TO GAME FILE PLAYER.FIL"))
      << Printable(door.Output());
  ASSERT_TRUE(door.WaitIdle());
  door.Type("\r");
  EXPECT_EQ(door.WaitExit(), 0);

  EXPECT_EQ(dir.Read("sysop-only.txt"), "root's\n");
  EXPECT_FALSE(dir.Exists("made-by-door"));
  EXPECT_EQ(dir.Read("PLAYER.FIL").find("Zed"), std::string::npos);
  const std::string log = dir.Read("VORNHALT.LOG");
  // Named as the door, in its directory, opens them.
  const std::string lock_link = "PLAYER.FIL.lck is a symbolic link owned by uid 65534";
  const std::string claim_link = "FIGHTERS.LCK is a symbolic link owned by uid 65534";
  EXPECT_NE(log.find("fighter not guarded against a second door: FIGHTERS.LCK: " + claim_link),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("could not save to PLAYER.FIL: " + lock_link), std::string::npos) << log;
  const std::string err = dir.Read("err.txt");
  EXPECT_EQ(Count(err, "VORNHALT: refused a lock file: " + lock_link), 1u) << err;
  EXPECT_EQ(Count(err, "VORNHALT: refused a lock file: " + claim_link), 1u) << err;
  // The links are left for the sysop to see and remove.
  EXPECT_TRUE(fs::is_symlink(dir / "PLAYER.FIL.lck"));
  EXPECT_TRUE(fs::is_symlink(dir / "FIGHTERS.LCK"));
}

// VORNHALT.LOG as a link: the other user's is not followed, in a sticky or a plain
// world-writable directory, and the refusal is said once; the sysop's own link to a
// log elsewhere is written through.
TEST(LocalUsersTest, TheLogFollowsTheSysopsLinkAndNotAnotherUsers) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* what;
    mode_t dir_mode;
    bool others_link;
  };
  for (const Case& c : {Case{"another user's link, sticky directory", 01777, true},
                        Case{"another user's link, plain directory", 0777, true},
                        Case{"the sysop's own link", 0777, false}}) {
    SCOPED_TRACE(c.what);
    DoorDir dir;
    NewCallerBoard(dir, c.dir_mode);
    fs::create_directory(dir / "var-log");
    const fs::path target = dir / "var-log" / "vornhalt.log";
    dir.Write("var-log/vornhalt.log", "root's\n");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    if (c.others_link) {
      ASSERT_EQ(LinkAsOtherUser(target, dir / "VORNHALT.LOG"), 0);
    } else {
      fs::create_symlink(target, dir / "VORNHALT.LOG");
    }

    DoorProcess door(StdioDoor(dir, true));
    ASSERT_TRUE(door.WaitForOutput("What would you like your alias to be? "))
        << Printable(door.Output());
    door.HangUpTerminal();
    EXPECT_EQ(door.WaitExit(), 0);

    const std::string logged = ReadFile(target);
    const std::string err = dir.Read("err.txt");
    if (c.others_link) {
      EXPECT_EQ(logged, "root's\n");
      EXPECT_EQ(Count(err, "cannot write the log"), 1u) << err;
      EXPECT_NE(err.find("is a symbolic link owned by uid 65534"), std::string::npos) << err;
    } else {
      EXPECT_TRUE(logged.starts_with("root's\n")) << logged;
      EXPECT_NE(logged.find("call start"), std::string::npos) << logged;
      EXPECT_NE(logged.find("call end"), std::string::npos) << logged;
      EXPECT_EQ(err, "");
    }
  }
}

// A stdio door whose log cannot be written: the complaint goes to standard error when
// that is the sysop's, and never to the caller's terminal.
TEST(LocalUsersTest, TheLogComplaintNeverReachesTheCallersTerminal) {
  for (bool stderr_to_file : {true, false}) {
    SCOPED_TRACE(stderr_to_file ? "standard error to a file" : "standard error on the terminal");
    DoorDir dir;
    NewCallerBoard(dir, 0755);
    const std::string no_log = (dir / "no-such-dir" / "vornhalt.log").string();
    DoorProcess door(StdioDoor(dir, stderr_to_file, {{"VORNHALT_LOG", no_log}}));
    ASSERT_TRUE(door.WaitForOutput("What would you like your alias to be? "))
        << Printable(door.Output());
    ASSERT_TRUE(door.WaitIdle());
    door.HangUpTerminal();
    EXPECT_EQ(door.WaitExit(), 0);
    EXPECT_EQ(door.Output().find("cannot write the log"), std::string::npos)
        << Printable(door.Output());
    if (stderr_to_file) {
      EXPECT_EQ(Count(dir.Read("err.txt"), "VORNHALT: cannot write the log " + no_log), 1u)
          << dir.Read("err.txt");
    }
  }
}

}  // namespace
}  // namespace vornhalt::e2e
