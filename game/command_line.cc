/*
 * Turns the door's argument vector into option structures and the drop file's path, and supplies
 * the texts printed or logged about them. ReadDoorOptions takes out the one word it handles itself
 * and passes the rest to the shared reader, whose operands DoorCommandTail joins again.
 * ReadLeagueOptions parses the same vector separately, with its own rules. Parsing prints nothing:
 * messages and status wait in the options until FinishOptions writes them.
 */
#include "game/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string_view>
#include <vector>

namespace vornhalt {

std::string DoorUsage() {
  return "usage: vornhalt [DROPFILE]\n"
         "       vornhalt --league [--from ADDRESS] [FILE...]\n"
         "       vornhalt --bulletins\n"
         "       vornhalt -h | --help | -V | --version\n"
         "\n"
         "A BBS starts the door in the door directory with the path of the drop file it\n"
         "wrote for the caller (DOOR.SYS, DOOR32.SYS, DORINFOn.DEF, CHAIN.TXT, ...).\n"
         "Without one, the door is a local game for the sysop.\n"
         "\n"
         "  -h, --help     this text\n"
         "  -V, --version  the door's name and version\n"
         "  --bulletins    write SCORES.ANS, SCORES.ASC, scores.html and scores.json from\n"
         "                 PLAYER.FIL in the current directory (into VORNHALT_BULLETINS\n"
         "                 when set), then exit: 0 when all four were written\n"
         "  --             ends the options: the next words are the drop file's path\n"
         "  --league       with LEAGUE.CFG in the door directory: takes the league's\n"
         "                 packets from the mailer's secure inbound (the hub sends them\n"
         "                 on to its other members), sends this board's own, and writes\n"
         "                 the bulletins again when the ladder changed\n"
         "  --from ADDRESS after --league: the password-checked node (zone:net/node)\n"
         "                 that sent the FILEs, as the mailer's hook passes it\n"
         "\n"
         "The caller's line comes from the drop file or from VORNHALT_LINE\n"
         "(stdio, fd:N, telnet-fd:N, connect:HOST:PORT, listen:HOST:PORT).\n"
         "The exit status is 0 for every call; 2 for an unknown option.\n"
         "More in vornhalt(6).\n";
}

const char* DoorVersion() { return VORNHALT_VERSION; }

DoorOptions ReadDoorOptions(int argc, const char* const* argv) {
  // --bulletins is the door's own; the other words go to the rules every program shares.
  std::vector<const char*> rest;
  bool bulletins = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view word = argv[i] != nullptr ? argv[i] : "";
    // Index 0 is the program's name and is never read as an option. The "--" itself is copied too,
    // so the shared reader also sees where options end, and a later --bulletins stays an ordinary
    // word.
    if (i > 0 && word == "--") {
      for (; i < argc; ++i) rest.push_back(argv[i]);
      break;
    }
    if (i > 0 && word == "--bulletins")
      bulletins = true;
    else
      rest.push_back(argv[i]);
  }
  DoorOptions options;
  // Assigning through the base reference fills just the inherited part of DoorOptions; the
  // bulletins flag is set separately below.
  static_cast<ProgramOptions&>(options) = ReadProgramOptions(
      static_cast<int>(rest.size()), rest.data(), "vornhalt", DoorUsage(), DoorVersion());
  // When the shared reader has already finished the run, its own text and status stand and this
  // error is not added.
  if (bulletins && !options.done && !options.operands.empty()) {
    options.done = true;
    options.status = 2;
    options.err = "vornhalt: --bulletins takes no drop file (vornhalt --help lists the options)\n";
  }
  // Cleared whenever the run is already done, so a caller testing this flag never starts the
  // bulletins after a refusal.
  options.bulletins = bulletins && !options.done;
  return options;
}

LeagueOptions ReadLeagueOptions(int argc, const char* const* argv) {
  LeagueOptions options;
  // In any other position the word is ignored here and the result keeps wanted false.
  if (argc < 2 || argv[1] == nullptr || std::string_view(argv[1]) != "--league") return options;
  options.wanted = true;
  bool options_end = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i] != nullptr ? argv[i] : "";
    if (!options_end && word == "--") {
      options_end = true;
    } else if (!options_end && word == "--from") {
      // A second --from is refused as well as a missing address. On this and the other error
      // return, wanted stays true and files may be partly filled, so error has to be checked
      // before either is used.
      if (i + 1 >= argc || argv[i + 1] == nullptr || options.from) {
        options.error = "--from needs one address (zone:net/node)";
        return options;
      }
      // The increment steps over the address, which would otherwise be collected as a file on the
      // next pass.
      options.from = argv[++i];
    } else if (!options_end && !word.empty() && word[0] == '-') {
      options.error = "unknown option " + std::string(word) + " after --league";
      return options;
    } else {
      options.files.emplace_back(word);
    }
  }
  return options;
}

std::string DoorCommandTail(const ProgramOptions& options) {
  std::string tail;
  for (size_t i = 0; i < options.operands.size(); ++i) {
    // The words "/bbs/my" and "node/door.sys" become "/bbs/my node/door.sys"; no operands give an
    // empty tail.
    if (i > 0) tail += ' ';
    tail += options.operands[i];
  }
  return tail;
}

std::string DoorProgramPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminating zero and cuts a long path silently, so a result that fills the
  // buffer may be incomplete and is treated like a failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "./vornhalt";
  std::string path(buf, static_cast<size_t>(n));
  // A program replaced while it runs (a package upgrade) is named with this mark;
  // the new one at the same path is the one to start.
  constexpr std::string_view kDeleted = " (deleted)";
  // The strict comparison keeps a path made of the mark alone from becoming empty. "/opt/vornhalt
  // (deleted)" has 23 characters and loses the last 10.
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::string DropFileProblem(const std::string& tail) {
  struct stat st {};
  std::string why;
  // errno is read straight after the failed stat, before another call can change it. A directory
  // passes stat and is caught by the next test.
  if (stat(tail.c_str(), &st) != 0)
    why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = "not a plain file";
  else
    why = "the file is there; its name or its lines are not a drop file the door reads";
  return " (" + tail + ": " + why + ")";
}

int FinishOptions(const ProgramOptions& options, std::FILE* out, std::FILE* err) {
  // Either text may be empty, which prints nothing. Both streams are flushed before returning, so
  // the output is out however the caller then ends the process.
  std::fputs(options.out.c_str(), out);
  std::fputs(options.err.c_str(), err);
  std::fflush(out);
  std::fflush(err);
  return options.status;
}

}  // namespace vornhalt
