// Fuzz target for the sysop's keyboard decoder: whatever a terminal sends,
// - no more keys come out than bytes went in, each a character 1..255 or a scan code;
// - bytes read at the same moment decode the same however the reads cut them;
// - once the ESC time has passed nothing is left waiting.
//
// Input: byte 0 is a cut position; the rest is what the terminal sends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lowlevel/keyboard_linux.h"

namespace {

using vornhalt::PcKey;
using vornhalt::TerminalKeyDecoder;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "keyboard fuzz: %s\n", what);
  std::abort();
}

std::vector<PcKey> Drain(TerminalKeyDecoder& d) {
  std::vector<PcKey> keys;
  while (d.HasKey()) keys.push_back(d.Pop());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = in.empty() ? 0 : data[0] % (in.size() + 1);
  constexpr int64_t kNow = 1'000'000'000;
  constexpr int64_t kLater = kNow + 10 * TerminalKeyDecoder::kEscTimeoutNs;

  TerminalKeyDecoder whole;
  whole.Feed(in, kNow);
  whole.Tick(kLater);
  if (whole.HasPartial()) Fail("bytes still waiting after the ESC time");
  const std::vector<PcKey> keys = Drain(whole);
  if (keys.size() > in.size()) Fail("more keys than bytes");
  for (const PcKey& k : keys)
    if (k.code == 0 || k.code > 255 || k.code < -255) Fail("a key outside the PC's codes");

  TerminalKeyDecoder split;
  split.Feed(in.substr(0, cut), kNow);
  std::vector<PcKey> got = Drain(split);
  split.Feed(in.substr(cut), kNow);
  split.Tick(kLater);
  for (const PcKey& k : Drain(split)) got.push_back(k);
  if (got != keys) Fail("a cut between reads at the same moment changed the keys");
  return 0;
}
