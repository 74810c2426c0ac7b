// Saves of many doors at once on one large PLAYER.FIL: how long a save takes, from
// asking for the lock to the replaced file, when every node saves now and then.
//
//   save_queue_bench [doors] [fighters] [saves per door] [mean gap ms] [directory]
//
// Defaults: 100 doors, 100,000 fighters, 6 saves each, 5000 ms between two saves of
// one door (20 saves a second in all) (drawn evenly from 0 to twice the mean), in a scratch directory made under
// $TMPDIR (or /tmp), which is removed afterwards. Each door is a process of its own
// running the door's save path (UpdateFighter through the real file system and its
// lock). Reports the save times' p50, p90, p99 and max, a lone save's time, and every
// save refused; afterwards each door's last values must be in the file, or a save
// was lost. The goal: p99 under 50 ms and no save refused.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/player_file.h"
#include "lowlevel/files_linux.h"

namespace {

using namespace vornhalt;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The fighter a door plays: spread over the whole file, so that a save's record is
// near the start for some doors and near the end for others.
std::string DoorFighter(int door, int doors, int fighters) {
  return "Fighter " + std::to_string(static_cast<long>(door) * fighters / doors);
}

FighterRecord Values(int money) { return {"Alias", static_cast<int16_t>(money), 100, 0, 25, 15, 10}; }

void WriteFile(const fs::path& file, int fighters) {
  std::ofstream out(file, std::ios::binary);
  std::string chunk;
  for (int i = 0; i < fighters; ++i) {
    chunk += RecordText("Fighter " + std::to_string(i), Values(700));
    if (chunk.size() > (1 << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
}

// One result a door sends its parent.
struct Sample {
  int64_t micros;
  int32_t ok;
};

// A door: |saves| saves, each after a gap, each timed; the samples go down |out|.
[[noreturn]] void RunDoor(const std::string& dir, int door, int doors, int fighters, int saves,
                          int gap_ms, int out) {
  LinuxFileSystem files(dir);
  std::mt19937 random(static_cast<unsigned>(door) * 7919u + 17u);
  std::uniform_int_distribution<int> gap(0, 2 * gap_ms);
  const std::string name = DoorFighter(door, doors, fighters);
  for (int s = 0; s < saves; ++s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
    const auto start = Clock::now();
    const FileResult result = UpdateFighter(files, name, Values(1000 + s));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    Sample sample{took.count(), result == FileResult::Done ? 1 : 0};
    if (result != FileResult::Done)
      std::fprintf(stderr, "door %d: save refused: %s\n", door, files.LastFailure().c_str());
    if (::write(out, &sample, sizeof sample) != static_cast<ssize_t>(sizeof sample)) _exit(2);
  }
  _exit(0);
}

double Percentile(const std::vector<int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t at = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return static_cast<double>(sorted[std::min(at, sorted.size() - 1)]) / 1000.0;
}

int Arg(int argc, char** argv, int index, int fallback) {
  return argc > index ? std::atoi(argv[index]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int doors = Arg(argc, argv, 1, 100);
  const int fighters = Arg(argc, argv, 2, 100000);
  const int saves = Arg(argc, argv, 3, 6);
  const int gap_ms = Arg(argc, argv, 4, 5000);
  if (doors < 1 || fighters < doors || saves < 1 || gap_ms < 0) {
    std::fprintf(stderr, "usage: save_queue_bench [doors] [fighters] [saves] [gap ms] [dir]\n");
    return 2;
  }
  const bool own_dir = argc <= 5;
  std::string dir;
  if (own_dir) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornhalt-saves-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    dir = pattern;
  } else {
    dir = argv[5];
  }
  WriteFile(fs::path(dir) / "PLAYER.FIL", fighters);
  std::printf("save_queue_bench: %d doors, %d fighters (%.1f MB), %d saves each, %d ms mean gap\n",
              doors, fighters,
              static_cast<double>(fs::file_size(fs::path(dir) / "PLAYER.FIL")) / 1e6, saves,
              gap_ms);

  // A lone save first: what the queue adds is the rest.
  {
    LinuxFileSystem files(dir);
    std::vector<int64_t> lone;
    for (int i = 0; i < 5; ++i) {
      const auto start = Clock::now();
      if (UpdateFighter(files, DoorFighter(0, doors, fighters), Values(900)) != FileResult::Done) {
        std::fprintf(stderr, "a lone save failed: %s\n", files.LastFailure().c_str());
        return 1;
      }
      lone.push_back(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    }
    std::sort(lone.begin(), lone.end());
    std::printf("lone save: median %.1f ms\n", Percentile(lone, 0.5));
  }

  int fds[2];
  if (::pipe(fds) != 0) return 2;
  std::vector<pid_t> children;
  for (int d = 0; d < doors; ++d) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      RunDoor(dir, d, doors, fighters, saves, gap_ms, fds[1]);
    }
    if (pid < 0) {
      std::perror("fork");
      break;
    }
    children.push_back(pid);
  }
  ::close(fds[1]);
  std::vector<int64_t> times;
  int refused = 0;
  Sample sample;
  while (::read(fds[0], &sample, sizeof sample) == static_cast<ssize_t>(sizeof sample)) {
    times.push_back(sample.micros);
    if (!sample.ok) ++refused;
  }
  ::close(fds[0]);
  int failed_doors = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed_doors;
  }

  // Every door's last save must be there: a lost update shows here.
  int lost = 0;
  {
    LinuxFileSystem files(dir);
    for (int d = 0; d < doors; ++d) {
      FighterRecord got;
      if (LoadFighter(files, DoorFighter(d, doors, fighters), got) != FileResult::Done ||
          got.Money != 1000 + saves - 1)
        ++lost;
    }
  }
  if (own_dir) fs::remove_all(dir);

  std::sort(times.begin(), times.end());
  std::printf("saves: %zu, refused: %d, lost: %d, doors failed: %d\n", times.size(), refused, lost,
              failed_doors);
  std::printf("save ms: p50 %.1f  p90 %.1f  p99 %.1f  max %.1f\n", Percentile(times, 0.5),
              Percentile(times, 0.9), Percentile(times, 0.99), Percentile(times, 1.0));
  const bool met = Percentile(times, 0.99) < 50.0 && refused == 0 && lost == 0 && failed_doors == 0 &&
                   times.size() == static_cast<size_t>(doors) * static_cast<size_t>(saves);
  std::printf("goal (p99 < 50 ms, nothing refused or lost): %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}
