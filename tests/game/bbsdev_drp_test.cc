#include "game/bbsdev_drp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

#include "game/dropfile.h"
#include "game/game.h"
#include "game/player_file.h"
#include "game/startup.h"
#include "tests/support/fakes/files_fake.h"

namespace vornhalt {
namespace {

const std::string kFixture = std::string(VORNHALT_SOURCE_DIR) + "/tests/fixtures/dropfiles/BBSDEV.DRP";

// Read in binary so that the line ends reach the reader untouched. A fixture that cannot be opened
// fails the expectation here and gives an empty text, so the checks that follow will fail too.
std::string Sample() {
  std::ifstream in(kFixture, std::ios::binary);
  EXPECT_TRUE(in);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sample with line n (from 1) replaced.
std::string WithLine(std::string text, int n, const std::string& value) {
  // Line n must exist: a search that finds no further line feed gives npos, and adding 1 wraps
  // that to 0, the start of the text.
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
  // Stopping at the CR or the LF, whichever comes first, leaves the line end in place, so the
  // count of lines stays the same and calls can be nested in any order.
  const size_t end = text.find_first_of("\r\n", start);
  return text.replace(start, end - start, value);
}

// Keeps the line feed of line n, so the result is n complete lines and not a last line cut short.
// The text must hold at least n line feeds.
std::string FirstLines(const std::string& text, int n) {
  size_t end = 0;
  for (int i = 0; i < n; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// Reports no multitasker and makes giving up a slice do nothing, so start-up gets the same answer
// on whatever system the tests run.
class NoMultitasker : public Multitasker {
 public:
  int16_t DetectMultitasker() override { return 0; }
  void GiveUpTimeSlice(int32_t) override {}
};

// 2026-12-31T22:10:00Z, the sample's logoff time.
constexpr int64_t kSampleLogoff = 1798755000;

// Each call builds its own file system and environment, so no file or setting carries over between
// cases. The default clock stands 2700 seconds before the sample's logoff, which is why an
// unchanged sample gives 45 minutes.
StartUpOutcome Start(const std::string& contents, const char* path = "/BBS/NODE4/BBSDEV.DRP",
                     int64_t now = kSampleLogoff - 45 * 60) {
  FakeFileSystem files;
  files.files[path] = contents;
  NoMultitasker none;
  StartUpEnvironment env;
  env.now_unix = now;
  return StartUp(path, files, none, env);
}

TEST(BbsdevFamilyTest, KnownByItsFileNameInAnyCaseNotByADirectory) {
  EXPECT_EQ(DropFileFamily("/BBS/NODE4/BBSDEV.DRP"), DropFamily::BbsdevDrp);
  EXPECT_EQ(DropFileFamily("BBSDEV.DRP"), DropFamily::BbsdevDrp);
  EXPECT_EQ(DropFileFamily("C:\\BBS\\BBSDEV.DRP"), DropFamily::BbsdevDrp);
  // The last part of the path decides. The next check adds that this part must match as a whole:
  // OLDBBSDEV.DRP ends in the right name and is still unknown.
  EXPECT_EQ(DropFileFamily("/BBS/BBSDEV.DRP/DOOR.SYS"), DropFamily::DoorSys);
  EXPECT_EQ(DropFileFamily("/BBS/OLDBBSDEV.DRP"), DropFamily::Unknown);
  // Start-up upper-cases the tail, so a lower-case name is found as well.
  StartUpOutcome out = Start(Sample(), "/bbs/node4/bbsdev.drp");
  EXPECT_TRUE(out.ready) << out.console_message;
  EXPECT_EQ(out.caller.DropFileType, DropFamily::BbsdevDrp);
}

TEST(BbsdevReaderTest, TheSampleFillsTheRecord) {
  StartUpOutcome out = Start(Sample());
  ASSERT_TRUE(out.ready) << out.console_message;
  const CallerRecord& c = out.caller;
  EXPECT_EQ(c.UserName, "Bob");  // proper-cased as every family's name is
  EXPECT_EQ(c.AccountKey, "7");
  EXPECT_EQ(c.ScreenWidth, 80);
  EXPECT_EQ(c.ScreenHeight, 25);
  EXPECT_EQ(c.Graphics, "1");
  EXPECT_EQ(c.TimeLeft, "45");
  EXPECT_EQ(c.CharSet, "UTF-8");
  EXPECT_EQ(c.Node, "3");
  EXPECT_TRUE(c.NoLocalDisplay);
  EXPECT_EQ(c.ComPort, "1");
  EXPECT_EQ(c.BbsdevLine, "stdio");
  EXPECT_EQ(c.ReadNote, "");
  // LF line ends read the same.
  std::string lf = Sample();
  // Searches from the start again after each erase and ends when no CR is left.
  for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  StartUpOutcome plain = Start(lf);
  ASSERT_TRUE(plain.ready) << plain.console_message;
  EXPECT_EQ(plain.caller.UserName, "Bob");
  EXPECT_EQ(plain.caller.TimeLeft, "45");
}

TEST(BbsdevReaderTest, FieldsThatTheDoorTakesAsTheyCome) {
  // Line 19 Y keeps the local display; 8 N is a caller without ANSI; no character
  // set keeps the door's own.
  StartUpOutcome shown = Start(WithLine(WithLine(WithLine(Sample(), 19, "Y"), 8, "N"), 12, ""));
  ASSERT_TRUE(shown.ready) << shown.console_message;
  EXPECT_FALSE(shown.caller.NoLocalDisplay);
  EXPECT_EQ(shown.caller.Graphics, "0");
  EXPECT_EQ(shown.caller.CharSet, "");
  // A version 1.x the door has not seen is read as 1.0.
  EXPECT_TRUE(Start(WithLine(Sample(), 1, "1.12")).ready);
  // Character set names in any case, kept as written.
  StartUpOutcome ascii = Start(WithLine(Sample(), 12, "us-ascii"));
  ASSERT_TRUE(ascii.ready);
  EXPECT_EQ(ascii.caller.CharSet, "us-ascii");
}

TEST(BbsdevReaderTest, TheLineFromLinesTwoAndThree) {
  struct Case {
    const char* type;
    const char* param;
    const char* port;
    const char* line;
  };
  // A serial port number is taken as it is, so 2 gives port 2, while a fossil port counts from 0
  // and goes up by one, so 3 gives port 4. A uart is known by its base address with hex digits in
  // either case: 2F8 gives 2 and 2e8 gives 4. Stdio and socket calls report port 1 and carry their
  // real line in BbsdevLine, which stays empty for the others.
  const Case cases[] = {
      {"local", "", "0", ""},       {"stdio", "", "1", "stdio"},
      {"socket", "5", "1", "socket:5"}, {"SOCKET", "12", "1", "socket:12"},
      {"serial", "2", "2", ""},     {"fossil", "0", "1", ""},
      {"fossil", "3", "4", ""},     {"uart", "2F8,3", "2", ""},
      {"uart", "2e8,5", "4", ""},
  };
  for (const Case& c : cases) {
    StartUpOutcome out = Start(WithLine(WithLine(Sample(), 2, c.type), 3, c.param));
    ASSERT_TRUE(out.ready) << c.type << " " << out.console_message;
    EXPECT_EQ(out.caller.ComPort, c.port) << c.type << " " << c.param;
    EXPECT_EQ(out.caller.BbsdevLine, c.line) << c.type << " " << c.param;
  }
}

TEST(BbsdevReaderTest, ChoosingTheLine) {
  StartUpOutcome local = Start(WithLine(Sample(), 2, "local"));
  // A local call stays local even when an address is passed in.
  EXPECT_EQ(ChooseCallerLine(local.caller, "stdio").address, "");
  StartUpOutcome stdio = Start(Sample());
  EXPECT_EQ(ChooseCallerLine(stdio.caller, nullptr).address, "stdio");
  // For a remote call the address passed in wins over the one from the drop file.
  EXPECT_EQ(ChooseCallerLine(stdio.caller, "connect:127.0.0.1:9").address, "connect:127.0.0.1:9");
  // A socket descriptor that is not open is no socket: as with a DOOR32.SYS handle,
  // standard input and output are the line.
  StartUpOutcome socket = Start(WithLine(WithLine(Sample(), 2, "socket"), 3, "999"));
  EXPECT_EQ(ChooseCallerLine(socket.caller, nullptr).address, "stdio");
  StartUpOutcome serial = Start(WithLine(WithLine(Sample(), 2, "serial"), 3, "3"));
  // A serial call has no address to connect to; the port shows only in the description that
  // LineKind gives.
  EXPECT_EQ(ChooseCallerLine(serial.caller, nullptr).address, "");
  EXPECT_EQ(LineKind(serial.caller, ""), "serial port 3");
}

TEST(BbsdevReaderTest, EachMalformedFileIsRefusedWithItsLineNamed) {
  struct Case {
    std::string contents;
    int line;             // the line the message must name
    const char* message;  // the whole message, where it is pinned
  };
  const std::string s = Sample();
  // Each case spoils one thing in an otherwise good sample. The first three are about the number
  // of lines: the message names the line that is missing, or the first one too many. The byte
  // order mark is a string literal of its own because a hex escape would otherwise take the 1 of
  // "1.0" as another digit. The key of 1025 bytes is one over the limit, and 30 February has the
  // right form but is no date.
  const Case cases[] = {
      {"", 1, "ERROR: /BBS/NODE4/BBSDEV.DRP is empty; BBSDEV.DRP has 19 lines (line 1: format version)."},
      {FirstLines(s, 18), 19,
       "ERROR: /BBS/NODE4/BBSDEV.DRP ends at line 18; BBSDEV.DRP has 19 lines (line 19: show "
       "local display)."},
      {s + "extra\r\n", 20, "ERROR: /BBS/NODE4/BBSDEV.DRP line 20: BBSDEV.DRP has 19 lines, this file has more."},
      {WithLine(s, 1, "2.0"), 1,
       "ERROR: /BBS/NODE4/BBSDEV.DRP line 1 (format version): \"2.0\" is not a version 1.x this "
       "door reads."},
      {WithLine(s, 1, "1."), 1, nullptr},
      {WithLine(s, 1, "\xEF\xBB\xBF" "1.0"), 1, nullptr},
      {WithLine(s, 2, "telnet"), 2,
       "ERROR: /BBS/NODE4/BBSDEV.DRP line 2 (communications type): \"telnet\" is no "
       "communications type this door knows."},
      {WithLine(s, 2, "winserial"), 2, nullptr},
      {WithLine(WithLine(s, 2, "socket"), 3, ""), 3,
       "ERROR: /BBS/NODE4/BBSDEV.DRP line 3 (communications parameters): \"\" is not the socket "
       "descriptor a socket call needs."},
      {WithLine(WithLine(s, 2, "socket"), 3, "-1"), 3, nullptr},
      {WithLine(WithLine(s, 2, "serial"), 3, "5"), 3, nullptr},
      {WithLine(WithLine(s, 2, "serial"), 3, "COM1"), 3, nullptr},
      {WithLine(WithLine(s, 2, "fossil"), 3, "4"), 3, nullptr},
      {WithLine(WithLine(s, 2, "uart"), 3, "3F8"), 3, nullptr},
      {WithLine(WithLine(s, 2, "uart"), 3, "3F8,16"), 3, nullptr},
      {WithLine(WithLine(s, 2, "uart"), 3, "1000,4"), 3, nullptr},
      {WithLine(s, 4, ""), 4,
       "ERROR: /BBS/NODE4/BBSDEV.DRP line 4 (user alias): the caller's name is empty."},
      {WithLine(s, 5, ""), 5,
       "ERROR: /BBS/NODE4/BBSDEV.DRP line 5 (unique user key): the key that names the fighter "
       "is empty."},
      {WithLine(s, 5, std::string(1025, 'k')), 5,
       "ERROR: /BBS/NODE4/BBSDEV.DRP line 5 is longer than 1024 bytes."},
      {WithLine(s, 6, "wide"), 6, nullptr},
      {WithLine(s, 6, "0"), 6, nullptr},
      {WithLine(s, 7, "-24"), 7, nullptr},
      {WithLine(s, 8, "yes"), 8, nullptr},
      {WithLine(s, 11, "2026-12-31 22:10"), 11, nullptr},
      {WithLine(s, 11, "2026-02-30T22:10:00Z"), 11, nullptr},
      {WithLine(s, 11, "2026-12-31T22:10:00"), 11, nullptr},
      {WithLine(s, 12, "ISO-8859-1"), 12,
       "ERROR: /BBS/NODE4/BBSDEV.DRP line 12 (character set): \"ISO-8859-1\" is no character "
       "set this door sends (IBM437, CP437, UTF-8, US-ASCII)."},
      {WithLine(s, 12, "windows-1252"), 12, nullptr},
      {WithLine(s, 18, "three"), 18, nullptr},
      {WithLine(s, 19, ""), 19, nullptr},
      {WithLine(s, 15, "Bars\tBoard"), 15,
       "ERROR: /BBS/NODE4/BBSDEV.DRP line 15 (board name): holds a control byte, which no field "
       "of BBSDEV.DRP may."},
  };
  for (const Case& c : cases) {
    StartUpOutcome out = Start(c.contents);
    EXPECT_FALSE(out.ready) << c.contents;
    // "line N" with no digit after it: line 1 is not line 18.
    const std::string& m = out.console_message;
    const std::string want = "line " + std::to_string(c.line);
    bool named = false;
    for (size_t at = m.find(want); at != std::string::npos; at = m.find(want, at + 1))
      named = named || at + want.size() == m.size() || !std::isdigit(m[at + want.size()]);
    EXPECT_TRUE(named) << m << " (expected line " << c.line << ")";
    // Cases without a pinned text are held only to the line number, so their wording may change
    // freely.
    if (c.message != nullptr) {
      EXPECT_EQ(out.console_message, c.message);
    }
  }
}

TEST(BbsdevTimeTest, MinutesUntilTheLogoffTimeRoundedDown) {
  struct Case {
    const char* logoff;
    int64_t seconds_before;  // now, this long before the sample's logoff instant
    const char* minutes;
  };
  // One second short of 45 minutes is 2699 seconds, which gives 44. A time already past gives 0
  // and not a negative number. A hundred days are 144000 minutes, cut to 32767, the largest signed
  // 16-bit value. The offsets are taken off before comparing: 17:10 at -05:00 and 01:10 the next
  // day at +03:00 are both 22:10 UTC. An empty line gives 60 whatever the clock says.
  const Case cases[] = {
      {"2026-12-31T22:10:00+00:00", 45 * 60, "45"},
      {"2026-12-31T22:10:00+00:00", 45 * 60 - 1, "44"},
      {"2026-12-31T22:10:00Z", 59, "0"},
      {"2026-12-31T22:10:00+00:00", -600, "0"},  // already past
      {"2026-12-31T17:10:00-05:00", 30 * 60, "30"},  // the same instant in New York
      {"2027-01-01T01:10:00+03:00", 90 * 60, "90"},
      {"2026-12-31t22:10:00.75z", 10 * 60, "10"},
      {"2026-12-31T22:10:00+00:00", 100LL * 24 * 3600, "32767"},
      {"", 0, "60"},
  };
  // The clock moves and the instant in the file stays, so seconds_before is exactly the time left,
  // apart from the fraction in one case.
  for (const Case& c : cases) {
    StartUpOutcome out = Start(WithLine(Sample(), 11, c.logoff), "/BBS/NODE4/BBSDEV.DRP",
                               kSampleLogoff - c.seconds_before);
    ASSERT_TRUE(out.ready) << c.logoff << ": " << out.console_message;
    EXPECT_EQ(out.caller.TimeLeft, c.minutes) << c.logoff << " " << c.seconds_before;
  }
  StartUpOutcome none = Start(WithLine(Sample(), 11, ""));
  // The note tells a default of 60 minutes apart from a logoff time that really lies an hour
  // ahead.
  EXPECT_EQ(none.caller.ReadNote, "no logoff time given, 60 minutes");
}

TEST(BbsdevTimeTest, Rfc3339DatesAcrossYearsAndLeapDays) {
  EXPECT_EQ(ParseRfc3339("1970-01-01T00:00:00Z"), 0);
  // The year 2000 is a leap year although it is a century, so this is day 11017; leaving out its
  // 29 February would give 86400 seconds less.
  EXPECT_EQ(ParseRfc3339("2000-03-01T00:00:00Z"), 951868800);
  EXPECT_EQ(ParseRfc3339("2024-02-29T12:00:00Z"), 1709208000);
  EXPECT_EQ(ParseRfc3339("2025-02-29T12:00:00Z"), std::nullopt);
  EXPECT_EQ(ParseRfc3339("2026-12-31T22:10:00+00:00"), kSampleLogoff);
  // The offset needs its colon. The two checks after it refuse hour 24 and a blank after the Z, so
  // the text must match to its last byte.
  EXPECT_EQ(ParseRfc3339("2026-12-31T22:10:00+0000"), std::nullopt);
  EXPECT_EQ(ParseRfc3339("2026-12-31T24:00:00Z"), std::nullopt);
  EXPECT_EQ(ParseRfc3339("2026-12-31T22:10:00Z "), std::nullopt);
}

TEST(BbsdevStartUpTest, BbsdevDrpWithAnEmptyTailIsABbsdevCall) {
  FakeFileSystem files;
  // Named by the variable, the file is read as BBSDEV.DRP whatever its name.
  files.files["/BBS/NODE4/CALLER.DAT"] = Sample();
  NoMultitasker none;
  StartUpEnvironment env;
  // The file is stored in upper case and named here in lower case, so it is found only if the name
  // is matched in any case. CommandTail below still holds the spelling given here.
  env.bbsdev_drp = "/bbs/node4/caller.dat";
  env.now_unix = kSampleLogoff - 600;
  // A tail of blanks alone counts as empty, which is what lets the variable be used.
  StartUpOutcome out = StartUp("  ", files, none, env);
  ASSERT_TRUE(out.ready) << out.console_message;
  EXPECT_EQ(out.caller.DropFileType, DropFamily::BbsdevDrp);
  EXPECT_EQ(out.caller.UserName, "Bob");
  EXPECT_EQ(out.caller.TimeLeft, "10");
  EXPECT_EQ(out.caller.CommandTail, "/bbs/node4/caller.dat");
  // A tail given wins over the variable; an empty variable is no drop file.
  files.files["/BBS/NODE1/DOOR.SYS"] = files.files["/BBS/NODE4/CALLER.DAT"];
  // No file of this name exists in the fake, so Unknown shows that the tail was followed; had the
  // variable been used, the family would have been BbsdevDrp.
  EXPECT_EQ(StartUp("/BBS/NODE4/BBSDEV.DRP", files, none, env).caller.DropFileType,
            DropFamily::Unknown);
  env.bbsdev_drp = "";
  EXPECT_EQ(StartUp("", files, none, env).caller.DropFileType, DropFamily::Local);
  // A variable naming a missing file is the not-found error, not a local game.
  env.bbsdev_drp = "/bbs/node9/bbsdev.drp";
  StartUpOutcome missing = StartUp("", files, none, env);
  EXPECT_FALSE(missing.ready);
  EXPECT_EQ(missing.console_message,
            "ERROR: /BBS/NODE9/BBSDEV.DRP not found or BBS type not recognized.");
}

TEST(BbsdevFighterKeyTest, TheAccountKeyNamesTheFighterAndNeverMeetsANamesRecord) {
  CallerRecord keyed;
  keyed.UserName = "Bob";
  keyed.AccountKey = "7";
  CallerRecord named;
  named.UserName = "Bob";
  // Both callers are named Bob, so only the account key can account for the difference. A key that
  // is set takes the place of the name.
  EXPECT_EQ(FighterKeyOf(keyed).line, "%key:7");
  EXPECT_EQ(FighterKeyOf(named).line, "Bob");
  // No name is filed under a key's line, even one that spells it out.
  CallerRecord lookalike;
  lookalike.UserName = "%key:7";
  // If the two lines were equal, a caller could reach another's fighter just by picking this name.
  EXPECT_NE(FighterKeyOf(lookalike).line, FighterKeyOf(keyed).line);
  // The key's own odd bytes are escaped as a name's are.
  keyed.AccountKey = "a%b";
  // The percent sign is byte 25 in hex, so a%b is written as a%25b, while the percent sign of the
  // prefix stays as it is.
  EXPECT_EQ(FighterKeyOf(keyed).line, "%key:a%25b");

  FakeFileSystem files;
  const FighterRecord bob{"Blade", 100, 100, 0, 25, 15, 10};
  const FighterRecord other{"Other", 50, 100, 0, 25, 15, 10};
  // Both records go into the same file system, one under key 7 and one under the name Bob. The
  // differing aliases show which of them each load found.
  ASSERT_EQ(AppendFighter(files, FighterKey::Account("7"), bob), FileResult::Done);
  ASSERT_EQ(AppendFighter(files, "Bob", other), FileResult::Done);
  FighterRecord read;
  ASSERT_EQ(LoadFighter(files, FighterKey::Account("7"), read), FileResult::Done);
  EXPECT_EQ(read.Alias, "Blade");
  // The record variable is used again, so the alias Other also shows that this load replaced what
  // the first one had put there.
  ASSERT_EQ(LoadFighter(files, "Bob", read), FileResult::Done);
  EXPECT_EQ(read.Alias, "Other");
  EXPECT_EQ(FindFighter(files, FighterKey::Account("8")), FileResult::NotFound);
}

}  // namespace
}  // namespace vornhalt
