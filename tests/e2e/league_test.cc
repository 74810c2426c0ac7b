// A league of three boards over Debian's binkd: a hub and two members, each door
// directory with its own binkd on a loopback port, session passwords, and the mailer's
// after-receive hook running `vornhalt --league` with the sender's address and file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace vornhalt::e2e {
namespace {

constexpr const char* kBinkd = "/usr/sbin/binkd";

// A port no one listens on now: the system's choice for a socket bound to port 0.
uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The CRC-32 a packet's end line carries, so that a test can make packets of its own.
uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string Signed(const std::string& body) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", Crc32(body));
  return body + "end " + std::to_string(body.size()) + " " + hex + "\n";
}

std::string Packet(int league, const std::string& id, uint64_t sequence,
                   const std::string& fighter_line) {
  return Signed("VORNHALT-LEAGUE 1\nleague " + std::to_string(league) + "\nboard " + id +
                "\nname Board " + id + "\nsequence " + std::to_string(sequence) +
                "\nfighters 1\nfighter " + fighter_line + "\n");
}

struct Peer {
  std::string address;
  uint16_t port;
  std::string password;
};

// One board: its door directory, LEAGUE.CFG, the mailer's folders inside it, and its
// binkd.
class Board {
 public:
  Board(bool sample, std::string address, uint16_t port)
      : dir_(sample), address_(std::move(address)), port_(port) {
    for (const char* d : {"mailer", "mailer/outb", "mailer/inb", "mailer/insecure", "mailer/tmp"})
      fs::create_directories(dir_ / d);
  }

  const DoorDir& dir() const { return dir_; }
  fs::path Mailer(const std::string& name) const { return dir_ / "mailer" / name; }
  std::string Log() const { return ReadFile(dir_ / "VORNHALT.LOG"); }

  void Configure(const std::string& id, const std::string& hub, const std::vector<Peer>& peers,
                 const std::string& members = "") {
    dir_.Write("LEAGUE.CFG", "7\r\n" + id + "\r\nBoard " + id + "\r\n" + hub + "\r\n" +
                                 Mailer("outb").string() + "\r\n" + Mailer("inb").string() +
                                 "\r\n" + members);
    // The hook binkd runs for each packet it received: the door's own run, told who
    // sent which file.
    const fs::path hook = dir_ / "league-hook.sh";
    dir_.Write("league-hook.sh", "#!/bin/sh\ncd '" + dir_.path().string() +
                                     "' && exec ./vornhalt --league --from \"$1\" \"$2\"\n");
    ::chmod(hook.c_str(), 0755);
    std::string cfg = "domain fidonet " + Mailer("outb").string() + " 2\n" +
                      "address " + address_ + "@fidonet\n" +
                      "sysname \"" + id + "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\n"
                      "nodeinfo TCP,BINKP\n" +
                      "iport " + std::to_string(port_) + "\nbindaddr 127.0.0.1\n" +
                      "pid-file " + Mailer("binkd.pid").string() + "\n" +
                      "log " + Mailer("binkd.log").string() + "\nloglevel 4\nconlog 0\n" +
                      "inbound " + Mailer("inb").string() + "\n" +
                      "inbound-nonsecure " + Mailer("insecure").string() + "\n" +
                      "temp-inbound " + Mailer("tmp").string() + "\n" +
                      "rescan-delay 1\ncall-delay 1\n";
    for (const Peer& p : peers)
      cfg += "node " + p.address + "@fidonet 127.0.0.1:" + std::to_string(p.port) + " " +
             p.password + "\n";
    cfg += "exec \"" + hook.string() + " *A0 *F\" *.vhl *.VHL\n";
    WriteFile(Mailer("binkd.cfg"), cfg);
  }

  void StartMailer() {
    mailer_ = std::make_unique<DoorProcess>(SpawnOptions{.dir = dir_ / "mailer",
                                                         .program = kBinkd,
                                                         .args = {Mailer("binkd.cfg").string()},
                                                         .terminal = SpawnOptions::Terminal::None});
  }
  void StopMailer() { mailer_.reset(); }  // the whole process group, hooks included

  // `vornhalt --league` as cron runs it; the exit status.
  std::optional<int> RunLeague() const {
    DoorProcess run({.dir = dir_.path(), .args = {"--league"},
                     .terminal = SpawnOptions::Terminal::None});
    return run.WaitExit();
  }

  std::string Standing(const std::string& id) const {
    return ReadFile(dir_ / "LEAGUE" / "BOARDS" / (id + ".VHL"));
  }

 private:
  DoorDir dir_;
  std::string address_;
  uint16_t port_;
  std::unique_ptr<DoorProcess> mailer_;
};

std::string Fighter(const std::string& user, const std::string& alias, int money, int score) {
  return RecordText(FighterLines{user, alias, money, 100, score, 25, 15, 10});
}

// Jane Doe's call on the board: her fighter beats the practice post (which cannot
// hit back), says Yes to playing on (the save), then quits.
void PlayAWin(const DoorDir& dir) {
  dir.CopyFixture("arena_enemy.fil", "Enemy.fil");
  dir.Write("door.sys", DoorSys("Jane Doe"));
  DoorProcess door({.dir = dir.path(), .args = {"door.sys"},
                    .env = {{"VORNHALT_LINE", "stdio"}},
                    .terminal = SpawnOptions::Terminal::BbsPty});
  ASSERT_TRUE(door.Answer("\r", "\x1b[15;31H")) << Printable(door.Output());
  ASSERT_TRUE(door.Answer("\r", "Would you like to see instructions? "));
  ASSERT_TRUE(door.Answer("6\r", "What Would Like To Do? "));
  ASSERT_TRUE(door.Answer("F", "Who Would You Like To fight?")) << Printable(door.Output());
  size_t from = door.OutputSize();
  ASSERT_TRUE(door.Answer("P", "Where would you like to hit")) << Printable(door.Output());
  const char* const turns[] = {"Congratulation You Won!!!", "Where would you like to hit",
                               "Press Enter For Computers Turn...", "Press Enter For Your Turn...",
                               "Sorry But You Lost!!!"};
  for (int turn = 0;; ++turn) {
    ASSERT_LT(turn, 50) << "the fight did not end";
    std::string seen;
    ASSERT_TRUE(WaitFor([&] {
      const std::string out = door.Output().substr(from);
      for (const char* t : turns)
        if (out.find(t) != std::string::npos) seen = t;
      return !seen.empty();
    })) << Printable(door.Output().substr(from));
    ASSERT_NE(seen, "Sorry But You Lost!!!");
    if (seen == "Congratulation You Won!!!") break;
    ASSERT_TRUE(door.WaitIdle());
    from = door.OutputSize();
    door.Type("\r");
  }
  ASSERT_TRUE(door.Answer("\r", "Would you like to Play Again? ")) << Printable(door.Output());
  ASSERT_TRUE(door.Answer("\r", "What Would Like To Do? ")) << Printable(door.Output());
  ASSERT_TRUE(door.Answer("Q", "Press Any Key To Continue......"));
  door.Type("\r");
  EXPECT_EQ(door.WaitExit(), 0);
}

class LeagueOverMailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kBinkd, X_OK) != 0) GTEST_SKIP() << "binkd is not installed (apt-get install binkd)";
    const uint16_t ph = FreePort(), pa = FreePort(), pb = FreePort();
    ASSERT_TRUE(ph != 0 && pa != 0 && pb != 0);
    hub = std::make_unique<Board>(false, "2:50/1", ph);
    alpha = std::make_unique<Board>(true, "2:50/2", pa);
    beta = std::make_unique<Board>(false, "2:50/3", pb);
    hub->Configure("HUB", "2:50/1", {{"2:50/2", pa, "alphapw"}, {"2:50/3", pb, "betapw"}},
                   "2:50/2 ALPHA\r\n2:50/3 BETA\r\n");
    alpha->Configure("ALPHA", "2:50/1", {{"2:50/1", ph, "alphapw"}});
    beta->Configure("BETA", "2:50/1", {{"2:50/1", ph, "betapw"}});
  }
  void TearDown() override {
    for (Board* b : {hub.get(), alpha.get(), beta.get()})
      if (b != nullptr) b->StopMailer();
  }

  std::unique_ptr<Board> hub, alpha, beta;
};

TEST_F(LeagueOverMailerTest, AWinOnOneBoardReachesTheOtherThroughTheHub) {
  alpha->dir().Write("PLAYER.FIL", Fighter("Jane Doe", "Zed", 500, 0));
  ASSERT_EQ(alpha->RunLeague(), 0);
  const std::string first = ReadFile(alpha->dir() / "LEAGUE" / "ALPHA.VHL");
  ASSERT_NE(first.find("fighter 0 500 Zed\n"), std::string::npos) << first;
  for (Board* b : {hub.get(), alpha.get(), beta.get()}) b->StartMailer();
  ASSERT_TRUE(WaitFor([&] { return beta->Standing("ALPHA") == first; }, 60s))
      << "hub log:\n" << hub->Log() << "\nbeta log:\n" << beta->Log();

  // A real call on Alpha: the win over the practice post is saved, and the door sends
  // the packet after it with the new score.
  PlayAWin(alpha->dir());
  const std::string second = ReadFile(alpha->dir() / "LEAGUE" / "ALPHA.VHL");
  ASSERT_NE(second.find("fighter 600 1100 Zed\n"), std::string::npos) << second;
  ASSERT_TRUE(WaitFor([&] { return beta->Standing("ALPHA") == second; }, 60s))
      << "hub log:\n" << hub->Log() << "\nbeta log:\n" << beta->Log();
  // Beta, which has no fighter of its own, shows Alpha's winner at the top of its
  // ladder in its bulletins.
  const std::string zed_json =
      "{\"place\": 1, \"alias\": \"Zed\", \"board\": \"ALPHA\", \"score\": 600, \"money\": 1100}";
  ASSERT_TRUE(WaitFor([&] {
    return beta->dir().Read("scores.json").find(zed_json) != std::string::npos;
  })) << beta->dir().Read("scores.json") << "\nbeta log:\n" << beta->Log();
  EXPECT_NE(beta->dir().Read("scores.json").find("\"fighters\": []"), std::string::npos);
  const std::string ansi = beta->dir().Read("SCORES.ANS");
  const size_t ladder_at = ansi.find("THE LEAGUE'S LADDER");
  ASSERT_NE(ladder_at, std::string::npos) << Printable(ansi);
  const size_t zed_at = ansi.find("Zed", ladder_at);
  ASSERT_NE(zed_at, std::string::npos) << Printable(ansi);
  EXPECT_NE(ansi.find("ALPHA", zed_at), std::string::npos) << Printable(ansi);
  // Alpha's own bulletins, written by the save, show the league's ladder too.
  EXPECT_NE(alpha->dir().Read("scores.json").find("\"league\": {\n    \"league\": 7"),
            std::string::npos) << alpha->dir().Read("scores.json");
  // Beta's own (empty) packet went the other way.
  ASSERT_TRUE(WaitFor([&] { return !alpha->Standing("BETA").empty(); }, 60s)) << alpha->Log();
  EXPECT_FALSE(beta->Standing("HUB").empty());

  // A replay of the first packet and one of another league, sent by Alpha's mailer:
  // the hub refuses both, and nothing reaches Beta.
  const fs::path replay = alpha->dir() / "replay";
  fs::create_directories(replay);
  WriteFile(replay / "ALPHA.VHL", first);
  WriteFile(replay / "OTHER.VHL", Packet(8, "ALPHA", 4000000000u, "9999 9999 Intruder"));
  WriteFile(alpha->Mailer("outb") / "00320001.flo",
            (replay / "ALPHA.VHL").string() + "\n" + (replay / "OTHER.VHL").string() + "\n");
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = hub->Log();
    return log.find("refused ALPHA.VHL from 2:50/2") != std::string::npos &&
           log.find("refused OTHER.VHL from 2:50/2: a packet of league 8") != std::string::npos;
  }, 60s)) << hub->Log();
  EXPECT_NE(hub->Log().find("is not newer than"), std::string::npos) << hub->Log();
  EXPECT_EQ(hub->Standing("ALPHA"), second);
  // Nothing was sent on: what waits at the hub for Beta is still the second packet.
  EXPECT_EQ(ReadFile(hub->dir() / "LEAGUE" / "OUT" / "000200320003" / "ALPHA.VHL"), second);
  EXPECT_EQ(beta->Standing("ALPHA"), second);
  EXPECT_EQ(ReadFile(beta->dir() / "LEAGUE" / "BOARDS" / "ALPHA.VHL").find("Intruder"),
            std::string::npos);
}

TEST(LeagueCommandTest, WithoutASoundLeagueCfgNothingRuns) {
  DoorDir dir(false);
  auto run = [&](std::vector<std::string> args, std::string* output) {
    DoorProcess p({.dir = dir.path(), .args = std::move(args),
                   .terminal = SpawnOptions::Terminal::None});
    const std::optional<int> status = p.WaitExit();
    *output = p.Output();
    return status;
  };
  std::string output;
  EXPECT_EQ(run({"--league"}, &output), 1);
  EXPECT_NE(output.find("no LEAGUE.CFG"), std::string::npos) << output;
  dir.Write("LEAGUE.CFG", "7\r\n../ETC\r\nName\r\n2:50/1\r\n/tmp\r\n/tmp\r\n");
  EXPECT_EQ(run({"--league"}, &output), 1);
  EXPECT_NE(output.find("LEAGUE.CFG line 2: the board id must be 1-8 letters and digits"),
            std::string::npos) << output;
  EXPECT_NE(dir.Read("VORNHALT.LOG").find("league: LEAGUE.CFG line 2: the board id"),
            std::string::npos) << dir.Read("VORNHALT.LOG");
  EXPECT_FALSE(dir.Exists("LEAGUE"));
  EXPECT_EQ(run({"--league", "--from", "2:50"}, &output), 2);
  EXPECT_NE(output.find("--from 2:50 is no address"), std::string::npos) << output;
  EXPECT_EQ(run({"--league", "--bogus"}, &output), 2);
  EXPECT_NE(output.find("unknown option --bogus"), std::string::npos) << output;
}

}  // namespace
}  // namespace vornhalt::e2e
