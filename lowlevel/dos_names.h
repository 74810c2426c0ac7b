// DOS-style names on a case-sensitive file system, shared by the Linux and the
// in-memory file systems so that both find the same file for the same name.
//
// A name is split at "/" only; a backslash is an ordinary byte of a Linux name, so
// a DOS path such as C:\BBS\DOOR.SYS names nothing here. Each component is matched
// without regard to the case of A..Z: an exact match wins, one case-only variant is
// taken, several are ambiguous and the name stands for nothing. "." is skipped,
// ".." and the root are taken as they are. Directory components match directories
// only, the last component matches files only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornhalt {

struct DirEntry {
  std::string name;
  bool is_directory = false;
};

// How the rules see a directory tree.
struct DirLister {
  // The entries of a directory given by its real spelling: "" is the current
  // directory, otherwise a path ending in "/" ("/", "bbs/", "/bbs/node1/"). Empty
  // when the directory does not exist or cannot be read.
  std::function<std::optional<std::vector<DirEntry>>(const std::string&)> list;
  // Optional: what exactly this path is (true a directory, false a file), empty
  // when nothing is there. An exact name is then found without listing, so a
  // directory that may be searched but not read (mode 711) still works.
  std::function<std::optional<bool>(const std::string&)> probe;
};

// Equal when they differ at most in the case of ASCII letters.
bool DosNameEquals(std::string_view a, std::string_view b);

// True when the pattern has a * or ?.
bool HasWildcards(std::string_view pattern);

// DOS wildcards on a Linux name: * any run of bytes (also none), ? exactly one
// byte, the rest compared without regard to case. "*.*" needs a dot.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The name split into its directory part, as written with its trailing "/" (empty
// for a bare name), and its last component.
struct SplitName {
  std::string directory;
  std::string last;
};
SplitName SplitDosName(std::string_view dos_name);

// The directory part of a name resolved DOS-style: its real spelling with a
// trailing "/", "" for the current directory. Empty when some component is
// missing or ambiguous.
std::optional<std::string> ResolveDosDirectory(std::string_view directory,
                                               const DirLister& list);

// The file a DOS-style name stands for, or why there is none: `ambiguous` when some
// component has several case variants and none is spelled exactly so.
struct DosLookup {
  std::optional<std::string> name;
  bool ambiguous = false;
};
DosLookup LookupDosName(std::string_view dos_name, const DirLister& list);

// The real spelling of the file a DOS-style name stands for (relative names stay
// relative). Empty when not found or ambiguous, and for a name with wildcards.
std::optional<std::string> ResolveDosName(std::string_view dos_name, const DirLister& list);

// The real spellings of the files that a name with wildcards in its last
// component stands for (a name without wildcards gives at most its one file).
std::vector<std::string> MatchDosPattern(std::string_view pattern, const DirLister& list);

// Where a file of this name is written: the file it already stands for, else the
// DOS-resolved directory joined with the last component as spelled. Empty when
// the directory cannot be found, the name is ambiguous or has no last component.
std::optional<std::string> DosTargetName(std::string_view dos_name, const DirLister& list);

}  // namespace vornhalt
