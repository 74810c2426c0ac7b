/*
 * Checks how a BBS drop file becomes a CallerRecord: the upper-cased path picks a family, the
 * family's reader takes fixed lines or bytes, and small converters turn them into the text kept in
 * the record. The fixtures on disk show each family whole; other tests change one line, shorten
 * the file or break the read on a fake file system. Read ties these together, and it must set the
 * path and the family before ReadDropFile runs. The number converters are also tested directly,
 * where rounding and overflow are easier to reach than through a file.
 */
#include "game/dropfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "game/items.h"
#include "game/player_file.h"
#include "lowlevel/files_linux.h"
#include "tests/support/fakes/files_fake.h"

namespace vornhalt {
namespace {

const std::string kFixtures = std::string(VORNHALT_SOURCE_DIR) + "/tests/fixtures/dropfiles";

// Binary mode keeps CR LF pairs and the raw bytes of the PCBOARD.SYS block as they are. A missing
// fixture is reported by name and gives an empty string, because a function that returns a value
// cannot use ASSERT.
std::string Fixture(const std::string& name) {
  std::ifstream in(kFixtures + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the drop file through the same path start-up takes: upper-cased, found
// DOS-style.
CallerRecord Read(FileSystem& files, const std::string& upper_path, std::string* error = nullptr) {
  CallerRecord caller;
  caller.DropFilePath = upper_path;
  // The family comes from the path alone, before the file is opened, so a file under a misleading
  // name is read by the rules of that name.
  caller.DropFileType = DropFileFamily(upper_path);
  std::string message;
  const bool ok = ReadDropFile(files, caller, message);
  // The return value and DropFileRead must agree on success and failure alike, since callers may
  // look at either.
  EXPECT_EQ(ok, caller.DropFileRead == 1);
  // Handing in an error string also lifts the demand for success, so tests of failures must pass
  // one and then check the record themselves.
  if (error != nullptr) *error = message;
  else EXPECT_TRUE(ok) << message;
  return caller;
}

// The text with line n (from 1) replaced; lines end in CR LF or LF as they were.
std::string WithLine(const std::string& text, int n, const std::string& value) {
  // Each round moves start just past the next line feed, so n = 1 keeps 0. The text needs at least
  // n lines, and line n must have a line end.
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
  // Stopping at the first CR or LF leaves the original line end in place after the new value.
  size_t end = text.find_first_of("\r\n", start);
  return text.substr(0, start) + value + text.substr(end);
}

// Keeps the line ends of the lines it returns, and n = 0 gives an empty text, which the short-file
// test uses for its "is empty" messages.
std::string FirstLines(const std::string& text, int n) {
  size_t end = 0;
  for (int i = 0; i < n; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// Since later matches replace earlier ones, a directory can decide the family:
// /BBS/PCBOARD/DOOR.SYS matches DOOR.SYS first and then PCBOARD. DOOR32.SYS in the same directory
// still wins, so its test must stay after the PCBOARD one.
TEST(DropFileFamilyTest, MarkersAreTestedInOrderAndTheLastMatchWins) {
  struct Case {
    const char* path;
    DropFamily family;
  };
  const Case cases[] = {
      {"DORINFO1.DEF", DropFamily::DorinfoDef},
      {"/BBS/NODE1/DOOR.SYS", DropFamily::DoorSys},
      {"INFO.BBS", DropFamily::InfoBbs},
      {"INFO.BBSX", DropFamily::Unknown},         // INFO.BBS must end the path
      {"CALLINFO.BBS", DropFamily::CallinfoBbs},  // test 3 matches, then test 4
      {"SFDOORS.DAT", DropFamily::SfDat},
      {"C:\\BBS\\SFDOORS.DAT", DropFamily::SfDat},
      {"/BBS/SF/USER.DAT", DropFamily::SfDat},  // SF and .DAT anywhere
      {"SFDOORS.TXT", DropFamily::Unknown},
      {"CHAIN.TXT", DropFamily::ChainTxt},
      {"PCBOARD.SYS", DropFamily::PcboardSys},
      {"/BBS/PCBOARD/DOOR.SYS", DropFamily::PcboardSys},  // the directory's marker comes later
      {"C:\\PCBOARD\\DOOR.SYS", DropFamily::PcboardSys},
      {"DOBBS.BAT", DropFamily::DobbsBat},
      {"/BBS/DOOR32.SYS", DropFamily::Door32Sys},
      {"/BBS/PCBOARD/DOOR32.SYS", DropFamily::Door32Sys},
      {"USER.DAT", DropFamily::Unknown},
      {"door.sys", DropFamily::Unknown},  // the tests see the upper-cased path only
      {"", DropFamily::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(DropFileFamily(c.path), c.family) << c.path;
}

// The defaults stand for a field that the family does not fill. A row that leaves a field out
// therefore demands that it stays empty, or -1 for the comm type, instead of skipping it.
struct Expected {
  std::string UserName{}, City{}, BaudText{}, ComPort{}, Graphics{}, TimeLeft{},
      SecurityLevel{}, BbsName{}, FirstName{}, LastName{}, Alias{}, Node{};
  int16_t Door32CommType = -1;
  std::string Door32Handle{};
};

// All fields are compared for each family, so a reader that writes into a field it should leave
// alone is caught too.
void ExpectRecord(const CallerRecord& c, const Expected& e, const std::string& what) {
  EXPECT_EQ(c.UserName, e.UserName) << what;
  EXPECT_EQ(c.City, e.City) << what;
  EXPECT_EQ(c.BaudText, e.BaudText) << what;
  EXPECT_EQ(c.ComPort, e.ComPort) << what;
  EXPECT_EQ(c.Graphics, e.Graphics) << what;
  EXPECT_EQ(c.TimeLeft, e.TimeLeft) << what;
  EXPECT_EQ(c.SecurityLevel, e.SecurityLevel) << what;
  EXPECT_EQ(c.BbsName, e.BbsName) << what;
  EXPECT_EQ(c.FirstName, e.FirstName) << what;
  EXPECT_EQ(c.LastName, e.LastName) << what;
  EXPECT_EQ(c.Alias, e.Alias) << what;
  EXPECT_EQ(c.Node, e.Node) << what;
  EXPECT_EQ(c.Door32CommType, e.Door32CommType) << what;
  EXPECT_EQ(c.Door32Handle, e.Door32Handle) << what;
}

TEST(DropFileReaderTest, EachFamilyFillsItsFieldsFromTheFixtureOnDisk) {
  struct Case {
    const char* path;  // upper-cased, as start-up passes it; the fixture may be lower case
    Expected expected;
  };
  // A few values are built and not copied. DORINFO1.DEF joins first and last name into UserName,
  // CHAIN.TXT turns seconds into minutes with a leading blank, and DOBBS.BAT carries no name, so
  // the caller is "Unknown".
  const Case cases[] = {
      {"DORINFO1.DEF",
       {.UserName = "JOHN SMITH", .BaudText = "19200 BAUD,N,8,1", .ComPort = "2",
        .Graphics = "1", .TimeLeft = "45", .SecurityLevel = "100", .BbsName = "THE IRON KEEP",
        .FirstName = "JOHN", .LastName = "SMITH"}},
      {"DOOR.SYS",
       {.UserName = "JANE DOE", .BaudText = "2400 Baud", .ComPort = "2", .Graphics = "1",
        .TimeLeft = "60", .SecurityLevel = "30", .Node = "1"}},
      {"INFO.BBS",
       {.UserName = "ALICE MERRIN", .BaudText = "9600", .ComPort = "1", .Graphics = "1",
        .TimeLeft = "25", .SecurityLevel = "50"}},
      {"CALLINFO.BBS",
       {.UserName = "BOB RAND", .BaudText = "9600 Baud", .ComPort = "1", .Graphics = "1",
        .TimeLeft = "33"}},
      {"SFDOORS.DAT",
       {.UserName = "CAROL VANCE", .BaudText = "14400 Baud", .ComPort = "3", .Graphics = "1",
        .TimeLeft = "50"}},
      {"CHAIN.TXT",
       {.UserName = "DAVID OSTER", .BaudText = "28800", .ComPort = "4", .Graphics = "1",
        .TimeLeft = " 60", .SecurityLevel = "80", .Alias = "Grimjaw"}},
      {"PCBOARD.SYS",
       {.UserName = "EVE KARSTEN", .BaudText = "2400", .ComPort = "1", .Graphics = "1",
        .TimeLeft = "44"}},
      {"DOBBS.BAT",
       {.UserName = "Unknown", .BaudText = "2400", .ComPort = "2", .Graphics = "1",
        .TimeLeft = "180", .SecurityLevel = "32768"}},
      {"DOOR32.SYS",
       {.UserName = "Frostbite", .BaudText = "38400 Baud", .ComPort = "1", .Graphics = "1",
        .TimeLeft = "90", .SecurityLevel = "20", .BbsName = "The Iron Keep",
        .Alias = "Frostbite", .Node = "3", .Door32CommType = 2, .Door32Handle = "7"}},
  };
  // The real file system is used here, so that finding door.sys under the path DOOR.SYS is tested
  // against a directory on disk.
  LinuxFileSystem files(kFixtures);
  for (const Case& c : cases) ExpectRecord(Read(files, c.path), c.expected, c.path);
}

// One line of a family's fixture changed, and the field it gives.
struct LineCase {
  const char* fixture;
  int line;
  std::string value;
  // A pointer to a member lets one table check a different field in each row, as long as that
  // field is a string.
  std::string CallerRecord::*field;
  std::string expected;
};

void RunLineCases(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    FakeFileSystem files;
    // The file is stored under the fixture's own spelling while Read gets the upper-cased path, so
    // each row with a lower-case fixture also passes through the search that ignores case.
    files.files[c.fixture] = WithLine(Fixture(c.fixture), c.line, c.value);
    std::string upper = c.fixture;
    // toupper is undefined for negative values other than EOF, and char may be signed, hence the
    // cast to unsigned char first.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Read(files, upper).*(c.field), c.expected)
        << c.fixture << " line " << c.line << " = \"" << c.value << '"';
  }
}

TEST(DropFileReaderTest, LineConversionsOfEachFamily) {
  using R = CallerRecord;
  // Flags are compared exactly: "TRUE " with a trailing blank is not TRUE, so INFO.BBS keeps port
  // 1. Whether an unknown word turns graphics on depends on the family: "gr" leaves them off in
  // DOOR.SYS, while "mono" leaves them on in CALLINFO.BBS, where only MONO turns them off.
  // DOOR32.SYS maps 3 and 4 to "1" and the unknown 7 to "0".
  RunLineCases({
      {"DORINFO1.DEF", 4, "COM0", &R::ComPort, "0"},
      {"DORINFO1.DEF", 4, "", &R::ComPort, ""},
      {"DORINFO1.DEF", 10, "2", &R::Graphics, "2"},
      {"door.sys", 1, "COM2:", &R::ComPort, "2"},
      {"door.sys", 1, "COM", &R::ComPort, ""},
      {"door.sys", 1, "COM0:", &R::ComPort, "0"},
      {"door.sys", 20, "GR", &R::Graphics, "1"},
      {"door.sys", 20, "RIP", &R::Graphics, "1"},
      {"door.sys", 20, "NG", &R::Graphics, ""},
      {"door.sys", 20, "gr", &R::Graphics, ""},   // exact, case included
      {"door.sys", 20, "GR ", &R::Graphics, ""},
      {"INFO.BBS", 5, "TRUE", &R::ComPort, "0"},  // local whatever line 3 says
      {"INFO.BBS", 5, "TRUE ", &R::ComPort, "1"},
      {"INFO.BBS", 8, "FALSE", &R::Graphics, ""},
      {"CALLINFO.BBS", 2, "3", &R::BaudText, "9600 Baud"},
      {"CALLINFO.BBS", 2, "5", &R::BaudText, "5"},
      {"CALLINFO.BBS", 2, "2.6", &R::BaudText, "9600 Baud"},
      {"CALLINFO.BBS", 2, "2.5", &R::BaudText, "1200 Baud"},
      {"CALLINFO.BBS", 6, "MONO", &R::Graphics, ""},
      {"CALLINFO.BBS", 6, "mono", &R::Graphics, "1"},
      {"CALLINFO.BBS", 28, "LOCAL", &R::ComPort, "0"},
      {"CALLINFO.BBS", 29, "COM", &R::ComPort, "M"},
      {"SFDOORS.DAT", 10, "FALSE", &R::Graphics, ""},
      {"CHAIN.TXT", 16, "119", &R::TimeLeft, " 1"},
      {"CHAIN.TXT", 16, "59", &R::TimeLeft, " 0"},
      {"CHAIN.TXT", 16, "-60", &R::TimeLeft, "-1"},
      {"DOBBS.BAT", 1, "DOOR", &R::BaudText, ""},
      {"DOBBS.BAT", 1, "DOOR", &R::ComPort, ""},
      {"DOBBS.BAT", 1, "DOOR  2", &R::ComPort, "2"},  // the double blank gives an empty word
      {"DOBBS.BAT", 1, "DOOR 9600 1 extra", &R::ComPort, "1"},
      {"door32.sys", 1, "0", &R::ComPort, "0"},
      {"door32.sys", 1, "1", &R::ComPort, "1"},
      {"door32.sys", 10, "0", &R::Graphics, "0"},
      {"door32.sys", 10, "2", &R::Graphics, "2"},
      {"door32.sys", 10, "3", &R::Graphics, "1"},
      {"door32.sys", 10, "4", &R::Graphics, "1"},
      {"door32.sys", 10, "7", &R::Graphics, "0"},
      // The login handle names the fighter; the real name only when it is empty.
      {"door32.sys", 7, "Ice Queen", &R::UserName, "Ice Queen"},
      {"door32.sys", 7, "", &R::UserName, "ERIN WALSH"},
      {"door32.sys", 7, "   ", &R::UserName, "ERIN WALSH"},
  });
}

// A name line of any length is read, and the name is cut to the longest one a
// PLAYER.FIL record holds, whatever its bytes; the length it had is kept for the log.
TEST(DropFileReaderTest, ANameTooLongForARecordIsCutToTheLongestItHolds) {
  // Every control byte a line can hold: no line feed, and no CR (it would end the
  // line before one).
  std::string controls;
  // Cycles through 0 to 31 without LF and CR, which leaves 30 different bytes, until 12000 are
  // collected.
  for (int c = 0; controls.size() < 12000; c = (c + 1) % 32)
    if (c != '\n' && c != '\r') controls += static_cast<char>(c);
  struct Case {
    const char* fixture;
    int line;
    std::string value;
    // The limit is on the stored form, where a control byte or "%" takes three places and other
    // bytes one. A name of controls alone thus keeps kLongestText / 3 bytes. "%" followed by h's
    // spends three places on the first byte and keeps kLongestText - 3 more, so kLongestText - 2
    // in all.
    size_t kept;     // bytes of UserName
    // Zero means that nothing was cut, as for a name of exactly kLongestText bytes. Otherwise it
    // is the full length before the cut: for DORINFO1.DEF the A's plus 6, for the blank and the
    // five letters of SMITH.
    size_t cut_from; // UserNameCutFrom
  };
  const Case cases[] = {
      {"door.sys", 10, std::string(40000, 'A'), kLongestText, 40000},
      {"door.sys", 10, controls, kLongestText / 3, 12000},
      {"door.sys", 10, std::string(kLongestText, 'A'), kLongestText, 0},
      {"door.sys", 10, "JANE DOE", 8, 0},
      {"CALLINFO.BBS", 1, std::string(33000, '\xE9'), kLongestText, 33000},
      // The first and last names together: "A...A", the blank and "SMITH".
      {"DORINFO1.DEF", 7, std::string(kLongestText, 'A'), kLongestText, kLongestText + 6},
      {"door32.sys", 7, "%" + std::string(40000, 'h'), kLongestText - 2, 40001},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.files[c.fixture] = WithLine(Fixture(c.fixture), c.line, c.value);
    std::string upper = c.fixture;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Read also demands success here, so a name that is far too long must never stop the call.
    const CallerRecord caller = Read(files, upper);
    const std::string what = std::string(c.fixture) + " line " + std::to_string(c.line);
    EXPECT_EQ(caller.UserName.size(), c.kept) << what;
    EXPECT_EQ(caller.UserNameCutFrom, c.cut_from) << what;
    // Compared as truth values: a failure must not print tens of thousands of bytes.
    EXPECT_TRUE(caller.UserName == StorableName(caller.UserName)) << what;
    // This family's name comes from two lines, so the changed line alone is not the text that was
    // cut.
    if (c.fixture != std::string("DORINFO1.DEF")) {
      EXPECT_TRUE(caller.UserName == c.value.substr(0, c.kept)) << what;
    }
  }
}

TEST(DropFileReaderTest, CityStaysEmptyAndLinuxLineEndsAreRead) {
  FakeFileSystem files;
  // The DOOR.SYS fixture ends its lines in LF; the same lines in CR LF read the
  // same, and so does a last line without a line end.
  std::string lf = FirstLines(Fixture("door.sys"), 20);
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  for (const std::string& text : {lf, crlf, crlf.substr(0, crlf.size() - 2)}) {
    files.files["DOOR.SYS"] = text;
    CallerRecord c = Read(files, "DOOR.SYS");
    EXPECT_EQ(c.UserName, "JANE DOE");
    EXPECT_EQ(c.Graphics, "1");
    EXPECT_EQ(c.City, "");
  }
}

TEST(DropFileReaderTest, PcboardBytesAreTakenFromTheBlock) {
  std::string block = Fixture("PCBOARD.SYS");
  FakeFileSystem files;
  // Positions in the block count from 1, hence the - 1 each time. The replacements put in as many
  // bytes as they take out, so the later positions stay right.
  block[12 - 1] = 'N';
  block.replace(85 - 1, 25, std::string(25, ' '));
  block.replace(19 - 1, 5, "38400");
  // The byte is read as unsigned: 255 must come out as 255 minutes, not as -1.
  block[110 - 1] = static_cast<char>(255);
  files.files["PCBOARD.SYS"] = block.substr(0, 127);  // exactly the block
  CallerRecord c = Read(files, "PCBOARD.SYS");
  EXPECT_EQ(c.Graphics, "");
  EXPECT_EQ(c.UserName, "");
  EXPECT_EQ(c.BaudText, "38400");
  EXPECT_EQ(c.TimeLeft, "255");
}

TEST(DropFileReaderTest, AShortFileNamesItselfAndWhatIsMissing) {
  struct Case {
    const char* fixture;
    const char* path;
    // For the families made of lines this is the number of whole lines left. One too few is enough
    // to fail for most rows, so the messages also pin down the exact length each family needs.
    int keep_lines;  // -1: keep 126 bytes of the PCBOARD.SYS block
    const char* message;
  };
  const Case cases[] = {
      {"DORINFO1.DEF", "DORINFO1.DEF", 11,
       "ERROR: DORINFO1.DEF ends at line 11; read as DORINFO*.DEF it needs 12 lines (line 12: "
       "minutes left)."},
      {"door.sys", "/BBS/DOOR.SYS", 12,
       "ERROR: /BBS/DOOR.SYS ends at line 12; read as DOOR.SYS it needs 20 lines (line 20: "
       "graphics)."},
      {"door.sys", "/BBS/DOOR.SYS", 0,
       "ERROR: /BBS/DOOR.SYS is empty; read as DOOR.SYS it needs 20 lines (line 20: graphics)."},
      {"INFO.BBS", "INFO.BBS", 8,
       "ERROR: INFO.BBS ends at line 8; read as INFO.BBS it needs 9 lines."},
      {"CALLINFO.BBS", "CALLINFO.BBS", 28,
       "ERROR: CALLINFO.BBS ends at line 28; read as CALLINFO.BBS it needs 29 lines (line 29: "
       "port)."},
      {"SFDOORS.DAT", "SFDOORS.DAT", 10,
       "ERROR: SFDOORS.DAT ends at line 10; read as SF*.DAT it needs 11 lines."},
      {"CHAIN.TXT", "CHAIN.TXT", 31,
       "ERROR: CHAIN.TXT ends at line 31; read as CHAIN.TXT it needs 32 lines."},
      {"PCBOARD.SYS", "/BBS/PCBOARD/DOOR.SYS", -1,
       "ERROR: /BBS/PCBOARD/DOOR.SYS ends at byte 126; read as PCBOARD.SYS it needs 127 bytes."},
      {"PCBOARD.SYS", "PCBOARD.SYS", 0,
       "ERROR: PCBOARD.SYS is empty; read as PCBOARD.SYS it needs 127 bytes."},
      {"DOBBS.BAT", "DOBBS.BAT", 0,
       "ERROR: DOBBS.BAT is empty; read as DOBBS.BAT it needs 1 line (line 1: speed and port)."},
      {"door32.sys", "DOOR32.SYS", 10,
       "ERROR: DOOR32.SYS ends at line 10; read as DOOR32.SYS it needs 11 lines (line 11: node "
       "number)."},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    const std::string full = Fixture(c.fixture);
    // The shortened text is stored under the path given to Read, since the message must repeat
    // that path. The /BBS/PCBOARD/DOOR.SYS row shows why it also names the family: the file is
    // called DOOR.SYS but is read as PCBOARD.SYS.
    files.files[c.path] = c.keep_lines < 0 ? full.substr(0, 126) : FirstLines(full, c.keep_lines);
    std::string error;
    CallerRecord caller = Read(files, c.path, &error);
    EXPECT_EQ(caller.DropFileRead, 0) << c.path;
    EXPECT_EQ(error, c.message);
  }
}

// The fake holds no files, so opening fails. The wording differs from that of a short file, which
// lets the sysop tell a wrong path from a damaged file.
TEST(DropFileReaderTest, AFileThatCannotBeOpenedGivesTheNotFoundMessage) {
  FakeFileSystem files;
  std::string error;
  CallerRecord caller = Read(files, "/BBS/DOOR.SYS", &error);
  EXPECT_EQ(caller.DropFileRead, 0);
  EXPECT_EQ(error, "ERROR: /BBS/DOOR.SYS not found or BBS type not recognized.");
}

// A read error is never taken for the end of the file, nor its part line for a
// value: the call stops with a message that says so.
TEST(DropFileReaderTest, AReadErrorIsReportedNotTakenForAShortFile) {
  struct Case {
    const char* fixture;
    const char* path;
    size_t at;  // bytes read before the error
    const char* message;
  };
  const std::string door_sys = Fixture("door.sys");
  const size_t last_line = FirstLines(door_sys, 19).size() + 1;  // line 20, its second byte
  const Case cases[] = {
      {"door.sys", "/BBS/DOOR.SYS", 0,
       "ERROR: /BBS/DOOR.SYS could not be read: a read error in line 1."},
      {"door.sys", "/BBS/DOOR.SYS", last_line,
       "ERROR: /BBS/DOOR.SYS could not be read: a read error in line 20."},
      {"PCBOARD.SYS", "PCBOARD.SYS", 50,
       "ERROR: PCBOARD.SYS could not be read: a read error after byte 50."},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.files[c.path] = Fixture(c.fixture);
    // The text itself is complete, so without this entry the read would succeed, and only the
    // error can explain a failure.
    files.read_errors[c.path] = c.at;
    std::string error;
    CallerRecord caller = Read(files, c.path, &error);
    EXPECT_EQ(caller.DropFileRead, 0) << c.path;
    EXPECT_EQ(error, c.message);
  }
}

// Leading blanks are skipped, and parsing stops at the first character that cannot continue the
// number, so "1 2" is 1. An exponent without digits is dropped, which makes "1e+" 1. D works like
// E: "2D-1" is 0.2. Too large gives infinity with the sign kept, and too small gives 0.
TEST(DropFileNumbersTest, NumericValueTakesTheLongestNumberAtTheStart) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {" 2.5x", 2.5}, {"-3", -3},     {"+4", 4},        {".5", 0.5},   {"5.", 5},
      {"1E2", 100},   {"1e", 1},      {"1e+", 1},       {"2D-1", 0.2}, {"--1", 0},
      {"", 0},        {"   ", 0},     {"1 2", 1},       {"abc", 0},    {"-.25", -0.25},
      {"1e-400", 0},  {"0e999999999999", 0},
      // Just past the largest double, where the order of magnitude alone cannot tell.
      {"1.8e308", HUGE_VAL}, {"5e308", HUGE_VAL},   {"-5e308", -HUGE_VAL}, {"1e309", HUGE_VAL},
      {"9.99e309", HUGE_VAL}, {"1e308", 1e308},      {"2e-330", 0},         {"-2e-330", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
  // Compared exactly, because EXPECT_DOUBLE_EQ allows a few steps of difference and would accept
  // the largest finite double for infinity.
  EXPECT_EQ(NumericValue("1e400"), HUGE_VAL);
  EXPECT_EQ(NumericValue(("-1" + std::string(400, '0')).c_str()), -HUGE_VAL);
  // A 1 with 400 zeros is beyond any double, yet the exponent brings it back: 400 - 399 leaves 10
  // to the power 1. Digits and exponent must therefore be combined before the range is judged.
  EXPECT_DOUBLE_EQ(NumericValue(("1" + std::string(400, '0') + "e-399").c_str()), 10);
}

// The number is rounded first and then looked up as a code: 2.5 goes to the even 2 and gives 1200,
// while 3.5 goes to 4 and gives 2400. Codes 1 to 4 have names, and other values are printed as
// rounded. Past 64 bits the result stops at the nearest end of that range, so an infinite value
// still has a text.
TEST(DropFileNumbersTest, CallinfoSpeedCodesRoundHalfToEven) {
  struct Case {
    const char* line;
    const char* baud;
  };
  const Case cases[] = {
      {"1", "300 Baud"},    {"2", "1200 Baud"},   {"3", "9600 Baud"},  {"4", "2400 Baud"},
      {"5", "5"},           {"2.6", "9600 Baud"}, {"2.5", "1200 Baud"}, {"3.5", "2400 Baud"},
      {"1.5", "1200 Baud"}, {"0.5", "0"},         {"-0.5", "0"},        {"-1.5", "-2"},
      {" 2", "1200 Baud"},  {"abc", "0"},         {"", "0"},            {"32767", "32767"},
      {"-32768.5", "-32768"},
      // Outside 16 bits: the value itself, neither wrapped nor clipped to 16 bits.
      {"32767.5", "32768"}, {"38400", "38400"},   {"-40000", "-40000"}, {"1e3", "1000"},
      {"1e400", "9223372036854775807"},           {"-1e400", "-9223372036854775808"},
      {"5e308", "9223372036854775807"},           {"-5e308", "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(CallinfoBaudText(c.line), c.baud) << c.line;
}

// Seconds are rounded to a whole number before the division: 3599.5 becomes 3600 and gives 60,
// where dividing first would give 59. The division drops the fraction, so -59 gives 0 and -61
// gives -1. Seconds are held to the 32-bit range, and 2147483647 / 60 is 35791394. Results that
// are not negative carry a leading blank where the minus would stand.
TEST(DropFileNumbersTest, ChainSecondsBecomeMinutesTowardsZero) {
  struct Case {
    const char* line;
    const char* minutes;
  };
  const Case cases[] = {
      {"119", " 1"},   {"59", " 0"},     {"60", " 1"},      {"-59", " 0"},    {"-60", "-1"},
      {"-61", "-1"},   {"3599.5", " 60"}, {"29.5", " 0"},   {"89.5", " 1"},   {"149.5", " 2"},
      {"150.5", " 2"}, {"abc", " 0"},     {"1e10", " 35791394"}, {"-1e10", "-35791394"},
      {"5e308", " 35791394"}, {"-5e308", "-35791394"}, {"1e400", " 35791394"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChainMinutesLeft(c.line), c.minutes) << c.line;
}

}  // namespace
}  // namespace vornhalt
