// The packet a board of a league sends: its best fighters, as text, with a check at
// its end so that a packet cut short or changed on the way is refused whole.
//
//   VORNHALT-LEAGUE 1
//   league 7
//   board ALPHA
//   name Alpha's Arena
//   sequence 1798765432
//   fighters 2
//   fighter 120 340 Zed
//   fighter 80 1000 Ann
//   end 123 0a1b2c3d
//
// Lines end in LF. "end" gives the count of bytes before its line and their CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornhalt {

inline constexpr std::string_view kPacketMagic = "VORNHALT-LEAGUE 1";
// No packet this door writes comes near it; a larger file is refused unread.
inline constexpr size_t kLongestPacket = 64 * 1024;
inline constexpr size_t kPacketFighters = 100;
inline constexpr size_t kLongestBoardId = 8;
inline constexpr size_t kLongestBoardName = 40;
inline constexpr size_t kLongestLeagueAlias = 40;

struct LeagueFighter {
  std::string alias;
  int32_t score = 0;
  int32_t money = 0;
};

struct LeaguePacket {
  int32_t league = 0;
  std::string board;  // checked: 1-8 capital letters and digits
  std::string name;
  uint64_t sequence = 0;
  std::vector<LeagueFighter> fighters;  // best first, at most kPacketFighters
};

// 1-8 letters A-Z and digits: the only ids a packet may carry, so a file name made
// of one never leaves the folder it is made in.
bool ValidBoardId(std::string_view id);

// A text a packet may carry: no control byte (0-31, 127), no leading or trailing
// blank, 1..|longest| bytes.
bool ValidPacketText(std::string_view text, size_t longest);

// The text with control bytes dropped, blanks trimmed, cut to |longest| bytes: what
// this board's own texts become before they go out.
std::string PacketText(std::string_view text, size_t longest);

uint32_t Crc32(std::string_view bytes);

// The packet as its bytes. The texts must already be valid.
std::string WritePacket(const LeaguePacket& packet);

// The packet, or nothing with |why| set: an unknown first line, a missing or bad
// field, a text with control bytes, more fighters than kPacketFighters, a count that
// is not the fighters', bytes after the end line, a length or check that does not
// match.
std::optional<LeaguePacket> ReadPacket(std::string_view bytes, std::string* why = nullptr);

// Best first: by score, then money, then as they came.
void RankFighters(std::vector<LeagueFighter>& fighters);

}  // namespace vornhalt
