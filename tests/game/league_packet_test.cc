/*
 * Checks the text form in which a board's ranking travels through the league, and the LEAGUE.CFG
 * that sets a board up. The packet tests write one sample, damage the bytes and read them back.
 * Where a test is about a field rule, the damaged body is signed again, since a stale checksum
 * would be enough to refuse it. The config tests put text into an in-memory file system and look
 * at presence, config and problem together.
 */
#include "game/league_packet.h"

#include <gtest/gtest.h>

#include <string>

#include "game/league_config.h"
#include "tests/support/fakes/files_fake.h"

namespace vornhalt {
namespace {

// Bo has Ann's score and more money yet stands after her, so the round trip also shows that
// writing keeps the order it is given. The negative amount, the comma and the byte above 127 must
// survive as well.
LeaguePacket Sample() {
  LeaguePacket p;
  p.league = 7;
  p.board = "ALPHA2";
  p.name = "Alpha's Arena";
  p.sequence = 1798765432;
  p.fighters = {{"Zed the \x82lite", 120, 340}, {"Ann", 80, -5}, {"Bo, Jr", 80, 1000}};
  return p;
}

// The body signed as a packet's end line signs it, so that a test reaches the rule it
// is about and not the check.
std::string Signed(const std::string& body) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", Crc32(body));
  return body + "end " + std::to_string(body.size()) + " " + hex + "\n";
}

std::string Body(const std::string& packet) {
  // Searched from the back, because a name or alias may itself contain "end ".
  return packet.substr(0, packet.rfind("end "));
}

TEST(LeaguePacketTest, ReadsBackWhatItWrites) {
  const LeaguePacket p = Sample();
  const std::string bytes = WritePacket(p);
  EXPECT_TRUE(bytes.starts_with("VORNHALT-LEAGUE 1\nleague 7\nboard ALPHA2\n")) << bytes;
  std::string why;
  std::optional<LeaguePacket> back = ReadPacket(bytes, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->league, 7);
  EXPECT_EQ(back->board, "ALPHA2");
  EXPECT_EQ(back->name, "Alpha's Arena");
  EXPECT_EQ(back->sequence, 1798765432u);
  ASSERT_EQ(back->fighters.size(), 3u);
  EXPECT_EQ(back->fighters[0].alias, "Zed the \x82lite");
  EXPECT_EQ(back->fighters[1].money, -5);
  EXPECT_EQ(back->fighters[2].alias, "Bo, Jr");
  EXPECT_EQ(back->fighters[2].score, 80);
  EXPECT_EQ(back->fighters[2].money, 1000);
}

TEST(LeaguePacketTest, EveryCutShortPacketIsRefused) {
  const std::string bytes = WritePacket(Sample());
  // The longest cut drops just the final newline, so a packet whose last line is not ended is
  // refused too.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(ReadPacket(bytes.substr(0, n))) << "cut at " << n;
}

TEST(LeaguePacketTest, AnyChangedByteIsRefused) {
  const std::string bytes = WritePacket(Sample());
  const size_t end_line = bytes.rfind("end ");
  for (size_t i = 0; i < end_line; ++i) {
    std::string changed = bytes;
    // Flipping the lowest bit gives a different byte whatever the value was, and a CRC-32 catches
    // any single flipped bit.
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(ReadPacket(changed)) << "byte " << i;
  }
}

TEST(LeaguePacketTest, BadPacketsAreRefused) {
  const std::string good = Body(WritePacket(Sample()));
  // Swaps the first occurrence and signs the result, so that length and checksum match and the
  // changed field is what gets refused. A text that is not found fails the expectation and then
  // makes replace throw, as npos lies past the end; keep the cases in step with Sample().
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return Signed(s.replace(at, from.size(), to));
  };
  std::string many = "VORNHALT-LEAGUE 1\nleague 7\nboard B\nname B\nsequence 5\nfighters 101\n";
  for (int i = 0; i < 101; ++i) many += "fighter 1 1 F" + std::to_string(i) + "\n";
  std::string huge = good;
  while (huge.size() <= kLongestPacket) huge += "fighter 1 1 X\n";
  // Texts with a NUL inside are built with their length, since a plain literal would end at it.
  // Several cases sit just past an edge: 41 characters for a name or alias, and 4294967296, 2 to
  // the 32nd, for a score.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"binary", std::string("\x00\x01\xff\xfe\x1b[2J\n", 9)},
      {"unknown magic", replaced("VORNHALT-LEAGUE 1", "VORNHALT-LEAGUE 2")},
      {"no magic", Signed("league 7\nboard A\n")},
      {"league zero", replaced("league 7", "league 0")},
      {"league negative", replaced("league 7", "league -7")},
      {"league not a number", replaced("league 7", "league 7x")},
      {"lower-case id", replaced("board ALPHA2", "board alpha2")},
      {"id with a path", replaced("board ALPHA2", "board ../X")},
      {"id with a slash", replaced("board ALPHA2", "board A/B")},
      {"id too long", replaced("board ALPHA2", "board ABCDEFGHI")},
      {"empty id", replaced("board ALPHA2", "board ")},
      {"name with escape", replaced("Alpha's Arena", "Alpha\x1b[2J")},
      {"name too long", replaced("Alpha's Arena", std::string(41, 'n'))},
      {"alias with escape", replaced("Ann", "A\x1b[31mnn")},
      {"alias with a bell", replaced("Ann", "A\anne")},
      {"alias with DEL", replaced("Ann", "A\x7fnn")},
      {"alias with CR", replaced("Ann", "A\rnn")},
      {"alias with a NUL", replaced("Ann", std::string("A\0nn", 4))},
      {"alias too long", replaced("Ann", std::string(41, 'a'))},
      {"empty alias", replaced("fighter 80 -5 Ann", "fighter 80 -5 ")},
      {"sequence zero", replaced("sequence 1798765432", "sequence 0")},
      {"sequence negative", replaced("sequence 1798765432", "sequence -1")},
      {"sequence with a leading zero", replaced("sequence 1798765432", "sequence 01798765432")},
      {"money of minus zero", replaced("fighter 80 -5", "fighter 80 -0")},
      {"score not a number", replaced("fighter 80 -5", "fighter 8O -5")},
      {"score past 32 bits", replaced("fighter 80 -5", "fighter 4294967296 -5")},
      {"fewer fighters than counted", replaced("fighters 3", "fighters 4")},
      {"more fighters than counted", replaced("fighters 3", "fighters 2")},
      {"more than a hundred", Signed(many)},
      {"a line after the end", WritePacket(Sample()) + "fighter 9999 9 Me\n"},
      {"a wrong length", [&] {
         std::string s = WritePacket(Sample());
         // The first digit of the length goes up by one, so a body of 161 bytes claims 261. The
         // checksum still fits, as it does not cover the end line.
         const size_t at = s.rfind("end ") + 4;
         return s.replace(at, 1, std::string(1, static_cast<char>(s[at] + 1)));
       }()},
      {"too large", Signed(huge)},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(ReadPacket(c.bytes, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // The table's own fixture holds: the good body signed reads.
  EXPECT_TRUE(ReadPacket(Signed(good)));
}

TEST(LeaguePacketTest, OwnTextsAreCleanedBeforeTheyGoOut) {
  // Just the control byte goes; the printable rest of the escape sequence stays as plain text.
  EXPECT_EQ(PacketText("  Zed\x1b[2J \t", 40), "Zed[2J");
  EXPECT_EQ(PacketText(std::string(50, 'x'), 40), std::string(40, 'x'));
  // Cut to four characters this is "abc" and a blank, so trimming has to follow the cut.
  EXPECT_EQ(PacketText("abc   def", 4), "abc");
  EXPECT_EQ(PacketText("\x01\x02", 40), "");
}

TEST(LeaguePacketTest, FightersRankByScoreThenMoneyTiesInOrder) {
  // b leads with 20. Among the tens c has the most money, and a and d tie on both, so they keep
  // their order; an unstable sort could swap them.
  std::vector<LeagueFighter> f = {{"a", 10, 5}, {"b", 20, 1}, {"c", 10, 9}, {"d", 10, 5}};
  RankFighters(f);
  std::string order;
  for (const auto& x : f) order += x.alias;
  EXPECT_EQ(order, "bcad");
}

TEST(LeagueConfigTest, AddressesAreZoneNetNode) {
  EXPECT_EQ(ReadFtnAddress("2:5020/1"), (FtnAddress{2, 5020, 1}));
  // The domain after the @ is accepted and dropped. Net 0 and node 65535 are still valid, while
  // zone 0 and net 65536 are among the refused.
  EXPECT_EQ(ReadFtnAddress("1:0/65535@fidonet"), (FtnAddress{1, 0, 65535}));
  for (const char* bad : {"", "2:5020", "5020/1", "0:1/1", "2:5020/1.3", "2:-1/1", "2:65536/1",
                          "a:1/1", "2:1/1 ", "2/1:1", "32768:1/1"})
    EXPECT_FALSE(ReadFtnAddress(bad)) << bad;
}

TEST(LeagueConfigTest, WithoutTheFileNothingRuns) {
  FakeFileSystem files;
  const LeagueConfigReading r = ReadLeagueConfig(files);
  EXPECT_FALSE(r.present);
  EXPECT_FALSE(r.config);
}

TEST(LeagueConfigTest, ABoardAndAHub) {
  FakeFileSystem files;
  // The lower-case id comes back in capitals, the spaces around the name are gone, and the blank
  // seventh line adds no member, so this board is not a hub.
  files.files["LEAGUE.CFG"] = "7\r\nalpha\r\n  Alpha's Arena \r\n2:5020/1\r\n/var/spool/ftn/outb\r\n"
                              "/var/spool/ftn/inb\r\n\r\n";
  LeagueConfigReading r = ReadLeagueConfig(files);
  ASSERT_TRUE(r.config) << r.problem;
  EXPECT_EQ(r.config->league, 7);
  EXPECT_EQ(r.config->board, "ALPHA");
  EXPECT_EQ(r.config->name, "Alpha's Arena");
  EXPECT_EQ(r.config->hub, (FtnAddress{2, 5020, 1}));
  EXPECT_EQ(r.config->outbound, "/var/spool/ftn/outb");
  EXPECT_EQ(r.config->inbound, "/var/spool/ftn/inb");
  EXPECT_FALSE(r.config->is_hub());

  files.files["LEAGUE.CFG"] = "7\nHUB\nThe Hub\n2:5020/1\n/o\n/i\n2:5020/2 alpha\n2:5020/3  BETA\n";
  r = ReadLeagueConfig(files);
  ASSERT_TRUE(r.config) << r.problem;
  ASSERT_TRUE(r.config->is_hub());
  ASSERT_EQ(r.config->members.size(), 2u);
  EXPECT_EQ(r.config->members[1].id, "BETA");
  EXPECT_EQ(r.config->MemberWithId("ALPHA")->address, (FtnAddress{2, 5020, 2}));
  EXPECT_EQ(r.config->MemberAt({2, 5020, 3})->id, "BETA");
  EXPECT_EQ(r.config->MemberAt({2, 5020, 4}), nullptr);
}

TEST(LeagueConfigTest, ABadFileIsSaidAndRunsNothing) {
  const std::string six = "7\nA\nName\n2:1/1\n/o\n/i\n";
  // Ids are compared in capitals, so b collides with B, and a with the hub's A. The empty name
  // holds nothing but control bytes, which leaves no text, and 2147483648 is one past the largest
  // signed 32-bit number.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"five lines", "7\nA\nName\n2:1/1\n/o\n"},
      {"league zero", "0\nA\nName\n2:1/1\n/o\n/i\n"},
      {"league word", "seven\nA\nName\n2:1/1\n/o\n/i\n"},
      {"league too big", "2147483648\nA\nName\n2:1/1\n/o\n/i\n"},
      {"id with a path", "7\n../A\nName\n2:1/1\n/o\n/i\n"},
      {"id too long", "7\nABCDEFGHI\nName\n2:1/1\n/o\n/i\n"},
      {"empty name", "7\nA\n\x1b\x07\n2:1/1\n/o\n/i\n"},
      {"bad hub", "7\nA\nName\n2:1\n/o\n/i\n"},
      {"empty outbound", "7\nA\nName\n2:1/1\n \n/i\n"},
      {"empty inbound", "7\nA\nName\n2:1/1\n/o\n\n"},
      {"member without id", six + "2:1/2\n"},
      {"member with bad id", six + "2:1/2 B-1\n"},
      {"member with bad address", six + "2:1 B\n"},
      {"two members one id", six + "2:1/2 B\n2:1/3 b\n"},
      {"two members one address", six + "2:1/2 B\n2:1/2 C\n"},
      {"member with the hub's id", six + "2:1/2 a\n"},
      {"member at the hub's address", six + "2:1/1 B\n"},
      {"a very long line", "7\nA\n" + std::string(5000, 'n') + "\n2:1/1\n/o\n/i\n"},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    files.files["LEAGUE.CFG"] = c.text;
    const LeagueConfigReading r = ReadLeagueConfig(files);
    // A broken file still counts as present; this and the problem text set it apart from a missing
    // one.
    EXPECT_TRUE(r.present) << c.what;
    EXPECT_FALSE(r.config) << c.what;
    EXPECT_FALSE(r.problem.empty()) << c.what;
  }
}

}  // namespace
}  // namespace vornhalt
