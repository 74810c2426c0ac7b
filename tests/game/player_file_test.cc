#include "game/player_file.h"

#include <gtest/gtest.h>

#include "game/items.h"
#include "tests/game/player_record.h"
#include "tests/support/fakes/files_fake.h"

namespace vornhalt {
namespace {

class PlayerFileTest : public ::testing::Test {
 protected:
  std::string& file() { return files.files["PLAYER.FIL"]; }
  FakeFileSystem files;
};

TEST_F(PlayerFileTest, NewRecordIsEightLinesWithBlanksAroundNumbers) {
  FighterRecord rex{"Rex", 500, 100, 0, 25, 15, 10};
  EXPECT_EQ(AppendFighter(files, "John Smith", rex), FileResult::Done);
  EXPECT_EQ(file(), "John Smith\r\nRex\r\n 500 \r\n 100 \r\n 0 \r\n 25 \r\n 15 \r\n 10 \r\n");
  EXPECT_EQ(files.locks_taken, 1);
  EXPECT_EQ(files.locks_held, 0);
}

TEST_F(PlayerFileTest, AppendKeepsEveryRecordBefore) {
  file() = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
  EXPECT_EQ(AppendFighter(files, "Bob Ray", {"Tank", 500, 100, 0, 25, 15, 10}),
            FileResult::Done);
  EXPECT_EQ(file(), PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10) +
                        PlayerRecord("Bob Ray", "Tank", 500, 100, 0, 25, 15, 10));
}

TEST_F(PlayerFileTest, AppendFailureLeavesTheFileAsItWas) {
  const std::string before = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
  file() = before;
  files.fail_writes = true;
  EXPECT_EQ(AppendFighter(files, "Bob Ray", {"Tank", 500, 100, 0, 25, 15, 10}),
            FileResult::Damaged);
  EXPECT_EQ(file(), before);
  EXPECT_EQ(files.locks_held, 0);
}

TEST_F(PlayerFileTest, AppendRefusesAFileWithATornRecord) {
  const std::string before =
      PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10) + "Bob\r\nX\r\n";
  file() = before;
  EXPECT_EQ(AppendFighter(files, "Cy", {"Cat", 500, 100, 0, 25, 15, 10}), FileResult::Damaged);
  EXPECT_EQ(file(), before);
}

TEST_F(PlayerFileTest, AppendDoesNotDuplicateARecordAnotherNodeWrote) {
  const std::string before = PlayerRecord("Bob Ray", "Tank", 500, 100, 0, 25, 15, 10);
  file() = before;
  EXPECT_EQ(AppendFighter(files, "Bob Ray", {"Other", 1, 1, 1, 1, 1, 1}), FileResult::Done);
  EXPECT_EQ(file(), before);
}

TEST_F(PlayerFileTest, FindMatchesOnlyTheFirstLineOfARecord) {
  // Ann's alias is Bob's name; Bob's own record comes later.
  file() = PlayerRecord("Ann Lee", "Bob Ray", 10, 100, 5, 25, 15, 10) +
           PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  FighterRecord r;
  ASSERT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Done);
  EXPECT_EQ(r.Alias, "Tank");
  EXPECT_EQ(r.Money, 700);
  EXPECT_EQ(r.FullHealth, 130);
  EXPECT_EQ(r.Score, 9);
  EXPECT_EQ(r.FaceSkill, 30);
  EXPECT_EQ(r.ChestSkill, 20);
  EXPECT_EQ(r.StomachSkill, 15);
  // An alias alone is no record.
  EXPECT_EQ(FindFighter(files, "Viper"), FileResult::NotFound);
  file() = PlayerRecord("Ann Lee", "Bob Ray", 10, 100, 5, 25, 15, 10);
  EXPECT_EQ(FindFighter(files, "Bob Ray"), FileResult::NotFound);
  // A number line equal to the name is no record either.
  file() = PlayerRecord("Ann Lee", "Viper", 500, 100, 5, 25, 15, 10);
  EXPECT_EQ(FindFighter(files, "500 "), FileResult::NotFound);
}

TEST_F(PlayerFileTest, FindIsExactIncludingCase) {
  file() = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
  EXPECT_EQ(FindFighter(files, "Ann Lee"), FileResult::Done);
  EXPECT_EQ(FindFighter(files, "ANN LEE"), FileResult::NotFound);
  EXPECT_EQ(FindFighter(files, "Ann"), FileResult::NotFound);
}

TEST_F(PlayerFileTest, NoFileOrAnEmptyOneIsNotFound) {
  EXPECT_EQ(FindFighter(files, "Ann Lee"), FileResult::NotFound);
  file() = "";
  EXPECT_EQ(FindFighter(files, "Ann Lee"), FileResult::NotFound);
  FighterRecord r;
  files.files.clear();
  EXPECT_EQ(LoadFighter(files, "Ann Lee", r), FileResult::Damaged);  // play has begun
}

TEST_F(PlayerFileTest, UpdateChangesOnlyTheCallersSevenFields) {
  file() = PlayerRecord("Ann Lee", "Bob Ray", 10, 100, 5, 25, 15, 10) +
           PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15) +
           PlayerRecord("Cy Dee", "Cat", 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 900, 135, 209, 35, 25, 20}),
            FileResult::Done);
  EXPECT_EQ(file(), PlayerRecord("Ann Lee", "Bob Ray", 10, 100, 5, 25, 15, 10) +
                        PlayerRecord("Bob Ray", "Tank", 900, 135, 209, 35, 25, 20) +
                        PlayerRecord("Cy Dee", "Cat", 1, 2, 3, 4, 5, 6));
  EXPECT_EQ(files.locks_taken, 1);
  EXPECT_EQ(files.locks_held, 0);
  EXPECT_EQ(files.replacements, 1);
  // No player.fi1 or other file is left behind.
  EXPECT_EQ(files.files.size(), 1u);
}

// A save writes every kept line with CR LF, whatever ended it before, and drops what
// follows the last record; a file already written so is copied byte for byte around
// the caller's values. Each case is saved at each of its three records, and a new
// record is appended, the result always the records as the game writes them.
TEST_F(PlayerFileTest, ASaveWritesTheSameFileWhateverEndedItsLines) {
  const std::string ann = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
  const std::string bob = PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  const std::string cy = PlayerRecord("Cy Dee", "Cat", 1, 2, 3, 4, 5, 6);
  auto lf = [](std::string text) {  // every CR LF as a bare LF
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  struct Case {
    const char* what;
    std::string contents;
  };
  const Case cases[] = {
      {"as the game writes it", ann + bob + cy},
      {"bare LFs", lf(ann + bob + cy)},
      {"one bare LF in the middle record", ann + lf(bob.substr(0, 12)) + bob.substr(12) + cy},
      {"no line end after the last line", ann + bob + cy.substr(0, cy.size() - 2)},
      {"blank lines after the last record", ann + bob + cy + "\r\n  \r\n\r\n"},
  };
  const std::string names[] = {"Ann Lee", "Bob Ray", "Cy Dee"};
  const FighterRecord saved{"Zed", 999, 140, 77, 31, 21, 11};
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::string(c.what) + ", saving " + names[k]);
      file() = c.contents;
      ASSERT_EQ(UpdateFighter(files, names[k], saved), FileResult::Done);
      std::string expected[] = {ann, bob, cy};
      expected[k] = RecordText(names[k], saved);
      EXPECT_EQ(file(), expected[0] + expected[1] + expected[2]);
    }
    SCOPED_TRACE(std::string(c.what) + ", appending");
    file() = c.contents;
    ASSERT_EQ(AppendFighter(files, "Di Ek", saved), FileResult::Done);
    EXPECT_EQ(file(), ann + bob + cy + RecordText("Di Ek", saved));
  }
  // A CR that ends no line is part of it, and stays where it was.
  const std::string odd = PlayerRecord("Ann Lee", "Vi\rper", 10, 100, 5, 25, 15, 10);
  for (const std::string& contents : {odd + bob, lf(odd) + bob}) {
    file() = contents;
    ASSERT_EQ(UpdateFighter(files, "Bob Ray", saved), FileResult::Done);
    EXPECT_EQ(file(), odd + RecordText("Bob Ray", saved));
  }
}

TEST_F(PlayerFileTest, UpdateWithoutTheCallerLeavesTheFileAlone) {
  const std::string before = PlayerRecord("Ann Lee", "Bob Ray", 10, 100, 5, 25, 15, 10);
  file() = before;
  EXPECT_EQ(UpdateFighter(files, "Bob Ray", {"X", 1, 1, 1, 1, 1, 1}), FileResult::NotFound);
  EXPECT_EQ(file(), before);
  EXPECT_EQ(files.replacements, 0);
}

TEST_F(PlayerFileTest, FailedUpdateLeavesTheFileAsItWas) {
  const std::string before = PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  file() = before;
  files.fail_writes = true;
  EXPECT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 1, 1, 1, 1, 1, 1}), FileResult::Damaged);
  EXPECT_EQ(file(), before);
}

TEST_F(PlayerFileTest, NamesAndAliasesWithCommasAndBlanksReadBackAsEightItems) {
  ASSERT_EQ(AppendFighter(files, "Smith, John", {"  Rex, the Red", 500, 100, 0, 25, 15, 10}),
            FileResult::Done);
  ASSERT_EQ(AppendFighter(files, "Ann Lee", {"Viper", 10, 100, 0, 25, 15, 10}),
            FileResult::Done);
  FighterRecord r;
  ASSERT_EQ(LoadFighter(files, "Smith, John", r), FileResult::Done);
  EXPECT_EQ(r.Alias, "  Rex, the Red");
  EXPECT_EQ(r.Money, 500);
  EXPECT_EQ(r.StomachSkill, 10);
  ASSERT_EQ(LoadFighter(files, "Ann Lee", r), FileResult::Done);
  EXPECT_EQ(r.Alias, "Viper");
  EXPECT_EQ(r.Money, 10);
  // Saving one keeps the quoting of the other.
  ASSERT_EQ(UpdateFighter(files, "Ann Lee", {"Viper", 20, 100, 0, 25, 15, 10}),
            FileResult::Done);
  ASSERT_EQ(LoadFighter(files, "Smith, John", r), FileResult::Done);
  EXPECT_EQ(r.Alias, "  Rex, the Red");
  EXPECT_EQ(file().substr(0, 33), "\"Smith, John\"\r\n\"  Rex, the Red\"\r\n");
}

// The key used to be the name cleaned (quotes made apostrophes, control bytes
// dropped), which let different names share a record; it is now encoded.
TEST_F(PlayerFileTest, ANameWithQuotesAndControlBytesIsStoredEncodedAndStillFound) {
  const std::string name = "Joe \"Ace\",\x1B Doe";
  ASSERT_EQ(AppendFighter(files, name, {"Ace", 500, 100, 0, 25, 15, 10}), FileResult::Done);
  EXPECT_EQ(file().substr(0, 25), "\"Joe %22Ace%22,%1B Doe\"\r\n");
  EXPECT_EQ(FindFighter(files, name), FileResult::Done);
  FighterRecord r;
  EXPECT_EQ(LoadFighter(files, name, r), FileResult::Done);
}

// A file from before aliases were quoted: a comma cuts the alias short, but the
// record keeps its eight lines and the records after it keep their places.
TEST_F(PlayerFileTest, AnUnquotedCommaNeverShiftsTheRecords) {
  file() = PlayerRecord("Ann Lee", "Rex, the Red", 10, 100, 5, 25, 15, 10) +
           PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  FighterRecord r;
  ASSERT_EQ(LoadFighter(files, "Ann Lee", r), FileResult::Done);
  EXPECT_EQ(r.Alias, "Rex");
  EXPECT_EQ(r.Money, 10);
  ASSERT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Done);
  EXPECT_EQ(r.Money, 700);
  ASSERT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 800, 130, 9, 30, 20, 15}),
            FileResult::Done);
  EXPECT_EQ(file(), PlayerRecord("Ann Lee", "Rex, the Red", 10, 100, 5, 25, 15, 10) +
                        PlayerRecord("Bob Ray", "Tank", 800, 130, 9, 30, 20, 15));
}

TEST_F(PlayerFileTest, CodesPutIntoTheFileByHandNeverReachTheAlias) {
  file() = PlayerRecord("Ann Lee", "Vi\x1B[2Jper\x07", 10, 100, 5, 25, 15, 10);
  FighterRecord r;
  ASSERT_EQ(LoadFighter(files, "Ann Lee", r), FileResult::Done);
  EXPECT_EQ(r.Alias, "Vi[2Jper");
}

TEST_F(PlayerFileTest, ARecordCutShortIsDamaged) {
  file() =
      PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10) + "Bob Ray\r\nTank\r\n 700 \r\n";
  FighterRecord r;
  EXPECT_EQ(FindFighter(files, "Bob Ray"), FileResult::Done);
  EXPECT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Damaged);
  EXPECT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 1, 1, 1, 1, 1, 1}), FileResult::Damaged);
  // The sound record before it still loads.
  EXPECT_EQ(LoadFighter(files, "Ann Lee", r), FileResult::Done);
}

// A bad number in a record is that record's damage only: the records after it keep
// their places, and saving another fighter copies it through untouched.
struct BadNumberCase {
  const char* value;
};
void PrintTo(const BadNumberCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.value));
}
class BadNumberTest : public PlayerFileTest, public ::testing::WithParamInterface<BadNumberCase> {};

TEST_P(BadNumberTest, DamagesOnlyItsOwnRecord) {
  std::string bad = "Ann Lee\r\nViper\r\n" + std::string(GetParam().value) +
                    "\r\n 100 \r\n 5 \r\n 25 \r\n 15 \r\n 10 \r\n";
  file() = bad + PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  FighterRecord r;
  EXPECT_EQ(LoadFighter(files, "Ann Lee", r), FileResult::Damaged);
  ASSERT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Done);
  EXPECT_EQ(r.Alias, "Tank");
  EXPECT_EQ(r.Money, 700);
  ASSERT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 800, 130, 9, 30, 20, 15}),
            FileResult::Done);
  ASSERT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Done);
  EXPECT_EQ(r.Money, 800);
  EXPECT_EQ(LoadFighter(files, "Ann Lee", r), FileResult::Damaged);
}

INSTANTIATE_TEST_SUITE_P(Values, BadNumberTest,
                         ::testing::Values(BadNumberCase{"lots"}, BadNumberCase{" 40000 "},
                                           BadNumberCase{"-40000"}, BadNumberCase{""},
                                           BadNumberCase{" 12x "}));

TEST(RecordKeyTest, OrdinaryNamesAreStoredAsTheyAreAndOthersReversibly) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"John Smith", "John Smith"},   {"Smith, John", "Smith, John"},
      {"O'Brien", "O'Brien"},         {"O\"Brien", "O%22Brien"},
      {"Bob\x01", "Bob%01"},          {"Bob\r", "Bob%0D"},
      {"100%", "100%25"},             {"100%25", "100%2525"},
      {"\x7F\x1B[2J", "%7F%1B[2J"},   {"\xB0\xDB CP437", "\xB0\xDB CP437"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordKey(c.name), c.key) << c.name;
}

// Two callers whose names differ only in the bytes the old key removed or changed:
// neither may find, load or overwrite the other's fighter.
TEST_F(PlayerFileTest, NamesThatDifferOnlyInOddBytesKeepTheirOwnRecords) {
  const std::pair<std::string, std::string> pairs[] = {
      {"O\"Brien", "O'Brien"}, {"O'Brien", "O\"Brien"}, {"Bob\x01", "Bob"},
      {"Bob", "Bob\x01"},     {"Bob\r", "Bob"},         {"Bob", "Bob\r"},
      {"100%", "100%25"},     {"A%22B", "A\"B"},        {"Tab\tName", "TabName"},
  };
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(::testing::PrintToString(first) + " then " + ::testing::PrintToString(second));
    file() = "";
    ASSERT_EQ(AppendFighter(files, first, {"First", 700, 130, 9, 30, 20, 15}), FileResult::Done);
    const std::string before = file();
    EXPECT_EQ(FindFighter(files, second), FileResult::NotFound);
    FighterRecord r;
    EXPECT_EQ(LoadFighter(files, second, r), FileResult::NotFound);
    EXPECT_EQ(UpdateFighter(files, second, {"Thief", 1, 1, 1, 1, 1, 1}), FileResult::NotFound);
    EXPECT_EQ(file(), before);
    // The second caller gets a record of its own; both load their own.
    ASSERT_EQ(AppendFighter(files, second, {"Second", 500, 100, 0, 25, 15, 10}),
              FileResult::Done);
    EXPECT_EQ(file(), before + RecordText(second, {"Second", 500, 100, 0, 25, 15, 10}));
    ASSERT_EQ(LoadFighter(files, first, r), FileResult::Done);
    EXPECT_EQ(r.Alias, "First");
    EXPECT_EQ(r.Money, 700);
    ASSERT_EQ(LoadFighter(files, second, r), FileResult::Done);
    EXPECT_EQ(r.Alias, "Second");
    EXPECT_EQ(r.Money, 500);
  }
}

// A read error or a read that ends early must never pass for the whole file: a
// save would drop every record after it, a lookup would make an old fighter new.
TEST_F(PlayerFileTest, AFileThatCannotBeReadWholeIsNeverActedOn) {
  const std::string before = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10) +
                             PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15) +
                             PlayerRecord("Cy Dee", "Cat", 1, 2, 3, 4, 5, 6);
  const size_t one_record = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10).size();
  const struct {
    const char* what;
    bool error;  // false: the read just ends early
    size_t at;
  } cases[] = {
      {"error at the start", true, 0},
      {"error after one whole record", true, one_record},
      {"error in the second record", true, one_record + 12},
      {"error before the last byte", true, before.size() - 1},
      {"early end after one whole record", false, one_record},
      {"early end before the last byte", false, before.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files.read_errors.clear();
    files.short_reads.clear();
    file() = before;
    (c.error ? files.read_errors : files.short_reads)["PLAYER.FIL"] = c.at;
    FighterRecord r;
    EXPECT_EQ(FindFighter(files, "Ann Lee"), FileResult::Damaged);
    EXPECT_EQ(FindFighter(files, "Dan New"), FileResult::Damaged);
    EXPECT_EQ(LoadFighter(files, "Ann Lee", r), FileResult::Damaged);
    EXPECT_EQ(UpdateFighter(files, "Ann Lee", {"Viper", 20, 100, 5, 25, 15, 10}),
              FileResult::Damaged);
    EXPECT_EQ(AppendFighter(files, "Dan New", {"Dog", 500, 100, 0, 25, 15, 10}),
              FileResult::Damaged);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(files.replacements, 0);
    EXPECT_EQ(files.locks_held, 0);
  }
}

TEST_F(PlayerFileTest, SeveralCaseSpellingsAreDamagedNeverMissing) {
  const std::string upper = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
  const std::string lower = PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  files.files.clear();
  files.files["Player.fil"] = upper;
  files.files["player.fil"] = lower;
  FighterRecord r;
  EXPECT_EQ(FindFighter(files, "Ann Lee"), FileResult::Damaged);
  EXPECT_EQ(FindFighter(files, "Dan New"), FileResult::Damaged);
  EXPECT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Damaged);
  EXPECT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 1, 1, 1, 1, 1, 1}), FileResult::Damaged);
  EXPECT_EQ(AppendFighter(files, "Dan New", {"Dog", 500, 100, 0, 25, 15, 10}),
            FileResult::Damaged);
  EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"Player.fil", upper},
                                                             {"player.fil", lower}}));
}

// What an editor leaves after the last record is ignored; the next save drops it.
TEST_F(PlayerFileTest, TrailingEmptyLinesAndADosEndMarkAreIgnored) {
  const std::string records = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10) +
                              PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  const std::string tails[] = {"\r\n", "\r\n\r\n\r\n", "   \r\n", "\n", "\x1A", "\r\n\x1A",
                               "\x1A\r\n", "\r\n\x1A\r\n\r\n"};
  for (const std::string& tail : tails) {
    SCOPED_TRACE(::testing::PrintToString(tail));
    file() = records + tail;
    FighterRecord r;
    EXPECT_EQ(FindFighter(files, "Cy Dee"), FileResult::NotFound);
    ASSERT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Done);
    EXPECT_EQ(r.StomachSkill, 15);
    ASSERT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 800, 130, 9, 30, 20, 15}),
              FileResult::Done);
    EXPECT_EQ(file(), PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10) +
                          PlayerRecord("Bob Ray", "Tank", 800, 130, 9, 30, 20, 15));
    file() = records + tail;
    ASSERT_EQ(AppendFighter(files, "Cy Dee", {"Cat", 500, 100, 0, 25, 15, 10}),
              FileResult::Done);
    EXPECT_EQ(file(), records + PlayerRecord("Cy Dee", "Cat", 500, 100, 0, 25, 15, 10));
  }
  // The end mark on the last line itself, where no line end came before it: the
  // last record reads and saves without it.
  file() = records.substr(0, records.size() - 2) + "\x1A";
  EXPECT_EQ(FindFighter(files, "Cy Dee"), FileResult::NotFound);
  FighterRecord r;
  ASSERT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Done);
  EXPECT_EQ(r.StomachSkill, 15);
  ASSERT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 800, 130, 9, 30, 20, 16}), FileResult::Done);
  EXPECT_EQ(file(), PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10) +
                        PlayerRecord("Bob Ray", "Tank", 800, 130, 9, 30, 20, 16));
  // A key line with the mark, alone at the end, is a record cut short.
  file() = records + "Cy Dee\x1A";
  EXPECT_EQ(FindFighter(files, "Cy Dee"), FileResult::Done);
  EXPECT_EQ(LoadFighter(files, "Cy Dee", r), FileResult::Damaged);
}

// A line no game wrote, longer than any text the door keeps, anywhere in the file:
// the file is damaged for every caller and never written over, and reading it never
// holds more than that line's bound.
TEST_F(PlayerFileTest, ALineBeyondTheLongestTextDamagesTheFile) {
  const std::string ann = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
  const std::string bob = PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  const std::string huge(kLongestText + 1, 'x');
  for (const std::string& contents :
       {ann + bob + huge + "\r\n", huge + "\r\n" + ann + bob, ann + huge + bob}) {
    file() = contents;
    FighterRecord r;
    EXPECT_EQ(FindFighter(files, "Cy Dee"), FileResult::Damaged);
    EXPECT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Damaged);
    EXPECT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 800, 130, 9, 30, 20, 15}),
              FileResult::Damaged);
    EXPECT_EQ(AppendFighter(files, "Cy Dee", {"Cat", 500, 100, 0, 25, 15, 10}),
              FileResult::Damaged);
    EXPECT_EQ(file(), contents);
  }
  // The longest text itself is still a line like any other, copied as it was.
  const std::string longest =
      PlayerRecord("Cy Dee", std::string(kLongestText, 'y'), 1, 2, 3, 4, 5, 6);
  file() = ann + longest + bob;
  ASSERT_EQ(UpdateFighter(files, "Bob Ray", {"Tank", 800, 130, 9, 30, 20, 15}), FileResult::Done);
  EXPECT_EQ(file(), ann + longest + PlayerRecord("Bob Ray", "Tank", 800, 130, 9, 30, 20, 15));
}

// Only the end is forgiven: anything that breaks the eight-line rhythm earlier is
// told to a new caller before the alias is asked for.
TEST_F(PlayerFileTest, AFileNotOfWholeRecordsIsDamagedForANewCaller) {
  const std::string ann = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
  const std::string bob = PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  const std::string damaged[] = {
      ann + "\r\n" + bob,                      // a blank line between records
      ann + "extra\r\n",                       // a line after the last record
      ann + bob.substr(0, bob.size() - 5),      // the last record torn
      ann + "\x1A\x1A",                         // one end mark only
      ann + "\x1A\r\n" + bob,                    // an end mark in the middle
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(::testing::PrintToString(text));
    file() = text;
    EXPECT_EQ(FindFighter(files, "Cy Dee"), FileResult::Damaged);
    EXPECT_EQ(AppendFighter(files, "Cy Dee", {"Cat", 500, 100, 0, 25, 15, 10}),
              FileResult::Damaged);
    EXPECT_EQ(file(), text);
    // A fighter found in it still plays: the damage is told where it matters.
    EXPECT_EQ(FindFighter(files, "Ann Lee"), FileResult::Done);
  }
}

// A sysop deleting a fighter by hand left seven lines instead of eight, so Ann's
// alias line (Bob's name) now starts a record. Bob must neither load it nor write
// over Ann's values and his own name line.
TEST_F(PlayerFileTest, AShiftedFileNeverLetsANameMatchAnAliasLine) {
  const std::string torn = PlayerRecord("Cy Dee", "Cat", 1, 2, 3, 4, 5, 6);
  const std::string seven = torn.substr(0, torn.rfind(" 6 \r\n"));
  const std::string text = seven + PlayerRecord("Ann Lee", "Bob Ray", 10, 100, 5, 25, 15, 10) +
                           PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15) +
                           PlayerRecord("Dan New", "Dog", 1, 2, 3, 4, 5, 6);
  file() = text;
  FighterRecord r;
  EXPECT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Damaged);
  EXPECT_EQ(UpdateFighter(files, "Bob Ray", {"Thief", 1, 1, 1, 1, 1, 1}), FileResult::Damaged);
  EXPECT_EQ(file(), text);
  EXPECT_EQ(files.replacements, 0);
  // At the end of the file the shifted match is cut short: damaged too.
  file() = seven + PlayerRecord("Ann Lee", "Bob Ray", 10, 100, 5, 25, 15, 10);
  EXPECT_EQ(LoadFighter(files, "Bob Ray", r), FileResult::Damaged);
  EXPECT_EQ(UpdateFighter(files, "Bob Ray", {"Thief", 1, 1, 1, 1, 1, 1}), FileResult::Damaged);
}

// Names of every kind, each a byte too long for the line in its own way, and how
// many of their bytes a record holds.
std::string Repeat(std::string_view piece, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  text.resize(bytes);
  return text;
}

std::string AllControlBytes() {
  std::string bytes;
  for (int c = 0; c < 32; ++c) bytes += static_cast<char>(c);
  return bytes + '\x7f';
}

std::string HighBytes() {
  std::string bytes;
  for (int c = 0x80; c <= 0xFF; ++c) bytes += static_cast<char>(c);
  return bytes;
}

struct NameCase {
  const char* what;
  std::string name;
  size_t kept;  // the bytes StorableName keeps
};

std::vector<NameCase> NameCases() {
  const size_t L = kLongestText;
  return {
      {"an ordinary name", "Jane Doe", 8},
      {"a name with a comma", "Doe, Jane", 9},
      {"the longest plain name", std::string(L, 'x'), L},
      {"one byte more", std::string(L + 1, 'x'), L},
      {"forty thousand bytes", std::string(40000, 'x'), L},
      {"a comma makes it quoted", "," + std::string(L, 'x'), L - 2},
      {"a leading blank makes it quoted", " " + std::string(L, 'x'), L - 2},
      {"twelve thousand control bytes", Repeat(AllControlBytes(), 12000), L / 3},
      {"percent signs and quotes", Repeat("%\"", 12000), L / 3},
      {"bytes 80..FF", Repeat(HighBytes(), 40000), L},
      // Quoted and every other byte escaped: (L - 2 - 1) / 3 escapes after the comma.
      {"the worst escaping", "," + Repeat(AllControlBytes(), 12000), 1 + (L - 3) / 3},
      {"a mix cut inside an escape", std::string(L - 1, 'x') + "%", L - 1},
  };
}

size_t KeyLineSize(std::string_view name) { return TextLine(RecordKey(name)).size() - 2; }

TEST(StorableNameTest, KeepsTheLongestBeginningWhoseKeyLineReadsBack) {
  for (const NameCase& c : NameCases()) {
    const std::string_view kept = StorableName(c.name);
    EXPECT_EQ(kept.size(), c.kept) << c.what;
    EXPECT_TRUE(kept == std::string_view(c.name).substr(0, kept.size())) << c.what;
    EXPECT_LE(KeyLineSize(kept), kLongestText) << c.what;
    // Longest: one byte more would no longer fit.
    if (kept.size() < c.name.size()) {
      EXPECT_GT(KeyLineSize(std::string_view(c.name).substr(0, kept.size() + 1)), kLongestText)
          << c.what;
    }
  }
}

// The writer against its own reader: every name the door can be given, cut as the
// drop-file reader cuts it, is appended, found, loaded, saved and loaded again, and
// the fighters before and after it stay readable.
TEST_F(PlayerFileTest, EveryStorableNameReadsBackAndSpoilsNoOtherRecord) {
  const FighterRecord ann{"Viper", 10, 100, 5, 25, 15, 10};
  const FighterRecord cy{"Cat", 500, 100, 0, 25, 15, 10};
  for (const NameCase& c : NameCases()) {
    file() = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
    const std::string name(StorableName(c.name));
    const FighterRecord made{CleanAlias(std::string(20, ',')), 500, 100, 0, 25, 15, 10};
    ASSERT_EQ(AppendFighter(files, name, made), FileResult::Done) << c.what;
    ASSERT_EQ(AppendFighter(files, "Cy Dee", cy), FileResult::Done) << c.what;
    EXPECT_TRUE(ForEachLine(files, kPlayerFile, [](size_t, const std::string&) { return true; }))
        << c.what << ": a line no reader takes";

    FighterRecord r;
    ASSERT_EQ(LoadFighter(files, name, r), FileResult::Done) << c.what;
    EXPECT_EQ(r.Alias, made.Alias) << c.what;
    EXPECT_EQ(r.Money, 500) << c.what;
    ASSERT_EQ(UpdateFighter(files, name, {r.Alias, 1234, 105, 7, 30, 20, 15}), FileResult::Done)
        << c.what;
    ASSERT_EQ(LoadFighter(files, name, r), FileResult::Done) << c.what;
    EXPECT_EQ(r.Money, 1234) << c.what;
    EXPECT_EQ(r.StomachSkill, 15) << c.what;

    for (const auto& [other, values] : {std::pair{"Ann Lee", ann}, std::pair{"Cy Dee", cy}}) {
      ASSERT_EQ(LoadFighter(files, other, r), FileResult::Done) << c.what << ", " << other;
      EXPECT_EQ(r.Alias, values.Alias) << c.what;
      EXPECT_EQ(r.Money, values.Money) << c.what;
    }
    EXPECT_EQ(FindFighter(files, "New Caller"), FileResult::NotFound) << c.what;
  }
}

// Should a name reach the writer uncut, nothing is written: the one caller is told
// the save failed, and nobody else finds the file damaged.
TEST_F(PlayerFileTest, ANameNoRecordCanHoldIsRefusedBeforeAnythingIsWritten) {
  const std::string before = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
  for (const NameCase& c : NameCases()) {
    if (c.kept == c.name.size()) continue;
    file() = before;
    EXPECT_EQ(AppendFighter(files, c.name, {"Rex", 500, 100, 0, 25, 15, 10}),
              FileResult::Damaged)
        << c.what;
    EXPECT_TRUE(file() == before) << c.what;
    EXPECT_EQ(FindFighter(files, "Cy Dee"), FileResult::NotFound) << c.what;
  }
  // Nor a value line too long for the reader, such as an alias that bypassed the
  // cleaning.
  FighterRecord r{"," + std::string(kLongestText - 1, 'a'), 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(UpdateFighter(files, "Ann Lee", r), FileResult::Damaged);
  EXPECT_EQ(file(), before);
}

// An alias line put in by hand, as long as a line may be, with an opening quote that
// never closes: the item is one byte shorter and holds a comma, so written again in
// quotes it would be one byte too long. It is cut as it is loaded instead.
TEST_F(PlayerFileTest, ALoadedAliasIsCutSoThatItsSaveReadsBack) {
  const std::string alias_line = "\"," + std::string(kLongestText - 2, 'a');
  ASSERT_EQ(alias_line.size(), kLongestText);
  const std::string bob = PlayerRecord("Bob Ray", "Tank", 700, 130, 9, 30, 20, 15);
  file() = PlayerRecord("Ann Lee", alias_line, 10, 100, 5, 25, 15, 10) + bob;
  FighterRecord r;
  ASSERT_EQ(LoadFighter(files, "Ann Lee", r), FileResult::Done);
  EXPECT_TRUE(r.Alias == "," + std::string(kLongestText - 3, 'a')) << r.Alias.size();
  ASSERT_EQ(UpdateFighter(files, "Ann Lee", r), FileResult::Done);
  EXPECT_EQ(FindFighter(files, "Bob Ray"), FileResult::Done);
  FighterRecord again;
  ASSERT_EQ(LoadFighter(files, "Ann Lee", again), FileResult::Done);
  EXPECT_TRUE(again.Alias == r.Alias);
  // Aliases that fit are never cut, quoted or not.
  for (const std::string& fits : {std::string(kLongestText, 'a'),
                                  "," + std::string(kLongestText - 3, 'a'), std::string("Rex")})
    EXPECT_TRUE(CleanAlias(fits) == fits) << fits.size();
}

// A PLAYER.FIL that is there but cannot be opened (permissions, an I/O error).
class UnopenableFiles : public FakeFileSystem {
 public:
  std::unique_ptr<InputFile> OpenRead(std::string_view) override { return nullptr; }
};

TEST(UnreadablePlayerFileTest, IsNeverTakenForAMissingOne) {
  UnopenableFiles files;
  const std::string before = PlayerRecord("Ann Lee", "Viper", 10, 100, 5, 25, 15, 10);
  files.files["PLAYER.FIL"] = before;
  // Not a new fighter: that would overwrite every record with one.
  EXPECT_EQ(FindFighter(files, "Bob Ray"), FileResult::Damaged);
  EXPECT_EQ(AppendFighter(files, "Bob Ray", {"Tank", 500, 100, 0, 25, 15, 10}),
            FileResult::Damaged);
  EXPECT_EQ(files.files["PLAYER.FIL"], before);
}

}  // namespace
}  // namespace vornhalt
