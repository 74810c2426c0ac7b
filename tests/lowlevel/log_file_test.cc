#include "lowlevel/log_file.h"
#include "tests/support/temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vornhalt {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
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

}  // namespace
}  // namespace vornhalt
