// The door's command line: its options, the command tail, its path for RETURN.BAT and
// what the log says of a drop file it cannot use.
#include "game/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

// Puts the program's name in front, because the parser gets an argv whose first word is not an
// option. The tests of the bulletins flag call ReadDoorOptions directly instead, since they need
// the DoorOptions it returns.
ProgramOptions Read(std::vector<const char*> words) {
  words.insert(words.begin(), "vornhalt");
  return ReadDoorOptions(static_cast<int>(words.size()), words.data());
}

TEST(DoorCommandLineTest, HelpNamesEveryOptionAndTheDropFile) {
  const ProgramOptions o = Read({"--help"});
  // Asserted, not just expected: unless the options are done, the text checked below is not help
  // output.
  ASSERT_TRUE(o.done);
  EXPECT_EQ(o.out, DoorUsage());
  for (const char* word : {"usage: vornhalt [DROPFILE]", "-h, --help", "-V, --version",
                           "VORNHALT_LINE", "vornhalt(6)"})
    EXPECT_NE(o.out.find(word), std::string::npos) << word;
}

TEST(DoorCommandLineTest, VersionIsTheBuildsVersion) {
  EXPECT_EQ(Read({"-V"}).out, std::string("vornhalt ") + VORNHALT_VERSION + "\n");
  EXPECT_STREQ(DoorVersion(), VORNHALT_VERSION);
}

// The words are joined with one blank each, so a path that the shell split at its blank is whole
// again. An empty word still gets its blanks, which is why "a", "", "b" gives two in a row. The
// "--" is dropped, and what follows it is an operand even with a leading dash.
TEST(DoorCommandLineTest, TheTailJoinsTheOtherWordsWithSingleBlanks) {
  struct Case {
    std::vector<const char*> words;
    const char* tail;
  };
  const Case cases[] = {
      {{}, ""},
      {{"/bbs/node1/door.sys"}, "/bbs/node1/door.sys"},
      {{"/bbs/my", "node/door.sys"}, "/bbs/my node/door.sys"},
      {{"--", "-odd/DOOR.SYS"}, "-odd/DOOR.SYS"},
      {{"a", "", "b"}, "a  b"},
  };
  for (const Case& c : cases) {
    const ProgramOptions o = Read(c.words);
    ASSERT_FALSE(o.done) << c.tail;
    EXPECT_EQ(DoorCommandTail(o), c.tail);
  }
}

TEST(DoorCommandLineTest, BulletinsIsAModeWithoutADropFile) {
  // The temporary vector lives until the end of the full expression, so the pointers from data()
  // stay valid for the whole call.
  DoorOptions o = ReadDoorOptions(2, std::vector<const char*>{"vornhalt", "--bulletins"}.data());
  EXPECT_FALSE(o.done);
  EXPECT_TRUE(o.bulletins);
  EXPECT_TRUE(o.operands.empty());
  // After "--" it is a drop file's name like any other word.
  o = ReadDoorOptions(3, std::vector<const char*>{"vornhalt", "--", "--bulletins"}.data());
  EXPECT_FALSE(o.bulletins);
  EXPECT_EQ(DoorCommandTail(o), "--bulletins");
  // With a drop file it is refused, as an unknown option is.
  o = ReadDoorOptions(3, std::vector<const char*>{"vornhalt", "--bulletins", "door.sys"}.data());
  EXPECT_TRUE(o.done);
  EXPECT_FALSE(o.bulletins);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("--bulletins takes no drop file"), std::string::npos) << o.err;
  // Help still wins, and lists it.
  o = ReadDoorOptions(3, std::vector<const char*>{"vornhalt", "--bulletins", "--help"}.data());
  EXPECT_TRUE(o.done);
  EXPECT_FALSE(o.bulletins);
  EXPECT_NE(o.out.find("--bulletins"), std::string::npos);
  EXPECT_NE(o.out.find("VORNHALT_BULLETINS"), std::string::npos);
  // A shortened option must not be taken for the full one, so it ends with a failing status.
  EXPECT_FALSE(Read({"--bulletin"}).status == 0) << "only the whole word";
}

TEST(DoorCommandLineTest, FinishPrintsBothStreamsAndGivesTheStatus) {
  const TempDir dir("vh_cmdline");
  const std::string out_path = (dir.path() / "out").string();
  const std::string err_path = (dir.path() / "err").string();
  std::FILE* out = std::fopen(out_path.c_str(), "w");
  std::FILE* err = std::fopen(err_path.c_str(), "w");
  ASSERT_TRUE(out && err);
  // Status 2 is also what a refused drop file after --bulletins gives, so a bad command line has
  // one exit status in both cases.
  EXPECT_EQ(FinishOptions(Read({"--nope"}), out, err), 2);
  // Both streams are closed before they are read back, because stdio may still hold the text in
  // its buffer.
  std::fclose(out);
  std::fclose(err);
  auto slurp = [](const std::string& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(slurp(out_path), "");
  EXPECT_EQ(slurp(err_path),
            "vornhalt: unknown option --nope (vornhalt --help lists the options)\n");
}

TEST(DoorCommandLineTest, TheProgramPathIsThisProcesssOwn) {
  const std::string path = DoorProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  // On Linux /proc/self/exe links to the running binary. Resolving it gives the absolute path
  // without links, which still holds after a change of directory.
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), path);
}

// Three outcomes are told apart: the system's own error text for a missing path, "not a plain
// file" for a directory, and "the file is there" for a plain file that exists. The mixed case of
// Door.Sys must survive, because the sysop has to recognise the path that was typed.
TEST(DoorCommandLineTest, TheLogHearsThePathAsGivenAndTheSystemsReason) {
  const TempDir dir("vh_cmdline");
  EXPECT_EQ(DropFileProblem("/nonexistent/Door.Sys"),
            " (/nonexistent/Door.Sys: No such file or directory)");
  EXPECT_EQ(DropFileProblem(dir.path().string()), " (" + dir.path().string() + ": not a plain file)");
  const std::string file = (dir.path() / "NOTADROP.TXT").string();
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before DropFileProblem looks at it.
  std::ofstream(file) << "x\n";
  EXPECT_NE(DropFileProblem(file).find(file + ": the file is there"), std::string::npos);
}

}  // namespace
}  // namespace vornhalt

namespace vornhalt {
namespace {

// The league counterpart of Read above, with the program's name again put in front as argv[0].
LeagueOptions ReadLeague(std::vector<const char*> words) {
  words.insert(words.begin(), "vornhalt");
  return ReadLeagueOptions(static_cast<int>(words.size()), words.data());
}

TEST(LeagueCommandLineTest, TheLeagueRunAndItsSender) {
  EXPECT_FALSE(ReadLeague({}).wanted);
  // The option counts only as the first word; after a drop file the same word leaves wanted false,
  // and the run is an ordinary call.
  EXPECT_FALSE(ReadLeague({"door.sys", "--league"}).wanted);  // a drop file first: a call
  LeagueOptions o = ReadLeague({"--league"});
  EXPECT_TRUE(o.wanted);
  EXPECT_FALSE(o.from);
  EXPECT_TRUE(o.error.empty());
  // The sender's address is taken out of the word list, and "--" lets a file name begin with a
  // dash. Two files remain, in the order given.
  o = ReadLeague({"--league", "--from", "2:50/1@fidonet", "/in/A.VHL", "--", "-odd.vhl"});
  EXPECT_TRUE(o.error.empty()) << o.error;
  EXPECT_EQ(o.from, "2:50/1@fidonet");
  EXPECT_EQ(o.files, (std::vector<std::string>{"/in/A.VHL", "-odd.vhl"}));
  // One row for each way to get it wrong: no address after --from, --from given twice, and a
  // misspelled option. Each must leave an error text instead of being ignored.
  for (std::vector<const char*> bad : {std::vector<const char*>{"--league", "--from"},
                                       {"--league", "--from", "1:1/1", "--from", "1:1/2"},
                                       {"--league", "--frmo", "1:1/1"}})
    EXPECT_FALSE(ReadLeague(bad).error.empty()) << bad.back();
  EXPECT_NE(DoorUsage().find("--league [--from ADDRESS]"), std::string::npos);
}

}  // namespace
}  // namespace vornhalt
