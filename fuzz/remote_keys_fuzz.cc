// Fuzz target for the decoder of the caller's keys: whatever a caller's terminal
// sends,
// - no more keys come out than bytes went in;
// - bytes without an ESC come out exactly as they went in;
// - a cut between packets gives the same keys, also when the short wait passes at
//   the cut, unless the cut falls right after an ESC (then it was a lone one);
// - a byte that could not belong to a sequence (a control byte other than ESC) is
//   always a key of its own: it is never swallowed;
// - once the last byte is in and the short wait has passed, no ESC waits.
//
// Input: byte 0 is a cut position; the rest is what the caller's terminal sends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "doorlib/remote_keys.h"

namespace {

using vornhalt::RemoteKey;
using vornhalt::RemoteKeyDecoder;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "remote keys fuzz: %s\n", what);
  std::abort();
}

void Feed(RemoteKeyDecoder& d, std::string_view bytes, std::vector<RemoteKey>& keys) {
  for (char c : bytes) {
    d.Feed(static_cast<uint8_t>(c));
    while (d.HasKey()) keys.push_back(d.Take());
  }
}

bool StandsAlone(uint8_t b) { return b != 0x1b && (b < 0x20 || b == 0x7f); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = in.empty() ? 0 : data[0] % (in.size() + 1);

  RemoteKeyDecoder whole;
  std::vector<RemoteKey> keys;
  Feed(whole, in, keys);
  whole.Settle();
  while (whole.HasKey()) keys.push_back(whole.Take());
  if (whole.AwaitsAfterEsc()) Fail("an ESC still waits after the wait");
  if (keys.size() > in.size()) Fail("more keys than bytes");

  if (in.find('\x1b') == std::string_view::npos) {
    if (keys.size() != in.size()) Fail("bytes without ESC were lost");
    for (size_t i = 0; i < in.size(); ++i)
      if (keys[i].named != RemoteKey::Named::None ||
          keys[i].byte != static_cast<uint8_t>(in[i]))
        Fail("bytes without ESC were changed");
  }

  size_t alone = 0, alone_out = 0;
  for (char c : in) alone += StandsAlone(static_cast<uint8_t>(c)) ? 1 : 0;
  for (const RemoteKey& k : keys)
    alone_out += k.named == RemoteKey::Named::None && StandsAlone(k.byte) ? 1 : 0;
  // The keypad's Enter (ESC O M) is a control byte made by a sequence.
  if (alone_out < alone) Fail("a control byte was swallowed by a sequence");

  RemoteKeyDecoder split;
  std::vector<RemoteKey> got;
  Feed(split, in.substr(0, cut), got);
  if (!split.AwaitsAfterEsc()) split.Settle();
  while (split.HasKey()) got.push_back(split.Take());
  Feed(split, in.substr(cut), got);
  split.Settle();
  while (split.HasKey()) got.push_back(split.Take());
  if (got != keys) Fail("a cut between packets changed the keys");
  return 0;
}
