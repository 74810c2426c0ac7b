/*
 * Shows files, screens and prompts through a door whose line records each text separately and
 * whose files count their reads. The checks compare those pieces one by one, so a change in how a
 * display cuts its output fails even if the bytes stay the same. The calls under test do not
 * return until the display or wait is over, so keys are either queued beforehand or typed from a
 * callback that runs when a text is sent or an idle slice is given up. DisplayFixture::Init has to
 * run before the call, both to start the door and to forget what starting it sent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "doorlib/display.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

// A line that keeps every text handed to it separately, so the blocks of a display
// can be told apart, and lets a test act when a text goes out.
class RecordingLine : public FakeLine {
 public:
  // The text is recorded before on_send runs, so a callback already finds it in sent() and in
  // pieces. Input the callback queues is there for the display's next look at the keys, as if
  // typed while this block went out.
  void PortSendString(std::string_view text) override {
    FakeLine::PortSendString(text);
    // An empty text leaves no piece and calls nobody, so lists of pieces hold only texts with
    // bytes in them.
    if (text.empty()) return;
    pieces.emplace_back(text);
    if (paced) paced_bytes += text.size();
    if (on_send) on_send(text);
  }
  // Only notes the request; the base class is not called. The speed is kept for both switching on
  // and switching off.
  void PortPace(bool on, int32_t speed) override {
    paced = on;
    pace_calls.emplace_back(on, speed);
  }
  std::vector<std::string> TakePieces() { return std::exchange(pieces, {}); }

  std::vector<std::string> pieces;
  bool paced = false;
  size_t paced_bytes = 0;  // sent while paced
  std::vector<std::pair<bool, int32_t>> pace_calls;
  std::function<void(std::string_view)> on_send;
};

// Files that hand out at most `trickle` bytes per read and note the largest read
// asked for and how many are open.
class WatchedFiles : public FakeFileSystem {
 public:
  // A null result is passed on, so a file that is not there still looks missing to the door.
  std::unique_ptr<InputFile> OpenRead(std::string_view name) override {
    std::unique_ptr<InputFile> inner = FakeFileSystem::OpenRead(name);
    if (!inner) return nullptr;
    return std::make_unique<Watched>(std::move(inner), *this);
  }

  // SIZE_MAX means no limit, as the smaller of it and the request is always the request.
  size_t trickle = SIZE_MAX;
  size_t largest_request = 0;
  // Raised and lowered by the wrapper's constructor and destructor, so 0 after a call means that
  // every file opened has been let go.
  int open_files = 0;

 private:
  class Watched : public InputFile {
   public:
    Watched(std::unique_ptr<InputFile> inner, WatchedFiles& owner)
        : inner_(std::move(inner)), owner_(owner) {
      ++owner_.open_files;
    }
    ~Watched() override { --owner_.open_files; }
    size_t Read(char* buf, size_t n) override {
      // Notes the size asked for, before trickle cuts it down; otherwise a small trickle would
      // hide an oversized request.
      owner_.largest_request = std::max(owner_.largest_request, n);
      return inner_->Read(buf, std::min(n, owner_.trickle));
    }

   private:
    std::unique_ptr<InputFile> inner_;
    // A reference, so the WatchedFiles object has to outlive each file it hands out.
    WatchedFiles& owner_;
  };
};

// The line and files a display test watches, made before the door that uses them.
struct DisplayServices {
  RecordingLine line;
  WatchedFiles files;
};

// The order of the bases matters: DisplayServices is built first and destroyed last, so the line
// and files exist for as long as the DoorFixture that was given them.
struct DisplayFixture : DisplayServices, DoorFixture {
  DisplayFixture() : DoorFixture(line, files) {}

  // DoorInit, then what it sent forgotten.
  void Init(const CallerSetup& caller = {}, const DoorSettings& settings = StandardDoorSettings()) {
    // Two records need clearing: the whole text kept by the base line and the separate pieces. The
    // pacing calls are not cleared here.
    DoorFixture::Init(caller, settings);
    line.TakeSent();
    line.TakePieces();
  }
};

// An ANSI caller (the fixture's) gets the hint's form feed as the clear that matches
// the local one: reset, cyan, clear, home.
const std::string kAnsiFormFeed = "\x1b[0m\x1b[36m\x1b[2J\x1b[H";
// Built at start-up from kAnsiFormFeed, so it has to be defined after it in the same file.
const std::string kStopHint = kAnsiFormFeed + "Press S to Stop or P to Pause\r\n\r\n";
const std::string kPauseHint = kAnsiFormFeed + "Press P to Pause\r\n\r\n";
const std::string kMissing = "\r\n\r\nData file not found.\r\n\r\n";

// n bytes "ABC...Z0123..." repeated.
std::string Bytes(size_t n) {
  // The pattern repeats every 36 bytes, which is three blocks of 12. In a 60-byte text the fourth
  // block therefore equals the first and the fifth equals the second, but the third occurs once.
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(kChars[i % 36]);
  return s;
}

// The last block is whatever remains: 30 bytes give 12, 12 and 6, and an empty text gives no block
// at all.
std::vector<std::string> Blocks(const std::string& text) {
  std::vector<std::string> blocks;
  for (size_t i = 0; i < text.size(); i += 12) blocks.push_back(text.substr(i, 12));
  return blocks;
}

std::vector<std::string> HintThen(const std::string& hint, std::vector<std::string> rest) {
  rest.insert(rest.begin(), hint);
  return rest;
}

TEST(DoorShowFileTest, HintThenTwelveByteBlocks) {
  struct Case {
    size_t size;
    // With 5 bytes per read the display must go on reading until it has 12, as a short read is not
    // the end of the file. The pieces expected for 30 bytes are the same for both trickles.
    size_t trickle;
  } cases[] = {{30, SIZE_MAX}, {30, 5}, {24, SIZE_MAX}, {1, SIZE_MAX}, {0, SIZE_MAX}};
  for (const Case& c : cases) {
    DisplayFixture f;
    f.Init();
    const std::string contents = Bytes(c.size);
    f.files.files["screen.dat"] = contents;
    f.files.trickle = c.trickle;
    DoorShowFile(f.door, "SCREEN.DAT", 0);
    EXPECT_EQ(f.line.TakePieces(), HintThen(kStopHint, Blocks(contents))) << c.size;
    EXPECT_LE(f.files.largest_request, 12u);
    EXPECT_EQ(f.files.open_files, 0);
  }
}

// While the caller's keys are looked at, a file goes out with the line paced at the
// drop file's speed; a text, or a display that looks at no key, is not paced.
TEST(DoorShowFileTest, TheLineIsPacedWhileAFileIsShownWithKeysLookedAt) {
  using Calls = std::vector<std::pair<bool, int32_t>>;
  {
    DisplayFixture f;
    CallerSetup caller;
    caller.baud = "9600 BAUD,N,8,1";
    f.Init(caller);
    f.files.files["screen.dat"] = Bytes(100);
    DoorShowFile(f.door, "SCREEN.DAT", 0);
    EXPECT_EQ(f.line.pace_calls, (Calls{{true, 9600}, {false, 9600}}));
    // The hint is counted too, so pacing has to start before the hint is sent and not with the
    // first block of the file.
    EXPECT_EQ(f.line.paced_bytes, kStopHint.size() + 100);
    EXPECT_FALSE(f.line.paced);
    f.line.paced_bytes = 0;
    DoorShowFilePaged(f.door, "SCREEN.DAT", 0);
    EXPECT_FALSE(f.line.paced);
    EXPECT_GE(f.line.paced_bytes, 100u);
  }
  {
    DisplayFixture f;
    f.Init();
    f.files.files["screen.dat"] = Bytes(100);
    std::string keys = "AB";
    f.fake.keyboard.Type("B");
    EXPECT_EQ(DoorPrompt(f.door, "Which? ", keys, 0), "B");
    EXPECT_TRUE(f.line.pace_calls.empty());
    // With display keys off the file goes out without any call to PortPace, not even one to switch
    // pacing off.
    f.door.DoorSetDisplayKeys(0);
    DoorShowFile(f.door, "SCREEN.DAT", 0);
    EXPECT_TRUE(f.line.pace_calls.empty());
    EXPECT_EQ(f.line.paced_bytes, 0u);
  }
}

TEST(DoorShowFileTest, OptionOneHasThePauseHintAndTheLocalScreenShowsTheFile) {
  DisplayFixture f;
  f.Init();
  f.files.files["begin.dat"] = "\x1b[1;33mWelcome\r\nfighter";
  DoorShowFile(f.door, "begin.dat", 1);
  EXPECT_EQ(f.line.sent(), kPauseHint + "\x1b[1;33mWelcome\r\nfighter");
  EXPECT_EQ(f.Row(1).substr(0, 16), "Press P to Pause");
  EXPECT_EQ(f.Row(3).substr(0, 7), "Welcome");
  // The fake screen counts from 0, so (2, 0) is row 3, column 1, below the hint and its blank
  // line. Bright plus 33 is colour 14, hence 0x0E.
  EXPECT_EQ(f.fake.screen.At(2, 0), (Cell{'W', 0x0E}));
  EXPECT_EQ(f.Row(4).substr(0, 7), "fighter");
}

TEST(DoorShowFileTest, AnyBytesPassUnchanged) {
  DisplayFixture f;
  f.Init();
  std::string contents;
  // As 37 is odd, each run of 256 values of i yields every byte value once, and i / 256 shifts the
  // order from run to run. ESC, NUL and the AVATAR codes are thus all in the file, at varying
  // places in the 12-byte blocks.
  for (int i = 0; i < 3000; ++i) contents.push_back(static_cast<char>((i * 37 + i / 256) & 0xFF));
  f.files.files["noise.dat"] = contents;
  DoorShowFile(f.door, "noise.dat", 0);
  EXPECT_EQ(f.line.sent(), kStopHint + contents);
}

TEST(DoorShowFileTest, KeysWhileShowing) {
  // Keys are looked at after a block has gone out, so an "s" that was waiting from the start still
  // lets one block through. Other keys are read and dropped, which leaves 0 pending; with display
  // keys off the "s" is never read and stays on the line.
  struct Case {
    const char* what;
    std::string typed;
    int16_t option;
    int16_t display_keys;
    size_t blocks_shown;  // of 5
    size_t left_over;
  } cases[] = {
      {"s stops after the block", "s", 0, 1, 1, 0},
      {"S too", "S", 0, 1, 1, 0},
      {"other keys are swallowed", "xq", 0, 1, 5, 0},
      {"no stop key with option 1", "s", 1, 1, 5, 0},
      {"DisplayKeys 0 reads nothing", "s", 0, 0, 5, 1},
  };
  for (const Case& c : cases) {
    DisplayFixture f;
    f.Init();
    f.door.DoorSetDisplayKeys(c.display_keys);
    const std::string contents = Bytes(60);
    f.files.files["screen.dat"] = contents;
    f.line.Receive(c.typed);
    DoorShowFile(f.door, "screen.dat", c.option);
    std::vector<std::string> blocks = Blocks(contents);
    blocks.resize(c.blocks_shown);
    EXPECT_EQ(f.line.TakePieces(), HintThen(c.option == 1 ? kPauseHint : kStopHint, blocks))
        << c.what;
    EXPECT_EQ(f.line.pending_input(), c.left_over) << c.what;
  }
}

TEST(DoorShowFileTest, StopTypedDuringTheThirdBlockEndsAfterIt) {
  DisplayFixture f;
  f.Init();
  const std::string contents = Bytes(60);
  f.files.files["screen.dat"] = contents;
  f.line.on_send = [&](std::string_view text) {
    // The third block is the one block of this text that occurs once, so the "s" is typed exactly
    // one time.
    if (text == contents.substr(24, 12)) f.line.Receive("s");
  };
  DoorShowFile(f.door, "screen.dat", 0);
  std::vector<std::string> blocks = Blocks(contents);
  blocks.resize(3);
  EXPECT_EQ(f.line.TakePieces(), HintThen(kStopHint, blocks));
}

TEST(DoorShowFileTest, AStopInsideACodeSendsTheRestOfTheCodeAndNothingMore) {
  // Stopping in the middle of a code would leave the caller's terminal taking the next text as
  // part of it. For the first case the block ends in ESC [, so "1;33m" still goes out and the
  // "XYZ" after it does not.
  struct Case {
    const char* what;
    std::string first_block;  // 12 bytes, ending inside a code
    std::string rest_of_code;
  } cases[] = {
      {"an escape sequence", "ABCDEFGHIJ\x1b[", "1;33m"},
      {"a lone ESC", "ABCDEFGHIJK\x1b", "[5m"},  // "[" opens a sequence: it runs on
      {"an AVATAR colour", "ABCDEFGHIJ\x16\x01", "\x1e"},
      {"an AVATAR repeat", "ABCDEFGHIJK\x19", "Z\x05"},
      {"no code at all", "ABCDEFGHIJKL", ""},
  };
  for (const Case& c : cases) {
    DisplayFixture f;
    f.Init();
    const std::string contents = c.first_block + c.rest_of_code + "XYZ\x1b[0mmore of the screen";
    f.files.files["screen.dat"] = contents;
    f.line.on_send = [&](std::string_view text) {
      if (text == c.first_block) f.line.Receive("s");
    };
    DoorShowFile(f.door, "screen.dat", 0);
    // Joined into one text because only the bytes matter here, not how the rest of the code is cut
    // into pieces.
    std::string sent;
    for (const std::string& piece : f.line.TakePieces()) sent += piece;
    EXPECT_EQ(sent, kStopHint + c.first_block + c.rest_of_code) << c.what;
    EXPECT_EQ(f.door.screen().EscState(), EscapeState::Text) << c.what;
  }
}

TEST(DoorShowFileTest, AStopInAFileThatEndsInsideACodeEndsAtTheFilesEnd) {
  DisplayFixture f;
  f.Init();
  // These are 14 bytes: the first block ends after ESC [, and only "1;" is left to finish the code
  // with. The display must end with the file instead of waiting for a final letter.
  const std::string contents = "ABCDEFGHIJ\x1b[1;";
  f.files.files["screen.dat"] = contents;
  f.line.on_send = [&](std::string_view text) {
    if (text == contents.substr(0, 12)) f.line.Receive("s");
  };
  DoorShowFile(f.door, "screen.dat", 0);
  EXPECT_EQ(f.line.sent(), kStopHint + contents);
  EXPECT_EQ(f.files.open_files, 0);
}

// A caller's key sequence that is no key of the library's (F1, PgDn) is taken whole
// and the display goes on; one that is a key stops nothing either, and S still does.
TEST(DoorShowFileTest, KeySequencesWhileShowing) {
  // Delete has scan code 83, which is also the character "S", so a display that looked at the code
  // without noting that it is an extended key would stop there.
  const struct {
    const char* what;
    std::string typed;
    size_t blocks_shown;  // of 5
  } cases[] = {
      {"F1 and PgDn", "\x1b[11~\x1b[6~", 5},
      {"Delete (a key whose code ends in S)", "\x1b[3~", 5},
      {"F1, then s", "\x1bOPs", 1},
  };
  for (const auto& c : cases) {
    DisplayFixture f;
    f.Init();
    const std::string contents = Bytes(60);
    f.files.files["screen.dat"] = contents;
    f.line.Receive(c.typed);
    DoorShowFile(f.door, "screen.dat", 0);
    std::vector<std::string> blocks = Blocks(contents);
    blocks.resize(c.blocks_shown);
    EXPECT_EQ(f.line.TakePieces(), HintThen(kStopHint, blocks)) << c.what;
    EXPECT_EQ(f.line.pending_input(), 0u) << c.what;
  }
}

// Runs a mode-6 display of 36 bytes with `typed` waiting; returns the ticks it took.
int32_t PausedDisplay(DisplayFixture& f, std::string_view typed) {
  const std::string contents = Bytes(36);
  f.files.files["screen.dat"] = contents;
  f.line.Receive(typed);
  const int32_t start = f.fake.clock.TickCount();
  const size_t delays = f.fake.clock.delays().size();
  DoorShowFile(f.door, "screen.dat", 0);
  EXPECT_EQ(f.line.TakePieces(), HintThen(kStopHint, Blocks(contents)));  // nothing else
  // No new entry in delays() shows that the pause did not use the clock's delay call.
  EXPECT_EQ(f.fake.clock.delays().size(), delays);  // it slept in idle slices only
  EXPECT_EQ(f.line.pending_input(), 0u);
  int32_t took = f.fake.clock.TickCount() - start;
  // The tick counter starts again at 0 at midnight, which makes the difference negative; adding
  // one day gives the real length.
  if (took < 0) took += kTicksPerDay;
  return took;
}

TEST(DoorShowFileTest, PauseLastsFifteenSecondsAndDropsTypedAhead) {
  DisplayFixture f;
  f.Init();
  // The "q" typed after the "p" is thrown away, so only the time ends the pause.
  const int32_t took = PausedDisplay(f, "pq");
  // At 18 ticks to the second the pause has to last more than 252 and at most 270 ticks.
  EXPECT_GT(took, 14 * 18);
  EXPECT_LE(took, 15 * 18);
}

TEST(DoorShowFileTest, KeyEndsThePauseAndIsDiscarded) {
  DisplayFixture f;
  f.Init();
  // An idle slice moves the fake clock on by one tick, so a key at slice 54 ends the pause after
  // 54 ticks, well before it would run out. PausedDisplay also checks that the "z" is gone and
  // that the rest of the file follows.
  f.fake.multitasker.on_slice = [&](long n) {
    if (n == 54) f.line.Receive("z");
  };
  const long before = f.fake.multitasker.slices();
  const int32_t took = PausedDisplay(f, "P");
  EXPECT_EQ(f.fake.multitasker.slices() - before, 54);
  EXPECT_EQ(took, 54);
}

TEST(DoorShowFileTest, PauseAcrossMidnightStillEnds) {
  DisplayFixture f;
  // This is 90 ticks before midnight, so a pause of up to 270 ticks runs across the counter's
  // return to 0.
  f.fake.clock.Set(kTicksPerDay - 5 * 18);
  f.Init();
  // Should the pause never end by itself, a key ends it so the test fails, not hangs.
  f.fake.multitasker.on_slice = [&](long n) {
    if (n == 5000) f.line.Receive("z");
  };
  const int32_t took = PausedDisplay(f, "p");
  EXPECT_GT(took, 14 * 18);
  EXPECT_LE(took, 17 * 18);
}

TEST(DoorDisplayTest, ModeFourEndsOnAListKeyOrWaitsForOne) {
  DisplayFixture f;
  f.Init();
  const std::string contents = Bytes(36);
  f.files.files["art.ans"] = contents;

  // Q during the display ends it at once; the list is upper-cased and comes back
  // as the key.
  f.line.Receive("q");
  int mode = 4;
  // The list is both input and output: it brings the keys that end the display and returns the one
  // that did. The variable must therefore be filled again before another call, as is done below.
  std::string list = "q";
  DoorDisplay(f.door, "art.ans", mode, list);
  EXPECT_EQ(list, "Q");
  EXPECT_EQ(f.line.TakePieces(), (std::vector<std::string>{contents.substr(0, 12)}));

  // Otherwise the whole file, then a wait in which other keys do nothing.
  bool all_shown_before_the_wait = false;
  f.fake.multitasker.on_slice = [&](long) {
    // An idle slice with no input pending and the full text sent means that the display is over
    // and the wait has begun. The "x" typed first must be passed over and the "Q" taken.
    if (f.line.pending_input() == 0 && f.line.sent().find(contents) != std::string::npos) {
      all_shown_before_the_wait = true;
      f.line.Receive("xQ");
    }
  };
  // Drops the earlier output so that the callback's search can only find the file as shown by the
  // second call.
  f.line.TakeSent();
  list = "zq";
  DoorDisplay(f.door, "art.ans", mode, list);
  EXPECT_TRUE(all_shown_before_the_wait);
  EXPECT_EQ(list, "Q");
  EXPECT_EQ(f.line.pending_input(), 0u);
}

TEST(DoorDisplayTest, ListKeysDoNotEndModesSixAndSeven) {
  for (int start_mode : {6, 7}) {
    DisplayFixture f;
    f.Init();
    const std::string contents = Bytes(36);
    f.files.files["art.ans"] = contents;
    // In these modes the "q" is swallowed like other keys: the whole file is shown, and the list
    // comes back in upper case without a further key being needed.
    f.line.Receive("q");
    int mode = start_mode;
    std::string list = "q";
    DoorDisplay(f.door, "art.ans", mode, list);
    EXPECT_NE(f.line.sent().find(contents), std::string::npos) << start_mode;
    EXPECT_EQ(list, "Q");
    EXPECT_EQ(f.line.pending_input(), 0u);
  }
}

TEST(DoorDisplayTest, ModeFourWithDisplayKeysOffStillWaitsForTheKey) {
  DisplayFixture f;
  f.Init();
  f.door.DoorSetDisplayKeys(0);
  const std::string contents = Bytes(36);
  f.files.files["art.ans"] = contents;
  // The "q" stays on the line while all three blocks go out, as no key is looked at; the wait
  // afterwards takes it.
  f.line.Receive("q");
  int mode = 4;
  std::string list = "Q";
  DoorDisplay(f.door, "art.ans", mode, list);
  EXPECT_EQ(f.line.TakePieces(), Blocks(contents));
  EXPECT_EQ(list, "Q");
}

TEST(DoorDisplayTest, ModesThatDoNotWait) {
  struct Case {
    int mode;
    std::string list, after;
  } cases[] = {{5, "q", "Q"}, {4, "", ""}};
  // Mode 5 does not wait even with a list, and mode 4 has no key to wait for when the list is
  // empty. No idle slice may be given up in either case.
  for (const Case& c : cases) {
    DisplayFixture f;
    f.Init();
    f.files.files["art.ans"] = Bytes(20);
    int mode = c.mode;
    std::string list = c.list;
    EXPECT_FALSE(f.Exits([&] { DoorDisplay(f.door, "art.ans", mode, list); })) << c.mode;
    EXPECT_EQ(f.fake.multitasker.slices(), 0) << c.mode;
    EXPECT_EQ(list, c.after);
  }
}

// --- paged display ---

struct PagedRun {
  std::vector<int> page_lengths;  // lines of the file before each prompt and at the end
  std::vector<std::string> echoes;
  // What DoorDisplay leaves in the mode passed to it; the tests see 8 come back as 6 and 9 as 7.
  int mode = 0;
};

// Shows a file of `lines` lines in mode 8; at each More prompt the next answer is typed.
PagedRun RunPaged(DisplayFixture& f, int lines, std::vector<std::string> answers, int mode = 8) {
  std::string contents;
  for (int i = 1; i <= lines; ++i) contents += "line " + std::to_string(i) + "\r\n";
  f.files.files["long.txt"] = contents;
  size_t next = 0;
  // Each answer is queued as its prompt goes out, and may hold several keys. Once the answers are
  // used up nothing more is typed, so a test has to supply one for each prompt it expects.
  f.line.on_send = [&](std::string_view text) {
    if (text == "More Y/n? " && next < answers.size()) f.line.Receive(answers[next++]);
  };
  std::string list;
  DoorDisplay(f.door, "long.txt", mode, list);
  EXPECT_EQ(f.files.open_files, 0);

  PagedRun run;
  run.mode = mode;
  int page = 0;
  std::vector<std::string> pieces = f.line.TakePieces();
  for (size_t i = 1; i < pieces.size(); ++i) {  // after the hint
    const std::string& p = pieces[i];
    if (p.rfind("line ", 0) == 0) {
      ++page;
    } else if (p == "More Y/n? ") {
      run.page_lengths.push_back(page);
      page = 0;
      // Enter is not echoed, so the backspaces may follow the prompt directly; any other piece in
      // between is the echo. Twelve backspaces are sent in both cases.
      if (pieces[i + 1] != std::string(12, '\b')) run.echoes.push_back(pieces[++i]);
      EXPECT_EQ(pieces[++i], std::string(12, '\b'));
    } else {
      ADD_FAILURE() << "unexpected text " << p;
    }
  }
  // The last page has no prompt after it and is added here; it is 0 when the answer to the last
  // prompt was no.
  run.page_lengths.push_back(page);
  return run;
}

TEST(DoorDisplayTest, PagedFilePromptsAfterTwentyThenTwentyTwoLines) {
  DisplayFixture f;
  f.Init();
  PagedRun run = RunPaged(f, 50, {"y", "\r"});
  EXPECT_EQ(run.page_lengths, (std::vector<int>{20, 22, 8}));
  EXPECT_EQ(run.echoes, (std::vector<std::string>{"Y"}));
  EXPECT_EQ(run.mode, 6);
}

TEST(DoorDisplayTest, MoreAnswerNoEndsAndOtherKeysAreIgnored) {
  DisplayFixture f;
  f.Init();
  // The "x" gets neither an echo nor an effect, and "y" then continues. After "N" the prompt is
  // still wiped, but no line follows.
  PagedRun run = RunPaged(f, 50, {"xy", "N"});
  EXPECT_EQ(run.page_lengths, (std::vector<int>{20, 22, 0}));
  EXPECT_EQ(run.echoes, (std::vector<std::string>{"Y", "N"}));
  EXPECT_EQ(f.line.pending_input(), 0u);
}

TEST(DoorDisplayTest, PageLengthFollowsTheWindow) {
  DisplayFixture f;
  DoorSettings settings = StandardDoorSettings();
  settings[Setting::DoorRows] = 10;
  f.Init({}, settings);
  PagedRun run = RunPaged(f, 20, {"y", "y"}, 9);
  // One of the 10 rows is left for the prompt, giving 9 lines to a page. The hint and its blank
  // line take two more from the first page, which leaves 7; the remaining 20 - 7 - 9 = 4 lines
  // need no prompt.
  EXPECT_EQ(run.page_lengths, (std::vector<int>{7, 9, 4}));
  EXPECT_EQ(run.mode, 7);
}

TEST(DoorDisplayTest, PagedFileStopsOnS) {
  DisplayFixture f;
  f.Init();
  // Keys are looked at after each line of a paged file, so the waiting "s" lets one line through
  // and no prompt appears.
  f.line.Receive("s");
  PagedRun run = RunPaged(f, 10, {});
  EXPECT_EQ(run.page_lengths, (std::vector<int>{1}));
}

TEST(DoorShowFilePagedTest, OptionPicksTheHint) {
  for (int16_t option : {int16_t{0}, int16_t{1}}) {
    DisplayFixture f;
    f.Init();
    // A lone line feed goes out as a full line end, and the last line gets one although the file
    // has none there.
    f.files.files["short.txt"] = "one\ntwo";
    DoorShowFilePaged(f.door, "short.txt", option);
    EXPECT_EQ(f.line.sent(), (option ? kPauseHint : kStopHint) + "one\r\ntwo\r\n");
  }
}

// --- missing files ---

TEST(DoorFileMissingTest, EveryFileOperationGivesTheNoticeAndTheDelay) {
  const std::vector<std::pair<const char*, std::function<void(Door&)>>> calls = {
      {"show", [](Door& d) { DoorShowFile(d, "nothere.dat", 0); }},
      {"paged", [](Door& d) { DoorShowFilePaged(d, "nothere.dat", 0); }},
      {"send", [](Door& d) { DoorSendFile(d, "nothere.dat"); }},
      {"screen",
       [](Door& d) {
         std::string answer = "old";
         answer = DoorShowScreen(d, "nothere", "Q", 1);
         EXPECT_EQ(answer, "");
       }},
      {"wildcard", [](Door& d) { DoorShowFile(d, "*.dat", 0); }},
  };
  for (const auto& [what, call] : calls) {
    DisplayFixture f;
    f.Init();
    f.files.files["only.dat"] = "x";  // the one file "*.dat" matches
    call(f.door);
    // The notice is all that is sent: no hint comes before it, as the file is found missing first.
    EXPECT_EQ(f.line.sent(), kMissing) << what;
    ASSERT_FALSE(f.fake.clock.delays().empty()) << what;
    // 72 ticks are about 4 seconds, at roughly 18 ticks to the second.
    EXPECT_EQ(f.fake.clock.delays().back(), 72) << what;
  }
}

// --- screens, prompts, remote-only files ---

TEST(DoorShowScreenTest, PicksAnsiOrPlainByEmulation) {
  // Graphics "1" and "2" take the .ans file, and "1" falls back to .asc when there is no .ans.
  // Graphics "0" never takes the .ans file: with only that one present, the notice for a missing
  // file is given, as checked at the end.
  struct Case {
    std::string graphics;
    std::vector<std::string> present;
    std::string shown;
  } cases[] = {
      {"1", {"menu.ans", "menu.asc"}, "ansi"},
      {"1", {"MENU.ASC"}, "plain"},
      {"0", {"menu.ans", "menu.asc"}, "plain"},
      {"2", {"menu.ans"}, "ansi"},
  };
  for (const Case& c : cases) {
    DisplayFixture f;
    f.Init({.graphics = c.graphics});
    for (const std::string& name : c.present)
      f.files.files[name] = name.find("ans") != std::string::npos ? "ansi" : "plain";
    std::string answer;
    answer = DoorShowScreen(f.door, "menu", "abc", 1);
    EXPECT_EQ(f.line.sent(), c.shown) << c.graphics << c.present.size();
    EXPECT_EQ(answer, "ABC");
  }
  DisplayFixture none;
  none.Init({.graphics = "0"});
  none.files.files["menu.ans"] = "ansi";
  std::string answer;
  answer = DoorShowScreen(none.door, "menu", "abc", 1);
  EXPECT_EQ(none.line.sent(), kMissing);
}

TEST(DoorShowScreenTest, OptionZeroWaitsForAListKey) {
  DisplayFixture f;
  f.Init();
  f.files.files["menu.ans"] = "ansi";
  f.fake.multitasker.on_slice = [&](long n) {
    if (n == 3) f.line.Receive("b");
  };
  std::string answer;
  answer = DoorShowScreen(f.door, "menu", "abc", 0);
  EXPECT_EQ(answer, "B");
}

TEST(DoorPromptTest, ShowsTheTextInPiecesAndWaitsOnlyInOptionZero) {
  DisplayFixture f;
  f.Init();
  const std::string text = "Do you want to go on? (y/n)";
  // The text is 27 bytes, so it goes out as 12, 12 and 3. The "x" is not in the list and is passed
  // over; "n" is returned in upper case and also replaces the list in keys.
  f.line.Receive("xn");
  std::string keys = "yn";
  std::string answer;
  answer = DoorPrompt(f.door, text, keys, 0);
  EXPECT_EQ(f.line.TakePieces(), Blocks(text));
  EXPECT_EQ(answer, "N");
  EXPECT_EQ(keys, "N");

  for (int16_t option : {int16_t{1}, int16_t{2}, int16_t{7}}) {
    // In a file display a waiting "p" would start a pause. Here it stays unread, and the file name
    // is printed as plain text and not looked up.
    f.line.Receive("p");
    keys = "yn";
    EXPECT_FALSE(f.Exits([&] { answer = DoorPrompt(f.door, "nothere.dat", keys, option); }));
    EXPECT_EQ(f.line.TakePieces(), (std::vector<std::string>{"nothere.dat"})) << option;
    EXPECT_EQ(answer, "YN") << option;
    EXPECT_EQ(f.line.pending_input(), 1u) << option;  // no key looked at
    // Removes the unread "p", so that the next option starts with an empty line and a pending
    // count of 1 is right again.
    f.line.PortFlushInput();
  }

  keys = "";
  // With an empty list no key could ever end the wait, so option 0 returns at once with an empty
  // answer.
  EXPECT_FALSE(f.Exits([&] { answer = DoorPrompt(f.door, "Press on", keys, 0); }));
  EXPECT_EQ(answer, "");
}

TEST(DoorSendFileTest, LinesGoToTheCallerOnly) {
  DisplayFixture f;
  f.Init();
  f.files.files["news.txt"] = "a\nb\r\n\r\nc";
  const std::string row1 = f.Row(1), row2 = f.Row(2);
  DoorSendFile(f.door, "NEWS.TXT");
  // Lone line feeds and full line ends both go out as full line ends, the empty line is kept, and
  // the last line gets an end of its own.
  EXPECT_EQ(f.line.sent(), "a\r\nb\r\n\r\nc\r\n");
  EXPECT_EQ(f.Row(1), row1);
  EXPECT_EQ(f.Row(2), row2);
}

}  // namespace
}  // namespace vornhalt
