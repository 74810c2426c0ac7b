// The league as the door program runs it: opened from LEAGUE.CFG for a call's saves,
// and `vornhalt --league` for the mailer's hook or cron.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "game/bulletins.h"
#include "game/command_line.h"
#include "game/league.h"
#include "game/sysop_log.h"
#include "lowlevel/files.h"

namespace vornhalt {

// The league of the door directory (the process's own), when LEAGUE.CFG is there
// and sound; a file that is there and not sound is said in the log, and on |err|
// when given, and nothing of the league runs. |busy_tries| bounds the wait for a
// node the mailer is busy with, in tenths of a second.
std::unique_ptr<League> OpenLeague(FileSystem& files, SysopLog& log, int busy_tries,
                                   std::FILE* err = nullptr);

// What a save tells the league: this board's packet goes out, and the bulletins the
// save writes next show the ladder as it now stands (kept in |ladder|). Nothing
// without a league.
using AfterSave = std::function<void(const std::vector<RankedFighter>* best)>;
AfterSave LeagueAfterSave(League* league, Bulletins& bulletins, std::optional<LeagueLadder>& ladder);

// `vornhalt --league ...` in the door directory; the exit status: 0 when the run was
// made (refused packets are the log's) and, when the ladder changed, the bulletins
// were written again; 1 without a sound LEAGUE.CFG or a usable spool, or when the
// bulletins could not be written; 2 for a bad command line.
int RunLeagueCommand(const LeagueOptions& options, std::FILE* out, std::FILE* err);

// `vornhalt --bulletins`, with the league's ladder where the door directory has a
// league.
int RunBulletinsWithLeague(std::FILE* err);

}  // namespace vornhalt
