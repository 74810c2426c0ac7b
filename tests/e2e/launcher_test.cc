// The real `start` binary in a scratch directory, with a stand-in door program that
// records how it was started.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lowlevel/files.h"
#include "lowlevel/text_file.h"
#include "tests/e2e/harness.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace e2e = vornhalt::e2e;
using e2e::ReadFile;
using e2e::WriteFile;

// Records its pid, its argv[0] and every argument NUL-terminated, then ends with 7
// so that the test sees the launcher's exit is the door's.
constexpr const char* kFakeDoor =
    "#!/bin/sh\n"
    "printf '%s' \"$$\" > pid.out\n"
    "printf '%s' \"$0\" > argv0.out\n"
    ": > args.out\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\" >> args.out; done\n"
    "printf 'door ran\\n'\n"
    "exit 7\n";

struct StartResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  // The door must report this same id, since exec replaces the program but keeps the process.
  pid_t pid = 0;
  std::string out, err;
};

class LauncherTest : public ::testing::Test {
 protected:
  void PutDoor(const std::string& name = "vornhalt") {
    WriteFile(dir_ / name, kFakeDoor);
    // A file made by ofstream has no execute permission, and exec would refuse it.
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }
  void Config(const std::string& contents, const std::string& name = "VORNHALT.CFG") {
    WriteFile(dir_ / name, contents);
  }

  // A copy of start alone in a folder of its own, so that the door program the
  // build put beside the real one is not found first; PATH holds only |path_dir_|.
  void SetUp() override {
    fs::create_directories(bin_dir_);
    fs::create_directories(path_dir_);
    fs::copy_file(VORNHALT_START_BINARY, start_);
    fs::permissions(start_, fs::perms::owner_all);
  }
  void PutDoorAt(const fs::path& path, const std::string& marker) {
    WriteFile(path, "#!/bin/sh\nprintf '%s' '" + marker + "' > which.out\n" + kFakeDoor);
    fs::permissions(path, fs::perms::owner_all);
  }

  // Runs start in the scratch directory, without a terminal, standard output and
  // error read apart; waits for its end with a deadline.
  StartResult Start(std::vector<std::string> extra_args = {}) {
    e2e::DoorProcess start({.dir = dir_,
                            .program = start_.string(),
                            .args = std::move(extra_args),
                            .env = {{"PATH", path_dir_.string()}},
                            .terminal = e2e::SpawnOptions::Terminal::None,
                            .stderr_apart = true});
    StartResult run;
    run.pid = start.pid();
    const std::optional<int> status = start.WaitExit();
    if (!status) ADD_FAILURE() << "start did not end in time";
    EXPECT_TRUE(start.WaitOutputEnd());
    run.status = status && *status < 128 ? *status : -1;
    run.out = start.Output();
    run.err = start.ErrorOutput();
    return run;
  }

  // The fake door creates args.out before it loops over its arguments, so the file exists even
  // when there were none.
  bool DoorRan() const { return fs::exists(dir_ / "args.out"); }

  // The door's arguments after argv[0].
  std::vector<std::string> DoorArgs() const {
    // The NUL ends an argument rather than separating two: "a\0b\0" gives {"a", "b"}, a lone "\0"
    // gives one empty argument, and an empty file gives none. The tests for an empty first item
    // rest on that difference.
    std::vector<std::string> args;
    std::string all = ReadFile(dir_ / "args.out");
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\0') {
        args.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
    return args;
  }

  const vornhalt::TempDir temp_{"vh_launcher"};
  const fs::path dir_ = temp_.path();
  const vornhalt::TempDir bin_temp_{"vh_launcher_bin"};
  const fs::path bin_dir_ = bin_temp_.path() / "bin";
  const fs::path path_dir_ = bin_temp_.path() / "path";
  const fs::path start_ = bin_dir_ / "start";
};

using Args = std::vector<std::string>;

TEST_F(LauncherTest, StartsTheDoorInItsOwnPlaceWithTheFirstItem) {
  PutDoor();
  Config("C:\\BBS\\DOOR.SYS\r\nMy Board\r\nx\r\n 500 \r\n");
  StartResult run = Start();
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(DoorArgs(), Args{"C:\\BBS\\DOOR.SYS"});
  // For a #! script, $0 is the path that was given to exec, so this checks how the launcher named
  // the file it ran.
  EXPECT_EQ(ReadFile(dir_ / "argv0.out"), "./vornhalt");
  // The door ran in the launcher's process, not in a child of it.
  EXPECT_EQ(ReadFile(dir_ / "pid.out"), std::to_string(run.pid));
  EXPECT_EQ(run.out, "door ran\n");  // nothing of its own on a pipe
  EXPECT_EQ(run.err, "");
}

// An empty args means the door must be started with no argument at all, not with one empty
// argument.
struct ItemCase {
  const char* name;
  const char* config;
  Args args;
};

// Cases are printed, and so named in ctest, by their names rather than their bytes.
void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

class LauncherItemTest : public LauncherTest,
                         public ::testing::WithParamInterface<ItemCase> {};

TEST_P(LauncherItemTest, PassesTheFirstItemAsTheTail) {
  PutDoor();
  Config(GetParam().config);
  StartResult run = Start();
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(DoorArgs(), GetParam().args);
}

// In QuotedShellCharacters the backslash does not escape the quote after it: the item ends there
// with the backslash as its last character, and the rest of the line is dropped. The name
// generator's results become part of the test names, so each must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Items, LauncherItemTest,
    ::testing::Values(
        ItemCase{"CommaEndsTheItem", "C:\\BBS\\DOOR.SYS,X\r\nBoard\r\n", {"C:\\BBS\\DOOR.SYS"}},
        ItemCase{"LeadingBlanksDropped", "   /bbs/node1/door.sys\r\n", {"/bbs/node1/door.sys"}},
        // Trailing blanks are part of the item, as the door reads it.
        ItemCase{"TrailingBlanksKept", "/bbs/door.sys   \r\nBoard\r\n", {"/bbs/door.sys   "}},
        ItemCase{"NoLineEnd", "/bbs/door.sys", {"/bbs/door.sys"}},
        ItemCase{"BareLineFeed", "/bbs/door.sys\nB\n", {"/bbs/door.sys"}},
        ItemCase{"QuotedComma", "\"/bbs/a,b/door.sys\",Board\r\n", {"/bbs/a,b/door.sys"}},
        ItemCase{"BlanksInsideKept", "/bbs/DOOR.SYS 2  extra\r\n", {"/bbs/DOOR.SYS 2  extra"}},
        // Every shell character arrives literally, and no shell runs it.
        ItemCase{"QuotedShellCharacters",
                 "\"$(touch PWNED); `touch PWNED2` | & > out < in * ? ' \\\" ~ $HOME\"\r\n",
                 {"$(touch PWNED); `touch PWNED2` | & > out < in * ? ' \\"}},
        ItemCase{"UnquotedShellCharacters", "$(touch PWNED);`touch PWNED2`|&>out*?'~$HOME\r\n",
                 {"$(touch PWNED);`touch PWNED2`|&>out*?'~$HOME"}},
        // An empty first item starts the door with no tail: local mode.
        ItemCase{"EmptyQuotedItem", "\"\"\r\nBoard\r\n", {}},
        ItemCase{"EmptyLine", "\r\nBoard\r\n", {}},
        // A quote never closed ends at its line end; the lines after it stay out.
        ItemCase{"UnclosedQuoteCrLf", "\"/bbs/door.sys\r\nMy Board\r\nspare\r\n 500 \r\n",
                 {"/bbs/door.sys"}},
        ItemCase{"UnclosedQuoteLf", "\"/bbs/a,b\nMy Board\n", {"/bbs/a,b"}},
        ItemCase{"UnclosedQuoteAtTheEnd", "\"/bbs/door.sys", {"/bbs/door.sys"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The door's own item reader on the same text.
class TextInput : public vornhalt::InputFile {
 public:
  explicit TextInput(std::string text) : text_(std::move(text)) {}
  size_t Read(char* buf, size_t n) override {
    // copy takes at most what is left and returns that count, so pos_ stops at the text's size and
    // every later call returns 0, the end of the input.
    size_t count = text_.copy(buf, n, pos_);
    pos_ += count;
    return count;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

std::string DoorsFirstItem(const std::string& config) {
  TextInput input(config);
  vornhalt::ItemReader reader(input);
  std::string item;
  // A text in which the reader finds no item fails here, so it does not belong in the list of
  // texts below.
  EXPECT_TRUE(reader.ReadItem(item));
  return item;
}

class LauncherAgreesWithTheDoor : public LauncherTest,
                                  public ::testing::WithParamInterface<const char*> {};

// The launcher starts the door with the very text the door itself reads as
// DropFileArg and hands to RETURN.BAT.
TEST_P(LauncherAgreesWithTheDoor, OnTheFirstItem) {
  const std::string config = GetParam();
  PutDoor();
  Config(config);
  StartResult run = Start();
  EXPECT_EQ(run.status, 7) << run.err;
  const std::string item = DoorsFirstItem(config);
  // An empty item stands for no argument, hence Args{} and not a list holding one empty string.
  // PrintToString shows the carriage returns and line feeds as escapes in a failure message.
  EXPECT_EQ(DoorArgs(), item.empty() ? Args{} : Args{item}) << ::testing::PrintToString(config);
}

// No expected values are listed, because the door's own reader supplies them while the test runs.
// The texts lean on the places where two readers could part: lone and doubled carriage returns,
// quotes left open or inside a word, and blanks on either side.
INSTANTIATE_TEST_SUITE_P(
    Texts, LauncherAgreesWithTheDoor,
    ::testing::Values("/bbs/door.sys\r\n", "  /bbs/door.sys  \r\nB\r\n", "/bbs/door.sys  ,x\r\n",
                      "\"/bbs/a, b\"  junk, more\r\n", "\"open, never closed\r\nBoard\r\n",
                      "\"open\nBoard\n", "\"open", "a\rb\r\nBoard\r\n", "a\r\r\nB\r\n", "a\r",
                      "ab\"c\r\n", "\"a\"\"b\"\r\n", "\r\nB\r\n", "\"\"\r\n", "  \"x\"  \r\n",
                      "tail\tTab \r\n", "\r\r\n", " \r\r\nB\r\n"));

TEST_F(LauncherTest, ShellCharactersRunNothing) {
  PutDoor();
  Config("$(touch PWNED);`touch PWNED2`|touch PWNED3&>PWNED4\r\n");
  StartResult run = Start();
  EXPECT_EQ(run.status, 7) << run.err;
  // The launcher runs in dir_, so a shell that did interpret the item would leave its relative
  // files there. PWNED4 would come from the redirection, the others from touch.
  for (const char* f : {"PWNED", "PWNED2", "PWNED3", "PWNED4"})
    EXPECT_FALSE(fs::exists(dir_ / f)) << f;
}

TEST_F(LauncherTest, KeepsATailLongerThanTheOldDosLimit) {
  PutDoor();
  // 5 + 200 + 9 = 214 characters, more than the 127 a DOS command tail could hold.
  std::string path = "/bbs/" + std::string(200, 'n') + "/door.sys";
  Config(path + "\r\n");
  StartResult run = Start();
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(DoorArgs(), Args{path});
}

TEST_F(LauncherTest, IgnoresItsOwnArguments) {
  PutDoor();
  Config("door.sys\r\n");
  StartResult run = Start({"other", "words"});
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(DoorArgs(), Args{"door.sys"});
}

// Options come before anything: no console clear, no door, nothing read.
TEST_F(LauncherTest, HelpVersionAndUnknownOptions) {
  PutDoor();
  Config("door.sys\r\n");
  struct Case {
    const char* word;
    int status;
    const char* out_has;
    const char* err_has;
  };
  const std::string version = std::string("vornhalt-start ") + VORNHALT_VERSION + "\n";
  const Case cases[] = {
      {"--help", 0, "usage: vornhalt-start", ""},
      {"-h", 0, "usage: vornhalt-start", ""},
      {"--version", 0, version.c_str(), ""},
      {"-V", 0, version.c_str(), ""},
      {"--bogus", 2, "", "vornhalt-start: unknown option --bogus"},
  };
  for (const Case& c : cases) {
    StartResult run = Start({c.word});
    EXPECT_EQ(run.status, c.status) << c.word;
    EXPECT_FALSE(DoorRan()) << c.word;
    if (*c.out_has != 0) EXPECT_EQ(run.out.rfind(c.out_has, 0), 0u) << c.word << run.out;
    else EXPECT_EQ(run.out, "") << c.word;
    if (*c.err_has != 0) EXPECT_EQ(run.err.rfind(c.err_has, 0), 0u) << c.word << run.err;
    else EXPECT_EQ(run.err, "") << c.word;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), *c.err_has ? 1 : 0) << c.word;
  }
}

// An installed launcher finds the door in bin/ beside it before the door directory's,
// and one on PATH when neither has one.
TEST_F(LauncherTest, FindsTheDoorBesideItselfThenHereThenOnPath) {
  Config("door.sys\r\n");
  PutDoorAt(bin_dir_ / "vornhalt", "beside");
  PutDoorAt(dir_ / "vornhalt", "here");
  PutDoorAt(path_dir_ / "vornhalt", "path");
  StartResult run = Start();
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "which.out"), "beside");
  EXPECT_EQ(ReadFile(dir_ / "argv0.out"), (bin_dir_ / "vornhalt").string());
  fs::remove(bin_dir_ / "vornhalt");
  run = Start();
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "which.out"), "here");
  fs::remove(dir_ / "vornhalt");
  run = Start();
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "which.out"), "path");
  EXPECT_EQ(DoorArgs(), Args{"door.sys"});
  fs::remove(path_dir_ / "vornhalt");
  run = Start();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("vornhalt was not found beside the launcher, in "), std::string::npos)
      << run.err;
}

TEST_F(LauncherTest, FindsBothFilesWhateverTheirCase) {
  // Both names differ in case from the usual ones, and argv0.out must show the door's name as it
  // stands on disk, not the spelling the launcher looked for.
  PutDoor("VornHalt");
  Config("door.sys\r\n", "vornhalt.cfg");
  StartResult run = Start();
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(DoorArgs(), Args{"door.sys"});
  EXPECT_EQ(ReadFile(dir_ / "argv0.out"), "./VornHalt");
}

// contents is not used when config is false. With names_directory set, the report must also hold
// the last part of the scratch directory's path.
struct FailureCase {
  const char* name;
  bool door;
  bool config;
  const char* contents;
  const char* message;  // must appear in the report
  bool names_directory;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LauncherFailureTest : public LauncherTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LauncherFailureTest, ReportsWhatIsMissing) {
  const FailureCase& c = GetParam();
  if (c.door) PutDoor();
  if (c.config) Config(c.contents);
  StartResult run = Start();
  EXPECT_NE(run.status, 0);
  // 7 would mean that the fake door ran and its status came through.
  EXPECT_NE(run.status, 7);
  EXPECT_FALSE(DoorRan());
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  if (c.names_directory) {
    EXPECT_NE(run.err.find(dir_.filename().string()), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.out, "");
}

// BlankConfig holds nothing but blanks and line ends and is an error, whereas "\r\nBoard\r\n" in
// the item cases has an empty first item and starts the door. NoDoor has a good configuration, so
// the door is the one thing missing.
INSTANTIATE_TEST_SUITE_P(
    Failures, LauncherFailureTest,
    ::testing::Values(
        FailureCase{"NoConfig", true, false, "", "VORNHALT.CFG was not found", true},
        FailureCase{"EmptyConfig", true, true, "", "VORNHALT.CFG holds no items", false},
        FailureCase{"BlankConfig", true, true, "   \r\n\r\n  ", "VORNHALT.CFG holds no items", false},
        FailureCase{"NoDoor", false, true, "door.sys\r\n", "vornhalt was not found", true}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(LauncherTest, AmbiguousConfigIsReported) {
  PutDoor();
  // Neither file has the exact name VORNHALT.CFG, so no spelling takes precedence. The test needs
  // a file system that tells upper from lower case, or the second write would replace the first
  // file.
  Config("a\r\n", "vornhalt.cfg");
  Config("b\r\n", "Vornhalt.Cfg");
  StartResult run = Start();
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(DoorRan());
  EXPECT_NE(run.err.find("ambiguous"), std::string::npos) << run.err;
}

TEST_F(LauncherTest, ADoorThatCannotRunIsReported) {
  WriteFile(dir_ / "vornhalt", kFakeDoor);
  // The file is there to be found, unlike in the NoDoor case, but has no execute bit. Linux then
  // refuses exec even to root, so the result does not depend on who runs the tests.
  fs::permissions(dir_ / "vornhalt", fs::perms::owner_read | fs::perms::owner_write);
  Config("door.sys\r\n");
  StartResult run = Start();
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(DoorRan());
  EXPECT_NE(run.err.find("cannot start ./vornhalt"), std::string::npos) << run.err;
}

// On a terminal the launcher clears the screen before the door starts.
TEST_F(LauncherTest, ClearsTheConsoleOnATerminal) {
  PutDoor();
  Config("door.sys\r\n");
  e2e::DoorProcess start({.dir = dir_, .program = start_.string()});
  EXPECT_EQ(start.WaitExit(), 7);
  ASSERT_TRUE(start.WaitOutputEnd());
  const std::string screen = start.Output();
  size_t clear = screen.find("\033[2J");
  size_t door = screen.find("door ran");
  ASSERT_NE(clear, std::string::npos) << screen;
  ASSERT_NE(door, std::string::npos) << screen;
  EXPECT_LT(clear, door);
}

}  // namespace

// --- A whole local game through the launcher, on the real door ------------------

namespace {

// Waits until the sysop's console shows one of |texts|; the index of the one seen,
// -1 at the deadline.
int WaitForAny(const e2e::TmuxConsole& console, const std::vector<std::string>& texts) {
  int seen = -1;
  console.WaitForScreen([&](const std::vector<std::string>& rows) {
    for (size_t i = 0; i < texts.size(); ++i)
      for (const std::string& row : rows)
        if (row.find(texts[i]) != std::string::npos) {
          seen = static_cast<int>(i);
          return true;
        }
    return false;
  });
  if (seen < 0)
    ADD_FAILURE() << "never shown: " << ::testing::PrintToString(texts) << "\n"
                  << console.ScreenText();
  return seen;
}
bool Shows(const e2e::TmuxConsole& console, const std::string& text) {
  return WaitForAny(console, {text}) == 0;
}

}  // namespace

TEST_F(LauncherTest, AWholeLocalGameFromAnEmptyDoorDirectory) {
  // The sample door, as a sysop installs it, with more start money so training pays.
  const e2e::DoorDir door_dir;
  door_dir.Write("VORNHALT.CFG", "\"\"\r\nThe Test Board\r\nspare\r\n 1500 \r\n");
  ASSERT_FALSE(door_dir.Exists("PLAYER.FIL"));

  e2e::TmuxConsole pane({.dir = door_dir.path(), .program = VORNHALT_START_BINARY});
  // A new fighter; RETURN.BAT starts the door again at once.
  ASSERT_TRUE(Shows(pane, "What would you like your alias to be?"));
  pane.Type("Rex");
  pane.Keys({"Enter"});
  ASSERT_TRUE(Shows(pane, "Press Enter to walk into the arena"));
  EXPECT_EQ(door_dir.Read("PLAYER.FIL"),
            "Unknown\r\nRex\r\n 1500 \r\n 100 \r\n 0 \r\n 25 \r\n 15 \r\n 10 \r\n");
  pane.Keys({"Enter"});
  ASSERT_TRUE(Shows(pane, "Alias  : Rex"));
  pane.Keys({"Enter"});
  ASSERT_TRUE(Shows(pane, "Would you like to see instructions?"));
  pane.Keys({"Right", "Enter"});

  // The straw dummy cannot hit back.
  ASSERT_TRUE(Shows(pane, "Main menu"));
  pane.Type("f");
  ASSERT_TRUE(Shows(pane, "Fighter menu"));
  pane.Keys({"Enter"});
  // Each answer waits for the screen it leads to, so no key is sent twice.
  const std::vector<std::string> after[] = {
      {},
      {"Congratulation You Won", "Press Enter For Computers Turn..."},  // after a blow
      {"Where would you like to hit Computer?", "Press Enter For Your Turn..."},
      {"Where would you like to hit Computer?"},
  };
  for (int turn = 0; turn < 100; ++turn) {
    int seen =
        WaitForAny(pane, {"Congratulation You Won", "Where would you like to hit Computer?",
                          "Press Enter For Computers Turn...", "Press Enter For Your Turn..."});
    ASSERT_GE(seen, 0);
    if (seen == 0) break;
    pane.Keys({"Enter"});
    ASSERT_GE(WaitForAny(pane, after[seen]), 0);
  }
  pane.Keys({"Enter"});
  ASSERT_TRUE(Shows(pane, "Would you like to Play Again?"));
  pane.Keys({"Enter"});
  ASSERT_TRUE(Shows(pane, "Main menu"));
  EXPECT_EQ(door_dir.Read("PLAYER.FIL"),
            "Unknown\r\nRex\r\n 1505 \r\n 100 \r\n 5 \r\n 25 \r\n 15 \r\n 10 \r\n");

  // Train, then healing is not needed, then the fighter screen.
  pane.Type("t");
  ASSERT_TRUE(Shows(pane, "Would you like to train?"));
  pane.Keys({"Enter"});
  ASSERT_TRUE(Shows(pane, "Main menu"));
  pane.Type("g");
  ASSERT_TRUE(Shows(pane, "You don't need to be healed....."));
  pane.Keys({"Enter"});
  ASSERT_TRUE(Shows(pane, "Main menu"));
  pane.Type("v");
  ASSERT_TRUE(Shows(pane, "Money  : 505"));
  EXPECT_TRUE(pane.Contains("Health : 105")) << pane.ScreenText();
  EXPECT_TRUE(pane.Contains("Face blow, up to    : 30")) << pane.ScreenText();
  pane.Keys({"Enter"});
  ASSERT_TRUE(Shows(pane, "Main menu"));
  pane.Type("q");
  ASSERT_TRUE(Shows(pane, "Returning to The Test Board"));
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitExit().has_value()) << pane.ScreenText();
  EXPECT_EQ(door_dir.Read("PLAYER.FIL"),
            "Unknown\r\nRex\r\n 505 \r\n 105 \r\n 5 \r\n 30 \r\n 20 \r\n 15 \r\n");
}

// Installed as a package installs it (DESTDIR, programs in usr/bin), with the door
// directory made elsewhere from the installed sample and no program in it: the
// launcher finds the door beside itself, and RETURN.BAT starts the same installed door
// again for the new caller.
TEST_F(LauncherTest, AnInstalledDoorPlaysANewCallerFromADoorDirectoryElsewhere) {
  const vornhalt::TempDir root("vh_destdir");
  const std::string install = "DESTDIR='" + root.path().string() + "' cmake --install '" +
                              VORNHALT_BUILD_DIR + "' --prefix /usr >/dev/null 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  const fs::path usr = root.path() / "usr";
  for (const auto& entry : fs::directory_iterator(usr / "share/vornhalt/door"))
    fs::copy(entry.path(), dir_ / entry.path().filename(), fs::copy_options::recursive);
  ASSERT_FALSE(fs::exists(dir_ / "vornhalt"));
  ASSERT_FALSE(fs::exists(dir_ / "start"));

  e2e::TmuxConsole pane({.dir = dir_, .program = (usr / "bin/vornhalt-start").string()});
  ASSERT_TRUE(Shows(pane, "What would you like your alias to be?"));
  pane.Type("Rex");
  pane.Keys({"Enter"});
  // The door RETURN.BAT started greets the new fighter.
  ASSERT_TRUE(Shows(pane, "Press Enter to walk into the arena"));
  EXPECT_EQ(ReadFile(dir_ / "PLAYER.FIL"),
            "Unknown\r\nRex\r\n 500 \r\n 100 \r\n 0 \r\n 25 \r\n 15 \r\n 10 \r\n");
  const std::string log = ReadFile(dir_ / "VORNHALT.LOG");
  EXPECT_NE(log.find("RETURN.BAT start"), std::string::npos) << log;
  size_t starts = 0;
  for (size_t at = 0; (at = log.find(std::string("20 minutes, VORNHALT ") + VORNHALT_VERSION,
                                     at)) != std::string::npos;
       ++at)
    ++starts;
  EXPECT_EQ(starts, 2u) << log;
}
