// The options every VORNHALT program takes before it does anything else: -h/--help
// and -V/--version. Header-only and free of the rest of the tree, so that the
// launcher, which links nothing of the door, reads its command line by the same rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornhalt {

struct ProgramOptions {
  // true: the program prints |out| on standard output and |err| on standard error,
  // and ends with |status| before it touches anything.
  bool done = false;
  int status = 0;
  std::string out, err;
  // The words that are not options, in order ("--" itself dropped).
  std::vector<std::string> operands;
};

// Only a word starting with '-' is an option; a word after "--" never is, so a drop
// file whose name starts with '-' can still be given. The first option decides: help
// or the version, else an unknown option (status 2).
inline ProgramOptions ReadProgramOptions(int argc, const char* const* argv,
                                         std::string_view program, std::string_view usage,
                                         std::string_view version) {
  ProgramOptions result;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i] != nullptr ? argv[i] : "";
    if (options_end || word.empty() || word[0] != '-') {
      result.operands.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_end = true;
      continue;
    }
    result.done = true;
    if (word == "-h" || word == "--help") {
      result.out = std::string(usage);
    } else if (word == "-V" || word == "--version") {
      // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on joined
      // short strings.
      result.out.append(program).append(" ").append(version).append("\n");
    } else {
      result.status = 2;
      result.err.append(program).append(": unknown option ").append(word);
      result.err.append(" (").append(program).append(" --help lists the options)\n");
    }
    return result;
  }
  return result;
}

}  // namespace vornhalt
