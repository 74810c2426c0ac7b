// A board's part in a league: its packet out to the hub after each save, the other
// boards' packets in from the mailer's secure inbound, and on the hub each member's
// packet on to every other member. The mailer is a binkp mailer with a BSO outbound:
// the door lists what it sends in the .flo file of the node it goes to.
//
// The spool folder LEAGUE in the door directory holds
//   LEAGUE.LCK        held across every run, so a save and the mailer's hook never mix
//   <ID>.VHL          this board's own packet, as last sent: its sequence is the last
//                     this board used
//   BOARDS/<ID>.VHL   every other board's standing, as its last good packet: its
//                     sequence is the last seen from that board
//   OUT/<dest>/<ID>.VHL  what waits for the mailer, one folder per node it goes to
//                     (12 hex digits: zone, net, node); <ID>.NEW marks one not yet
//                     listed in that node's .flo
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/ladder.h"
#include "game/league_config.h"
#include "game/league_packet.h"
#include "game/sysop_log.h"
#include "lowlevel/files.h"

namespace vornhalt {

inline constexpr std::string_view kLeagueSpool = "LEAGUE";
// More boards than this are not kept: a league's standings never grow without bound.
inline constexpr size_t kMostBoards = 1000;

struct LeagueServices {
  FileSystem& files;  // the door directory, for PLAYER.FIL
  SysopLog& log;
  std::string door_dir;                  // absolute: the .flo lines name files by path
  std::function<uint64_t()> now;         // seconds since 1970
  std::function<void(int ms)> sleep;     // the wait for the mailer's busy flag
  int busy_tries = 0;                    // how often to look again for a busy node
};

struct LeagueRun {
  int imported = 0, refused = 0, forwarded = 0;
  bool exported = false;
  bool ladder_changed = false;
  bool failed = false;  // the spool could not be used: nothing was done
  std::optional<LeagueLadder> ladder;  // as the run left it
};

class League {
 public:
  League(LeagueConfig config, LeagueServices services);

  // After a save: this board's packet, when its fighters or name changed, written and
  // listed for the mailer. Returns what was done. |board_best|, when given, is the
  // board's ranking the save just wrote (best first), so PLAYER.FIL is not read again.
  LeagueRun Export(const std::vector<LeagueFighter>* board_best = nullptr);

  // The mailer's hook or cron: import, forward (the hub), export. |from| is the
  // password-checked address the mailer says sent the files, when it says one;
  // |received| the files it says it received (empty: every packet in the inbound).
  LeagueRun Run(const std::optional<FtnAddress>& from, const std::vector<std::string>& received);

  // The ladder of every stored standing and this board's own packet: the first 100.
  // Nothing when the spool holds no packet at all.
  std::optional<LeagueLadder> Ladder();

  const LeagueConfig& config() const { return config_; }

 private:
  bool OpenSpool();
  std::optional<LeagueLadder> LadderHeld();
  void DoExport(LeagueRun& run, const std::vector<LeagueFighter>* board_best);
  // Opens the spool and holds its lock around |work|; then lists what waits for the
  // mailer and says whether the ladder changed.
  LeagueRun Locked(const std::function<void(LeagueRun&)>& work);
  void ImportReceived(const std::optional<FtnAddress>& from,
                      const std::vector<std::string>& received, LeagueRun& run);
  // |named|: the mailer named this file as the sender's; else a packet of another
  // member's id is left for that member's own hook.
  void ImportOne(const std::string& name, const std::optional<FtnAddress>& from, bool named,
                 LeagueRun& run);
  void Refuse(const std::string& name, const std::optional<FtnAddress>& from,
              const std::string& why, LeagueRun& run);
  // Leaves the packet in OUT/<dest>/ and marks it for listing.
  bool Queue(const FtnAddress& dest, const std::string& id, const std::string& bytes);
  // Lists every marked packet in its node's .flo.
  void ListQueued();
  bool ListIn(const FtnAddress& dest, const std::string& path);
  std::string FloBase(const FtnAddress& dest) const;  // without the extension
  std::string SpoolPath(std::string_view name) const;
  void Log(const std::string& what);

  LeagueConfig config_;
  LeagueServices services_;
  std::string spool_;
};

// The board's first fighters from PLAYER.FIL, best first; nothing when the file
// cannot be read whole (no file is no fighters).
std::optional<std::vector<LeagueFighter>> BoardFighters(FileSystem& files, size_t most);

bool SameLadder(const std::optional<LeagueLadder>& a, const std::optional<LeagueLadder>& b);

}  // namespace vornhalt
