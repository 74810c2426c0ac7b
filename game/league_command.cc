#include "game/league_command.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "lowlevel/files_linux.h"
#include "lowlevel/log_file.h"
#include "lowlevel/sysop_notices.h"

namespace vornhalt {

namespace {

// As the door's calls name it: VORNHALT_LOG, else VORNHALT.LOG in any case spelling.
std::string LeagueLogPath(FileSystem& files) {
  const char* named = std::getenv(kLogEnvironment);
  if (named != nullptr && *named != 0) return named;
  std::optional<std::string> existing = files.Resolve(kLogFile);
  return existing ? *existing : std::string(kLogFile);
}

std::string CurrentFolder() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

}  // namespace

std::unique_ptr<League> OpenLeague(FileSystem& files, SysopLog& log, int busy_tries,
                                   std::FILE* err) {
  LeagueConfigReading reading = ReadLeagueConfig(files);
  if (!reading.present) return nullptr;
  if (!reading.config) {
    log.Event("league: " + reading.problem + "; nothing of the league runs");
    if (err != nullptr) std::fprintf(err, "vornhalt: %s\n", reading.problem.c_str());
    return nullptr;
  }
  LeagueServices services{files,
                          log,
                          CurrentFolder(),
                          [] { return static_cast<uint64_t>(std::time(nullptr)); },
                          [](int ms) { ::usleep(static_cast<useconds_t>(ms) * 1000); },
                          busy_tries};
  return std::make_unique<League>(std::move(*reading.config), std::move(services));
}

std::function<void()> LeagueAfterSave(League* league) {
  if (league == nullptr) return {};
  return [league] { league->Export(); };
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
  LinuxLogFile log_file(LeagueLogPath(files), notices);
  SysopLog log(log_file);
  // The mailer's hook waits a little for a node it is busy with (a save waits for
  // the spool meanwhile); cron runs again.
  std::unique_ptr<League> league = OpenLeague(files, log, 20, err);
  if (!league) {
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
  return 0;
}

}  // namespace vornhalt
