// The bulletins from the real door: a call's saves write them, `vornhalt --bulletins`
// writes them on demand, and a real browser shows every alias of scores.html as text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/bulletins.h"
#include "lowlevel/cp437.h"
#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"

namespace vornhalt::e2e {
namespace {

// The names are relative to the output folder, so a test with VORNHALT_BULLETINS set puts that
// folder in front.
const std::vector<std::string> kBulletinFiles = {"SCORES.ANS", "SCORES.ASC", "scores.html",
                                                 "scores.json"};

// The lower score is stored first: Annie has 5 and Cyclone 40, so bulletins listed in file order
// instead of by score would fail the place checks. In each record the third value is the money and
// the fifth the score.
std::string Others() {
  return RecordText({"Ann Lee", "Annie", 10, 100, 5, 25, 15, 10}) +
         RecordText({"Cy Dee", "Cyclone", 900, 100, 40, 25, 15, 10});
}

// Jinx is last in PLAYER.FIL, but her 20 falls between Cyclone's 40 and Annie's 5, so she must
// come out at place 2.
TEST(BulletinsCallTest, ACallsSavesLeaveTheFourFiles) {
  DoorDir dir;
  dir.Write("door.sys", DoorSys("Jane Doe"));
  dir.Write("PLAYER.FIL", Others() + RecordText({"Jane Doe", "Jinx", 300, 100, 20, 25, 15, 10}));
  // Absent before the call, so their presence afterwards can only be the door's doing.
  for (const std::string& name : kBulletinFiles) ASSERT_FALSE(dir.Exists(name)) << name;
  DoorProcess door({.dir = dir.path(),
                    .args = {"door.sys"},
                    .env = {{"VORNHALT_LINE", "stdio"}},
                    .terminal = SpawnOptions::Terminal::BbsPty});
  // Each step must succeed before the next key is typed; a key landing in the wrong prompt would
  // make the later checks meaningless, hence ASSERT.
  ASSERT_TRUE(door.Answer("\r", "\x1b[15;31H")) << Printable(door.Output());
  ASSERT_TRUE(door.Answer("\r", "Would you like to see instructions? "));
  ASSERT_TRUE(door.Answer("6\r", "What Would Like To Do? "));
  ASSERT_TRUE(door.Answer("Q", "Press Any Key To Continue......")) << Printable(door.Output());
  // The quit saves the fighter, and the bulletins follow before the door ends.
  door.Type("\r");
  // The exit is awaited before the files are read, since they are written between this last key
  // and the end of the process.
  EXPECT_EQ(door.WaitExit(), 0);
  for (const std::string& name : kBulletinFiles) EXPECT_TRUE(dir.Exists(name)) << name;
  const std::string text = dir.Read("SCORES.ASC");
  // Each search text joins the place to the alias, so finding it proves the rank and the positions
  // need no comparing.
  const size_t cyclone = text.find("  1.  Cyclone"), jinx = text.find("  2.  Jinx"),
               annie = text.find("  3.  Annie");
  EXPECT_NE(cyclone, std::string::npos) << text;
  EXPECT_NE(jinx, std::string::npos) << text;
  EXPECT_NE(annie, std::string::npos) << text;
  EXPECT_NE(dir.Read("scores.json")
                .find("{\"place\": 2, \"alias\": \"Jinx\", \"score\": 20, \"money\": 300}"),
            std::string::npos);
  EXPECT_NE(dir.Read("SCORES.ANS").find("\x1b[0;1;37;40mJinx"), std::string::npos);
  EXPECT_EQ(dir.Read("VORNHALT.LOG").find("bulletins not written"), std::string::npos);
}

// Erin Walsh has no record, so the door asks for an alias. Zed starts at score 0, below Annie's 5,
// and so takes place 3.
TEST(BulletinsCallTest, ANewFightersFirstSaveNamesItAndTheFolderIsTheOneNamed) {
  DoorDir dir;
  // The folder is made beforehand because the door does not create one: a missing folder is an
  // error, as the no/such case below shows.
  fs::create_directory(dir / "web");
  dir.Write("door.sys", DoorSys("Erin Walsh"));
  dir.Write("PLAYER.FIL", Others());
  DoorProcess door({.dir = dir.path(),
                    .args = {"door.sys"},
                    .env = {{"VORNHALT_LINE", "stdio"}, {"VORNHALT_BULLETINS", "web"}},
                    .terminal = SpawnOptions::Terminal::BbsPty});
  ASSERT_TRUE(door.WaitForOutput("What would you like your alias to be? "))
      << Printable(door.Output());
  ASSERT_TRUE(door.WaitIdle());
  door.Type("Zed\r");
  // Written with the new record, before RETURN.BAT takes the call on.
  EXPECT_TRUE(WaitFor([&] {
    // Polled, because the door is still running and the save follows the typed alias at its own
    // pace.
    return dir.Read("web/scores.json").find("{\"place\": 3, \"alias\": \"Zed\", \"score\": 0") !=
           std::string::npos;
  })) << dir.Read("web/scores.json");
  for (const std::string& name : kBulletinFiles) {
    EXPECT_TRUE(dir.Exists("web/" + name)) << name;
    EXPECT_FALSE(dir.Exists(name)) << name << " in the door directory";
  }
}

// `vornhalt --bulletins` run with no terminal, as cron runs it; its exit status.
std::optional<int> RunBulletins(const DoorDir& dir, std::string* output,
                                std::map<std::string, std::string> env = {}) {
  DoorProcess run({.dir = dir.path(),
                   .args = {"--bulletins"},
                   .env = std::move(env),
                   .terminal = SpawnOptions::Terminal::None});
  // An empty status equals no number, so a run that yields none fails a comparison with 0 as well.
  // The output is replaced, not appended, which lets a test reuse one string for several runs.
  const std::optional<int> status = run.WaitExit();
  *output = run.Output();
  return status;
}

TEST(BulletinsCommandTest, WritesTheFourFilesFromTheDoorDirectory) {
  DoorDir dir;
  dir.Write("PLAYER.FIL", Others());
  std::string output;
  EXPECT_EQ(RunBulletins(dir, &output), 0);
  EXPECT_EQ(output, "") << "silent on success, for cron";
  for (const std::string& name : kBulletinFiles) EXPECT_TRUE(dir.Exists(name)) << name;
  // A missing Annie would give npos, the largest value, and this comparison would still hold; the
  // check after it closes that gap.
  EXPECT_LT(dir.Read("SCORES.ASC").find("  1.  Cyclone"),
            dir.Read("SCORES.ASC").find("  2.  Annie"));
  EXPECT_NE(dir.Read("SCORES.ASC").find("  2.  Annie"), std::string::npos);

  // No PLAYER.FIL yet: bulletins that say so.
  DoorDir empty(false);
  EXPECT_EQ(RunBulletins(empty, &output), 0) << output;
  EXPECT_NE(empty.Read("SCORES.ASC").find("No fighter has entered the arena yet."),
            std::string::npos);
  // The key stays with an empty array, so a reader of the JSON meets the same shape with or
  // without fighters.
  EXPECT_NE(empty.Read("scores.json").find("\"fighters\": []"), std::string::npos);
}

// Two kinds of failure are told apart: status 1 when the bulletins could not be made, 2 when the
// command line itself is wrong.
TEST(BulletinsCommandTest, WhatCannotBeDoneIsSaidWithAStatusOtherThanZero) {
  DoorDir dir;
  dir.Write("PLAYER.FIL", Others());
  std::string output;
  // A folder that is not there.
  std::optional<int> status = RunBulletins(dir, &output, {{"VORNHALT_BULLETINS", "no/such"}});
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("vornhalt: bulletins not written in no/such: SCORES.ANS: "),
            std::string::npos)
      << output;
  // A PLAYER.FIL no game wrote (a line longer than any it writes).
  dir.Write("PLAYER.FIL", Others() + std::string(40000, 'x') + "\r\n");
  status = RunBulletins(dir, &output);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("PLAYER.FIL cannot be read whole"), std::string::npos) << output;
  // Two good records precede the overlong line, yet nothing is written from them. The first run
  // was pointed at no/such, so it left nothing here either.
  for (const std::string& name : kBulletinFiles) EXPECT_FALSE(dir.Exists(name)) << name;
  // With a drop file: refused as a wrong option is.
  DoorProcess both({.dir = dir.path(),
                    .args = {"--bulletins", "door.sys"},
                    .terminal = SpawnOptions::Terminal::None});
  EXPECT_EQ(both.WaitExit(), 2);
  EXPECT_NE(both.Output().find("--bulletins takes no drop file"), std::string::npos);
}

// The DOM as headless Chromium renders it; empty when it could not run.
std::string RenderedDom(const fs::path& page, const fs::path& profile) {
  // The word after the script becomes $0, so the profile is $1 and the page $2; passed as
  // arguments, the paths need no escaping inside the script. With exec the status is the browser's
  // own, and dropping stderr leaves only the DOM in the output.
  DoorProcess browser({.dir = page.parent_path(),
                       .program = "/bin/sh",
                       .args = {"-c",
                                "exec chromium --headless --disable-gpu --no-sandbox "
                                "--user-data-dir=\"$1\" --dump-dom \"file://$2\" 2>/dev/null",
                                "sh", profile.string(), page.string()},
                       .terminal = SpawnOptions::Terminal::None});
  // A timeout or a nonzero status gives an empty text, which callers must rule out before checking
  // that something is absent.
  if (browser.WaitExit(60s) != 0) return {};
  return browser.Output();
}

// A text as a browser writes it back into its serialized DOM.
std::string AsSerialized(std::string_view cp437) {
  // One pass over the input, so an ampersand added here is not escaped again: "&amp;lt;" becomes
  // "&amp;amp;lt;". Quotes stay as they are, since serialized text nodes keep them. Control
  // characters are expected as '?', so Bell's \x07 becomes one.
  std::string out;
  for (char ch : cp437) {
    // Plain char may be signed; without the cast \x82 would be negative and pass for a control
    // character.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c < 32 || c == 127)
      out += '?';
    else if (c >= 128)
      out += Utf8Encode(Cp437ToUnicode(c));
    else
      out += ch;
  }
  return out;
}

// The search resumes one character on, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t CountOf(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BulletinsBrowserTest, ChromiumShowsEveryAliasAsTextAndRunsNothing) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  // The title is the tripwire: markup that ran would set it to "pwned". The last alias already
  // looks escaped and must still be shown exactly as typed.
  const std::vector<std::string> aliases = {"<script>document.title='pwned'</script>",
                                            "Tom & Jerry",
                                            "\"Quoted\" One",
                                            "O'Neil",
                                            "Caf\x82 R\x94sti \x9A",
                                            "a<b>c</b>",
                                            "</td></tr></table><h1>broken</h1>",
                                            "<img src=x onerror=\"document.title='pwned'\">",
                                            "Bell\x07 and Esc\x1b[5m",
                                            "&amp;lt;"};
  std::vector<RankedFighter> best;
  LeagueLadder ladder;
  ladder.league = 9;
  // The ladder takes the aliases in reverse, so each one appears once in both tables but beside
  // different neighbours: with i = 3 it is the broken-table alias, on board "B<3>".
  for (size_t i = 0; i < aliases.size(); ++i) {
    best.push_back({aliases[i], static_cast<int32_t>(1000 - i), 5});
    ladder.entries.push_back(
        {aliases[aliases.size() - 1 - i], "B<" + std::to_string(i) + ">", 7, 7});
  }
  DoorDir dir(false);
  dir.Write("scores.html", FormatBulletins(best, &ladder, 1798766100).html);
  const std::string dom = RenderedDom(dir / "scores.html", dir / "profile");
  // This has to stop the test, because the checks for absent tags below would all pass on an empty
  // text.
  ASSERT_FALSE(dom.empty()) << "chromium rendered nothing";
  EXPECT_NE(dom.find("<title>VORNHALT: the board's best fighters</title>"), std::string::npos)
      << "a script ran: " << dom.substr(0, 600);
  EXPECT_EQ(dom.find("pwned</title>"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_EQ(dom.find("<h1>broken"), std::string::npos);
  // Every alias in its cell, in both tables, and no row more or less than given.
  for (const std::string& alias : aliases)
    EXPECT_EQ(CountOf(dom, "<td class=\"alias\">" + AsSerialized(alias) + "</td>"), 2u)
        << AsSerialized(alias);
  // Ten aliases and a heading row make 11 rows a table, 22 in all; an alias that broke out of its
  // cell would upset the count.
  EXPECT_EQ(CountOf(dom, "<tr>"), 2 * (aliases.size() + 1));
  EXPECT_NE(dom.find("<td class=\"board\">B&lt;3&gt;</td>"), std::string::npos);
  // Spelled out in UTF-8 bytes, so this check does not lean on the conversion functions
  // AsSerialized uses.
  EXPECT_NE(dom.find("Caf\xC3\xA9 R\xC3\xB6sti \xC3\x9C"), std::string::npos);
}

// Unlike the test above, which formats the page directly, this one takes the aliases through
// PLAYER.FIL and the real command.
TEST(BulletinsBrowserTest, ThePageTheDoorWritesRendersItsFighters) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  DoorDir dir;
  dir.Write("PLAYER.FIL", Others() + RecordText({"Jo", "<i>Jo & \x82</i>", 1, 100, 3, 25, 15, 10}));
  std::string output;
  ASSERT_EQ(RunBulletins(dir, &output), 0) << output;
  const std::string dom = RenderedDom(dir / "scores.html", dir / "profile");
  ASSERT_FALSE(dom.empty()) << "chromium rendered nothing";
  EXPECT_NE(dom.find("<td class=\"alias\">Cyclone</td>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<td class=\"alias\">Annie</td>"), std::string::npos);
  EXPECT_NE(dom.find("<td class=\"alias\">&lt;i&gt;Jo &amp; \xC3\xA9&lt;/i&gt;</td>"),
            std::string::npos);
  EXPECT_EQ(dom.find("<i>"), std::string::npos);
}

}  // namespace
}  // namespace vornhalt::e2e
