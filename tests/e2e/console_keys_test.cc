// The real door in local mode on a terminal of its own (a tmux pane): keys are typed
// as a sysop's terminal sends them, and the pane is read back as the sysop sees it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a program with its arguments, no shell; its standard output, or nullopt when
// it could not run or failed.
std::optional<std::string> RunProgram(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

class ConsoleKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunProgram({"tmux", "-V"})) GTEST_SKIP() << "tmux is not installed";
    char tmpl[] = "/tmp/vh_console_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::copy(fs::path(VORNHALT_SOURCE_DIR) / "door", dir_, fs::copy_options::recursive);
    // A returning fighter for the local caller, so the game goes on to its menus.
    std::ofstream(dir_ / "PLAYER.FIL", std::ios::binary)
        << "Unknown\r\nKane\r\n 500 \r\n 100 \r\n 0 \r\n 25 \r\n 15 \r\n 10 \r\n";
    // Screens of one display block each: once one is seen, its display is over and
    // the next key goes to the game's wait for Enter, not to the display.
    std::ofstream(dir_ / "begin.dat", std::ios::binary) << "GREETING\r\n";
    std::ofstream(dir_ / "Stats.dat", std::ios::binary) << "FIGHTER\r\n";
    socket_ = (dir_ / "tmux.sock").string();
  }

  void TearDown() override {
    if (started_) {
      // A door left running by a failed step goes with its pane's process group,
      // which tmux made for it, rather than lingering until its inactivity limit.
      if (auto pid = Tmux({"display-message", "-p", "-t", "0", "#{pane_pid}"});
          pid && !fs::exists(dir_ / "status.out") && std::atoi(pid->c_str()) > 1)
        kill(-std::atoi(pid->c_str()), SIGKILL);
      Tmux({"kill-server"});
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::optional<std::string> Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
    return RunProgram(args);
  }

  // The door with no arguments (local mode) in an 80x25 pane, under a shell that
  // notes its exit status in status.out.
  void StartDoor() {
    ASSERT_TRUE(Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-c", dir_.string(), "env",
                      "-u", "VORNHALT_LINE", "sh", "-c", "\"$0\"; echo $? > status.tmp && "
                      "mv status.tmp status.out", VORNHALT_BINARY}));
    started_ = true;
  }

  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "0"}).value_or(""); }

  // Polls the pane until it shows the text; false after the deadline.
  bool WaitFor(const std::string& text, std::chrono::milliseconds deadline = 10s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "never shown: \"" << text << "\"; the screen:\n" << Screen();
    return false;
  }

  void Keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "0"});
    ASSERT_TRUE(Tmux(keys));
  }

  // The door's exit status once it has ended (polled), as the shell around it
  // wrote it down; nullopt when it is still running at the deadline.
  std::optional<int> ExitStatus(std::chrono::milliseconds deadline = 10s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream in(dir_ / "status.out");
      std::string line;
      if (std::getline(in, line) && !line.empty()) return std::stoi(line);
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  fs::path dir_;
  std::string socket_;
  bool started_ = false;
};

TEST_F(ConsoleKeysTest, SysopDrivesTheChoiceAndTheMenuWithCursorKeys) {
  StartDoor();
  ASSERT_TRUE(WaitFor("Local Mode"));
  ASSERT_TRUE(WaitFor("GREETING"));
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("FIGHTER"));
  ASSERT_TRUE(WaitFor("Kane"));  // written over the screen once it is shown
  Keys({"Enter"});

  // The inline choice: the brackets follow the arrow keys; letters do nothing.
  ASSERT_TRUE(WaitFor("Would you like to see instructions?  [Yes]    No"));
  Keys({"Right"});
  ASSERT_TRUE(WaitFor("Would you like to see instructions?   Yes    [No]"));
  Keys({"Left"});
  ASSERT_TRUE(WaitFor("Would you like to see instructions?  [Yes]    No"));
  Keys({"n", "Right"});  // a letter that took "No" would have left the question
  ASSERT_TRUE(WaitFor("Would you like to see instructions?   Yes    [No]"));
  Keys({"Enter"});

  // The main menu: pointers on both sides of the chosen line.
  ASSERT_TRUE(WaitFor("> Fight        <"));
  Keys({"Down", "Down"});
  ASSERT_TRUE(WaitFor("> View Stats   <"));
  EXPECT_NE(Screen().find("   Fight          "), std::string::npos);
  Keys({"Up", "Up", "Up"});  // past the top to the last line
  ASSERT_TRUE(WaitFor("> Quit         <"));
  Keys({"Home"});
  ASSERT_TRUE(WaitFor("> Fight        <"));
  Keys({"End"});
  ASSERT_TRUE(WaitFor("> Quit         <"));
  Keys({"7", "2"});  // keypad digits: first line, then down one
  ASSERT_TRUE(WaitFor("> Train        <"));

  // A first letter takes its line at once: "q" quits.
  Keys({"q"});
  ASSERT_TRUE(WaitFor("Press Any Key To Continue"));
  Keys({"Enter"});  // the game's wait for Enter
  EXPECT_EQ(ExitStatus(), std::optional<int>(0));
}

}  // namespace
