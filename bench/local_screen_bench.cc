// Throughput of the local-screen interpreter on real ANSI art.
//
//   local_screen_bench [--plain] [--passes=N] [--piece=N] [DIR_OR_FILE...] [benchmark flags]
//
// Inputs: the door's sample screens (door/*.dat) and an art corpus, taken from the
// arguments, else from $VORNHALT_ANSI_CORPUS, else from ../shared/corpus/ansi beside
// the source tree; whatever is absent is skipped. Each file is written from a reset
// screen with one LocalWrite call, or with --piece=N in N-byte pieces, the way a
// screen shown from a file reaches the interpreter (12 bytes at a time).
//
// --plain runs the files once (or N passes) without the benchmark library and prints
// the byte count and the rate; this is the mode to run under callgrind
// (bench/local_screen_callgrind.sh).
#include <chrono>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "doorlib/local_screen.h"
#include "lowlevel/text_buffer.h"

// The build defines VORNHALT_HAVE_BENCHMARK when it links Google Benchmark.
#ifdef VORNHALT_HAVE_BENCHMARK
#include <benchmark/benchmark.h>
#endif

namespace {

namespace fs = std::filesystem;
using vornhalt::LocalScreen;
using vornhalt::TextBuffer;

struct Input {
  std::string name;
  std::string bytes;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under path (or path itself), in a fixed order; the corpus's
// manifest is not art.
void Collect(const fs::path& path, std::vector<Input>& inputs) {
  std::error_code ec;
  std::vector<fs::path> files;
  if (fs::is_regular_file(path, ec)) {
    files.push_back(path);
  } else if (fs::is_directory(path, ec)) {
    for (const auto& entry : fs::recursive_directory_iterator(path, ec)) {
      if (entry.is_regular_file() && entry.path().extension() != ".tsv")
        files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) inputs.push_back({file.string(), ReadFile(file)});
}

void CollectDoorScreens(std::vector<Input>& inputs) {
  std::error_code ec;
  const fs::path door = fs::path(VORNHALT_SOURCE_DIR) / "door";
  if (!fs::is_directory(door, ec)) return;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(door, ec)) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && ext == ".dat") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) inputs.push_back({file.string(), ReadFile(file)});
}

size_t TotalBytes(const std::vector<Input>& inputs) {
  size_t total = 0;
  for (const auto& input : inputs) total += input.bytes.size();
  return total;
}

// One pass: every file from a reset screen. Returns a cell of the screen so that
// the work cannot be optimised away.
unsigned WriteAll(const std::vector<Input>& inputs, TextBuffer& buffer, LocalScreen& screen,
                  size_t piece) {
  unsigned seen = 0;
  for (const auto& input : inputs) {
    buffer.Clear(7);
    screen.ResetLocalScreen();
    const std::string_view bytes = input.bytes;
    const size_t step = piece == 0 ? std::max<size_t>(bytes.size(), 1) : piece;
    for (size_t at = 0; at < bytes.size(); at += step) screen.LocalWrite(bytes.substr(at, step));
    seen += buffer.At(screen.CursorRow() - 1, screen.CursorCol() - 1).ch;
  }
  return seen;
}

int RunPlain(const std::vector<Input>& inputs, int passes, size_t piece) {
  TextBuffer buffer;
  LocalScreen screen(buffer);
  const auto start = std::chrono::steady_clock::now();
  unsigned seen = 0;
  for (int i = 0; i < passes; ++i) seen += WriteAll(inputs, buffer, screen, piece);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const double bytes = static_cast<double>(TotalBytes(inputs)) * passes;
  std::printf("files %zu passes %d bytes %.0f seconds %.6f bytes/s %.0f (check %u)\n",
              inputs.size(), passes, bytes, took.count(),
              took.count() > 0 ? bytes / took.count() : 0.0, seen);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VORNHALT_HAVE_BENCHMARK
  benchmark::Initialize(&argc, argv);
#endif
  bool plain = false;
  int passes = 1;
  size_t piece = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--plain") {
      plain = true;
    } else if (arg.rfind("--passes=", 0) == 0) {
      passes = std::max(1, std::atoi(argv[i] + 9));
    } else if (arg.rfind("--piece=", 0) == 0) {
      piece = static_cast<size_t>(std::max(0, std::atoi(argv[i] + 8)));
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.empty()) {
    if (const char* env = std::getenv("VORNHALT_ANSI_CORPUS"); env && *env) {
      paths.emplace_back(env);
    } else {
      paths.push_back((fs::path(VORNHALT_SOURCE_DIR) / ".." / "shared" / "corpus" / "ansi").string());
    }
  }

  std::vector<Input> door;
  CollectDoorScreens(door);
  std::vector<Input> corpus;
  for (const auto& path : paths) Collect(path, corpus);
  if (door.empty() && corpus.empty()) {
    std::printf("local_screen_bench: no door/*.dat and no corpus (%s); nothing to measure\n",
                paths.front().c_str());
    return 0;
  }
  std::vector<Input> all = door;
  all.insert(all.end(), corpus.begin(), corpus.end());
  if (plain) return RunPlain(all, passes, piece);

#ifdef VORNHALT_HAVE_BENCHMARK
  auto add = [piece](const char* name, const std::vector<Input>& inputs) {
    if (inputs.empty()) return;
    benchmark::RegisterBenchmark(name, [&inputs, piece](benchmark::State& state) {
      TextBuffer buffer;
      LocalScreen screen(buffer);
      for (auto _ : state) benchmark::DoNotOptimize(WriteAll(inputs, buffer, screen, piece));
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                              static_cast<int64_t>(TotalBytes(inputs)));
    });
  };
  add("LocalWrite/door_screens", door);
  add("LocalWrite/corpus", corpus);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
#else
  return RunPlain(all, std::max(passes, 20), piece);
#endif
}
