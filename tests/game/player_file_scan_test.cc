// The two readings of PLAYER.FIL held against each other: the quick one must give
// what the line reader gives, or leave the file to it.
#include "game/player_file_scan.h"

#include <gtest/gtest.h>

#include <random>

#include "game/items.h"
#include "game/player_file.h"
#include "tests/support/fakes/files_fake.h"

namespace vornhalt {
namespace {

std::string Record(const std::string& key, int money) {
  return RecordText(FighterKey(key), {"Alias", static_cast<int16_t>(money), 100, 0, 25, 15, 10});
}

std::string Describe(const std::optional<Scan>& s) {
  if (!s) return "none";
  std::string d = "kept " + std::to_string(s->kept) + " start " +
                  (s->start ? std::to_string(*s->start) : "-") + " lines " +
                  std::to_string(s->record.size()) + " plain " + std::to_string(s->plain) +
                  " bytes " + std::to_string(s->bytes) + " values " + std::to_string(s->values_at) +
                  " end " + std::to_string(s->record_end_at) + " kept end " +
                  std::to_string(s->kept_end_at) + " mark " + std::to_string(s->strip_end_mark);
  for (const std::string& line : s->record) d += " [" + line + "]";
  return d;
}

// The quick reading of |text| under |key|: what the line reader says, or nothing.
// True when the quick one took the file.
bool Agree(const std::string& text, const std::string& key) {
  FakeFileSystem files;
  files.files["PLAYER.FIL"] = text;
  const std::optional<Scan> lines = ScanLines(files, key);
  const std::optional<Scan> blocks = ScanBlocks(files, key);
  if (blocks) {
    EXPECT_EQ(Describe(blocks), Describe(lines)) << "key " << key;
    EXPECT_TRUE(lines && *blocks == *lines) << "key " << key;
  }
  return blocks.has_value();
}

TEST(PlayerFileScanTest, FilesAsTheGameWritesThemAreReadQuicklyAndAlike) {
  const std::string three = Record("Ann", 1) + Record("Bob", 2) + Record("Cy", 3);
  struct Case {
    std::string text, key;
  } cases[] = {
      {three, "Ann"},
      {three, "Bob"},
      {three, "Cy"},
      {three, "Dee"},         // not there
      {three, "Alias"},       // a line of every record, never its first
      {three, "100"},         // a number line
      {Record("Fighter 50", 1) + Record("Fighter 5", 2), "Fighter 5"},  // a longer name first
      {Record("Fighter 5", 1) + Record("Fighter 50", 2), "Fighter 50"},
      {Record("Ann,Lee", 1), "Ann,Lee"},        // quoted on its line
      {Record(" Ann", 1), " Ann"},              // a leading blank: quoted too
      {"Ann,junk\r\nA\r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n", "Ann"},  // an item before a comma
      {"  Ann\r\nA\r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n", "Ann"},  // blanks before it
      {"Ann\r\nA\r\n 1 \r\n", "Ann"},           // cut short: the record's lines end early
      {"Ann\r\nA\r\n x \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n", "Ann"},  // a bad number: taken as it is
      {three + "Ann\r\n", "Ann"},               // a second record of the caller: the first counts
      {Record("Ann", 1) + "\r\n" + Record("Bob", 2), "Bob"},  // a blank line inside: kept in place
      {"Ann\rX\r\nA\r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n", "Ann"},  // a CR inside a line
      {Record("Ann", 1) + Record("Bob", 2) + "\x1A" + Record("Cy", 3), "Cy"},  // a mark inside

  };
  for (const Case& c : cases) EXPECT_TRUE(Agree(c.text, c.key)) << c.key;
  // A near miss right before the key, at every place among the bytes looked at
  // together.
  for (size_t pad = 0; pad < 16; ++pad) {
    const std::string text = Record("P" + std::string(pad, 'p'), 1) +
                             "Z\r\nA\r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\nAxc\r\n" + Record("Abc", 2);
    FakeFileSystem files;
    files.files["PLAYER.FIL"] = text;
    const std::optional<Scan> quick = ScanBlocks(files, "Abc");
    ASSERT_TRUE(quick && quick->start) << pad;
    EXPECT_EQ(*quick->start, 16u) << pad;
    EXPECT_TRUE(Agree(text, "Abc")) << pad;
  }
}

TEST(PlayerFileScanTest, AnythingElseIsLeftToTheLineReader) {
  const std::string two = Record("Ann", 1) + Record("Bob", 2);
  const std::string cases[] = {
      "",                                  // empty
      two + "\r\n\r\n",                    // blank lines at the end
      two + "   \r\n",                     // a line of blanks at the end
      two + "\x1A",                        // the end mark, with no line end
      two + "\x1A\r\n",                    // the end mark on a line of its own
      two.substr(0, two.size() - 2) + "\x1A\r\n",  // the mark at the end of the last line
      two.substr(0, two.size() - 2),       // the last line without its line end
      two.substr(0, two.size() - 1),       // a CR at the very end
      "Ann\nA\r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n",  // a bare LF
      two + "\n" + Record("Cy", 3),        // an empty line with a bare LF
      two + std::string(kLongestText + 1, 'x') + "\r\n" + Record("Cy", 3),  // a line too long
  };
  for (const std::string& text : cases)
    for (const char* key : {"Ann", "Bob", "Cy"}) EXPECT_FALSE(Agree(text, key)) << text.size();
  // Nor is a key the quick reading cannot look for.
  EXPECT_FALSE(Agree(two, ""));
}

TEST(PlayerFileScanTest, TheLongestLineIsTakenAtEveryPlaceInABlock) {
  // Lines of the longest text end at different places of the blocks read: each is
  // still no line too long, and the records around it are found.
  for (size_t before : {0u, 1u, 700u, 32760u, 65530u, 65536u, 98000u}) {
    std::string text;
    int n = 0;
    while (text.size() < before) text += Record("Pad " + std::to_string(n++), 7);
    text += std::string(kLongestText, 'y') + "\r\nA\r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n";
    text += Record("Last", 9);
    EXPECT_TRUE(Agree(text, "Last")) << before;
    EXPECT_TRUE(Agree(text, "Pad 0")) << before;
    std::string longer = text;
    longer.insert(longer.find('y'), "y");
    EXPECT_FALSE(Agree(longer, "Last")) << before;
  }
}

TEST(PlayerFileScanTest, RecordsAcrossTheBlocksReadAreFoundWhole) {
  // Names of changing lengths put every byte of a record, in turn, on the line
  // between two blocks; every record near a boundary is looked for.
  std::string text;
  std::vector<std::pair<size_t, std::string>> starts;  // offset, key
  for (int i = 0; text.size() < 3 * 65536 + 4096; ++i) {
    const std::string key = "Fighter " + std::string(static_cast<size_t>(i % 7), 'q') + std::to_string(i);
    starts.emplace_back(text.size(), key);
    text += Record(key, i % 1000);
  }
  size_t looked = 0;
  for (size_t r = 0; r < starts.size(); ++r) {
    const size_t from = starts[r].first;
    const size_t to = r + 1 < starts.size() ? starts[r + 1].first : text.size();
    bool near = false;
    for (size_t boundary = 65536; boundary <= text.size(); boundary += 65536)
      near = near || (from <= boundary + 64 && boundary <= to + 64);
    if (!near) continue;
    ++looked;
    FakeFileSystem files;
    files.files["PLAYER.FIL"] = text;
    const std::optional<Scan> quick = ScanBlocks(files, starts[r].second);
    ASSERT_TRUE(quick) << starts[r].second;
    ASSERT_TRUE(quick->start) << starts[r].second;
    EXPECT_EQ(*quick->start, r * kRecordItems);
    EXPECT_EQ(quick->values_at, from + starts[r].second.size() + 2);
    EXPECT_EQ(quick->record_end_at, to);
    EXPECT_TRUE(Agree(text, starts[r].second)) << starts[r].second;
  }
  EXPECT_GE(looked, 9u);  // three boundaries, the records on and around each
}

TEST(PlayerFileScanTest, LinesOfOneLengthAreAllCounted) {
  // Every line the same length puts the line ends of a long run at the same place
  // of the bytes read together: none of them may be lost from the count.
  for (size_t length : {4u, 8u, 16u, 32u, 15u}) {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) {
      std::string line = (i % 8 == 0 ? "K" : "v") + std::to_string(i);
      line.resize(length - 2, 'z');
      text += line + "\r\n";
    }
    const std::string last = "K" + std::string(length - 3, 'z');  // no such record
    for (const std::string& key : {std::string("K0"), last}) {
      FakeFileSystem files;
      files.files["PLAYER.FIL"] = text;
      const std::optional<Scan> quick = ScanBlocks(files, key);
      ASSERT_TRUE(quick) << length;
      EXPECT_EQ(quick->kept, text.size() / length) << length;
      EXPECT_TRUE(Agree(text, key)) << length;
    }
  }
}

TEST(PlayerFileScanTest, AReadCutShortOrFailedIsNeverTakenForTheFile) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += Record("F" + std::to_string(i), 1);
  for (size_t at : {size_t{0}, size_t{65536}, size_t{100001}, text.size() - 1}) {
    FakeFileSystem cut;
    cut.files["PLAYER.FIL"] = text;
    cut.short_reads["PLAYER.FIL"] = at;
    EXPECT_FALSE(ScanBlocks(cut, "F19999")) << at;
    EXPECT_FALSE(ScanPlayerFile(cut, "F19999")) << at;
    FakeFileSystem failing;
    failing.files["PLAYER.FIL"] = text;
    failing.read_errors["PLAYER.FIL"] = at;
    EXPECT_FALSE(ScanBlocks(failing, "F19999")) << at;
    EXPECT_FALSE(ScanPlayerFile(failing, "F19999")) << at;
  }
}

TEST(PlayerFileScanTest, EditedFilesGiveTheSameReadingEitherWay) {
  // A sound file with a few bytes changed, inserted or cut, as an editor or a bad
  // disk might: wherever the quick reading takes the file, it reads it alike.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string pieces[] = {"\r", "\n", "\r\n", " ", ",", "\"", "\x1A", "Ann", "Bo", "7", ""};
  const std::string keys[] = {"Ann", "Bob", "Bo", "Cy", "7", " Ann", "Ann,Lee"};
  std::string sound;
  for (int i = 0; i < 12; ++i)
    sound += Record(i % 4 == 0 ? "Ann" : i % 4 == 1 ? "Bob" : i % 4 == 2 ? "Ann,Lee" : "Cy", i);
  int taken = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = sound;
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const size_t at = random() % (text.size() + 1);
      const std::string& piece = pieces[random() % std::size(pieces)];
      switch (random() % 3) {
        case 0: text.insert(at, piece); break;
        case 1: text.erase(at, 1 + random() % 3); break;
        default: text.replace(at, std::min<size_t>(piece.size(), text.size() - at), piece);
      }
    }
    if (Agree(text, keys[random() % std::size(keys)])) ++taken;
    if (HasFailure()) break;
  }
  EXPECT_GT(taken, 300);  // most edits leave a file of whole CR LF lines
}

TEST(PlayerFileScanTest, ASaveOfALargeFileReplacesTheRecordWhereverTheBlocksEnd) {
  // A save reads a file as the game writes it once, copying it as it reads: the
  // record's values may lie across two blocks, or end one.
  std::string text;
  std::vector<std::pair<size_t, std::string>> starts;
  for (int i = 0; text.size() < 2 * 65536 + 4096; ++i) {
    const std::string key = "F" + std::string(static_cast<size_t>(i % 5), 'q') + std::to_string(i);
    starts.emplace_back(text.size(), key);
    text += Record(key, i % 1000);
  }
  const FighterRecord saved{"Saved", -32768, 32767, 1, 2, 3, 4};
  int looked = 0;
  for (size_t r = 0; r < starts.size(); ++r) {
    const size_t from = starts[r].first;
    const size_t to = r + 1 < starts.size() ? starts[r + 1].first : text.size();
    if (!(from <= 65536 + 200 && 65536 <= to + 200) && !(from <= 131072 + 200 && 131072 <= to + 200) &&
        r != 0 && r + 1 != starts.size())
      continue;
    ++looked;
    FakeFileSystem files;
    files.files["PLAYER.FIL"] = text;
    ASSERT_EQ(UpdateFighter(files, starts[r].second, saved), FileResult::Done) << starts[r].second;
    const std::string expected = text.substr(0, from) +
                                 RecordText(FighterKey(starts[r].second), saved) + text.substr(to);
    EXPECT_TRUE(files.files["PLAYER.FIL"] == expected) << starts[r].second;
    EXPECT_EQ(files.replacements, 1);
  }
  EXPECT_GE(looked, 10);
}

TEST(PlayerFileScanTest, ASaveReadOnceRefusesWhatTheLineReaderRefuses) {
  std::string large;
  for (int i = 0; i < 3000; ++i) large += Record("F" + std::to_string(i), 5);
  const std::string bad_number = large + "Ann\r\nA\r\n 1 \r\n x \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n";
  const std::string cut_short = large + "Ann\r\nA\r\n 1 \r\n";
  struct Case {
    const char* what;
    const std::string& text;
    bool fail_writes;
    FileResult expected;
  } cases[] = {
      {"a bad number", bad_number, false, FileResult::Damaged},
      {"a record cut short", cut_short, false, FileResult::Damaged},
      {"no such record", large, false, FileResult::NotFound},
      {"a failing disk", bad_number.substr(0, large.size()) + Record("Ann", 1), true,
       FileResult::Damaged},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.files["PLAYER.FIL"] = c.text;
    files.fail_writes = c.fail_writes;
    EXPECT_EQ(UpdateFighter(files, "Ann", {"New", 9, 9, 9, 9, 9, 9}), c.expected) << c.what;
    EXPECT_TRUE(files.files["PLAYER.FIL"] == c.text) << c.what;
    EXPECT_EQ(files.replacements, 0) << c.what;
  }
}

}  // namespace
}  // namespace vornhalt
