// LEAGUE.CFG: a board's place in a league of boards, one item a line. A hub's file
// lists its members after the six items, "ADDRESS ID" a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/files.h"

namespace vornhalt {

inline constexpr std::string_view kLeagueConfigFile = "LEAGUE.CFG";

// An FTN node address, zone:net/node (no point).
struct FtnAddress {
  uint16_t zone = 0, net = 0, node = 0;
  bool operator==(const FtnAddress&) const = default;
};

// "zone:net/node" in decimal, zone 1-32767, net and node 0-65535; an "@domain" after
// it is taken off, as the mailer may pass one.
std::optional<FtnAddress> ReadFtnAddress(std::string_view text);
std::string FtnText(const FtnAddress& address);

struct LeagueMember {
  FtnAddress address;
  std::string id;
};

struct LeagueConfig {
  int32_t league = 0;
  std::string board;  // capitals and digits
  std::string name;
  FtnAddress hub;
  std::string outbound;  // the mailer's outbound for the hub's zone
  std::string inbound;   // the mailer's secure inbound
  std::vector<LeagueMember> members;  // set on the hub only
  bool is_hub() const { return !members.empty(); }
  // The member of that address or id; null when none is.
  const LeagueMember* MemberAt(const FtnAddress& address) const;
  const LeagueMember* MemberWithId(std::string_view id) const;
};

struct LeagueConfigReading {
  bool present = false;               // false: no LEAGUE.CFG, nothing of the league runs
  std::optional<LeagueConfig> config;  // set when present and sound
  std::string problem;                // when present and not sound: what and on which line
};

// Reads LEAGUE.CFG from the door directory. Board ids are taken in any case and kept
// in capitals. Refused: a league number that is not 1..2147483647, an id that is not
// 1-8 letters and digits, an empty or over-long name, a bad address, an outbound or
// inbound folder that is empty, a member line that is not "ADDRESS ID", two members
// with one address or one id, a member with the hub's own id.
LeagueConfigReading ReadLeagueConfig(FileSystem& files);

}  // namespace vornhalt
