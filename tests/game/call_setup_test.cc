/*
 * Checks the decisions the door takes while a call is being set up and ended: where the log goes,
 * whether standard output and standard error reach the caller, and what the log and the exit
 * reason say. Most tests hand plain values to one free function and compare its answer, so no real
 * call is made. The descriptor test needs real files, because sharing a file is a property of open
 * descriptors. The hang-up test drives a whole door fixture, and the status row test prints on a
 * text buffer of its own.
 */
#include "game/call_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game/sysop_log.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fakes/files_fake.h"
#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

TEST(CallSetupTest, TheLogIsTheNamedFileElseTheDoorDirectorysInAnyCase) {
  FakeFileSystem files;
  EXPECT_EQ(LogPath(nullptr, files), "VORNHALT.LOG");
  EXPECT_EQ(LogPath("", files), "VORNHALT.LOG");
  // Once a lower-case file exists, the default name resolves to the spelling on disk, so an
  // existing log is continued instead of a second one being started beside it.
  files.files["vornhalt.log"] = "an older call\n";
  EXPECT_EQ(LogPath(nullptr, files), "vornhalt.log");
  EXPECT_EQ(LogPath("/var/log/doors.log", files), "/var/log/doors.log");
}

// A named line settles the question alone: stdio gives true and tcp gives false, whatever the drop
// file. Without a line the drop file's name decides, and BBSDEV_DRP counts only when the tail is
// empty or blank. That is why door.sys in the tail gives false even with a bbsdev.drp in the
// variable.
TEST(CallSetupTest, StandardOutputMayBeTheCallerOfAStdioLineOrAHandleDropFile) {
  struct Case {
    const char* line;
    const char* tail;
    const char* bbsdev;
    bool may_be_caller;
  };
  const Case cases[] = {
      {nullptr, "", nullptr, false},                     // a local game
      {nullptr, "/bbs/node1/door.sys", nullptr, false},  // a serial port's drop file
      {"stdio", "/bbs/node1/door.sys", nullptr, true},
      {"tcp:127.0.0.1:2323", "/bbs/node1/door.sys", nullptr, false},
      {nullptr, "/bbs/node1/door32.sys", nullptr, true},  // any case
      {nullptr, "/bbs/node1/BBSDEV.DRP", nullptr, true},
      {nullptr, "", "/bbs/node1/bbsdev.drp", true},  // the tail left empty
      {nullptr, "   ", "/bbs/node1/bbsdev.drp", true},
      {nullptr, "", "", false},                                          // set but empty
      {nullptr, "/bbs/node1/door.sys", "/bbs/node1/bbsdev.drp", false},  // the tail wins
  };
  for (const Case& c : cases)
    EXPECT_EQ(StdoutMayBeCaller(c.line, c.tail, c.bbsdev), c.may_be_caller)
        << (c.line ? c.line : "(no line)") << " | " << c.tail << " | "
        << (c.bbsdev ? c.bbsdev : "(no BBSDEV_DRP)");
}

TEST(CallSetupTest, StandardErrorIsTheCallersLineOnlyWhenStdioSharesItsFile) {
  TempDir dir("vh-call-setup");
  const int out = open((dir.path() / "out").c_str(), O_CREAT | O_WRONLY, 0600);
  const int other = open((dir.path() / "err").c_str(), O_CREAT | O_WRONLY, 0600);
  // The duplicate has another number but the same open file as out, so comparing descriptor
  // numbers would fail the first expectation below. The err file covers the opposite case.
  const int same = dup(out);
  ASSERT_GE(out, 0);
  ASSERT_GE(other, 0);
  ASSERT_GE(same, 0);
  EXPECT_TRUE(StderrIsCallersLine("stdio", out, same));
  EXPECT_FALSE(StderrIsCallersLine("stdio", out, other));
  EXPECT_FALSE(StderrIsCallersLine("tcp:127.0.0.1:2323", out, same));  // not stdio
  EXPECT_FALSE(StderrIsCallersLine("", out, same));
  EXPECT_FALSE(StderrIsCallersLine("stdio", out, 999));  // a closed descriptor
  close(out);
  close(other);
  close(same);
}

// The first argument outweighs the owner: when it is true even a console owned by the sysop gives
// false. When it is false, a missing owner counts as the sysop's, while kNone does not.
TEST(CallSetupTest, StandardErrorIsTheSysopsUnlessItMayBeTheCallers) {
  EXPECT_TRUE(StderrIsSysops(false, std::nullopt));  // a file or pipe
  EXPECT_TRUE(StderrIsSysops(false, ConsoleOwner::kSysop));
  EXPECT_FALSE(StderrIsSysops(true, std::nullopt));
  EXPECT_FALSE(StderrIsSysops(true, ConsoleOwner::kSysop));
  EXPECT_FALSE(StderrIsSysops(false, ConsoleOwner::kMaybeCaller));
  EXPECT_FALSE(StderrIsSysops(false, ConsoleOwner::kCallersLine));
  EXPECT_FALSE(StderrIsSysops(false, ConsoleOwner::kNone));
}

// With a line named, port texts that mean zero ("0", empty, "COM0") become "1", and a real port
// such as "3" is kept. Without a line the text passes through unchanged, so "0" stays a local
// game.
TEST(CallSetupTest, ANamedLineMakesAPortZeroCallRemote) {
  struct Case {
    const char* port;
    const char* line;
    const char* told;
  };
  const Case cases[] = {
      {"0", "tcp:127.0.0.1:2323", "1"},
      {"", "stdio", "1"},
      {"COM0", "stdio", "1"},
      {"3", "stdio", "3"},
      {"0", "", "0"},
      {"2", "", "2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComPortForLine(c.port, c.line), c.told) << c.port << " on " << c.line;
}

TEST(CallSetupTest, TheMonitorsListTheLinesKindWithoutItsAddress) {
  EXPECT_EQ(MonitorLineKind("telnet:127.0.0.1:2323"), "telnet");
  EXPECT_EQ(MonitorLineKind("stdio"), "stdio");
  EXPECT_EQ(MonitorLineKind("serial port 2"), "serial port 2");
  EXPECT_EQ(MonitorLineKind(""), "");
}

TEST(CallSetupTest, TheLogSpeaksOfTheConsoleWhenHeadlessOrWhenItMayBeTheCallers) {
  const ConsoleVerdict maybe{ConsoleOwner::kMaybeCaller,
                             "the door leads the session of its terminal"};
  const ConsoleVerdict sysop{ConsoleOwner::kSysop, ""};
  // When not headless, a console that is the sysop's or absent gives no event at all, and the log
  // stays silent about it.
  EXPECT_EQ(ConsoleEvent(false, sysop, true, false), std::nullopt);
  EXPECT_EQ(ConsoleEvent(false, {ConsoleOwner::kNone, "no terminal"}, true, false), std::nullopt);
  // The expected text comes from ConsoleVerdictEvent, so its wording can change there without
  // touching this test. The last two flags are tried both ways round, to show that they are handed
  // on in order.
  EXPECT_EQ(ConsoleEvent(false, maybe, true, false), ConsoleVerdictEvent(maybe, true, false));
  EXPECT_EQ(ConsoleEvent(false, maybe, false, true), ConsoleVerdictEvent(maybe, false, true));
  const ConsoleVerdict asked{ConsoleOwner::kNone, kNoLocalDisplayReason};
  EXPECT_EQ(ConsoleEvent(true, asked, true, false),
            std::string("console: none, the door runs headless (watch it with "
                        "vornhalt-monitor): ") +
                kNoLocalDisplayReason);
  // Asked for no local display, the door says so whatever the terminal was.
  EXPECT_EQ(
      ConsoleEvent(true, maybe, true, false),
      "console: none, the door runs headless (watch it with vornhalt-monitor): " + maybe.reason);
}

// Vectors compare in order, so VORNHALT_CONSOLE must come before VORNHALT_DOOR. The program's path
// is passed on as given, relative or not.
TEST(CallSetupTest, ReturnBatKeepsTheDoubtAboutTheTerminalAndFindsThisProgram) {
  using Env = std::vector<std::string>;
  EXPECT_EQ(ReturnScriptEnvironment(ConsoleOwner::kSysop, "/usr/bin/vornhalt"),
            (Env{"VORNHALT_DOOR=/usr/bin/vornhalt"}));
  EXPECT_EQ(ReturnScriptEnvironment(ConsoleOwner::kNone, "./vornhalt"),
            (Env{"VORNHALT_DOOR=./vornhalt"}));
  EXPECT_EQ(ReturnScriptEnvironment(ConsoleOwner::kMaybeCaller, "/opt/vh/vornhalt"),
            (Env{"VORNHALT_CONSOLE=caller", "VORNHALT_DOOR=/opt/vh/vornhalt"}));
  EXPECT_EQ(ReturnScriptEnvironment(ConsoleOwner::kCallersLine, "/opt/vh/vornhalt"),
            (Env{"VORNHALT_CONSOLE=caller", "VORNHALT_DOOR=/opt/vh/vornhalt"}));
}

TEST(CallSetupTest, TheCharsetAnswerIsLoggedByName) {
  EXPECT_EQ(CharsetAskedEvent(CallerCharset::kCp437),
            std::string("the caller's terminal was asked for its character set: ") +
                CallerCharsetName(CallerCharset::kCp437));
  // Two character sets must give different texts, which the first check alone would not show if
  // every set had the same name.
  EXPECT_NE(CharsetAskedEvent(CallerCharset::kUtf8), CharsetAskedEvent(CallerCharset::kCp437));
}

// A lone "lost carrier" is replaced, since the signal reports the same loss. Once another reason
// stands before it, nothing is removed and the signal is appended with ", then ".
TEST(CallSetupTest, AHangUpSignalTakesTheLostCarriersPlaceOrFollowsTheOtherReasons) {
  struct Case {
    std::vector<const char*> before;
    const char* after;
  };
  const Case cases[] = {
      {{}, "hang-up signal"},
      {{"lost carrier"}, "hang-up signal"},
      {{"quit"}, "quit, then hang-up signal"},
      {{"notice: the save failed", "lost carrier"},
       "notice: the save failed, then lost carrier, then hang-up signal"},
  };
  for (const Case& c : cases) {
    // Reasons pile up in the door, so each row needs a fresh fixture or it would inherit those of
    // the row before.
    DoorFixture f;
    for (const char* why : c.before) f.door.AddExitReason(why);
    NoteHangupSignal(f.door);
    EXPECT_EQ(f.door.ExitReason(), c.after);
  }
}

TEST(CallSetupTest, TheEndReasonIsTheStatusRowsWordsTrimmed) {
  TextBuffer screen;
  EXPECT_EQ(EndReasonOnStatusRow(screen), "");
  // Rows count from 1, so kScreenRows is the bottom row itself. The leading blanks check that the
  // words are trimmed.
  screen.FastPrint("   Returning to BBS...", kScreenRows, 1, 0x07);
  EXPECT_EQ(EndReasonOnStatusRow(screen), "Returning to BBS...");
  // Only the bottom row counts.
  TextBuffer other;
  other.FastPrint("Hanging Up...", kScreenRows - 1, 1, 0x07);
  EXPECT_EQ(EndReasonOnStatusRow(other), "");
}

}  // namespace
}  // namespace vornhalt
