/*
 * Joins the league to a call's saves, to the --league run and to the --bulletins run. The League
 * comes from OpenLeague, which turns a reading of LEAGUE.CFG into an object or into null, and a
 * null pointer stands for "no league" from there on. The ladder travels as an optional that the
 * caller owns: the bulletins get a plain pointer into it, so it has to outlive their use of it.
 */
#include "game/league_command.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "game/call_setup.h"
#include "lowlevel/files_linux.h"
#include "lowlevel/log_file.h"
#include "lowlevel/sysop_notices.h"

namespace vornhalt {

namespace {

// getcwd fails when the path and its ending NUL do not fit 4096 bytes, among other cases; "."
// still names the same folder as long as the process does not change directory.
std::string CurrentFolder() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

}  // namespace

std::unique_ptr<League> OpenLeague(FileSystem& files, SysopLog& log, int busy_tries,
                                   std::FILE* err) {
  // Null stands for two cases: no file, which is passed over in silence, and an unsound one, which
  // is reported before the return.
  LeagueConfigReading reading = ReadLeagueConfig(files);
  if (!reading.present) return nullptr;
  if (!reading.config) {
    log.Event("league: " + reading.problem + "; nothing of the league runs");
    if (err != nullptr) std::fprintf(err, "vornhalt: %s\n", reading.problem.c_str());
    return nullptr;
  }
  // The sleep takes milliseconds and usleep microseconds, so 100 becomes 100000.
  LeagueServices services{files,
                          log,
                          CurrentFolder(),
                          [] { return static_cast<uint64_t>(std::time(nullptr)); },
                          [](int ms) { ::usleep(static_cast<useconds_t>(ms) * 1000); },
                          busy_tries};
  return std::make_unique<League>(std::move(*reading.config), std::move(services));
}

// The function returned holds |league|, |bulletins| and |ladder| by address, so all three must
// outlive it. Without a league it is an empty std::function, which throws when called: test it
// first.
AfterSave LeagueAfterSave(League* league, Bulletins& bulletins, std::optional<LeagueLadder>& ladder) {
  if (league == nullptr) return {};
  return [league, &bulletins, &ladder](const std::vector<RankedFighter>* best) {
    // The save's own ranking, so PLAYER.FIL is read once per save.
    std::optional<std::vector<LeagueFighter>> board;
    // A null |best| leaves |board| unset and Export gets null; an empty ranking reaches Export as
    // a list of no fighters.
    if (best != nullptr) {
      board.emplace();
      for (const RankedFighter& f : *best) {
        // An alias of blanks or control bytes comes out empty, and ReadPacket would refuse the
        // whole packet for it, hence the "-".
        std::string alias = PacketText(f.alias, kLongestLeagueAlias);
        board->push_back({alias.empty() ? std::string("-") : alias, f.score, f.money});
      }
    }
    LeagueRun run = league->Export(board ? &*board : nullptr);
    if (run.failed) return;  // the ladder is what the last save saw
    // Moved before its address is taken: |run| ends with this call, while the bulletins keep the
    // pointer.
    ladder = std::move(run.ladder);
    bulletins.SetLadder(ladder ? &*ladder : nullptr);
  };
}

int RunLeagueCommand(const LeagueOptions& options, std::FILE* out, std::FILE* err) {
  if (!options.error.empty()) {
    std::fprintf(err, "vornhalt: %s (vornhalt --help lists the options)\n", options.error.c_str());
    return 2;
  }
  std::optional<FtnAddress> from;
  if (options.from) {
    from = ReadFtnAddress(*options.from);
    if (!from) {
      std::fprintf(err, "vornhalt: --from %s is no address (zone:net/node)\n",
                   options.from->c_str());
      return 2;
    }
  }
  SysopNotices notices(2);
  LinuxFileSystem files({}, {}, &notices);
  LinuxLogFile log_file(LogPath(std::getenv(kLogEnvironment), files), notices);
  SysopLog log(log_file);
  // The mailer's hook waits a little for a node it is busy with (a save waits for
  // the spool meanwhile); cron runs again.
  std::unique_ptr<League> league = OpenLeague(files, log, 20, err);
  if (!league) {
    // An unsound file was already reported on |err| by OpenLeague; an absent one has had no
    // message yet.
    if (files.Match(kLeagueConfigFile) == NameMatch::None)
      std::fprintf(err, "vornhalt: no LEAGUE.CFG in this folder: no league to run\n");
    return 1;
  }
  const LeagueRun run = league->Run(from, options.files);
  if (run.failed) {
    std::fprintf(err, "vornhalt: the league's spool cannot be used (see the log)\n");
    return 1;
  }
  std::fprintf(out, "league %d: %d taken, %d refused, %d sent on%s%s\n",
               league->config().league, run.imported, run.refused, run.forwarded,
               run.exported ? ", this board's packet sent" : "",
               run.ladder_changed ? ", the ladder changed" : "");
  std::fflush(out);
  // Also on a board without fighters of its own: the ladder is news there too.
  if (!run.ladder_changed) return 0;
  return RunBulletinsCommand(std::getenv(kBulletinsVariable), err,
                             run.ladder ? &*run.ladder : nullptr);
}

int RunBulletinsWithLeague(std::FILE* err) {
  SysopNotices notices(2);
  LinuxFileSystem files({}, {}, &notices);
  LinuxLogFile log_file(LogPath(std::getenv(kLogEnvironment), files), notices);
  SysopLog log(log_file);
  // No tries for a busy node here. A null league does not stop the bulletins; they run with a null
  // ladder.
  std::unique_ptr<League> league = OpenLeague(files, log, 0, err);
  std::optional<LeagueLadder> ladder;
  if (league) ladder = league->Ladder();
  return RunBulletinsCommand(std::getenv(kBulletinsVariable), err, ladder ? &*ladder : nullptr);
}

}  // namespace vornhalt
