// The door's and the monitor's command lines, run as a sysop types them: options are
// answered before anything else (no screen clear, no log, no file made).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// expectation, not an exception. Binary mode keeps line ends as written.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
  // Stays -1 when the program was killed by a signal or ran out of time; a real exit status is 0
  // to 255, so the two cannot be confused.
  int status = -1;
  std::string out, err;
};

// |program| with |args| in |dir|, standard input empty, both outputs in files.
Outcome RunIn(const fs::path& dir, const char* program, std::vector<std::string> args) {
  // The captures go beside the directory, not into it, or they would show up in the listing the
  // tests take of it.
  const fs::path out_path = dir.parent_path() / (dir.filename().string() + ".out");
  const fs::path err_path = dir.parent_path() / (dir.filename().string() + ".err");
  const pid_t pid = fork();
  if (pid == 0) {
    // The statuses 120 and 121 mark a failed chdir or execv, apart from the 0 and 2 the tests
    // expect. As chdir comes first, a relative program path would be looked up inside the
    // directory.
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program, argv.data());
    // _exit ends the forked copy without running the test program's exit handlers or flushing its
    // inherited stdio buffers a second time.
    _exit(121);
  }
  Outcome run;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  int wstatus = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so this polls every 5 ms for up to
  // 20 seconds.
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie is left; the caller then gets status -1 and empty
      // outputs.
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << program << " did not end in time";
      return run;
    }
    std::this_thread::sleep_for(5ms);
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

// Sorted because directory order is unspecified and the listings are compared as vectors. Only
// top-level names count, not contents.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct Program {
  const char* path;
  const char* name;
};

TEST(CommandLineTest, EveryProgramAnswersItsOptionsAndTouchesNothing) {
  const Program programs[] = {{VORNHALT_BINARY, "vornhalt"},
                              {VORNHALT_MONITOR_BINARY, "vornhalt-monitor"}};
  for (const Program& p : programs) {
    const vornhalt::TempDir dir("vh_cmdline_e2e");
    std::ofstream(dir.path() / "VORNHALT.CFG") << "\r\nBoard\r\nx\r\n 500 \r\n";
    const std::vector<std::string> before = Entries(dir.path());
    const std::string version = std::string(p.name) + " " + VORNHALT_VERSION + "\n";
    for (const char* word : {"--help", "-h"}) {
      const Outcome run = RunIn(dir.path(), p.path, {word});
      EXPECT_EQ(run.status, 0) << p.name << " " << word;
      // rfind with position 0 can match only at the start, so 0 means the output begins with the
      // usage line.
      EXPECT_EQ(run.out.rfind(std::string("usage: ") + p.name, 0), 0u) << run.out;
      EXPECT_EQ(run.err, "") << p.name << " " << word;
    }
    for (const char* word : {"--version", "-V"}) {
      const Outcome run = RunIn(dir.path(), p.path, {word});
      EXPECT_EQ(run.status, 0) << p.name << " " << word;
      EXPECT_EQ(run.out, version);
      EXPECT_EQ(run.err, "");
    }
    for (const char* word : {"--bogus", "-x"}) {
      const Outcome run = RunIn(dir.path(), p.path, {word});
      EXPECT_EQ(run.status, 2) << p.name << " " << word;
      EXPECT_EQ(run.out, "") << p.name << " " << word;
      EXPECT_EQ(run.err, std::string(p.name) + ": unknown option " + word + " (" + p.name +
                             " --help lists the options)\n");
    }
    // One comparison covers all six runs of this program, as they share the directory.
    EXPECT_EQ(Entries(dir.path()), before) << p.name << " made or removed a file";
  }
}

// A word without a dash is still a drop file's path: the console message, exit 0,
// and the log has the path as given and why it could not be used.
TEST(CommandLineTest, AMissingDropFileIsTheConsoleMessageAndALogLine) {
  const vornhalt::TempDir dir("vh_cmdline_e2e");
  const Outcome run = RunIn(dir.path(), VORNHALT_BINARY, {"nodes/Door.Sys"});
  EXPECT_EQ(run.status, 0);
  // The console shows the path in capitals: nodes/Door.Sys becomes NODES/DOOR.SYS.
  EXPECT_NE(run.out.find("ERROR: NODES/DOOR.SYS not found or BBS type not recognized."),
            std::string::npos)
      << run.out;
  const std::string log = ReadFile(dir.path() / "VORNHALT.LOG");
  EXPECT_NE(log.find("no call: ERROR: NODES/DOOR.SYS not found or BBS type not recognized. "
                     "(nodes/Door.Sys: No such file or directory)"),
            std::string::npos)
      << log;
}

}  // namespace
