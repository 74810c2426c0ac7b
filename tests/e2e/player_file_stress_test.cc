// PLAYER.FIL under the load a multi-node BBS gives it: eight nodes saving their own
// fighters at the same moment, and doors killed outright in the middle of a save.
// Each door is a stdio door on its own pseudo-terminal, as a Linux BBS runs it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"

namespace vornhalt::e2e {
namespace {

constexpr int kNodes = 8;

FighterLines Fighter(int node, int trainings) {
  return {"Fighter " + std::to_string(node),
          "F" + std::to_string(node),
          20000 - 1000 * trainings,
          100 + 5 * trainings,
          0,
          25 + 5 * trainings,
          15 + 5 * trainings,
          10 + 5 * trainings};
}

// The door directory with eight fighters, node directories node1..node8 holding each
// caller's DOOR.SYS, and a short greeting screen.
void SetUpNodes(const DoorDir& dir) {
  std::string players;
  for (int node = 1; node <= kNodes; ++node) {
    players += RecordText(Fighter(node, 0));
    fs::create_directory(dir / ("node" + std::to_string(node)));
    dir.Write("node" + std::to_string(node) + "/door.sys",
              DoorSys("Fighter " + std::to_string(node)));
  }
  dir.Write("PLAYER.FIL", players);
  dir.Write("begin.dat", "\x1b[2Je2e begin.dat\r\n");
}

std::unique_ptr<DoorProcess> StartNode(const DoorDir& dir, int node) {
  return std::make_unique<DoorProcess>(
      SpawnOptions{.dir = dir.path(),
                   .args = {"node" + std::to_string(node) + "/door.sys"},
                   .env = {{"VORNHALT_LINE", "stdio"}}, .terminal = SpawnOptions::Terminal::BbsPty});
}

::testing::AssertionResult Failed(const DoorProcess& door, const std::string& what) {
  return ::testing::AssertionFailure()
         << what << "; the caller got:\n"
         << Printable(door.Output().substr(door.OutputSize() > 600 ? door.OutputSize() - 600 : 0));
}

// From the door's start to its main menu: the greeting, the fighter screen (its last
// value goes to row 15, column 31), no instructions.
::testing::AssertionResult ToMainMenu(const DoorProcess& door) {
  if (!door.WaitForOutput("e2e begin.dat")) return Failed(door, "no greeting");
  if (!door.Answer("\r", "\x1b[15;31H")) return Failed(door, "no fighter screen");
  if (!door.Answer("\r", "Would you like to see instructions? "))
    return Failed(door, "no question");
  if (!door.Answer("6\r", "Main menu")) return Failed(door, "no main menu");
  return ::testing::AssertionSuccess();
}

// Every node answers at the same moment, so that the saves run into each other.
::testing::AssertionResult AllAnswer(const std::vector<std::unique_ptr<DoorProcess>>& doors,
                                     std::string_view keys, std::string_view text) {
  std::vector<size_t> marks;
  for (const auto& door : doors)
    if (!door->WaitIdle()) return Failed(*door, "never waited for a key");
  for (const auto& door : doors) marks.push_back(door->OutputSize());
  for (const auto& door : doors) door->Type(keys);
  for (size_t i = 0; i < doors.size(); ++i)
    if (!doors[i]->WaitForOutput(text, marks[i]))
      return Failed(*doors[i], "node " + std::to_string(i + 1) + " never showed \"" +
                                   std::string(text) + "\"");
  return ::testing::AssertionSuccess();
}

TEST(PlayerFileStressTest, EightNodesSavingAtOnceLoseNoSave) {
  DoorDir dir;
  SetUpNodes(dir);
  constexpr int kRounds = 3;
  for (int round = 1; round <= kRounds; ++round) {
    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int node = 1; node <= kNodes; ++node) doors.push_back(StartNode(dir, node));
    for (const auto& door : doors) ASSERT_TRUE(ToMainMenu(*door));
    // Two trainings each (each reads the file again, so a lost save shows), then the
    // quit save; all eight nodes save together every time.
    for (int training = 0; training < 2; ++training) {
      ASSERT_TRUE(AllAnswer(doors, "T", "Would you like to train? "));
      ASSERT_TRUE(AllAnswer(doors, "\r", "Main menu"));
    }
    ASSERT_TRUE(AllAnswer(doors, "Q", "Press Any Key To Continue......"));
    for (const auto& door : doors) {
      ASSERT_TRUE(door->WaitIdle());
      door->Type("\r");
    }
    for (const auto& door : doors) EXPECT_EQ(door->WaitExit(), 0);

    std::string problem;
    auto fighters = ParsePlayerFile(dir.Read("PLAYER.FIL"), &problem);
    ASSERT_TRUE(fighters.has_value()) << "round " << round << ": " << problem;
    std::vector<FighterLines> expected;
    for (int node = 1; node <= kNodes; ++node) expected.push_back(Fighter(node, 2 * round));
    ASSERT_EQ(*fighters, expected) << "round " << round;
  }
}

// Watches the door directory for the first file created in it: a save's new copy.
class CreationWatch {
 public:
  explicit CreationWatch(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_.get(), dir.c_str(), IN_CREATE);
  }
  void Drain() {
    char buf[4096];
    while (read(fd_.get(), buf, sizeof buf) > 0) {
    }
  }
  bool WaitForCreation(std::chrono::milliseconds deadline) {
    pollfd p{fd_.get(), POLLIN, 0};
    return poll(&p, 1, static_cast<int>(deadline.count())) == 1;
  }

 private:
  Fd fd_;
};

TEST(PlayerFileStressTest, ADoorKilledWhileSavingLeavesTheFileWhole) {
  DoorDir dir;
  SetUpNodes(dir);
  CreationWatch watch(dir.path());
  // A failure replays with the seed it printed: VORNHALT_STRESS_SEED=<seed>.
  const char* given = std::getenv("VORNHALT_STRESS_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                              : std::random_device{}();
  std::printf("random seed %u (VORNHALT_STRESS_SEED replays it)\n", seed);
  std::fflush(stdout);
  SCOPED_TRACE("random seed " + std::to_string(seed));
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<int> trainings(kNodes + 1, 0);
  int kept_old = 0, got_new = 0;
  constexpr int kKills = 24;

  for (int kill = 0; kill < kKills; ++kill) {
    const int node = kill % kNodes + 1;
    auto door = StartNode(dir, node);
    ASSERT_TRUE(ToMainMenu(*door));
    ASSERT_TRUE(door->Answer("T", "Would you like to train? "));
    ASSERT_TRUE(door->WaitIdle());
    watch.Drain();
    door->Type("\r");
    // Half the kills land as the new copy appears, in the middle of the save; the
    // others at a random moment around it.
    if (kill % 2 == 0) {
      EXPECT_TRUE(watch.WaitForCreation(kDeadline)) << "the save wrote no new copy beside the file";
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    }
    door->Signal(SIGKILL);
    ASSERT_EQ(door->WaitExit(), 128 + SIGKILL);

    std::string problem;
    auto fighters = ParsePlayerFile(dir.Read("PLAYER.FIL"), &problem);
    ASSERT_TRUE(fighters.has_value()) << "after kill " << kill << ": " << problem;
    ASSERT_EQ(fighters->size(), static_cast<size_t>(kNodes)) << "after kill " << kill;
    // The killed node's record is the one before the save or the one after it; every
    // other record is untouched.
    const FighterLines& saved = (*fighters)[static_cast<size_t>(node - 1)];
    if (saved == Fighter(node, trainings[node] + 1)) {
      ++trainings[node];
      ++got_new;
    } else {
      EXPECT_EQ(saved, Fighter(node, trainings[node])) << "after kill " << kill;
      ++kept_old;
    }
    for (int other = 1; other <= kNodes; ++other)
      EXPECT_EQ((*fighters)[static_cast<size_t>(other - 1)], Fighter(other, trainings[other]))
          << "after kill " << kill;
  }

  // The lock died with the doors: a door that is not killed saves at once.
  auto door = StartNode(dir, 1);
  ASSERT_TRUE(ToMainMenu(*door));
  ASSERT_TRUE(door->Answer("T", "Would you like to train? "));
  ASSERT_TRUE(door->Answer("\r", "Main menu"));
  ASSERT_TRUE(door->Answer("Q", "Press Any Key To Continue......"));
  ASSERT_TRUE(door->WaitIdle());
  door->Type("\r");
  EXPECT_EQ(door->WaitExit(), 0);
  auto fighters = ParsePlayerFile(dir.Read("PLAYER.FIL"));
  ASSERT_TRUE(fighters.has_value());
  EXPECT_EQ((*fighters)[0], Fighter(1, trainings[1] + 1));

  int leftovers = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().find("PLAYER.FIL.tmp") != std::string::npos) ++leftovers;
  RecordProperty("kills_keeping_old_record", kept_old);
  RecordProperty("kills_after_new_record", got_new);
  RecordProperty("copies_left_by_kills", leftovers);
  std::printf(
      "kills: %d kept the old record, %d came after the new one; %d new copies left behind\n",
      kept_old, got_new, leftovers);
}

}  // namespace
}  // namespace vornhalt::e2e
