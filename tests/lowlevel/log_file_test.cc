#include "lowlevel/log_file.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vornhalt {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 public:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
  // comparison.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir_{"vh-log"};
  SysopNotices quiet_{SysopNotices::kNowhere};
};

// Runs with TZ as given and puts the old one back.
class ScopedTimeZone {
 public:
  // Copies the old value, since setenv may invalidate the pointer getenv gave. tzset follows each
  // change so that local time conversion takes up the new zone.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_.empty()) ::unsetenv("TZ"); else ::setenv("TZ", old_.c_str(), 1);
    ::tzset();
  }

 private:
  std::string old_;
};

TEST_F(LogFileTest, EachEventIsOneLineWithLocalTimeAndProcessId) {
  ScopedTimeZone zone("UTC+2");  // two hours behind UTC
  LinuxLogFile log(Path("VORNHALT.LOG"), quiet_, [] { return std::time_t{86400 + 3723}; });
  log.Append("node 1, Jane Doe: call start");
  // Bytes that would end a line, or move a terminal, become '?'.
  log.Append(std::string("a\nfake line\r\x1b[2J\x7f\0", 18));
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(Read(Path("VORNHALT.LOG")),
            "1970-01-01 23:02:03 [" + pid + "] node 1, Jane Doe: call start\n" +
            "1970-01-01 23:02:03 [" + pid + "] a?fake line??[2J??\n");
}

TEST_F(LogFileTest, LinesAreAddedToWhatIsThereAndAMovedLogStartsAfresh) {
  {
    std::ofstream(Path("VORNHALT.LOG")) << "kept\n";
  }
  LinuxLogFile log(Path("VORNHALT.LOG"), quiet_);
  log.Append("one");
  fs::rename(Path("VORNHALT.LOG"), Path("VORNHALT.LOG.1"));  // rotated away
  log.Append("two");
  const std::vector<std::string> old_lines = Lines(Read(Path("VORNHALT.LOG.1")));
  ASSERT_EQ(old_lines.size(), 2u);
  EXPECT_EQ(old_lines[0], "kept");
  EXPECT_TRUE(old_lines[1].ends_with("] one")) << old_lines[1];
  const std::vector<std::string> new_lines = Lines(Read(Path("VORNHALT.LOG")));
  ASSERT_EQ(new_lines.size(), 1u);
  EXPECT_TRUE(new_lines[0].ends_with("] two")) << new_lines[0];
}

// Several doors append at once: every line arrives whole, none is lost.
TEST_F(LogFileTest, DoorsWritingAtOnceNeverSplitALine) {
  constexpr int kWriters = 4, kLines = 300;
  const std::string body(400, 'x');
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      LinuxLogFile log(Path("VORNHALT.LOG"), quiet_);
      for (int i = 0; i < kLines; ++i) log.Append("writer " + std::to_string(w) + " " + body);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] writer [0-3] x{400})");
  const std::vector<std::string> lines = Lines(Read(Path("VORNHALT.LOG")));
  EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kLines));
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(LogFileTest, ALogThatCannotBeWrittenIsToldOnceAndCostsNothingElse) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  SysopNotices notices(pipe_fds[1]);
  LinuxLogFile log(Path("NOSUCH/VORNHALT.LOG"), notices);
  log.Append("one");
  log.Append("two");
  ::close(pipe_fds[1]);
  std::string told;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) told.append(buf, n);
  ::close(pipe_fds[0]);
  EXPECT_EQ(told, "VORNHALT: cannot write the log " + Path("NOSUCH/VORNHALT.LOG") + ": " +
                      std::strerror(ENOENT) + "; the door goes on without it\n");
}

// A log line is read on a terminal: no byte of an event may act on it as a control.
TEST(LogTextTest, ControlsOfEitherRangeAreEscapedAndLettersKept) {
  struct Case {
    std::string event, logged;
  };
  const std::vector<Case> cases = {
      {"plain Jane", "plain Jane"},
      {"a\r\nb\x1b[2J\x7f", "a??b?[2J?"},
      // Raw C1: CSI, the first and the last.
      {"x\x9b" "2Jy", "x\\x9B2Jy"},
      {"\x80\x9f", "\\x80\\x9F"},
      // The UTF-8 form of C1, one escape for the pair.
      {"x\xc2\x9b" "2J", "x\\u009B2J"},
      {"\xc2\x80\xc2\x9f", "\\u0080\\u009F"},
      // A C2 not followed by C1 stays; the C1 after it does not.
      {"\xc2\xa0\xc2", "\xc2\xa0\xc2"},
      {"\xc2\xc2\x9b", "\xc2\\u009B"},
      // CP437 letters from 0xA0 up, and UTF-8 letters, stay as they are.
      {"\xa0\xe1\xfe\xff", "\xa0\xe1\xfe\xff"},
      {"J\xc3\xa9r\xc3\xb4me", "J\xc3\xa9r\xc3\xb4me"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogText(c.event), c.logged) << c.logged;
}

TEST_F(LogFileTest, AnEventWithC1ControlsIsLoggedEscaped) {
  LinuxLogFile log(Path("VORNHALT.LOG"), quiet_);
  log.Append("name \x9b" "31m and \xc2\x9b" "2J");
  const std::vector<std::string> lines = Lines(Read(Path("VORNHALT.LOG")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("] name \\x9B31m and \\u009B2J")) << lines[0];
  for (unsigned char u : lines[0]) EXPECT_FALSE(u >= 0x80 && u <= 0x9f) << int{u};
}

// The log's name may be a link, planted by someone or made by the sysop. The door
// writes through it only when the link, and the file it reaches, are the door's
// user's or root's; a regular file with a second name is never written.
TEST_F(LogFileTest, ALinkOrFileOfAnotherUserIsNotWrittenThrough) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(LogFileTest&)> plant;  // makes VORNHALT.LOG
    bool written;                             // the event reaches target.txt
    std::string told;                         // part of the complaint when not written
  };
  auto link_to = [](LogFileTest& t, const std::string& target, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), t.Path("VORNHALT.LOG").c_str()), 0);
    if (owner != ::geteuid()) {
      ASSERT_EQ(::lchown(t.Path("VORNHALT.LOG").c_str(), owner, owner), 0);
    }
  };
  const std::vector<Case> cases = {
      {"the sysop's own link", false,
       [&](LogFileTest& t) { link_to(t, t.Path("target.txt"), ::geteuid()); }, true, ""},
      {"the sysop's own relative link", false,
       [&](LogFileTest& t) { link_to(t, "target.txt", ::geteuid()); }, true, ""},
      {"root's link", true, [&](LogFileTest& t) { link_to(t, t.Path("target.txt"), 0); }, true,
       ""},
      {"a chain of the sysop's links", false,
       [&](LogFileTest& t) {
         ASSERT_EQ(::symlink("target.txt", t.Path("middle").c_str()), 0);
         link_to(t, "middle", ::geteuid());
       },
       true, ""},
      {"another user's link", true,
       [&](LogFileTest& t) { link_to(t, t.Path("target.txt"), 65534); }, false,
       "is a symbolic link owned by uid 65534"},
      {"another user's link behind the sysop's", true,
       [&](LogFileTest& t) {
         ASSERT_EQ(::symlink("target.txt", t.Path("middle").c_str()), 0);
         ASSERT_EQ(::lchown(t.Path("middle").c_str(), 65534, 65534), 0);
         link_to(t, "middle", ::geteuid());
       },
       false, "middle is a symbolic link owned by uid 65534"},
      {"the sysop's link to another user's file", true,
       [&](LogFileTest& t) {
         ASSERT_EQ(::chown(t.Path("target.txt").c_str(), 65534, 65534), 0);
         link_to(t, t.Path("target.txt"), ::geteuid());
       },
       false, "target.txt belongs to uid 65534"},
      {"another user's plain file", true,
       [&](LogFileTest& t) {
         ASSERT_EQ(::rename(t.Path("target.txt").c_str(), t.Path("VORNHALT.LOG").c_str()), 0);
         ASSERT_EQ(::chown(t.Path("VORNHALT.LOG").c_str(), 65534, 65534), 0);
       },
       false, "VORNHALT.LOG belongs to uid 65534"},
      {"a hard link to a file", false,
       [&](LogFileTest& t) {
         ASSERT_EQ(::link(t.Path("target.txt").c_str(), t.Path("VORNHALT.LOG").c_str()), 0);
       },
       false, "has 2 names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;  // only root can give a file to another user
    for (const char* name : {"VORNHALT.LOG", "middle", "target.txt"}) ::unlink(Path(name).c_str());
    { std::ofstream(Path("target.txt")) << "before\n"; }
    c.plant(*this);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_NONBLOCK), 0);
    {
      SysopNotices notices(pipe_fds[1]);
      LinuxLogFile log(Path("VORNHALT.LOG"), notices);
      log.Append("one");
      log.Append("two");
    }
    std::string told;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) told.append(buf, n);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    const std::string target = Read(Path("target.txt"));
    const std::vector<std::string> lines = Lines(target);
    if (c.written) {
      EXPECT_EQ(told, "");
      ASSERT_EQ(lines.size(), 3u) << target;
      EXPECT_TRUE(lines[2].ends_with("] two")) << target;
    } else {
      // Neither the file reached nor the name's own file got a line.
      EXPECT_EQ(target.find("] one"), std::string::npos) << target;
      EXPECT_EQ(Read(Path("VORNHALT.LOG")).find("] one"), std::string::npos);
      // Once, naming what was refused.
      EXPECT_TRUE(told.starts_with("VORNHALT: cannot write the log " + Path("VORNHALT.LOG")))
          << told;
      EXPECT_NE(told.find(c.told), std::string::npos) << told;
      EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    }
  }
}

// A dangling link of the sysop's makes its file, where the link points.
TEST_F(LogFileTest, TheSysopsLinkToAFileNotYetMadeMakesIt) {
  ASSERT_EQ(::symlink("logs/vornhalt.log", Path("VORNHALT.LOG").c_str()), 0);
  fs::create_directory(dir_.path() / "logs");
  LinuxLogFile log(Path("VORNHALT.LOG"), quiet_);
  log.Append("first");
  const std::vector<std::string> lines = Lines(Read(Path("logs/vornhalt.log")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("] first"));
}

const std::regex kWholeLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] [a-z]+( x+)?)");

// A size limit stops a line part way: the piece is cut off again, and the file ends
// with its last whole line, so the next line stands on its own.
TEST_F(LogFileTest, ALineCutShortByASizeLimitIsTakenBack) {
  const std::string before(900, 'k');
  { std::ofstream(Path("VORNHALT.LOG")) << before << '\n'; }
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1000;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    SysopNotices quiet(SysopNotices::kNowhere);
    LinuxLogFile log(Path("VORNHALT.LOG"), quiet);
    log.Append("long " + std::string(300, 'x'));  // 901 + this passes 1000
    log.Append("short");                            // fits after the take-back
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string text = Read(Path("VORNHALT.LOG"));
  ASSERT_TRUE(text.starts_with(before + "\n")) << text;
  const std::vector<std::string> lines = Lines(text.substr(before.size() + 1));
  ASSERT_EQ(lines.size(), 1u) << text;
  EXPECT_TRUE(std::regex_match(lines[0], kWholeLine)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("] short")) << lines[0];
  EXPECT_TRUE(text.ends_with("\n"));
}

// Where a piece cannot be taken back (a FIFO the sysop reads the log from), the next
// line starts on a line of its own instead of joining the piece.
TEST_F(LogFileTest, APieceThatCannotBeTakenBackIsEndedByTheNextLine) {
  ASSERT_EQ(::mkfifo(Path("VORNHALT.LOG").c_str(), 0600), 0);
  int reader = ::open(Path("VORNHALT.LOG").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int filler = ::open(Path("VORNHALT.LOG").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  // All of the pipe but 2048 bytes filled with whole lines.
  const int capacity = ::fcntl(filler, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 8192);
  const std::string fill_line(1023, 'f');
  std::string filled;
  for (int i = 0; i < capacity / 1024 - 2; ++i) filled += fill_line + "\n";
  ASSERT_EQ(::write(filler, filled.data(), filled.size()), static_cast<ssize_t>(filled.size()));
  ::close(filler);

  LinuxLogFile log(Path("VORNHALT.LOG"), quiet_);
  log.Append("long " + std::string(6000, 'x'));  // more than fits: a piece goes in
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, n);
  ASSERT_GT(got.size(), filled.size()) << "no piece was written";
  ASSERT_FALSE(got.ends_with("\n")) << "the line went in whole";
  log.Append("next");
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(reader);
  const std::vector<std::string> lines = Lines(got);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines.back(), kWholeLine)) << lines.back();
  EXPECT_TRUE(lines.back().ends_with("] next")) << lines.back();
}

}  // namespace
}  // namespace vornhalt
