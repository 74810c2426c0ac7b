/*
 * Turns LEAGUE.CFG into a LeagueConfig, or into a problem text for the first fault met.
 * ReadLeagueConfig gathers the raw lines, then checks them from the top, and gives out a config
 * only when the last line has passed, so a half-filled one does not leave it. Position gives a
 * line its meaning: six fixed items, then members, whose presence makes the board a hub. The
 * address reader also serves the --from option, and the two lookups double as the duplicate check
 * while members are added.
 */
#include "game/league_config.h"

#include <algorithm>
#include <charconv>

#include "game/league_packet.h"
#include "lowlevel/text_file.h"

namespace vornhalt {

namespace {

// Past this a line is no line of a LEAGUE.CFG; a file of such lines is refused
// without being held.
constexpr size_t kLongestConfigLine = 1024;
// A hub of more members than this is not a league's but a mistake's.
constexpr size_t kMostMembers = 1000;

// The whole text must be digits: from_chars takes no sign for an unsigned type and no leading
// blank, and the end test catches anything after the number. Ten characters hold the largest
// uint32_t, 4294967295. Leading zeros pass, so "007" is 7; "70000" with |most| 65535 parses and is
// then refused.
std::optional<uint32_t> Decimal(std::string_view text, uint32_t most) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > most)
    return std::nullopt;
  return value;
}

// The result is a view into |text| and lives no longer than the bytes behind it.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// |present| with no |config| is how a reading says "there, but unsound"; a default reading says
// "no file".
LeagueConfigReading Problem(std::string what) {
  LeagueConfigReading reading;
  reading.present = true;
  reading.problem = std::move(what);
  return reading;
}

std::string OnLine(size_t index, std::string_view what) {
  return "LEAGUE.CFG line " + std::to_string(index + 1) + ": " + std::string(what);
}

}  // namespace

std::optional<FtnAddress> ReadFtnAddress(std::string_view text) {
  // The domain goes first, so a colon or slash inside it cannot be taken for the address's own.
  // Without an "@" find gives npos and the text stays whole.
  text = text.substr(0, text.find('@'));
  const size_t colon = text.find(':');
  const size_t slash = text.find('/');
  // A slash before the colon would make the length of the net part wrap round. In "2:5020/1042"
  // the colon is at 1 and the slash at 6, which leaves 6 - 1 - 1 = 4 characters for the net.
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
    return std::nullopt;
  std::optional<uint32_t> zone = Decimal(text.substr(0, colon), 32767);
  std::optional<uint32_t> net = Decimal(text.substr(colon + 1, slash - colon - 1), 65535);
  std::optional<uint32_t> node = Decimal(text.substr(slash + 1), 65535);
  if (!zone || *zone == 0 || !net || !node) return std::nullopt;
  return FtnAddress{static_cast<uint16_t>(*zone), static_cast<uint16_t>(*net),
                    static_cast<uint16_t>(*node)};
}

std::string FtnText(const FtnAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

// The pointer goes into |members|, so adding a member afterwards can leave it dangling.
const LeagueMember* LeagueConfig::MemberAt(const FtnAddress& address) const {
  for (const LeagueMember& m : members)
    if (m.address == address) return &m;
  return nullptr;
}

// Compares byte for byte, and ids are kept in capitals: "beta" does not find BETA.
const LeagueMember* LeagueConfig::MemberWithId(std::string_view id) const {
  for (const LeagueMember& m : members)
    if (m.id == id) return &m;
  return nullptr;
}

LeagueConfigReading ReadLeagueConfig(FileSystem& files) {
  LeagueConfigReading reading;
  switch (files.Match(kLeagueConfigFile)) {
    case NameMatch::None: return reading;
    case NameMatch::Several: return Problem("several files are spelled LEAGUE.CFG in some case");
    case NameMatch::One: break;
  }
  std::unique_ptr<InputFile> file = files.OpenRead(kLeagueConfigFile);
  if (!file) return Problem("LEAGUE.CFG cannot be opened");
  std::vector<std::string> lines;
  {
    // One byte over the limit, so that a line of exactly 1024 bytes passes and a longer one can be
    // told from it.
    LineReader reader(*file, kLongestConfigLine + 1);
    for (std::string line; reader.ReadLine(line);) {
      if (line.size() > kLongestConfigLine)
        return Problem(OnLine(lines.size(), "longer than a line of this file can be"));
      lines.push_back(line);
      // Counted while reading, blank lines included: 1006 lines are held at most, and the next one
      // ends the reading.
      if (lines.size() > 6 + kMostMembers) return Problem("LEAGUE.CFG: too many member lines");
    }
    // ReadLine ends the loop on an error as it does at the end of the file; without this test a
    // partly read member list could pass as a shorter one.
    if (reader.failed()) return Problem("LEAGUE.CFG could not be read to its end");
  }
  // Blank lines after the last item are an editor's, not members.
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  if (lines.size() < 6)
    return Problem("LEAGUE.CFG has " + std::to_string(lines.size()) +
                   " lines; it needs six: league number, board id, board name, hub address, "
                   "outbound folder, secure inbound folder");
  LeagueConfig config;
  // The upper bound is the largest int32_t, so the cast below loses nothing.
  std::optional<uint32_t> league = Decimal(Trim(lines[0]), 2147483647u);
  if (!league || *league == 0) return Problem(OnLine(0, "the league number must be 1 or more"));
  config.league = static_cast<int32_t>(*league);
  config.board = Upper(Trim(lines[1]));
  if (!ValidBoardId(config.board))
    return Problem(OnLine(1, "the board id must be 1-8 letters and digits"));
  // The name goes through PacketText because it travels in packets: one of 50 plain letters is
  // kept as its first 40, and only a name with nothing left is refused.
  config.name = PacketText(lines[2], kLongestBoardName);
  if (config.name.empty()) return Problem(OnLine(2, "the board's name is empty"));
  std::optional<FtnAddress> hub = ReadFtnAddress(Trim(lines[3]));
  if (!hub) return Problem(OnLine(3, "the hub's address must be zone:net/node"));
  config.hub = *hub;
  config.outbound = std::string(Trim(lines[4]));
  if (config.outbound.empty()) return Problem(OnLine(4, "the outbound folder is empty"));
  config.inbound = std::string(Trim(lines[5]));
  if (config.inbound.empty()) return Problem(OnLine(5, "the secure inbound folder is empty"));
  for (size_t i = 6; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    // The line is trimmed already, so a blank found here parts two items: "2:5020/10 beta" gives
    // that address and BETA. A third word stays in the id, where ValidBoardId refuses its blank.
    // An empty line among the members has no blank and is refused as well.
    const size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos)
      return Problem(OnLine(i, "a member line must be \"zone:net/node ID\""));
    std::optional<FtnAddress> address = ReadFtnAddress(line.substr(0, blank));
    LeagueMember member;
    member.id = Upper(Trim(line.substr(blank)));
    if (!address || !ValidBoardId(member.id))
      return Problem(OnLine(i, "a member line must be \"zone:net/node ID\""));
    member.address = *address;
    // The new member is not in the list yet, so the lookups see only the earlier ones.
    if (config.MemberAt(member.address) != nullptr || config.MemberWithId(member.id) != nullptr)
      return Problem(OnLine(i, "a second member with that address or id"));
    if (member.id == config.board || member.address == config.hub)
      return Problem(OnLine(i, "a member with the hub's own id or address"));
    config.members.push_back(std::move(member));
  }
  reading.present = true;
  reading.config = std::move(config);
  return reading;
}

}  // namespace vornhalt
