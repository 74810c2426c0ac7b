// What the bulletins add to a save: one door's save (UpdateFighter on the real file
// system, lock and fsyncs included) on a large PLAYER.FIL, without and with the four
// bulletins made from the bytes the save writes, as the door does it.
//
//   bulletins_bench [--plain] [--fighters=N] [--saves=N] [benchmark flags]
//
// Defaults: 100,000 fighters of varied scores, in a scratch directory under $TMPDIR
// (or /tmp), removed afterwards. --plain times --saves saves of each kind (default
// 30), alternating, without the benchmark library, and prints the medians and their
// ratio; the goal is a save with bulletins within 1.5 times one without.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "game/bulletins.h"
#include "game/player_file.h"
#include "game/sysop_log.h"
#include "lowlevel/files_linux.h"
#include "lowlevel/log_file.h"

#ifdef VORNHALT_HAVE_BENCHMARK
#include <benchmark/benchmark.h>
#endif

namespace {

using namespace vornhalt;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NoLog : public LogSink {
 public:
  void Append(std::string_view) override {}
};

// A scratch door directory with a PLAYER.FIL of |fighters| fighters.
class Arena {
 public:
  explicit Arena(int fighters) : fighters_(fighters) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vh-bulletins-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir_ = pattern;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> score(0, 30000), money(0, 32000);
    std::ofstream out(dir_ / "PLAYER.FIL", std::ios::binary);
    std::string chunk;
    for (int i = 0; i < fighters; ++i) {
      chunk += RecordText("Fighter " + std::to_string(i),
                          {"Alias " + std::to_string(i), static_cast<int16_t>(money(random)), 100,
                           static_cast<int16_t>(score(random)), 25, 15, 10});
      if (chunk.size() > (1 << 20)) {
        out << chunk;
        chunk.clear();
      }
    }
    out << chunk;
  }
  ~Arena() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string dir() const { return dir_.string(); }
  // The fighter a save plays: the middle of the file.
  std::string Saver() const { return "Fighter " + std::to_string(fighters_ / 2); }

 private:
  fs::path dir_;
  int fighters_;
};

struct Saves {
  explicit Saves(const Arena& arena)
      : files(arena.dir()),
        folder(arena.dir().c_str()),
        log(sink),
        bulletins(folder.files(), log, [] { return int64_t{1798766100}; }),
        saver(arena.Saver()) {}

  bool Save(bool with_bulletins) {
    const FighterRecord values{"Saver", static_cast<int16_t>(++money % 30000),
                               100,     static_cast<int16_t>(money % 20000),
                               25,      15,
                               10};
    if (!with_bulletins) return UpdateFighter(files, FighterKey(saver), values) == FileResult::Done;
    FighterRanking ranking;
    if (UpdateFighter(files, FighterKey(saver), values, &ranking) != FileResult::Done) return false;
    return bulletins.Publish(ranking.Best());
  }

  LinuxFileSystem files;
  BulletinFolder folder;  // as the door makes it
  NoLog sink;
  SysopLog log;
  Bulletins bulletins;
  std::string saver;
  int money = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Plain(int fighters, int saves) {
  Arena arena(fighters);
  Saves s(arena);
  std::vector<double> without, with;
  for (int i = 0; i < saves * 2; ++i) {
    const bool bulletins = i % 2 == 1;
    const auto start = Clock::now();
    if (!s.Save(bulletins)) {
      std::fprintf(stderr, "save %d failed: %s\n", i, s.files.LastFailure().c_str());
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    (bulletins ? with : without).push_back(ms);
  }
  const double a = Median(without), b = Median(with);
  std::printf(
      "%d fighters, %d saves each: median save %.2f ms, with bulletins %.2f ms, "
      "ratio %.2f (goal: at most 1.50)\n",
      fighters, saves, a, b, a > 0 ? b / a : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VORNHALT_HAVE_BENCHMARK
  benchmark::Initialize(&argc, argv);
#endif
  bool plain = false;
  int fighters = 100000, saves = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--plain")
      plain = true;
    else if (arg.starts_with("--fighters="))
      fighters = std::atoi(argv[i] + 11);
    else if (arg.starts_with("--saves="))
      saves = std::atoi(argv[i] + 8);
    else {
      std::fprintf(stderr, "usage: bulletins_bench [--plain] [--fighters=N] [--saves=N]\n");
      return 2;
    }
  }
#ifdef VORNHALT_HAVE_BENCHMARK
  if (!plain) {
    static Arena arena(fighters);
    for (const bool with : {false, true})
      benchmark::RegisterBenchmark(with ? "SaveWithBulletins" : "Save",
                                   [with](benchmark::State& state) {
                                     Saves s(arena);
                                     for (auto _ : state)
                                       if (!s.Save(with)) state.SkipWithError("the save failed");
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
#endif
  (void)plain;
  return Plain(fighters, saves);
}
