// The league on real folders: the spool in a door directory, a mailer's outbound and
// secure inbound beside it. PLAYER.FIL is held in memory.
#include "game/league.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "game/player_file.h"
#include "tests/support/fakes/files_fake.h"
#include "tests/support/fakes/log_sink_fake.h"
#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so contents alone do not tell a missing
// file from an empty one; the tests use fs::exists for that.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Money comes before score here, while a LeagueFighter takes score before money. Both are cut to
// 16 bits, so a test has to stay between -32768 and 32767. Records are simply appended to one
// another to make up a PLAYER.FIL.
std::string Record(const std::string& name, const std::string& alias, int money, int score) {
  FighterRecord r{alias, static_cast<int16_t>(money), 100, static_cast<int16_t>(score), 25, 15, 10};
  return RecordText(FighterKey(name), r);
}

// The defaults make a packet that a board of league 7 can take, with one fighter of score 50 and
// money 10. A refusal test then spoils what it is about.
LeaguePacket PacketOf(const std::string& id, uint64_t sequence,
                      std::vector<LeagueFighter> fighters = {{"Guest", 50, 10}}, int32_t league = 7) {
  LeaguePacket p;
  p.league = league;
  p.board = id;
  p.name = "Board " + id;
  p.sequence = sequence;
  p.fighters = std::move(fighters);
  return p;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// GoogleTest builds a new fixture for each test, so folders, log, clock and sleep count start
// afresh. A League made here calls back into the fixture and must not outlive it, which holds
// while it is a local of the test body. Packets go from the inbound into the spool under
// door/LEAGUE, and from there are listed in the mailer's outbound.
class LeagueTest : public ::testing::Test {
 protected:
  LeagueTest() {
    fs::create_directories(tmp / "door");
    fs::create_directories(tmp / "outb");
    fs::create_directories(tmp / "inb");
  }

  // A board of league 7 whose hub is 2:50/1; with members, the hub itself.
  LeagueConfig Config(std::vector<LeagueMember> members = {}) {
    LeagueConfig c;
    c.league = 7;
    // Decided before members is moved into the config below; after the move the list could no
    // longer tell a hub from a board.
    c.board = members.empty() ? "ALPHA" : "HUB";
    c.name = "Alpha Arena";
    c.hub = {2, 50, 1};
    c.outbound = (tmp / "outb").string();
    c.inbound = (tmp / "inb").string();
    c.members = std::move(members);
    return c;
  }

  std::unique_ptr<League> Make(LeagueConfig config) {
    // The lambdas use the fixture's own fields, so a test can set now after the League is made.
    // Sleeping just counts, which keeps the tests quick, and the closing 2 bounds how often a busy
    // node is waited for.
    LeagueServices s{files, log, (tmp / "door").string(), [this] { return now; },
                     [this](int) { ++sleeps; }, 2};
    return std::make_unique<League>(std::move(config), std::move(s));
  }

  // File names carry these addresses in hex, four digits a part: 2:50/2 is 000200320002 in the
  // spool and 00320002 in the outbound of its own zone, since 50 is 0x32. GAMMA is in another
  // zone, which brings in a second outbound folder.
  std::vector<LeagueMember> Members() {
    return {{{2, 50, 2}, "ALPHA"}, {{2, 50, 3}, "BETA"}, {{3, 7, 9}, "GAMMA"}};
  }

  fs::path Spool(const std::string& name) const { return tmp / "door" / "LEAGUE" / name; }
  fs::path Inbound(const std::string& name) const { return tmp / "inb" / name; }
  std::string Flo(const std::string& name) const { return ReadAll(tmp / "outb" / name); }

  std::string Logged() const {
    std::string all;
    for (const std::string& e : sink.events) all += e + "\n";
    return all;
  }

  TempDir tmp{"vh-league"};
  FakeFileSystem files;
  FakeLogSink sink;
  SysopLog log{sink};
  uint64_t now = 1000;
  int sleeps = 0;
};

TEST_F(LeagueTest, ABoardsPacketIsListedForTheHubOnce) {
  // Ann comes second in the file but has the higher score, 40 against 20, so the packet has to
  // list her first.
  files.files["PLAYER.FIL"] = Record("Jane", "Zed", 300, 20) + Record("John", "Ann", 100, 40);
  auto league = Make(Config());
  LeagueRun run = league->Export();
  ASSERT_TRUE(run.exported);
  std::optional<LeaguePacket> own = ReadPacket(ReadAll(Spool("ALPHA.VHL")));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->sequence, 1000u);
  ASSERT_EQ(own->fighters.size(), 2u);
  EXPECT_EQ(own->fighters[0].alias, "Ann");
  EXPECT_EQ(own->fighters[0].score, 40);
  EXPECT_EQ(own->fighters[1].money, 300);
  const std::string sent = Spool("OUT/000200320001/ALPHA.VHL").string();
  EXPECT_EQ(ReadAll(sent), ReadAll(Spool("ALPHA.VHL")));
  EXPECT_EQ(Flo("00320001.flo"), sent + "\n");
  // A lock left behind would keep the mailer away from this node.
  EXPECT_FALSE(fs::exists(tmp / "outb" / "00320001.bsy"));

  // Nothing changed: no new packet.
  EXPECT_FALSE(league->Export().exported);
  // A change while the mailer has not sent it yet: the new packet, still one line.
  files.files["PLAYER.FIL"] = Record("Jane", "Zed", 300, 60) + Record("John", "Ann", 100, 40);
  ASSERT_TRUE(league->Export().exported);
  EXPECT_EQ(Flo("00320001.flo"), sent + "\n");
  own = ReadPacket(ReadAll(sent));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->sequence, 1001u);  // the clock stood still; the sequence did not
  EXPECT_EQ(own->fighters[0].alias, "Zed");

  // Once the mailer has sent it (its mark), the next packet is listed again.
  WriteAll(tmp / "outb" / "00320001.flo", "~" + sent + "\n");
  files.files["PLAYER.FIL"] += Record("Kim", "Kai", 1, 1);
  ASSERT_TRUE(league->Export().exported);
  // The line marked as sent stays untouched and a fresh one follows it. An entry not yet sent
  // needs no second line, because the copy it names has been replaced in place.
  EXPECT_EQ(Flo("00320001.flo"), "~" + sent + "\n" + sent + "\n");
}

TEST_F(LeagueTest, TheSequenceOnlyGrowsEvenWhenTheSpoolIsLost) {
  files.files["PLAYER.FIL"] = Record("Jane", "Zed", 300, 20);
  auto league = Make(Config());
  now = 5000;
  league->Export();
  // The score moves by one because an unchanged ranking would not be exported at all.
  files.files["PLAYER.FIL"] = Record("Jane", "Zed", 300, 21);
  now = 10;  // a clock set back
  league->Export();
  // The clock says 10, below the last 5000, so the last number plus one is used.
  EXPECT_EQ(ReadPacket(ReadAll(Spool("ALPHA.VHL")))->sequence, 5001u);
  // With the spool the last number is gone too, and the clock alone decides. It reads 6000, above
  // the 5001 already used, so other boards can still take the packet as newer.
  fs::remove_all(tmp / "door" / "LEAGUE");
  now = 6000;
  league->Export();
  EXPECT_EQ(ReadPacket(ReadAll(Spool("ALPHA.VHL")))->sequence, 6000u);
}

TEST_F(LeagueTest, ABusyNodeWaitsForTheNextRun) {
  files.files["PLAYER.FIL"] = Record("Jane", "Zed", 300, 20);
  WriteAll(tmp / "outb" / "00320001.bsy", "4711\n");
  auto league = Make(Config());
  league->Export();
  EXPECT_FALSE(fs::exists(tmp / "outb" / "00320001.flo"));
  EXPECT_EQ(sleeps, 2);  // the bounded wait, then given up
  EXPECT_NE(Logged().find("busy"), std::string::npos) << Logged();
  EXPECT_TRUE(fs::exists(tmp / "outb" / "00320001.bsy"));  // the mailer's, left alone
  fs::remove(tmp / "outb" / "00320001.bsy");
  // The player file has not changed since; the run has to pick up the packet left waiting and list
  // it.
  league->Run(std::nullopt, {});
  EXPECT_EQ(Flo("00320001.flo"), Spool("OUT/000200320001/ALPHA.VHL").string() + "\n");
  EXPECT_FALSE(fs::exists(Spool("OUT/000200320001/ALPHA.NEW")));
}

TEST_F(LeagueTest, ABoardTakesTheHubsPacketsAndRefusesBadOnes) {
  auto league = Make(Config());
  WriteAll(Inbound("beta.vhl"), WritePacket(PacketOf("BETA", 50, {{"Bee", 90, 1}})));
  WriteAll(Inbound("notes.txt"), "mail, not ours");
  LeagueRun run = league->Run(FtnAddress{2, 50, 1}, {});
  EXPECT_EQ(run.imported, 1);
  EXPECT_TRUE(run.ladder_changed);
  EXPECT_FALSE(fs::exists(Inbound("beta.vhl")));
  EXPECT_TRUE(fs::exists(Inbound("notes.txt")));
  EXPECT_TRUE(fs::exists(Spool("BOARDS/BETA.VHL")));
  const std::string standing = ReadAll(Spool("BOARDS/BETA.VHL"));

  std::string huge(3 * kLongestPacket, 'x');
  // A sender is given just where it is the point: 2:50/3 is not this board's hub. A sequence equal
  // to the stored 50 is refused like a lower one, and the huge file is three times the longest
  // packet.
  const struct {
    const char* what;
    std::string name;
    std::string bytes;
    std::optional<FtnAddress> from;
  } bad[] = {
      {"old sequence", "b1.VHL", WritePacket(PacketOf("BETA", 50, {{"Old", 999, 9}})), {}},
      {"older sequence", "b2.VHL", WritePacket(PacketOf("BETA", 3, {{"Old", 999, 9}})), {}},
      {"another league", "b3.VHL", WritePacket(PacketOf("BETA", 99, {{"Old", 999, 9}}, 8)), {}},
      {"this board's own id", "b4.VHL", WritePacket(PacketOf("ALPHA", 99)), {}},
      {"not from the hub", "b5.VHL", WritePacket(PacketOf("BETA", 99)), FtnAddress{2, 50, 3}},
      {"truncated", "b6.VHL", WritePacket(PacketOf("BETA", 99)).substr(0, 60), {}},
      {"huge", "b7.VHL", huge, {}},
      {"binary", "b8.VHL", std::string("\x00\xff\x1b[2J", 6), {}},
      {"control bytes in a name", "b9.VHL", [] {
         std::string p = WritePacket(PacketOf("BETA", 99, {{"Evil", 999, 9}}));
         p[p.find("Evil")] = '\x1b';  // the check no longer holds either
         return p;
       }(), {}},
  };
  for (const auto& c : bad) {
    WriteAll(Inbound(c.name), c.bytes);
    // Marks the first event of the coming run, so the check below reads this case's message and
    // not an earlier one; the ASSERT before that check keeps the index in range.
    const size_t before = sink.events.size();
    run = league->Run(c.from, {});
    EXPECT_EQ(run.imported, 0) << c.what;
    EXPECT_EQ(run.refused, 1) << c.what;
    EXPECT_FALSE(run.ladder_changed) << c.what;
    EXPECT_EQ(ReadAll(Spool("BOARDS/BETA.VHL")), standing) << c.what;
    EXPECT_FALSE(fs::exists(Spool("BOARDS/ALPHA.VHL"))) << c.what;
    EXPECT_FALSE(fs::exists(Inbound(c.name))) << c.what;
    // The new name takes the file out of later runs: each case counts one refusal although the
    // .bad files of earlier cases still lie there.
    EXPECT_TRUE(fs::exists(Inbound(c.name + ".bad"))) << c.what;
    ASSERT_GT(sink.events.size(), before) << c.what;
    EXPECT_NE(sink.events[before].find("league: refused " + c.name), std::string::npos)
        << sink.events[before];
  }
  // None of them reached the ladder.
  std::optional<LeagueLadder> ladder = league->Ladder();
  ASSERT_TRUE(ladder);
  // There is no PLAYER.FIL here, so this board adds no fighters of its own.
  ASSERT_EQ(ladder->entries.size(), 1u);
  EXPECT_EQ(ladder->entries[0].alias, "Bee");
  EXPECT_EQ(ladder->entries[0].board, "BETA");

  // A newer one replaces the standing.
  WriteAll(Inbound("b10.vhl"), WritePacket(PacketOf("BETA", 51, {{"Bea", 10, 2}})));
  run = league->Run(std::nullopt, {});
  EXPECT_EQ(run.imported, 1);
  // Bea scores 10 against Bee's 90 and still takes her place: the sequence decides, 51 after 50,
  // and the board's earlier packet is replaced whole.
  EXPECT_EQ(league->Ladder()->entries[0].alias, "Bea");
}

TEST_F(LeagueTest, ALinkInTheInboundIsNeverFollowed) {
  auto league = Make(Config());
  // The target is a good packet, so the link itself is the reason for the refusal.
  WriteAll(tmp / "elsewhere.vhl", WritePacket(PacketOf("BETA", 50)));
  fs::create_symlink(tmp / "elsewhere.vhl", Inbound("link.vhl"));
  LeagueRun run = league->Run(std::nullopt, {});
  EXPECT_EQ(run.imported, 0);
  EXPECT_EQ(run.refused, 1);
  EXPECT_FALSE(fs::exists(Spool("BOARDS/BETA.VHL")));
  // The link stays under its own name, unlike the refused files of the test above, which are
  // renamed to .bad.
  EXPECT_TRUE(fs::is_symlink(Inbound("link.vhl")));
}

TEST_F(LeagueTest, OnlyFilesOfTheSecureInboundAreTaken) {
  auto league = Make(Config());
  fs::create_directories(tmp / "insecure");
  WriteAll(tmp / "insecure" / "BETA.VHL", WritePacket(PacketOf("BETA", 50)));
  // A file of the same name in the secure inbound is another session's: a file named
  // elsewhere never stands for it.
  WriteAll(Inbound("BETA.VHL"), WritePacket(PacketOf("BETA", 60)));
  // Both paths lead out of the inbound, the second by way of a .. step. Naming files limits the
  // run to them, so the good BETA.VHL in the inbound stays where it is.
  LeagueRun run = league->Run(FtnAddress{2, 50, 1}, {(tmp / "insecure" / "BETA.VHL").string(),
                                                     (tmp / "inb" / ".." / "insecure" / "BETA.VHL").string()});
  EXPECT_EQ(run.imported, 0);
  EXPECT_FALSE(fs::exists(Spool("BOARDS/BETA.VHL")));
  EXPECT_TRUE(fs::exists(tmp / "insecure" / "BETA.VHL"));
  EXPECT_TRUE(fs::exists(Inbound("BETA.VHL")));
  EXPECT_EQ(Count(Logged(), "not a file of the secure inbound"), 2u) << Logged();
  // The mailer naming the file it put in the inbound, by a path of its own.
  run = league->Run(FtnAddress{2, 50, 1}, {(tmp / "inb" / "." / "BETA.VHL").string()});
  EXPECT_EQ(run.imported, 1);
  EXPECT_EQ(ReadPacket(ReadAll(Spool("BOARDS/BETA.VHL")))->sequence, 60u);
}

TEST_F(LeagueTest, TheHubSendsEachMembersPacketToEveryOtherMember) {
  files.files["PLAYER.FIL"] = Record("Sysop", "Hubby", 5, 5);
  auto hub = Make(Config(Members()));
  WriteAll(Inbound("ALPHA.VHL"), WritePacket(PacketOf("ALPHA", 77, {{"Zed", 60, 3}})));
  LeagueRun run = hub->Run(FtnAddress{2, 50, 2}, {Inbound("ALPHA.VHL").string()});
  EXPECT_EQ(run.imported, 1);
  // Three members less the sender makes two; the hub's own packet, which also goes out, is not
  // counted here.
  EXPECT_EQ(run.forwarded, 2);
  const std::string to_beta = Spool("OUT/000200320003/ALPHA.VHL").string();
  const std::string to_gamma = Spool("OUT/000300070009/ALPHA.VHL").string();
  EXPECT_EQ(ReadPacket(ReadAll(to_beta))->sequence, 77u);
  // Beta is in the hub's zone; Gamma's zone 3 has its own outbound beside it.
  EXPECT_NE(Flo("00320003.flo").find(to_beta + "\n"), std::string::npos);
  // The other zone's folder has the zone in three digits after the name, and net 7, node 9 become
  // 00070009.
  EXPECT_NE(ReadAll(tmp / "outb.003" / "00070009.flo").find(to_gamma + "\n"), std::string::npos);
  // Alpha never gets its own packet back, only the hub's.
  EXPECT_EQ(Count(Flo("00320002.flo"), "ALPHA.VHL"), 0u);
  EXPECT_EQ(Count(Flo("00320002.flo"), "HUB.VHL"), 1u);
  EXPECT_EQ(Count(Flo("00320003.flo"), "HUB.VHL"), 1u);
  // The ladder has both boards.
  std::optional<LeagueLadder> ladder = hub->Ladder();
  ASSERT_TRUE(ladder);
  ASSERT_EQ(ladder->entries.size(), 2u);
  EXPECT_EQ(ladder->entries[0].board, "ALPHA");
  EXPECT_EQ(ladder->entries[1].board, "HUB");
}

TEST_F(LeagueTest, TheHubTakesFromAMemberOnlyThatMembersPacket) {
  auto hub = Make(Config(Members()));
  // Beta's session delivering Alpha's id.
  WriteAll(Inbound("x.vhl"), WritePacket(PacketOf("ALPHA", 77)));
  LeagueRun run = hub->Run(FtnAddress{2, 50, 3}, {Inbound("x.vhl").string()});
  EXPECT_EQ(run.imported, 0);
  EXPECT_EQ(run.refused, 1);
  EXPECT_NE(Logged().find("from 2:50/3: board ALPHA is 2:50/2's"), std::string::npos) << Logged();
  // Not a member at all.
  WriteAll(Inbound("y.vhl"), WritePacket(PacketOf("DELTA", 77)));
  run = hub->Run(std::nullopt, {});
  EXPECT_EQ(run.refused, 1);
  EXPECT_FALSE(fs::exists(Spool("BOARDS/DELTA.VHL")));
  // A node that is no member takes nothing, whatever it sent.
  WriteAll(Inbound("z.vhl"), WritePacket(PacketOf("ALPHA", 78)));
  run = hub->Run(FtnAddress{2, 50, 99}, {Inbound("z.vhl").string()});
  EXPECT_EQ(run.imported, 0);
  // Left in place and not renamed, so that a later run can still take it.
  EXPECT_TRUE(fs::exists(Inbound("z.vhl")));
  // The hook for Beta without the file's name leaves Alpha's packet for Alpha's own.
  run = hub->Run(FtnAddress{2, 50, 3}, {});
  EXPECT_EQ(run.imported, 0);
  EXPECT_EQ(run.refused, 0);
  EXPECT_TRUE(fs::exists(Inbound("z.vhl")));
  // From cron, with no sender named, a member's packet is taken.
  run = hub->Run(std::nullopt, {});
  EXPECT_EQ(run.imported, 1);
  EXPECT_FALSE(fs::exists(Inbound("z.vhl")));
  EXPECT_FALSE(fs::exists(Spool("BOARDS/X.VHL")));
}

TEST_F(LeagueTest, TheLadderIsTheFirstHundredOfAllBoards) {
  std::string player;
  // These scores are the even numbers 0 to 118, and Beta's below are the odd ones 1 to 199. No two
  // are equal, so the order does not rest on a tie.
  for (int i = 0; i < 60; ++i) player += Record("N" + std::to_string(i), "Own" + std::to_string(i), i, 2 * i);
  files.files["PLAYER.FIL"] = player;
  auto league = Make(Config());
  EXPECT_FALSE(league->Ladder());  // nothing stored yet
  std::vector<LeagueFighter> beta;
  for (int i = 0; i < 100; ++i) beta.push_back({"B" + std::to_string(i), 2 * i + 1, 0});
  RankFighters(beta);
  WriteAll(Inbound("BETA.VHL"), WritePacket(PacketOf("BETA", 5, beta)));
  league->Run(std::nullopt, {});
  std::optional<LeagueLadder> ladder = league->Ladder();
  ASSERT_TRUE(ladder);
  EXPECT_EQ(ladder->league, 7);
  ASSERT_EQ(ladder->entries.size(), 100u);
  EXPECT_EQ(ladder->entries[0].alias, "B99");  // 199
  EXPECT_EQ(ladder->entries[1].alias, "B98");  // 197: Alpha's best is 118
  for (size_t i = 1; i < ladder->entries.size(); ++i)
    EXPECT_GE(ladder->entries[i - 1].score, ladder->entries[i].score);
  size_t own = 0;
  for (const LadderEntry& e : ladder->entries) own += e.board == "ALPHA";
  // Beta's 40 above 119, then the two boards in turn: Alpha's 118 down to 60.
  EXPECT_EQ(own, 30u);
  // Beta's 41 scores from 199 down to 119 leave 59 places. From 118 on the boards alternate with
  // Alpha first, which gives Alpha 30 and Beta 29, and the last is 118 - 2 * 29 = 60.
  EXPECT_EQ(ladder->entries.back().score, 60);
  EXPECT_EQ(ladder->entries.back().board, "ALPHA");
}

TEST_F(LeagueTest, ABoardWithoutFightersStillHasTheLadder) {
  auto league = Make(Config());
  WriteAll(Inbound("BETA.VHL"), WritePacket(PacketOf("BETA", 5)));
  LeagueRun run = league->Run(std::nullopt, {});
  EXPECT_TRUE(run.ladder_changed);
  EXPECT_TRUE(run.exported);  // its empty packet goes out once
  EXPECT_EQ(ReadPacket(ReadAll(Spool("ALPHA.VHL")))->fighters.size(), 0u);
  EXPECT_EQ(league->Ladder()->entries.size(), 1u);
  EXPECT_FALSE(league->Run(std::nullopt, {}).ladder_changed);
}

TEST_F(LeagueTest, TheRankingASaveHandsOnIsSentWithoutReadingTheFileAgain) {
  // The file says otherwise: only the save's ranking may reach the packet.
  files.files["PLAYER.FIL"] = Record("Jane", "Zed", 300, 20);
  auto league = Make(Config());
  std::vector<LeagueFighter> best;
  for (int i = 0; i < 120; ++i) best.push_back({"F" + std::to_string(i), 500 - i, i});
  ASSERT_TRUE(league->Export(&best).exported);
  std::optional<LeaguePacket> own = ReadPacket(ReadAll(Spool("ALPHA.VHL")));
  ASSERT_TRUE(own);
  ASSERT_EQ(own->fighters.size(), kPacketFighters);
  EXPECT_EQ(own->fighters[0].alias, "F0");
  // The hundredth fighter is F99 with 500 - 99 = 401; the twenty after it are cut off.
  EXPECT_EQ(own->fighters[99].score, 401);
}

TEST_F(LeagueTest, ADamagedPlayerFileSendsNothing) {
  // The third record has a word where a number belongs. The two good records before it do not go
  // out alone: a partial ranking would replace the full one that other boards hold.
  files.files["PLAYER.FIL"] = Record("Jane", "Zed", 300, 20) + "\"Kim\"\r\nKai\r\nlots\r\n";
  auto league = Make(Config());
  EXPECT_FALSE(league->Export().exported);
  EXPECT_FALSE(fs::exists(Spool("ALPHA.VHL")));
  EXPECT_NE(Logged().find("PLAYER.FIL"), std::string::npos);
}

}  // namespace
}  // namespace vornhalt
