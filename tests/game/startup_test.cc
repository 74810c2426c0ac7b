/*
 * Checks how a start goes from a command tail to either a caller record with texts and settings,
 * or a console message that stops the door. StartUp is run mostly over an in-memory file system
 * and a multitasker that counts its detections, so a test can also tell how far a start got. One
 * test repeats the path lookup on a real directory, where the case of names matters. The remaining
 * tests cover the steps around StartUp: joining the program's arguments into a tail, and choosing
 * and naming the caller's line.
 */
#include "game/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game/settings.h"
#include "lowlevel/files_linux.h"
#include "tests/support/fakes/files_fake.h"
#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(VORNHALT_SOURCE_DIR) + "/tests/fixtures/dropfiles";

// Returns the file byte for byte: binary mode and the stream buffer iterators keep line ends and
// blanks as they are. The check is EXPECT because ASSERT cannot be used in a function that returns
// a value, so a missing fixture is reported and the test goes on with an empty string.
std::string Fixture(const std::string& name) {
  std::ifstream in(kFixtures + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reports a fixed kind and counts how often it was asked. A count of 0 shows that a start stopped
// before detection.
class CountingMultitasker : public Multitasker {
 public:
  explicit CountingMultitasker(int16_t kind = 0) : kind_(kind) {}
  int16_t DetectMultitasker() override {
    ++detections;
    return kind_;
  }
  void GiveUpTimeSlice(int32_t) override {}
  int detections = 0;

 private:
  int16_t kind_;
};

// GoogleTest builds a new fixture for each test, so files and the detection count start empty
// every time. Within one test they carry over from one Start to the next.
class StartUpTest : public ::testing::Test {
 protected:
  StartUpOutcome Start(std::string_view tail) { return StartUp(tail, files, multitasker); }
  FakeFileSystem files;
  CountingMultitasker multitasker;
};

// No file is stored here, so local mode has to come from the tail alone. Three blanks must count
// as empty rather than as a file name.
TEST_F(StartUpTest, AnEmptyTailIsLocalMode) {
  for (const char* tail : {"", "   "}) {
    StartUpOutcome out = Start(tail);
    ASSERT_TRUE(out.ready) << out.console_message;
    EXPECT_EQ(out.caller.DropFileType, DropFamily::Local);
    EXPECT_EQ(out.caller.DropFilePath, "No file Name");
    EXPECT_EQ(out.caller.UserName, "Unknown");
    EXPECT_EQ(out.caller.City, "Nowhere");
    EXPECT_EQ(out.texts[Text::BaudText], "0 BAUD,N,8,1");
    EXPECT_EQ(out.texts[Text::ComPort], "0");
    EXPECT_EQ(out.texts[Text::Graphics], "1");
    EXPECT_EQ(out.texts[Text::TimeLeft], "20");
    EXPECT_EQ(out.caller.SecurityLevel, "32768");
    EXPECT_EQ(out.console_message, "");
  }
}

TEST_F(StartUpTest, TheFamilyComesFromTheUpperCasedPathOfAnExistingFile) {
  struct Case {
    const char* stored;  // as the BBS wrote it
    const char* fixture;
    const char* tail;
    DropFamily family;
  };
  // Both stored names ending in door.sys upper-case to DOOR.SYS, so the directory decides: with
  // PCBOARD in the path the file is PcboardSys, under NODE1 it is DoorSys. The tail's case need
  // not match the stored name, and blanks before it are dropped.
  const Case cases[] = {
      {"CALLINFO.BBS", "CALLINFO.BBS", "callinfo.bbs", DropFamily::CallinfoBbs},
      {"sfdoors.dat", "SFDOORS.DAT", "SFDOORS.DAT", DropFamily::SfDat},
      {"bbs/SFDoors.dat", "SFDOORS.DAT", "  bbs/sfdoors.dat", DropFamily::SfDat},
      {"/bbs/pcboard/door.sys", "PCBOARD.SYS", "/bbs/pcboard/door.sys", DropFamily::PcboardSys},
      {"/bbs/node1/door.sys", "door.sys", "/BBS/NODE1/DOOR.SYS", DropFamily::DoorSys},
      {"/bbs/node1/door32.sys", "door32.sys", "/bbs/node1/door32.sys", DropFamily::Door32Sys},
  };
  for (const Case& c : cases) {
    // A file system of its own for each case, so that the lookup can match only that case's file.
    FakeFileSystem one_file;
    one_file.files[c.stored] = Fixture(c.fixture);
    StartUpOutcome out = StartUp(c.tail, one_file, multitasker);
    EXPECT_TRUE(out.ready) << c.tail << ": " << out.console_message;
    EXPECT_EQ(out.caller.DropFileType, c.family) << c.tail;
    EXPECT_EQ(out.caller.DropFileRead, 1) << c.tail;
  }
}

// All the cases run against the same stored files. A path must lead to exactly one file and also
// name a known family; failing either gives the same message, which shows the path upper-cased
// rather than as typed.
TEST_F(StartUpTest, MissingAmbiguousOrUnknownFilesStopWithTheMessage) {
  files.files["USER.DAT"] = "x\r\n";
  files.files["door.sys"] = Fixture("door.sys");
  files.files["Door.sys"] = Fixture("door.sys");
  files.files["door32.sys"] = Fixture("door32.sys");
  files.files["DORINFO1.DEF"] = Fixture("DORINFO1.DEF");
  struct Case {
    const char* tail;
    const char* path;
  };
  const Case cases[] = {
      {"chain.txt", "CHAIN.TXT"},        // a known family, but no such file
      {"user.dat", "USER.DAT"},          // exists, no family
      {"door.sys", "DOOR.SYS"},          // two case-only variants
      {"door*.sys", "DOOR*.SYS"},        // a pattern matching two files
      {"dorinfo?.def", "DORINFO?.DEF"},  // one match, but a pattern opens nothing
  };
  for (const Case& c : cases) {
    StartUpOutcome out = Start(c.tail);
    EXPECT_FALSE(out.ready) << c.tail;
    EXPECT_EQ(out.caller.DropFileRead, 0) << c.tail;
    EXPECT_EQ(out.console_message,
              "ERROR: " + std::string(c.path) + " not found or BBS type not recognized.");
  }
  EXPECT_EQ(multitasker.detections, 0);  // nothing past the drop file ran
}

// The path is found and its family known, so this failure is told apart from a missing file: the
// text holds two lines, and the reader needs 20.
TEST_F(StartUpTest, AShortDropFileStopsWithItsOwnMessage) {
  files.files["DOOR.SYS"] = "COM1:\r\n2400\r\n";
  StartUpOutcome out = Start("door.sys");
  EXPECT_FALSE(out.ready);
  EXPECT_EQ(out.console_message,
            "ERROR: DOOR.SYS ends at line 2; read as DOOR.SYS it needs 20 lines (line 20: "
            "graphics).");
}

TEST_F(StartUpTest, TheNameIsProperCasedBeforeTheTextsAreBuilt) {
  files.files["DORINFO1.DEF"] = Fixture("DORINFO1.DEF");  // JOHN SMITH
  StartUpOutcome out = Start("DORINFO1.DEF");
  ASSERT_TRUE(out.ready) << out.console_message;
  EXPECT_EQ(out.caller.UserName, "John Smith");
  EXPECT_EQ(out.texts[Text::UserName], "John Smith");
  // The greeting is built from the caller's name, so it would still say JOHN SMITH if the texts
  // were made before the name was proper-cased.
  EXPECT_EQ(out.texts[Text::ChatHelloText], "\r\nHello John Smith, this is the Sysop.\r\n");
  EXPECT_EQ(out.settings[Setting::ReleaseIdle], 1);
  EXPECT_EQ(multitasker.detections, 1);
}

TEST_F(StartUpTest, TheBannerShowsTheCallersEmulationAndTheMultitasker) {
  std::string door = Fixture("door.sys");
  // The line ends in the pattern make GR match only as a whole line. Should the fixture lose that
  // line, find returns npos and replace throws, so the test cannot pass on an unchanged file.
  door.replace(door.find("\nGR\n"), 4, "\nNG\n");
  files.files["DOOR.SYS"] = door;
  CountingMultitasker desqview(2);
  StartUpOutcome out = StartUp("DOOR.SYS", files, desqview);
  // A caller without graphics still gets this far: the refusal comes after DoorInit.
  ASSERT_TRUE(out.ready) << out.console_message;
  EXPECT_EQ(out.texts[Text::Graphics], "");
  EXPECT_EQ(out.texts[Text::StatusBannerText], StatusBanner("", 2));
  // Offsets count from 0: the seven characters from 65 stay blank for a caller without graphics,
  // and the six from 73 show kind 2 as (DV).
  EXPECT_EQ(out.texts[Text::StatusBannerText].substr(65, 7), "       ");
  EXPECT_EQ(out.texts[Text::StatusBannerText].substr(73, 6), "  (DV)");
}

TEST(StartUpOnDiskTest, AnUpperCasedPathFindsTheBbsFileInLowerCase) {
  const TempDir temp("vh-start");
  const fs::path& dir = temp.path();
  fs::create_directories(dir / "bbs" / "node1");
  fs::copy_file(kFixtures + "/door.sys", dir / "bbs" / "node1" / "door.sys");
  LinuxFileSystem files;
  CountingMultitasker multitasker;
  StartUpOutcome out = StartUp((dir / "bbs/node1/door.sys").string(), files, multitasker);
  ASSERT_TRUE(out.ready) << out.console_message;
  EXPECT_EQ(out.caller.DropFileType, DropFamily::DoorSys);
  EXPECT_EQ(out.caller.UserName, "Jane Doe");
  std::string upper = (dir / "bbs/node1/door.sys").string();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold. The whole path is raised, the temporary directory included, as
  // DropFilePath is expected to hold it.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(out.caller.DropFilePath, upper);
}

// The program's own name is left out, so one argument alone gives an empty tail, which means local
// mode. Quoting is not restored: "a b" passed as one argument reads the same as two.
TEST(CommandTailTest, ArgumentsJoinWithSingleBlanks) {
  char prog[] = "vornhalt", a[] = "/bbs/node1/door.sys", b[] = "extra", c[] = "a b";
  char* one[] = {prog};
  char* three[] = {prog, a, b};
  char* quoted[] = {prog, c};
  EXPECT_EQ(CommandTail(1, one), "");
  EXPECT_EQ(CommandTail(3, three), "/bbs/node1/door.sys extra");
  EXPECT_EQ(CommandTail(2, quoted), "a b");
}

}  // namespace
}  // namespace vornhalt

namespace vornhalt {
namespace {

// Two forms of one path are kept: DropFilePath is upper-cased, while CommandTail loses only the
// blanks in front and keeps its case.
TEST_F(StartUpTest, TheTailIsKeptAsGivenForReturnBat) {
  files.files["bbs/Node2/door.sys"] = Fixture("door.sys");
  StartUpOutcome out = Start("  bbs/Node2/door.sys");
  ASSERT_TRUE(out.ready) << out.console_message;
  EXPECT_EQ(out.caller.DropFilePath, "BBS/NODE2/DOOR.SYS");
  EXPECT_EQ(out.caller.CommandTail, "bbs/Node2/door.sys");
  EXPECT_EQ(Start("").caller.CommandTail, "");
}

TEST(CallerLineTest, ALocalGameNeverTakesACallersLine) {
  struct Case {
    DropFamily family;
    int16_t door32_comm_type;
    const char* env;  // VORNHALT_LINE; nullptr: not set
    const char* address;
    bool ignored;  // the notice that VORNHALT_LINE is ignored
  };
  // The notice belongs to a game without a drop file and with a non-empty VORNHALT_LINE. Comm type
  // 0 in DOOR32.SYS also leaves the address empty, but gives no notice. An empty variable counts
  // as one that is not set.
  const Case cases[] = {
      {DropFamily::Local, -1, "stdio", "", true},
      {DropFamily::Local, -1, "fd:5", "", true},
      {DropFamily::Local, -1, "", "", false},
      {DropFamily::Local, -1, nullptr, "", false},
      {DropFamily::DoorSys, -1, "stdio", "stdio", false},  // DOOR.SYS
      {DropFamily::DoorSys, -1, nullptr, "", false},       // a serial port
      {DropFamily::Door32Sys, 0, "stdio", "", false},      // DOOR32.SYS comm type 0: local
      {DropFamily::Door32Sys, 2, "connect:127.0.0.1:9", "connect:127.0.0.1:9", false},
  };
  for (const Case& c : cases) {
    CallerRecord caller;
    caller.DropFileType = c.family;
    caller.Door32CommType = c.door32_comm_type;
    caller.Door32Handle = "-1";
    CallerLineChoice choice = ChooseCallerLine(caller, c.env);
    // A null env must be replaced before it is joined to the string, since appending a null
    // pointer is undefined.
    const std::string what =
        std::to_string(static_cast<int>(c.family)) + " " + (c.env ? c.env : "(unset)");
    EXPECT_EQ(choice.address, c.address) << what;
    EXPECT_EQ(!choice.ignored_notice.empty(), c.ignored) << what;
  }
  CallerRecord local;
  local.DropFileType = DropFamily::Local;
  EXPECT_EQ(ChooseCallerLine(local, "stdio").ignored_notice,
            "VORNHALT: VORNHALT_LINE=stdio is ignored: without a drop file this is a local game.");
}

// An address wins over the port: with port 2 set, telnet-fd:4 is still what gets named. Only
// without an address does the port count, and port 0 then reads as none.
TEST(CallerLineTest, TheLogNamesTheKindOfLine) {
  CallerRecord caller;
  caller.ComPort = "2";
  EXPECT_EQ(LineKind(caller, ""), "serial port 2");
  EXPECT_EQ(LineKind(caller, "telnet-fd:4"), "telnet-fd:4");
  caller.ComPort = "0";
  EXPECT_EQ(LineKind(caller, ""), "none");
}

}  // namespace
}  // namespace vornhalt
