// Fuzz target for the league's packet reader and LEAGUE.CFG: whatever the bytes, the
// reader never crashes and a packet it takes keeps every rule the board relies on
// (a checked id, at most a hundred fighters, no control byte in any text), and is
// the very bytes the writer makes of it; the config reader takes or refuses any file.
//
// Input: byte 0 even: the rest is a packet; odd: the rest is a LEAGUE.CFG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/league_config.h"
#include "game/league_packet.h"
#include "tests/support/fakes/files_fake.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "league packet fuzz: %s\n", what);
  std::abort();
}

bool Clean(const std::string& text, size_t longest) {
  return vornhalt::ValidPacketText(text, longest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) {
    std::string why;
    std::optional<vornhalt::LeaguePacket> packet = vornhalt::ReadPacket(bytes, &why);
    if (!packet) {
      if (why.empty()) Fail("a refusal without a reason");
      return 0;
    }
    if (!vornhalt::ValidBoardId(packet->board)) Fail("an unchecked board id");
    if (packet->league <= 0 || packet->sequence == 0) Fail("a bad league or sequence");
    if (packet->fighters.size() > vornhalt::kPacketFighters) Fail("too many fighters");
    if (!Clean(packet->name, vornhalt::kLongestBoardName)) Fail("a board name with bad bytes");
    for (const vornhalt::LeagueFighter& f : packet->fighters)
      if (!Clean(f.alias, vornhalt::kLongestLeagueAlias)) Fail("an alias with bad bytes");
    if (vornhalt::WritePacket(*packet) != bytes) Fail("a packet taken that the writer would not make");
    return 0;
  }
  vornhalt::FakeFileSystem files;
  files.files["LEAGUE.CFG"] = bytes;
  const vornhalt::LeagueConfigReading reading = vornhalt::ReadLeagueConfig(files);
  if (!reading.present) Fail("a LEAGUE.CFG not seen");
  if (reading.config.has_value() == !reading.problem.empty()) Fail("taken and refused at once");
  if (reading.config && !vornhalt::ValidBoardId(reading.config->board)) Fail("a bad id taken");
  return 0;
}
