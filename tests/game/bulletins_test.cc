// The bulletins of the board's best fighters: who places where, what each of the four
// files shows, that caller text never reaches any of them raw, and how they are replaced.
#include "game/bulletins.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/player_file.h"
#include "lowlevel/files_linux.h"
#include "tests/game/game_fixture.h"
#include "tests/support/fakes/files_fake.h"
#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

constexpr int64_t kMade = 1798766100;  // 2027-01-01 01:15:00 UTC

std::string Record(const std::string& alias, int money, int score) {
  return PlayerRecord("Key " + alias, alias, money, 100, score, 25, 15, 10);
}

std::vector<std::string> Aliases(const std::vector<RankedFighter>& best) {
  std::vector<std::string> out;
  for (const RankedFighter& f : best) out.push_back(f.alias);
  return out;
}

std::vector<RankedFighter> RankText(const std::string& file) {
  FakeFileSystem files;
  files.files["PLAYER.FIL"] = file;
  std::optional<std::vector<RankedFighter>> best = RankPlayerFile(files);
  EXPECT_TRUE(best.has_value());
  return best.value_or(std::vector<RankedFighter>{});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the last line has no CR LF";
  return lines;
}

// The ANSI picture with its escape codes taken out.
std::string WithoutCodes(const std::string& ansi) {
  std::string out;
  for (size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] != '\x1b') {
      out += ansi[i];
      continue;
    }
    EXPECT_EQ(ansi[i + 1], '[') << "only CSI codes are expected";
    i += 2;
    while (i < ansi.size() && !std::isalpha(static_cast<unsigned char>(ansi[i]))) ++i;
  }
  return out;
}

// True when |text| is well-formed UTF-8.
bool Utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t more = c < 0x80             ? 0
                  : (c & 0xE0) == 0xC0 ? 1
                  : (c & 0xF0) == 0xE0 ? 2
                  : (c & 0xF8) == 0xF0 ? 3
                                       : 9;
    if (more == 9 || i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

TEST(FighterRankingTest, ByScoreThenMoneyEqualOnesInFileOrder) {
  const std::string file = Record("Low", 900, 1) + Record("TieB", 50, 30) +
                           Record("Rich", 500, 30) + Record("TieA", 50, 30) + Record("Top", 0, 31) +
                           Record("Neg", 999, -5) + Record("TieC", 50, 30);
  const std::vector<RankedFighter> best = RankText(file);
  EXPECT_EQ(Aliases(best),
            (std::vector<std::string>{"Top", "Rich", "TieB", "TieA", "TieC", "Low", "Neg"}));
  ASSERT_EQ(best.size(), 7u);
  EXPECT_EQ(best[1].score, 30);
  EXPECT_EQ(best[1].money, 500);
  EXPECT_EQ(best[6].score, -5);
}

// A reference ranking: a stable full sort of every record.
std::vector<std::string> Reference(
    const std::vector<std::pair<std::string, std::pair<int, int>>>& all, size_t n) {
  auto sorted = all;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second.second != b.second.second ? a.second.second > b.second.second
                                              : a.second.first > b.second.first;
  });
  std::vector<std::string> out;
  for (size_t i = 0; i < std::min(n, sorted.size()); ++i) out.push_back(sorted[i].first);
  return out;
}

TEST(FighterRankingTest, TheFirstHundredOfAManyAreThoseAFullSortGives) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> small(0, 12);  // many ties on purpose
  std::vector<std::pair<std::string, std::pair<int, int>>> all;
  std::string file;
  for (int i = 0; i < 1500; ++i) {
    const int money = small(random), score = small(random) * (i % 3 == 0 ? -1 : 1);
    all.push_back({"F" + std::to_string(i), {money, score}});
    file += Record(all.back().first, money, score);
  }
  const std::vector<RankedFighter> best = RankText(file);
  ASSERT_EQ(best.size(), kBulletinPlaces);
  EXPECT_EQ(Aliases(best), Reference(all, kBulletinPlaces));

  // The bytes of the file as a save writes them, in pieces cut anywhere, rank the same.
  // Each piece comes in one buffer used again for the next, as a save copies the file.
  for (size_t piece : {1u, 7u, 13u, 4096u}) {
    FighterRanking ranking;
    std::string block;
    for (size_t at = 0; at < file.size(); at += piece) {
      block.assign(file, at, piece);
      ranking.Write(block);
      block.assign(block.size(), '#');
    }
    EXPECT_EQ(Aliases(ranking.Best()), Reference(all, kBulletinPlaces)) << piece;
  }
}

// Records of every length around the sizes the ranking looks at at once, so that
// line ends fall on every offset from a record's start, records run past 128 bytes and
// score lines end right at them; the file cut in two at every byte (each piece in a
// buffer of its own size, so that a look past its end is caught) ranks as its lines
// read one by one.
TEST(FighterRankingTest, RecordsOfEveryLengthCutAnywhereRankAsTheirLines) {
  std::string file;
  for (int i = 0; i < 42; ++i) {
    const int length = i < 30 ? i * 37 % 170 : 13 + i;
    std::string record =
        Record(std::string(static_cast<size_t>(length), static_cast<char>('a' + i % 26)) +
                   std::to_string(i),
               i % 5 * 100, i % 9 - 3);
    if (i % 7 == 3) record.replace(record.find(" \r\n"), 3, "x\r\n");  // money: no number
    if (i % 11 == 5) record.erase(std::remove(record.begin(), record.end(), '\r'), record.end());
    if (i % 13 == 6) record.insert(record.find("\r\n") + 2, "\"quoted, alias\"");
    // A last line long enough to end past the first 128 bytes on its own.
    if (i % 4 == 1) record.insert(record.size() - 2, std::string(static_cast<size_t>(i * 29 % 90), ' '));
    file += record;
    // Hand-edited: its score line begins 121 bytes into it and the record ends with
    // empty lines, so that a piece can end seven bytes after the score's first.
    if (i == 20) file += "Key tail\r\n" + std::string(99, 'T') + "\r\n 1 \r\n 1 \r\n7\n\n\n\n";
  }
  file += "Key cut\r\nCut\r\n 1 \r\n 1 \r\n 99 \r\n";
  auto view = [](const std::vector<RankedFighter>& best) {
    std::vector<std::string> out;
    for (const RankedFighter& f : best)
      out.push_back(f.alias + "/" + std::to_string(f.score) + "/" + std::to_string(f.money));
    return out;
  };
  const std::vector<std::string> expected = view(RankText(file));
  ASSERT_GT(expected.size(), 20u);
  ASSERT_LT(expected.size(), 42u);
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    FighterRanking ranking;
    auto first = std::make_unique<char[]>(cut);
    std::memcpy(first.get(), file.data(), cut);
    ranking.Write(std::string_view(first.get(), cut));
    std::memset(first.get(), '\n', cut);  // the save's buffer, used again
    const size_t rest = file.size() - cut;
    auto second = std::make_unique<char[]>(rest);
    std::memcpy(second.get(), file.data() + cut, rest);
    ranking.Write(std::string_view(second.get(), rest));
    ASSERT_EQ(view(ranking.Best()), expected) << "cut at " << cut;
  }
}

TEST(FighterRankingTest, BadRecordsAndWhatAnEditorLeavesAreLeftOut) {
  const std::string bad_score = "Key Bad\r\nBad\r\n 5 \r\n 100 \r\n lots \r\n 1 \r\n 1 \r\n 1 \r\n";
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a score that is no number", Record("A", 1, 1) + bad_score + Record("B", 1, 2), {"B", "A"}},
      {"a record cut short", Record("A", 1, 1) + "Key C\r\nC\r\n 9 \r\n 100 \r\n 99 \r\n", {"A"}},
      {"blank lines and the end mark",
       Record("A", 1, 1) + Record("B", 1, 2) + "\r\n\r\n\x1A",
       {"B", "A"}},
      {"numbers quoted or with a comment after a comma, as the game reads them",
       Record("A", 1, 10) + "K\r\nB\r\n\"12\"\r\n 100 \r\n 30 , edited\r\n 1 \r\n 1 \r\n 1 \r\n",
       {"B", "A"}},
      {"LF line ends and a quoted alias",
       "K\nA\n 1 \n 1 \n 7 \n 1 \n 1 \n 1 \nK2\n\" Quoted, yes\"\n 1 \n 1 \n 8 \n 1 \n 1 \n 1 \n",
       {" Quoted, yes", "A"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Aliases(RankText(c.file)), c.expected) << c.what;
}

TEST(FighterRankingTest, NoFileAnEmptyOneAndAnUnreadableOne) {
  FakeFileSystem files;
  ASSERT_TRUE(RankPlayerFile(files).has_value());
  EXPECT_TRUE(RankPlayerFile(files)->empty());
  files.files["PLAYER.FIL"] = "";
  ASSERT_TRUE(RankPlayerFile(files).has_value());
  EXPECT_TRUE(RankPlayerFile(files)->empty());
  files.files["PLAYER.FIL"] = Record("A", 1, 1) + Record("B", 1, 2);
  files.read_errors["PLAYER.FIL"] = 20;
  EXPECT_FALSE(RankPlayerFile(files).has_value());
  files.read_errors.clear();
  files.files.clear();  // two spellings, neither the exact one: which is it?
  files.files["Player.fil"] = Record("C", 1, 1);
  files.files["player.FIL"] = Record("D", 1, 1);
  EXPECT_FALSE(RankPlayerFile(files).has_value());
}

TEST(FighterRankingTest, TheSaveHandsOnExactlyTheFileItWrote) {
  // Both ways a save writes: bytes copied around the record (CR LF lines), and lines
  // rewritten one by one (a file with LF line ends and an end mark).
  for (const std::string& sep : {std::string("\r\n"), std::string("\n")}) {
    FakeFileSystem files;
    std::string file = Record("Ann", 10, 5) + Record("John", 700, 9) + Record("Cy", 1, 3);
    if (sep == "\n") {
      std::string lf;
      for (char c : file)
        if (c != '\r') lf += c;
      file = lf + "\x1A";
    }
    files.files["PLAYER.FIL"] = file;
    FighterRanking ranking;
    ASSERT_EQ(UpdateFighter(files, FighterKey("Key Cy"), {"Cy", 2, 100, 50, 25, 15, 10}, &ranking),
              FileResult::Done);
    EXPECT_EQ(Aliases(ranking.Best()), (std::vector<std::string>{"Cy", "John", "Ann"}));
    EXPECT_EQ(Aliases(ranking.Best()), Aliases(*RankPlayerFile(files)));

    FighterRanking appended;
    ASSERT_EQ(
        AppendFighter(files, FighterKey("Key Dee"), {"Dee", 5, 100, 60, 25, 15, 10}, &appended),
        FileResult::Done);
    EXPECT_EQ(Aliases(appended.Best()), (std::vector<std::string>{"Dee", "Cy", "John", "Ann"}));
  }
  // A file the quick reading takes for the game's own until a bare LF late in it: the
  // save writes the file again line by line, and the ranking holds that file once.
  {
    FakeFileSystem files;
    std::string file;
    for (int i = 0; i < 3000; ++i) file += Record("F" + std::to_string(i), i, i);
    file += Record("Cy", 1, 3);
    std::string late = Record("Zed", 4, 4);
    late.replace(late.find("\r\n"), 2, "\n");
    files.files["PLAYER.FIL"] = file + late;
    FighterRanking ranking;
    ASSERT_EQ(UpdateFighter(files, FighterKey("Key Cy"), {"Cy", 2, 100, 5000, 25, 15, 10}, &ranking),
              FileResult::Done);
    const std::vector<std::string> best = Aliases(ranking.Best());
    EXPECT_EQ(best, Aliases(*RankPlayerFile(files)));
    ASSERT_FALSE(best.empty());
    EXPECT_EQ(best[0], "Cy");
    EXPECT_EQ(std::count(best.begin(), best.end(), "F2999"), 1);
  }
  // A record another node made meanwhile: nothing written, nothing handed on.
  FakeFileSystem files;
  files.files["PLAYER.FIL"] = Record("Ann", 10, 5);
  FighterRanking ranking;
  ASSERT_EQ(AppendFighter(files, FighterKey("Key Ann"), {"Ann", 1, 1, 1, 1, 1, 1}, &ranking),
            FileResult::Done);
  EXPECT_FALSE(ranking.Fed());
  // The first record of a new file.
  FakeFileSystem fresh;
  FighterRanking first;
  ASSERT_EQ(AppendFighter(fresh, FighterKey("Key Eve"), {"Eve", 1, 100, 0, 1, 1, 1}, &first),
            FileResult::Done);
  EXPECT_EQ(Aliases(first.Best()), std::vector<std::string>{"Eve"});
}

std::vector<RankedFighter> Many(size_t n) {
  std::vector<RankedFighter> best;
  for (size_t i = 0; i < n; ++i)
    best.push_back({"Fighter number " + std::to_string(i + 1) + std::string(40, 'x'),
                    static_cast<int32_t>(30000 - i), static_cast<int32_t>(-32768 + i)});
  return best;
}

LeagueLadder Ladder(size_t n) {
  LeagueLadder ladder;
  ladder.league = 42;
  for (size_t i = 0; i < n; ++i)
    ladder.entries.push_back({"Far fighter " + std::to_string(i + 1) + std::string(40, 'y'),
                              "BOARD" + std::to_string(i % 7), static_cast<int32_t>(900 - i), 1});
  return ladder;
}

// The text picture: pages that each fit a screen, and every place once.
void ExpectPages(const std::string& text, size_t fighters, size_t ladder_entries) {
  const std::vector<std::string> lines = Lines(text);
  size_t pages = 0, rows = 0;
  for (size_t i = 0; i < lines.size();) {
    ASSERT_EQ(lines[i][0], '\xC9') << "a page starts with the frame's top, line " << i;
    size_t end = i;
    while (end < lines.size() && lines[end][0] != '\xC8') ++end;
    ASSERT_LT(end, lines.size()) << "a page without its bottom";
    EXPECT_LE(end - i + 1, static_cast<size_t>(kBulletinPageLines)) << "page " << pages + 1;
    rows += end - i + 1 - 4;
    i = end + 1;
    ++pages;
  }
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
  const size_t per_page = kBulletinPageLines - 4;
  auto pages_for = [&](size_t n) { return std::max<size_t>(1, (n + per_page - 1) / per_page); };
  EXPECT_EQ(pages,
            pages_for(fighters) + (ladder_entries == SIZE_MAX ? 0 : pages_for(ladder_entries)));
  EXPECT_EQ(rows, std::max<size_t>(fighters, 1) +
                      (ladder_entries == SIZE_MAX ? 0 : std::max<size_t>(ladder_entries, 1)));
}

TEST(BulletinPictureTest, PagesOfAScreenAtMostAndTheSamePictureInBothFiles) {
  const LeagueLadder ladder = Ladder(100);
  const BulletinTexts texts = FormatBulletins(Many(100), &ladder, kMade);
  ExpectPages(texts.text, 100, 100);
  // The ANSI file is the text file with colours: the same characters on the same lines.
  ASSERT_TRUE(texts.ansi.starts_with("\x1b[0m\x1b[2J\x1b[H"));
  EXPECT_EQ(WithoutCodes(texts.ansi), texts.text);
  EXPECT_NE(texts.ansi.find("\x1b[0;31;40m\xC9"), std::string::npos) << "the red frame";
  EXPECT_EQ(texts.text.find('\x1b'), std::string::npos);
  for (char c : texts.text)
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n') << int(c);
  // Each place once, in order, cut to its column; the ladder names the board.
  const std::vector<std::string> lines = Lines(texts.text);
  size_t at = 0;
  for (int i = 1; i <= 100; ++i) {
    const std::string place = " " + std::to_string(i) + ".  Fighter number " + std::to_string(i);
    at = texts.text.find(place, at);
    ASSERT_NE(at, std::string::npos) << place;
  }
  EXPECT_NE(texts.text.find("THE LEAGUE'S LADDER \xCD LEAGUE 42"), std::string::npos);
  // The alias cut to its 40 columns, the board (99 % 7 is 1), the score.
  EXPECT_NE(texts.text.find("100.  Far fighter 100" + std::string(25, 'y') + "  BOARD1" +
                            std::string(9, ' ') + "801"),
            std::string::npos);
  EXPECT_NE(texts.text.find("  30000    -32768"), std::string::npos);
  EXPECT_NE(lines.back().find("made 2027-01-01 01:15 UTC"), std::string::npos);
}

TEST(BulletinPictureTest, FewOrNoFightersAndNoLadder) {
  for (size_t n : {0u, 1u, 19u, 20u}) {
    const BulletinTexts texts = FormatBulletins(Many(n), nullptr, kMade);
    ExpectPages(texts.text, n, SIZE_MAX);
    EXPECT_EQ(WithoutCodes(texts.ansi), texts.text);
    EXPECT_EQ(texts.text.find("LADDER"), std::string::npos);
    EXPECT_EQ(texts.html.find("ladder"), std::string::npos);
    EXPECT_EQ(texts.json.find("\"league\""), std::string::npos);
    EXPECT_EQ(texts.text.find("No fighter has entered the arena yet.") != std::string::npos,
              n == 0);
  }
  // More than a hundred handed in: a hundred shown.
  const BulletinTexts texts = FormatBulletins(Many(130), nullptr, kMade);
  EXPECT_NE(texts.text.find(" 100.  Fighter number 100"), std::string::npos);
  EXPECT_EQ(texts.text.find(" 101.  "), std::string::npos);
  EXPECT_EQ(texts.json.find("\"place\": 101"), std::string::npos);
  // An empty ladder is a ladder all the same.
  const LeagueLadder none = Ladder(0);
  EXPECT_NE(FormatBulletins({}, &none, kMade).json.find("\"ladder\": []"), std::string::npos);
  ExpectPages(FormatBulletins({}, &none, kMade).text, 0, 0);
}

// Caller text of every kind, in the board's ranking and in a ladder from elsewhere.
const std::vector<std::string> kHostile = {"<b>bold</b>",
                                           "Tom & Jerry",
                                           "\"quoted\"",
                                           "O'Neil",
                                           "Caf\x82 \x9A\xE1",
                                           "<script>alert(1)</script>",
                                           "Esc\x1b[2Jape\x1b]0;title\x07",
                                           "back\\slash",
                                           "tab\there\x7f"};

TEST(BulletinEscapingTest, HtmlShowsCallerTextAsTextOnly) {
  std::vector<RankedFighter> best;
  LeagueLadder ladder;
  for (size_t i = 0; i < kHostile.size(); ++i) {
    best.push_back({kHostile[i], static_cast<int32_t>(100 - i), 0});
    ladder.entries.push_back({kHostile[i], kHostile[kHostile.size() - 1 - i], 5, 5});
  }
  const std::string html = FormatBulletins(best, &ladder, kMade).html;
  EXPECT_TRUE(Utf8(html));
  for (char c : html) EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 || c == '\n') << int(c);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  for (const char* shown :
       {"&lt;b&gt;bold&lt;/b&gt;", "Tom &amp; Jerry", "&quot;quoted&quot;", "O&#39;Neil",
        "Caf\xC3\xA9 \xC3\x9C\xC3\x9F", "&lt;script&gt;alert(1)&lt;/script&gt;",
        "Esc?[2Jape?]0;title?", "back\\slash", "tab?here?"})
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  EXPECT_NE(html.find("<td class=\"board\">&lt;b&gt;bold&lt;/b&gt;</td>"), std::string::npos);
  // Nothing fetched, nothing run.
  for (const char* never : {"src=", "href=", "http:", "https:", "<link", "@import", "url("})
    EXPECT_EQ(html.find(never), std::string::npos) << never;
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
}

TEST(BulletinEscapingTest, JsonStringsAreEscapedUtf8) {
  std::vector<RankedFighter> best;
  LeagueLadder ladder;
  ladder.league = 3;
  for (size_t i = 0; i < kHostile.size(); ++i) {
    best.push_back({kHostile[i], static_cast<int32_t>(100 - i), static_cast<int32_t>(i)});
    ladder.entries.push_back({kHostile[i], "B\x1b" + std::to_string(i), 5, 6});
  }
  const std::string json = FormatBulletins(best, &ladder, kMade).json;
  EXPECT_TRUE(Utf8(json));
  for (char c : json) EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 || c == '\n') << int(c);
  for (const char* shown :
       {"{\"place\": 1, \"alias\": \"\\u003cb\\u003ebold\\u003c/b\\u003e\", \"score\": 100, "
        "\"money\": 0}",
        "\"Tom \\u0026 Jerry\"", "\"\\\"quoted\\\"\"", "\"O'Neil\"",
        "\"Caf\xC3\xA9 \xC3\x9C\xC3\x9F\"", "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\"",
        "\"Esc?[2Jape?]0;title?\"", "\"back\\\\slash\"", "\"tab?here?\"",
        "\"made\": \"2027-01-01T01:15:00Z\"", "\"made_unix\": 1798766100",
        "\"league\": {\n    \"league\": 3,",
        "{\"place\": 9, \"alias\": \"tab?here?\", \"board\": \"B?8\", \"score\": 5, \"money\": 6}"})
    EXPECT_NE(json.find(shown), std::string::npos) << shown;
  EXPECT_EQ(json.find("<"), std::string::npos);
  // The pictures, too, show a control byte as '?' and keep CP437 letters.
  const BulletinTexts texts = FormatBulletins(best, &ladder, kMade);
  EXPECT_NE(texts.text.find("Esc?[2Jape?]0;title?"), std::string::npos);
  EXPECT_NE(texts.text.find("Caf\x82 \x9A\xE1"), std::string::npos);
  EXPECT_EQ(texts.ansi.find("\x1b]"), std::string::npos);
  EXPECT_EQ(texts.ansi.find('\x07'), std::string::npos);
  EXPECT_EQ(texts.ansi.find("\x1b[2Jape"), std::string::npos);
}

TEST(BulletinEscapingTest, ControlBytesInAHandEditedFileNeverReachAFile) {
  // The alias line of a record as an editor may leave it.
  const std::string file =
      "K\r\nEvil\x1b[31m\x07\x7fName\r\n 1 \r\n 1 \r\n 9 \r\n 1 \r\n 1 \r\n 1 \r\n";
  const std::vector<RankedFighter> best = RankText(file);
  ASSERT_EQ(best.size(), 1u);
  const BulletinTexts texts = FormatBulletins(best, nullptr, kMade);
  for (const std::string* t : {&texts.text, &texts.html, &texts.json})
    for (char c : *t)
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n') << int(c);
  EXPECT_EQ(texts.ansi.find("Evil\x1b"), std::string::npos);
  EXPECT_EQ(texts.ansi.find('\x07'), std::string::npos);
  EXPECT_EQ(texts.ansi.find('\x7f'), std::string::npos);
  // Shown as the game shows the fighter: the control bytes dropped.
  EXPECT_NE(texts.text.find("Evil[31mName"), std::string::npos);
}

std::set<std::string> Names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BulletinFilesTest, EachFileIsReplacedWholeAndNoTemporaryIsLeft) {
  const TempDir dir("vh_bulletins");
  BulletinFolder folder(dir.path().c_str());  // as the door writes them: no disk flushes
  FileSystem& files = folder.files();
  const BulletinTexts first = FormatBulletins(Many(3), nullptr, kMade);
  EXPECT_EQ(WriteBulletins(files, first), "");
  EXPECT_EQ(Names(dir.path()),
            (std::set<std::string>{"SCORES.ANS", "SCORES.ASC", "scores.html", "scores.json"}));
  EXPECT_EQ(Slurp(dir.path() / "SCORES.ANS"), first.ansi);
  EXPECT_EQ(Slurp(dir.path() / "SCORES.ASC"), first.text);
  EXPECT_EQ(Slurp(dir.path() / "scores.html"), first.html);
  EXPECT_EQ(Slurp(dir.path() / "scores.json"), first.json);

  // One the sysop made read-only is kept as it was, and said; the others are replaced.
  ASSERT_EQ(::chmod((dir.path() / "SCORES.ANS").c_str(), 0444), 0);
  const BulletinTexts second = FormatBulletins(Many(5), nullptr, kMade + 60);
  const std::string failed = WriteBulletins(files, second);
  EXPECT_NE(failed.find("SCORES.ANS: the file is read-only"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("SCORES.ASC"), std::string::npos) << failed;
  EXPECT_EQ(Slurp(dir.path() / "SCORES.ANS"), first.ansi);
  EXPECT_EQ(Slurp(dir.path() / "SCORES.ASC"), second.text);
  EXPECT_EQ(Slurp(dir.path() / "scores.json"), second.json);
  EXPECT_EQ(Names(dir.path()).size(), 4u) << "a temporary was left";

  // A folder that is not there: every file said, nothing made.
  BulletinFolder missing((dir.path() / "gone").c_str());
  const std::string all = WriteBulletins(missing.files(), second);
  for (const char* name : {"SCORES.ANS", "SCORES.ASC", "scores.html", "scores.json"})
    EXPECT_NE(all.find(name), std::string::npos) << all;
}

TEST(BulletinFilesTest, AFailedWriteLeavesTheOldFilesAndIsLogged) {
  FakeFileSystem folder;
  FakeLogSink sink;
  SysopLog log(sink);
  Bulletins bulletins(folder, log, [] { return kMade; });
  ASSERT_TRUE(bulletins.Publish(Many(2)));
  const std::map<std::string, std::string> before = folder.files;
  ASSERT_EQ(before.size(), 4u);
  EXPECT_TRUE(sink.events.empty());
  folder.fail_writes = true;
  folder.last_failure = "No space left on device";
  EXPECT_FALSE(bulletins.Publish(Many(9)));
  EXPECT_EQ(folder.files, before);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_NE(sink.events[0].find("bulletins not written: SCORES.ANS: No space left on device"),
            std::string::npos)
      << sink.events[0];
  EXPECT_NE(sink.events[0].find("scores.json"), std::string::npos);
  // A ladder set later shows from the next bulletins on.
  folder.fail_writes = false;
  const LeagueLadder ladder = Ladder(2);
  bulletins.SetLadder(&ladder);
  ASSERT_TRUE(bulletins.Publish(Many(1)));
  EXPECT_NE(folder.files["scores.json"].find("\"ladder\""), std::string::npos);
  EXPECT_NE(folder.files["SCORES.ASC"].find("Far fighter 2"), std::string::npos);
}

// A whole call: the save that follows a win writes the bulletins.
class BulletinCallTest : public GameFixture {
 protected:
  BulletinCallTest() {
    player_file() = Record("Ann", 10, 5) +
                    PlayerRecord("John Smith", "Tank", 700, 130, 9, 30, 20, 15) +
                    Record("Cy", 1, 3);
    bulletins = &board;
  }
  void WinOnce() {
    Keys("\r\r6\r");  // begin.dat, the fighter screen, no instructions
    Keys("f\r\r");    // the harmless first opponent, a face blow
    random.draws = {0.5};
    Keys("\r\r");  // after the win, play again
  }
  FakeFileSystem folder;
  Bulletins board{folder, log, [] { return kMade; }};
};

TEST_F(BulletinCallTest, TheSaveAfterAWinRanksTheFighterAnew) {
  WinOnce();
  Then([this] {
    const std::string& text = folder.files["SCORES.ASC"];
    const size_t tank = text.find("  1.  Tank"), ann = text.find("  2.  Ann");
    EXPECT_NE(tank, std::string::npos) << text;
    EXPECT_NE(ann, std::string::npos) << text;
    EXPECT_NE(text.substr(tank, 80).find("59"), std::string::npos);
    EXPECT_NE(
        folder.files["scores.json"].find("\"alias\": \"Tank\", \"score\": 59, \"money\": 750"),
        std::string::npos);
  });
  Keys("q\r");
  ASSERT_TRUE(Play());
}

TEST_F(BulletinCallTest, ABulletinThatCannotBeWrittenNeverTroublesTheCaller) {
  folder.fail_writes = true;
  folder.last_failure = "Permission denied";
  WinOnce();
  Keys("q\r");
  ASSERT_TRUE(Play());
  EXPECT_TRUE(folder.files.empty());
  EXPECT_NE(player_file().find("Tank\r\n 750 \r\n"), std::string::npos) << "the save was made";
  EXPECT_FALSE(Shown("bulletin"));
  EXPECT_FALSE(Shown("SCORES"));
  EXPECT_FALSE(Shown("COULD NOT SAVE"));
  size_t logged = 0;
  for (const std::string& e : log_events.events)
    logged += e.find("bulletins not written: SCORES.ANS: Permission denied") != std::string::npos;
  EXPECT_GE(logged, 1u);
}

}  // namespace
}  // namespace vornhalt
