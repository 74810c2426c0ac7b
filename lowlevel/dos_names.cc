/*
 * Turns a name in DOS style into the spelling the directory tree really has. A name is cut at its
 * last slash; the directory part is resolved one component at a time into a path that can be
 * prefixed as it is, and the last component is then looked up, or matched by wildcard, in that
 * directory. The tree is seen only through the DirLister passed in, and no state is kept between
 * calls, so a result holds only as long as the tree stays the same.
 */
#include "lowlevel/dos_names.h"

namespace vornhalt {

namespace {

// Folds by plain arithmetic ('a' 97 becomes 'A' 65), so the locale has no say and bytes above 127
// compare as they are.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Drops empty and "." parts: "bbs//./node1/" gives "bbs" and "node1". The views point into the
// path, which must outlive them.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    // Without a further slash this becomes size + 1, which ends the loop.
    start = slash + 1;
  }
  return parts;
}

// What a component stands for in one directory: the exact spelling if present,
// else the only case variant; several variants are ambiguous.
struct ComponentMatch {
  std::optional<std::string> name;
  bool ambiguous = false;
};

// An exact match returns at once, even after variants were counted, so the order of the listing
// does not matter. With "Door.sys" and "DOOR.sys" present, "door.sys" counts two variants and is
// ambiguous.
ComponentMatch MatchComponent(const std::vector<DirEntry>& entries, std::string_view component,
                              bool want_directory) {
  const DirEntry* variant = nullptr;
  int variants = 0;
  for (const DirEntry& e : entries) {
    if (e.is_directory != want_directory) continue;
    if (e.name == component) return {e.name, false};
    if (DosNameEquals(e.name, component)) {
      variant = &e;
      ++variants;
    }
  }
  if (variants == 1) return {variant->name, false};
  return {std::nullopt, variants > 1};
}

// The component looked up in one directory: the exact name if the probe sees it,
// else by the listing.
ComponentMatch FindComponent(const DirLister& tree, const std::string& directory,
                             std::string_view component, bool want_directory) {
  if (tree.probe) {
    auto kind = tree.probe(directory + std::string(component));
    // A hit of the wrong kind falls through to the listing: a file "bbs" must not hide a directory
    // "BBS" when a directory is wanted.
    if (kind && *kind == want_directory) return {std::string(component), false};
  }
  auto entries = tree.list(directory);
  if (!entries) return {};
  return MatchComponent(*entries, component, want_directory);
}

// The directory part resolved component by component; `ambiguous` tells why it
// failed when it did.
ComponentMatch LookupDirectory(std::string_view directory, const DirLister& list) {
  // An empty string means the current directory, a successful result distinct from an empty
  // optional.
  std::string current = (!directory.empty() && directory[0] == '/') ? "/" : "";
  for (std::string_view part : Components(directory)) {
    if (part == "..") {
      // Taken without asking the lister, and kept in the path rather than cancelled against the
      // component before it.
      current += "../";
      continue;
    }
    ComponentMatch match = FindComponent(list, current, part, /*want_directory=*/true);
    if (!match.name) return match;
    current += *match.name;
    current += '/';
  }
  return {current, false};
}

bool IsFileComponent(std::string_view last) {
  return !last.empty() && last != "." && last != "..";
}

}  // namespace

bool DosNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool HasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy match that backs up to the last star: linear in practice, never
  // exponential.
  size_t p = 0, n = 0;
  // The last star seen, and the name position where its run currently ends. For "*AB" on "aab",
  // the first "a" matches A, the second fails against B, so the star takes one byte and matching
  // restarts at the second "a".
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // The star swallows one byte more on each retry. Earlier stars need no retry, since a later
      // star can absorb whatever they would have.
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The slash stays with the directory, so joining the two parts gives the name back: "bbs/door.sys"
// becomes "bbs/" and "door.sys".
SplitName SplitDosName(std::string_view dos_name) {
  size_t slash = dos_name.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(dos_name)};
  return {std::string(dos_name.substr(0, slash + 1)), std::string(dos_name.substr(slash + 1))};
}

std::optional<std::string> ResolveDosDirectory(std::string_view directory,
                                               const DirLister& list) {
  return LookupDirectory(directory, list).name;
}

DosLookup LookupDosName(std::string_view dos_name, const DirLister& list) {
  SplitName split = SplitDosName(dos_name);
  if (!IsFileComponent(split.last)) return {};
  ComponentMatch directory = LookupDirectory(split.directory, list);
  // Passes on whether the directory part was ambiguous or just missing, so that callers can tell
  // the two apart.
  if (!directory.name) return {std::nullopt, directory.ambiguous};
  ComponentMatch match = FindComponent(list, *directory.name, split.last, /*want_directory=*/false);
  if (!match.name) return {std::nullopt, match.ambiguous};
  return {*directory.name + *match.name, false};
}

std::optional<std::string> ResolveDosName(std::string_view dos_name, const DirLister& list) {
  return LookupDosName(dos_name, list).name;
}

std::vector<std::string> MatchDosPattern(std::string_view pattern, const DirLister& list) {
  SplitName split = SplitDosName(pattern);
  // Only the last component is a pattern; a * or ? in the directory part is compared as an
  // ordinary byte.
  if (!HasWildcards(split.last)) {
    auto one = ResolveDosName(pattern, list);
    if (!one) return {};
    return {*one};
  }
  auto directory = ResolveDosDirectory(split.directory, list);
  if (!directory) return {};
  auto entries = list.list(*directory);
  if (!entries) return {};
  std::vector<std::string> found;
  for (const DirEntry& e : *entries)
    if (!e.is_directory && WildcardMatch(split.last, e.name)) found.push_back(*directory + e.name);
  return found;
}

std::optional<std::string> DosTargetName(std::string_view dos_name, const DirLister& list) {
  SplitName split = SplitDosName(dos_name);
  // Wildcards are refused here so that a pattern never becomes the name of a new file.
  if (!IsFileComponent(split.last) || HasWildcards(split.last)) return std::nullopt;
  auto directory = ResolveDosDirectory(split.directory, list);
  if (!directory) return std::nullopt;
  // When several case variants exist and none is spelled exactly so, the new
  // file takes the spelling given: from then on it is the exact match.
  auto match = FindComponent(list, *directory, split.last, /*want_directory=*/false).name;
  return *directory + (match ? *match : split.last);
}

}  // namespace vornhalt
