// PLAYER.FIL on the real file system, written by several processes at once and by
// processes killed in the middle of a save.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game/player_file.h"
#include "lowlevel/files_linux.h"
#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kNodes = 8;

std::string NodeName(int k) { return "Node " + std::to_string(k); }

class PlayerFileProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LinuxFileSystem files(dir_);
    for (int k = 0; k < kNodes; ++k)
      ASSERT_EQ(AppendFighter(files, NodeName(k), {"Alias" + std::to_string(k), 0, 100, 0, 25, 15, 10}),
                FileResult::Done);
  }

  // Runs fn in a child process; its exit status is 0 when fn gave true.
  template <typename Fn>
  pid_t Spawn(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) _exit(fn() ? 0 : 1);
    return pid;
  }

  static int Wait(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(1ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }

  // Every node's record, or a failure when the file is not whole.
  std::vector<FighterRecord> AllNodes() {
    LinuxFileSystem files(dir_);
    std::vector<FighterRecord> records(kNodes);
    for (int k = 0; k < kNodes; ++k)
      EXPECT_EQ(LoadFighter(files, NodeName(k), records[k]), FileResult::Done) << NodeName(k);
    return records;
  }

  const TempDir temp_{"vh-players"};
  const std::string dir_ = temp_.path().string();
};

TEST_F(PlayerFileProcessesTest, EightNodesSavingAtOnceLoseNoSave) {
  constexpr int kSaves = 40;
  std::vector<pid_t> children;
  for (int k = 0; k < kNodes; ++k) {
    children.push_back(Spawn([this, k] {
      LinuxFileSystem files(dir_);
      for (int i = 1; i <= kSaves; ++i) {
        FighterRecord values{"Alias" + std::to_string(k), static_cast<int16_t>(i), 100,
                             static_cast<int16_t>(k), 25, 15, 10};
        if (UpdateFighter(files, NodeName(k), values) != FileResult::Done) return false;
      }
      // A new caller on every node as well.
      return AppendFighter(files, "New " + std::to_string(k), {"N", 500, 100, 0, 25, 15, 10}) ==
             FileResult::Done;
    }));
  }
  for (pid_t child : children) EXPECT_EQ(Wait(child), 0);

  std::vector<FighterRecord> records = AllNodes();
  for (int k = 0; k < kNodes; ++k) {
    EXPECT_EQ(records[k].Money, kSaves) << NodeName(k);
    EXPECT_EQ(records[k].Score, k) << NodeName(k);
  }
  LinuxFileSystem files(dir_);
  for (int k = 0; k < kNodes; ++k)
    EXPECT_EQ(FindFighter(files, "New " + std::to_string(k)), FileResult::Done);
  // Sixteen whole records, nothing torn or doubled.
  std::string text;
  {
    auto file = files.OpenRead("PLAYER.FIL");
    ASSERT_TRUE(file);
    char buf[4096];
    for (size_t n; (n = file->Read(buf, sizeof buf)) > 0;) text.append(buf, n);
  }
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 16u * kRecordItems);
}

TEST_F(PlayerFileProcessesTest, ANodeKilledWhileSavingLeavesTheFileWhole) {
  for (int round = 0; round < 20; ++round) {
    pid_t child = Spawn([this] {
      LinuxFileSystem files(dir_);
      for (int16_t i = 1;; i = static_cast<int16_t>(i % 30000 + 1))
        if (UpdateFighter(files, NodeName(3), {"Alias3", i, 100, 0, 25, 15, 10}) !=
            FileResult::Done)
          return false;
    });
    // Kill it while it is busy saving: once a few saves have shown, so that the
    // moment falls anywhere in one.
    LinuxFileSystem files(dir_);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    FighterRecord r;
    int16_t last = 0;
    int changes = 0;
    while (changes < 2 + round % 3 && std::chrono::steady_clock::now() < deadline) {
      if (LoadFighter(files, NodeName(3), r) == FileResult::Done && r.Money != last) {
        last = r.Money;
        ++changes;
      }
    }
    kill(child, SIGKILL);
    EXPECT_EQ(Wait(child), -2);
    std::vector<FighterRecord> records = AllNodes();
    EXPECT_NE(records[3].Money, 0);
    for (int k = 0; k < kNodes; ++k) {
      if (k != 3) {
        EXPECT_EQ(records[k].Money, 0);
      }
    }
    // Reset for the next round.
    ASSERT_EQ(UpdateFighter(files, NodeName(3), {"Alias3", 0, 100, 0, 25, 15, 10}),
              FileResult::Done);
  }
}

}  // namespace
}  // namespace vornhalt
