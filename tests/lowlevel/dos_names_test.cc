/*
 * Checks how DOS file names are compared, matched against wildcards, split and looked up on a file
 * system that does tell case apart. The look-ups take a DirLister, so the tests answer from a map
 * of directories instead of a disk. Resolving finds existing files and directories; DosTargetName
 * also gives a name for a file still to be made. One test adds a probe to the lister for
 * directories that cannot be listed.
 */
#include "lowlevel/dos_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vornhalt {
namespace {

TEST(DosNamesTest, NamesEqualWithoutRegardToTheCaseOfAsciiLetters) {
  EXPECT_TRUE(DosNameEquals("Enemy.fil", "ENEMY.FIL"));
  EXPECT_TRUE(DosNameEquals("", ""));
  EXPECT_FALSE(DosNameEquals("ENEMY.FIL", "ENEMY.FI"));
  // Setting the bit that separates 'A' from 'a' would also make '[' equal to '{', so only letters
  // may be folded.
  EXPECT_FALSE(DosNameEquals("[x]", "{x}"));  // 5Bh..5Dh are not letters of 7Bh..7Dh
  // The two strings are é and É in UTF-8.
  EXPECT_FALSE(DosNameEquals("\xC3\xA9", "\xC3\x89"));  // no folding beyond ASCII
}

TEST(DosNamesTest, WildcardsFollowStarAndQuestionMarkWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  };
  // "*.*" needs a dot in the name, unlike in DOS, where it matches "noext" as well. A star may
  // stand for nothing, a question mark stands for exactly one character.
  const Case cases[] = {
      {"*", "", true},          {"*", "abc", true},           {"?", "", false},
      {"?", "a", true},         {"?", "ab", false},           {"a?c", "ABC", true},
      {"*.DAT", "sfdoors.dat", true},  {"SF*.DAT", "sfdoors.dat", true},
      {"SF*.DAT", "xsf.dat", false},   {"*.*", "noext", false},  {"*.*", "a.b", true},
      {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},     {"**", "x", true},
      {"*a", "bbba", true},     {"*a", "aab", false},         {"abc", "abcd", false},
      {"abc", "ab", false},     {"a*", "a", true},            {"?*", "", false},
      {"door*.sys", "DOOR32.SYS", true}, {"D??R.SYS", "door.sys", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.expected) << c.pattern << " vs " << c.name;
}

TEST(DosNamesTest, ManyStarsAgainstALongNameEndPromptly) {
  // A matcher that tried every way to share 5000 letters among the stars would practically never
  // finish; this name, which fails only at its last letter, would show it.
  EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
  EXPECT_TRUE(WildcardMatch("*a*a*a*a*a*a*a*b", std::string(5000, 'a') + "b"));
}

TEST(DosNamesTest, SplitKeepsTheDirectoryWithItsSlash) {
  EXPECT_EQ(SplitDosName("PLAYER.FIL").directory, "");
  EXPECT_EQ(SplitDosName("PLAYER.FIL").last, "PLAYER.FIL");
  EXPECT_EQ(SplitDosName("/bbs/node1/DOOR.SYS").directory, "/bbs/node1/");
  EXPECT_EQ(SplitDosName("/bbs/node1/DOOR.SYS").last, "DOOR.SYS");
  EXPECT_EQ(SplitDosName("/x").directory, "/");
  EXPECT_EQ(SplitDosName("sub/").last, "");
  EXPECT_EQ(SplitDosName("C:\\BBS\\DOOR.SYS").directory, "");  // a backslash is no separator
}

// A directory tree as the lister sees it.
DirLister TreeLister(const std::map<std::string, std::vector<DirEntry>>& tree) {
  // Holds the map by reference, so the tree must outlive the lister. The probe is left empty,
  // which means that only listings can answer.
  return {[&tree](const std::string& dir) -> std::optional<std::vector<DirEntry>> {
    auto it = tree.find(dir);
    // No entry in the map means a directory that cannot be listed; an empty list, in contrast, is
    // a directory without files.
    if (it == tree.end()) return std::nullopt;
    return it->second;
  }, {}};
}

TEST(DosNamesTest, DirectoryComponentsMatchDirectoriesAndTheLastMatchesFiles) {
  // Keys are written as the look-up asks for them: "" for the current directory, the others with
  // their closing slash. "Data" and "data" differ only by case, but one is a directory and the
  // other a file.
  const std::map<std::string, std::vector<DirEntry>> tree = {
      {"", {{"Data", true}, {"data", false}, {"log", false}, {"LOG", true}}},
      {"Data/", {{"x.txt", false}}},
      {"LOG/", {{"y.txt", false}}},
      {"/", {{"bbs", true}}},
      {"/bbs/", {{"DOOR.SYS", false}}},
  };
  const DirLister list = TreeLister(tree);
  EXPECT_EQ(ResolveDosName("DATA/X.TXT", list), "Data/x.txt");
  EXPECT_EQ(ResolveDosName("DATA", list), "data");  // the directory "Data" is not a file
  EXPECT_EQ(ResolveDosName("log/y.txt", list), "LOG/y.txt");
  EXPECT_EQ(ResolveDosName("/BBS/door.sys", list), "/bbs/DOOR.SYS");
  // Doubled slashes and "." drop out of the result.
  EXPECT_EQ(ResolveDosName("//bbs//./DOOR.SYS", list), "/bbs/DOOR.SYS");
  // A name that ends in a slash has no last part and therefore names no file.
  EXPECT_EQ(ResolveDosName("/BBS/", list), std::nullopt);
  EXPECT_EQ(ResolveDosName("nothere/x.txt", list), std::nullopt);
  EXPECT_EQ(ResolveDosDirectory("data/", list), "Data/");
  EXPECT_EQ(ResolveDosDirectory("", list), "");
}

TEST(DosNamesTest, TargetNamesReuseTheFileFoundOrTakeTheSpellingGiven) {
  const std::map<std::string, std::vector<DirEntry>> tree = {
      {"", {{"Enemy.fil", false}, {"a.txt", false}, {"A.TXT", false}, {"Sub", true}}},
      {"Sub/", {}},
  };
  const DirLister list = TreeLister(tree);
  EXPECT_EQ(DosTargetName("ENEMY.FIL", list), "Enemy.fil");
  EXPECT_EQ(DosTargetName("New.Txt", list), "New.Txt");
  // The directory takes the spelling found on disk, the new file keeps the one given.
  EXPECT_EQ(DosTargetName("SUB/New.Txt", list), "Sub/New.Txt");
  EXPECT_EQ(DosTargetName("A.txt", list), "A.txt");  // ambiguous: written as spelled
  EXPECT_EQ(DosTargetName("NONE/x", list), std::nullopt);
  // A wildcard cannot name a file to be written.
  EXPECT_EQ(DosTargetName("*.txt", list), std::nullopt);
  EXPECT_EQ(DosTargetName("Sub/", list), std::nullopt);
}

TEST(DosNamesTest, AnExactNameIsFoundInADirectoryThatCannotBeListed) {
  // "/home/" may be searched but not read, as a mode 711 directory.
  const std::map<std::string, std::vector<DirEntry>> tree = {
      {"/", {{"home", true}}},
      {"/home/bbs/", {{"door.sys", false}}},
  };
  DirLister list = TreeLister(tree);
  // Tells whether an exactly spelled path is a directory (true), a file (false) or not there
  // (nullopt). "/home/" is missing from the tree above, so its entries can be reached only this
  // way.
  list.probe = [](const std::string& path) -> std::optional<bool> {
    if (path == "/home" || path == "/home/bbs") return true;
    if (path == "/home/bbs/door.sys") return false;
    return std::nullopt;
  };
  EXPECT_EQ(ResolveDosName("/home/bbs/DOOR.SYS", list), "/home/bbs/door.sys");
  // "/" can be listed, so "HOME" is found in any case; "bbs" below it has to be spelled exactly.
  EXPECT_EQ(ResolveDosName("/HOME/bbs/door.sys", list), "/home/bbs/door.sys");
  EXPECT_EQ(ResolveDosName("/home/BBS/door.sys", list), std::nullopt);  // needs a listing
  EXPECT_EQ(DosTargetName("/home/bbs/NEW.TXT", list), "/home/bbs/NEW.TXT");
}

}  // namespace
}  // namespace vornhalt
