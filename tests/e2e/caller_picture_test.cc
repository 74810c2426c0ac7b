// The caller's terminal against the sysop's console, cell by cell with colours: the
// caller's bytes rendered by libvterm as an xterm-like terminal and as an ANSI-BBS
// client, the console read back from tmux, rows 1 to 23 (the door's window) compared
// on every screen of a whole game and around the sysop's interventions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "lowlevel/caller_charset.h"
#include "lowlevel/cp437.h"
#include "tests/e2e/socket_caller.h"
#include "tests/e2e/vterm_caller.h"

namespace vornhalt::e2e {
namespace {

using namespace std::chrono_literals;

// --- The terminal models themselves ------------------------------------------------

TEST(VtermCallerTest, TheTwoKindsDifferOnlyWhereTheirTerminalsDo) {
  struct Case {
    const char* what;
    std::string bytes;
    int row, col;  // where the probe lands
    PcCell xterm, bbs;
  } cases[] = {
      {"a clear does not home an xterm", "ab\x1b[2J\x1b[1;33;44mc", 1, 1, {U' ', 7, 0}, {U'c', 14, 1}},
      {"a clear does not home an xterm", "ab\x1b[2J\x1b[1;33;44mc", 1, 3, {U'c', 14, 1}, {U' ', 7, 0}},
      {"a form feed is a line feed to an xterm", "\x1b[44mab\fc", 2, 3, {U'c', 7, 1}, {U' ', 7, 1}},
      {"a form feed clears in the colours in effect", "\x1b[44mab\fc", 1, 1, {U'a', 7, 1},
       {U'c', 7, 1}},
      {"the clear keeps the colours", "\x1b[44mab\fc", 9, 9, {U' ', 7, 0}, {U' ', 7, 1}},
      {"CP437 glyphs", "\xdb\xb0\xc4", 1, 2, {U'\u2591', 7, 0}, {U'\u2591', 7, 0}},
      {"blink and bright", "\x1b[5;1;31mx", 1, 1, {U'x', 12, 0, true}, {U'x', 12, 0, true}},
      {"a sequence split across feeds", "\x1b[2", 1, 1, {U' ', 7, 0}, {U' ', 7, 0}},
  };
  for (const Case& c : cases) {
    VtermScreen xterm(VtermScreen::Kind::Xterm), bbs(VtermScreen::Kind::AnsiBbs);
    for (VtermScreen* screen : {&xterm, &bbs}) {
      // Fed byte by byte: the rewriting must not depend on how the bytes arrive.
      for (char byte : c.bytes) screen->Feed(std::string_view(&byte, 1));
    }
    EXPECT_EQ(xterm.At(c.row, c.col), c.xterm) << c.what;
    EXPECT_EQ(bbs.At(c.row, c.col), c.bbs) << c.what;
  }
}

TEST(VtermCallerTest, AUtf8XtermReadsTheBytesAsUtf8) {
  VtermScreen utf8(VtermScreen::Kind::Utf8Xterm), cp437(VtermScreen::Kind::Xterm);
  const std::string box = "\x1b[1;33m\xe2\x95\x94\xe2\x95\x90x";  // a corner, a line, x
  for (char byte : box) {
    utf8.Feed(std::string_view(&byte, 1));
    cp437.Feed(std::string_view(&byte, 1));
  }
  EXPECT_EQ(utf8.At(1, 1), (PcCell{U'\u2554', 14, 0}));
  EXPECT_EQ(utf8.At(1, 2), (PcCell{U'\u2550', 14, 0}));
  EXPECT_EQ(utf8.At(1, 3), (PcCell{U'x', 14, 0}));
  // The same bytes on a CP437 terminal are six glyphs, none of them the corner.
  EXPECT_EQ(cp437.At(1, 7), (PcCell{U'x', 14, 0}));
  EXPECT_NE(cp437.At(1, 1).ch, U'\u2554');
}

// --- A call watched from both ends ------------------------------------------------

// Ten opponents: a long fight the caller wins once every blow screen has been seen,
// one that the caller cannot beat, and eight more to fill the menu.
const char kEnemyFile[] =
    "Sandbag\r\n 300 \r\n 2 \r\n 2 \r\n 2 \r\n 1000 \r\n"
    "Crusher\r\n 32000 \r\n 30000 \r\n 30000 \r\n 30000 \r\n 1 \r\n"
    "Third\r\n 10 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n"
    "Fourth\r\n 10 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n"
    "Fifth\r\n 10 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n"
    "Sixth\r\n 10 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n"
    "Seventh\r\n 10 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n"
    "Eighth\r\n 10 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n"
    "Ninth\r\n 10 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n"
    "Tenth\r\n 10 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n";

// The caller's terminal, as the door is told of it (VORNHALT_CHARSET).
enum class CallerSet {
  kCp437,  // both kinds of CP437 terminal, the door left as it is
  kUtf8,   // a UTF-8 xterm, the door told UTF-8
  kAscii,  // a 7-bit terminal, the door told US-ASCII
};

// What the console's glyphs look like on a 7-bit caller's screen: |capture| (UTF-8
// with colour codes) with each CP437 glyph beyond ASCII as its stand-in.
std::string AsciiStandInsOf(std::string_view capture) {
  std::string out;
  for (size_t i = 0; i < capture.size();) {
    const uint8_t lead = static_cast<uint8_t>(capture[i]);
    if (lead < 0x80) {
      out.push_back(capture[i++]);
      continue;
    }
    const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t code = lead & (0x7F >> size);
    for (size_t k = 1; k < size && i + k < capture.size(); ++k)
      code = (code << 6) | (capture[i + k] & 0x3F);
    i += size;
    const int byte = Cp437UpperFromUnicode(code);
    out.push_back(byte < 0 ? '?' : Cp437AsciiStandIn(static_cast<uint8_t>(byte)));
  }
  return out;
}

// The door on a tmux console, listening for the caller, and the caller's telnet
// client with the terminals of |set| behind it.
class WatchedCall {
 public:
  explicit WatchedCall(const DoorDir& dir, const std::map<std::string, std::string>& env = {},
                       CallerSet set = CallerSet::kCp437)
      : door_(dir, "listen:127.0.0.1:0", WithCharset(env, set)), set_(set) {
    const std::optional<uint16_t> port = door_.ListenPort();
    if (!port) throw std::runtime_error("the door never listened\n" + door_.Dump());
    caller_ = std::make_unique<SocketCaller>(ConnectLoopback(*port), true);
    if (set == CallerSet::kCp437) {
      terminals_.emplace_back("an xterm-like terminal",
                              std::make_unique<VtermScreen>(VtermScreen::Kind::Xterm));
      terminals_.emplace_back("an ANSI-BBS client",
                              std::make_unique<VtermScreen>(VtermScreen::Kind::AnsiBbs));
    } else {
      terminals_.emplace_back(set == CallerSet::kUtf8 ? "a UTF-8 xterm" : "a 7-bit terminal",
                              std::make_unique<VtermScreen>(VtermScreen::Kind::Utf8Xterm));
      if (set == CallerSet::kUtf8) caller_->TakeUtf8();
    }
  }

  SocketCaller& caller() { return *caller_; }
  const ConsoleDoor& door() const { return door_; }

  // |cp437| as this caller's line carries it: what to look for in the data.
  std::string OnLine(const std::string& cp437) const {
    if (set_ == CallerSet::kCp437) return cp437;
    std::string out;
    for (char c : cp437) {
      const uint8_t byte = static_cast<uint8_t>(c);
      if (byte < 0x80)
        out.push_back(c);
      else if (set_ == CallerSet::kUtf8)
        out += Utf8Encode(Cp437ToUnicode(byte));
      else
        out.push_back(Cp437AsciiStandIn(byte));
    }
    return out;
  }

  // Waits until the door waits for input (with |waits_for_input|; false while it
  // pauses) and then until every caller terminal shows rows 1..23 as the console
  // does (a 7-bit one with the stand-ins for the console's glyphs); reports every
  // kind that never does.
  void ExpectSamePicture(const std::string& where, bool waits_for_input = true) {
    if (waits_for_input) WaitIdle(door_.Root(), 5s);
    std::vector<int> counts(terminals_.size());
    std::unique_ptr<VtermScreen> console;
    PollUntil(
        [&] {
          caller_->Pump(0ms);
          Feed();
          console = std::make_unique<VtermScreen>(VtermScreen::Kind::Xterm);
          const std::string capture = door_.ScreenWithColours();
          RenderConsoleCapture(set_ == CallerSet::kAscii ? AsciiStandInsOf(capture) : capture,
                               *console);
          bool all_same = true;
          for (size_t i = 0; i < terminals_.size(); ++i) {
            DifferingCells(*terminals_[i].second, *console, 1, 23, 0, &counts[i]);
            all_same = all_same && counts[i] == 0;
          }
          return all_same;
        },
        4s, 50ms);
    for (const auto& [kind, screen] : terminals_) Report(where, kind, *screen, *console);
    ++compared_;
  }

  // Waits until the door waits for a key, types |keys|, waits until |done| holds
  // and compares.
  void Step(std::string_view keys, const std::function<bool()>& done, const std::string& where) {
    WaitIdle(door_.Root(), 5s);
    caller_->Send(keys);
    ASSERT_TRUE(caller_->WaitUntil(done)) << where << ": never came\n" << caller_->ScreenDump();
    ExpectSamePicture(where);
  }
  // The data from |from| on hold |text|, which is as the line carries it.
  std::function<bool()> DataHas(std::string text, size_t from) {
    return [this, text = std::move(text), from] {
      return caller_->data().find(text, from) != std::string::npos;
    };
  }
  std::function<bool()> ScreenHas(std::string text) {
    return [this, text = std::move(text)] { return caller_->ScreenShows(text); };
  }
  size_t Received() const { return caller_->data().size(); }
  int compared() const { return compared_; }

  // The caller's rows 1..23 as the call's last terminal (an ANSI-BBS client on a
  // CP437 line) shows them now.
  std::vector<std::string> CallerRows() {
    caller_->Pump(0ms);
    Feed();
    std::vector<std::string> rows;
    for (int row = 1; row <= 23; ++row) rows.push_back(terminals_.back().second->RowUtf8(row));
    return rows;
  }
  // Waits until every caller terminal of the call shows |rows| again, each row that
  // |compare| picks; reports the rows that never do.
  void ExpectCallerShowsAgain(const std::vector<std::string>& rows, const std::string& where,
                              const std::function<bool(int)>& compare = {}) {
    std::vector<std::string> wrong;
    PollUntil(
        [&] {
          caller_->Pump(0ms);
          Feed();
          wrong.clear();
          for (int row = 1; row <= 23; ++row) {
            if (compare && !compare(row)) continue;
            for (const auto& [kind, screen] : terminals_) {
              if (screen->RowUtf8(row) != rows[static_cast<size_t>(row - 1)]) {
                wrong.push_back("row " + std::to_string(row) + ": \"" + screen->RowUtf8(row) +
                                "\", was \"" + rows[static_cast<size_t>(row - 1)] + "\"");
                break;
              }
            }
          }
          return wrong.empty();
        },
        4s, 50ms);
    std::string text;
    for (const std::string& line : wrong) text += "  " + line + "\n";
    EXPECT_TRUE(wrong.empty()) << where << ": the caller's screen is not the one before\n" << text;
  }

 private:
  static std::map<std::string, std::string> WithCharset(std::map<std::string, std::string> env,
                                                        CallerSet set) {
    if (set == CallerSet::kUtf8) env["VORNHALT_CHARSET"] = "UTF-8";
    if (set == CallerSet::kAscii) env["VORNHALT_CHARSET"] = "US-ASCII";
    return env;
  }

  // Feeds the terminals whatever of the data is new.
  void Feed() {
    const std::string& data = caller_->data();
    if (data.size() <= fed_) return;
    const std::string_view fresh = std::string_view(data).substr(fed_);
    for (auto& terminal : terminals_) terminal.second->Feed(fresh);
    fed_ = data.size();
  }

  void Report(const std::string& where, const std::string& kind, const VtermScreen& caller,
              const VtermScreen& console) {
    int count = 0;
    std::vector<std::string> cells = DifferingCells(caller, console, 1, 23, 8, &count);
    if (count == 0) return;
    std::string text;
    for (const std::string& line : cells) text += "  " + line + "\n";
    ADD_FAILURE() << where << ": " << count << " cells differ on " << kind << "\n"
                  << text << SideBySide(caller, console, 1, 23);
  }

  ConsoleDoor door_;
  CallerSet set_;
  std::unique_ptr<SocketCaller> caller_;
  std::vector<std::pair<std::string, std::unique_ptr<VtermScreen>>> terminals_;
  size_t fed_ = 0;
  int compared_ = 0;
};

// Fights from the first hit-zone question to the play-again question. The caller
// strikes the chest and the stomach once each and then, until every one of the
// opponent's blow screens has come, the stomach (the weakest blow, so the fight
// lasts), then the face. Each kind of screen is compared the first time it shows;
// |every_screen|: each of the six blow screens must have come.
void FightToTheEnd(WatchedCall& call, const DoorDir& dir, const std::string& fight,
                   bool every_screen) {
  SocketCaller& caller = call.caller();
  const std::pair<const char*, std::string> enemy_screens[] = {
      {"enemy1.dat", call.OnLine(dir.Read("enemy1.dat"))},
      {"enemy2.dat", call.OnLine(dir.Read("enemy2.dat"))},
      {"enemy3.dat", call.OnLine(dir.Read("enemy3.dat"))}};
  std::set<std::string> seen;
  auto first_time = [&](const std::string& what) { return seen.insert(what).second; };
  std::string zone;
  size_t from = call.Received() > 4000 ? call.Received() - 4000 : 0;
  for (int step = 0; step < 600; ++step) {
    std::optional<std::pair<std::string_view, size_t>> prompt;
    ASSERT_TRUE(caller.WaitUntil([&] { return (prompt = NextPrompt(caller, from)).has_value(); }))
        << fight << ": no prompt came\n"
        << caller.ScreenDump();
    const std::string shown = caller.data().substr(from, prompt->second - from);
    from = prompt->second;
    if (prompt->first == kHitPrompt) {
      ASSERT_TRUE(caller.WaitForScreen("[Face]")) << caller.ScreenDump();
      if (first_time("turn")) call.ExpectSamePicture(fight + ": the caller's turn");
      const bool enemies_seen = seen.count("enemy1.dat") && seen.count("enemy2.dat") &&
                                seen.count("enemy3.dat");
      int rights = 0;
      if (!seen.count("Player5.dat")) {
        zone = "Player5.dat", rights = 1;
      } else if (!seen.count("Player3.dat") || !enemies_seen) {
        zone = "Player3.dat", rights = 2;
      } else {
        zone = "Player4.dat", rights = 0;
      }
      for (int i = 0; i < rights; ++i) {
        caller.Send(kRight);
        ASSERT_TRUE(caller.WaitForScreen(i == 0 ? "[Chest]" : "[Stomach]")) << caller.ScreenDump();
      }
      from = caller.data().size();
    } else if (prompt->first == "Press Enter For Computers Turn...") {
      if (first_time(zone)) call.ExpectSamePicture(fight + ": " + zone + " and its prompt");
    } else if (prompt->first == "Press Enter For Your Turn...") {
      for (const auto& [name, contents] : enemy_screens)
        if (shown.find(contents) != std::string::npos && first_time(name))
          call.ExpectSamePicture(fight + ": " + name + " and its prompt");
    } else if (prompt->first == "Press Enter To Continue.......") {
      call.ExpectSamePicture(fight + ": the end of the fight");
    } else {
      ASSERT_TRUE(caller.WaitForScreen("[Yes]")) << caller.ScreenDump();
      call.ExpectSamePicture(fight + ": play again?");
      if (every_screen) {
        for (const char* screen : {"Player3.dat", "Player4.dat", "Player5.dat", "enemy1.dat",
                                   "enemy2.dat", "enemy3.dat"})
          EXPECT_TRUE(seen.count(screen)) << fight << ": " << screen << " never came";
      }
      return;
    }
    WaitIdle(call.door().Root(), 5s);
    caller.Enter();
  }
  FAIL() << fight << " did not end in 600 prompts";
}

// Moves the main menu's bar with |key| until it rests on |item|.
void MenuTo(WatchedCall& call, std::string_view key, const std::string& item) {
  SocketCaller& caller = call.caller();
  for (int i = 0; i < 10 && caller.MenuSelection() != item; ++i) {
    const std::string before = caller.MenuSelection();
    WaitIdle(call.door().Root(), 5s);
    caller.Send(key);
    ASSERT_TRUE(caller.WaitUntil([&] { return caller.MenuSelection() != before; }))
        << "the bar did not move from " << before << "\n"
        << caller.ScreenDump();
  }
  ASSERT_EQ(caller.MenuSelection(), item) << caller.ScreenDump();
}

// A new caller's whole game, every kind of screen compared on the caller's terminals of
// |set|: the alias, the greeting, a fight won and one lost, healing, training, the
// statistics, the quit screen.
void PlayAWholeGame(CallerSet set) {
  DoorDir dir;
  PrepareCall(dir, false);
  dir.Write("Enemy.fil", kEnemyFile);
  WatchedCall call(dir, {}, set);
  SocketCaller& caller = call.caller();

  // A new caller: the alias, typed with a Backspace that sends DEL and an AVATAR
  // colour code that no terminal shows.
  ASSERT_TRUE(caller.WaitForData("What would you like your alias to be? ")) << caller.ScreenDump();
  call.ExpectSamePicture("the alias prompt");
  call.Step(std::string("Kx\x7f\x16\x01\x1e" "ate", 9), call.DataHas("ate", call.Received()),
            "the alias typed");
  // RETURN.BAT starts the door again on the same call.
  const std::string begin = call.OnLine(dir.Read("begin.dat"));
  call.Step(std::string_view("\r\0", 2), call.DataHas(begin, call.Received()),
            "begin.dat, from the door RETURN.BAT started");
  EXPECT_NE(dir.Read("PLAYER.FIL").find("\r\nKate\r\n"), std::string::npos)
      << Printable(dir.Read("PLAYER.FIL"));
  call.Step(std::string_view("\r\0", 2),
            [&] {
              return caller.Row(6).find("Alias  : K") != std::string::npos &&
                     caller.Row(15).find("10") != std::string::npos;
            },
            "the fighter screen");
  call.Step(std::string_view("\r\0", 2), call.ScreenHas("[Yes]"), "the instructions question");
  call.Step(std::string_view("\r\0", 2),
            call.DataHas(call.OnLine(dir.Read("instruct.dat")), call.Received()),
            "the instructions");
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Fight"; },
            "the main menu");

  // A fight won.
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Sandbag"; },
            "the opponent menu");
  WaitIdle(call.door().Root(), 5s);
  caller.Enter();
  FightToTheEnd(call, dir, "the fight won", true);
  ASSERT_TRUE(caller.data().find("Congratulation You Won!") != std::string::npos);
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Fight"; },
            "the main menu after a win");

  // Healing, training, the statistics.
  MenuTo(call, kUp, "Get Healed");
  call.Step(std::string_view("\r\0", 2), call.ScreenHas("[Yes]"), "the healing question");
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Fight"; },
            "the main menu after healing");
  MenuTo(call, kDown, "Train");
  call.ExpectSamePicture("the main menu, bar on Train");
  call.Step(std::string_view("\r\0", 2), call.ScreenHas("[Yes]"), "the training question");
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Fight"; },
            "the main menu after training");
  MenuTo(call, kDown, "View Stats");
  call.Step(std::string_view("\r\0", 2),
            [&] { return caller.Row(15).find("15") != std::string::npos; }, "the statistics");
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Fight"; },
            "the main menu after the statistics");

  // A fight lost, and another go.
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Sandbag"; },
            "the opponent menu again");
  MenuTo(call, kDown, "Crusher");
  WaitIdle(call.door().Root(), 5s);
  caller.Enter();
  FightToTheEnd(call, dir, "the fight lost", false);
  ASSERT_TRUE(caller.data().find("Sorry But You Lost!") != std::string::npos);
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Fight"; },
            "the main menu after a loss");

  // Quit: the caller's terminal is handed back with the default colours and the
  // whole screen scrolling.
  MenuTo(call, kUp, "Quit");
  call.Step(std::string_view("\r\0", 2), call.ScreenHas("Press Any Key To Continue......"),
            "the quit screen");
  WaitIdle(call.door().Root(), 5s);
  caller.Enter();
  ASSERT_TRUE(caller.WaitForClose()) << "the door did not end the call";
  const std::string& data = caller.data();
  EXPECT_NE(data.find("\x1b[r", data.size() - 16), std::string::npos)
      << Printable(data.substr(data.size() - 40));
  EXPECT_GE(call.compared(), 30);
  if (set == CallerSet::kAscii) {
    const auto high = std::find_if(data.begin(), data.end(),
                                   [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
    EXPECT_EQ(high, data.end()) << "a byte over 127 reached the 7-bit caller at "
                                << high - data.begin() << " of " << data.size();
  }
}

TEST(CallerPictureTest, AWholeGameLooksTheSameOnTheCallersTerminalAsOnTheConsole) {
  PlayAWholeGame(CallerSet::kCp437);
}

TEST(CallerPictureTest, AWholeGameLooksTheSameOnAUtf8TerminalAsOnTheConsole) {
  PlayAWholeGame(CallerSet::kUtf8);
}

// Positions and colours as on the console, each glyph as its stand-in, 7 bits only.
TEST(CallerPictureTest, AWholeGameOnASevenBitTerminalKeepsThePictureWithStandIns) {
  PlayAWholeGame(CallerSet::kAscii);
}

// A returning caller's call with everything the sysop and the clock can put in it.
TEST(CallerPictureTest, PausesStopsChatShellAndWarningsLookTheSameOnBothSides) {
  DoorDir dir;
  PrepareCall(dir, true);
  // Three minutes, so that the sysop's time keys reach the low-time warning soon.
  std::string dorinfo = DorinfoDef("JOHN", "SMITH");
  dorinfo.replace(dorinfo.rfind("60"), 2, "3");
  dir.Write("DORINFO1.DEF", dorinfo);
  // Long instructions, coloured and scrolling; the first block of 12 bytes ends
  // inside an escape sequence.
  std::string instructions = "ABCDEFGH\x1b[1;33;44m the rules\x1b[0m\r\n";
  for (int i = 0; i < 1500; ++i)
    instructions += "\x1b[1;3" + std::to_string(1 + i % 7) + ";4" + std::to_string(i % 8) +
                    "mLine " + std::to_string(i) + " of the rules\x1b[0m, the rest plain.\r\n";
  dir.Write("instruct.dat", instructions);
  WatchedCall call(dir);
  SocketCaller& caller = call.caller();

  ASSERT_TRUE(GreetingToMainMenu(caller, call.door().Root(), dir.Read("begin.dat"), "Grimjaw",
                                 [&](const char* where) { call.ExpectSamePicture(where); }));
  call.ExpectSamePicture("the main menu");

  // S typed with the Enter that chose the instructions stops them after one block.
  MenuTo(call, kUp, "Instructions");
  size_t from = call.Received();
  WaitIdle(call.door().Root(), 5s);
  caller.Send(std::string_view("\r\0s", 3));
  ASSERT_TRUE(caller.WaitForData("ABCDEFGH\x1b[1;", from));
  call.ExpectSamePicture("the instructions stopped with S");
  EXPECT_EQ(caller.data().find("Line 0 of the rules", from), std::string::npos)
      << "the display was not stopped";
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Fight"; },
            "the main menu after S");

  // P holds them; the next key goes on to the end.
  MenuTo(call, kUp, "Instructions");
  from = call.Received();
  WaitIdle(call.door().Root(), 5s);
  caller.Send(std::string_view("\r\0p", 3));
  ASSERT_TRUE(caller.WaitForData("Press S to Stop or P to Pause", from));
  call.ExpectSamePicture("the instructions held with P");
  call.Step("x", call.DataHas("Line 1499 of the rules", from), "the instructions after P");
  call.Step(std::string_view("\r\0", 2), [&] { return caller.MenuSelection() == "Fight"; },
            "the main menu after P");

  // The sysop's chat: both type, the caller with a DEL and an AVATAR code.
  const ConsoleDoor& door = call.door();
  const std::vector<std::string> menu = call.CallerRows();
  from = call.Received();
  door.Keys({"M-c"});
  ASSERT_TRUE(caller.WaitForData("this is the Sysop.", from)) << caller.ScreenDump();
  call.ExpectSamePicture("the chat begun");
  call.Step(std::string("hi thx\x7f" "ere\x16\x01\x1e!", 14), call.DataHas("ere!", from),
            "the caller chatting");
  WaitIdle(door.Root(), 5s);
  door.Type("hello caller");
  ASSERT_TRUE(caller.WaitForData("hello caller", from));
  call.ExpectSamePicture("the sysop chatting");
  door.Keys({"Escape"});
  ASSERT_TRUE(caller.WaitForData("Sysop Chat Mode Ended.", from));
  // The menu that waited is back at once, with no key from the caller.
  call.ExpectCallerShowsAgain(menu, "after the chat");
  call.ExpectSamePicture("after the chat");

  // The sysop's shell.
  from = call.Received();
  door.Keys({"M-j"});
  ASSERT_TRUE(caller.WaitForData("The Sysop has shelled to DOS...", from));
  ASSERT_TRUE(WaitIdle(door.Root())) << "no shell waits for the sysop\n" << door.Dump();
  // The header is on the terminal the shell runs on, above its prompt.
  bool header_shown = false;
  PollUntil(
      [&] {
        header_shown = false;
        for (const std::string& row : door.Rows(1, 25))
          header_shown = header_shown || row.find("Type EXIT to return to door") != std::string::npos;
        return header_shown;
      },
      4s, 50ms);
  EXPECT_TRUE(header_shown) << "the shell's terminal has no header\n" << door.Dump();
  door.Type("exit");
  door.Keys({"Enter"});
  ASSERT_TRUE(caller.WaitForData("Thanks for Waiting!", from)) << door.Dump();
  call.ExpectCallerShowsAgain(menu, "after the shell");
  call.ExpectSamePicture("after the shell");

  // The sysop takes time until fewer than two minutes are left: the warning.
  from = call.Received();
  for (int i = 0; i < 24 && caller.data().find("Less than 2 minutes", from) == std::string::npos;
       ++i) {
    door.Keys({"M--"});
    caller.Pump(20ms);
  }
  ASSERT_TRUE(caller.WaitForData("Less than 2 minutes remaining this call.", from));
  call.ExpectSamePicture("the low-time warning");
  for (int i = 0; i < 40; ++i) door.Keys({"M-="});  // and gives it back

  // The menu still waits with its bar on Fight; one up is Quit. The key that answers
  // the warning first gives the menu back: every row but the two the bar moves on
  // is as it was before the warning.
  from = call.Received();
  WaitIdle(door.Root(), 5s);
  caller.Send(kUp);
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.MenuSelection() == "Quit"; }))
      << caller.ScreenDump();
  call.ExpectCallerShowsAgain(menu, "the bar moved after the low-time warning", [&](int row) {
    const std::string& was = menu[static_cast<size_t>(row - 1)];
    return was.find("Fight") == std::string::npos && was.find("Quit") == std::string::npos;
  });
  EXPECT_FALSE(caller.ScreenShows("Less than 2 minutes")) << caller.ScreenDump();
  call.ExpectSamePicture("the main menu after the low-time warning, bar on Quit");
  call.Step(std::string_view("\r\0", 2), call.ScreenHas("Press Any Key To Continue......"),
            "the quit screen");
  WaitIdle(door.Root(), 5s);
  caller.Enter();
  EXPECT_TRUE(caller.WaitForClose());
}

// The inactivity warning is taken back by the caller's key: the key acts on the menu
// as it was, and nothing of the warning is left on either side.
TEST(CallerPictureTest, TheInactivityWarningIsTakenBackByTheCallersKey) {
  DoorDir dir;
  PrepareCall(dir, true);
  // The warning comes 30 s before the limit: after 10 s of waiting here, and again
  // 10 s into the wait after the key, time enough to look at the screen between.
  WatchedCall call(dir, {{"VORNHALT_IDLE_LIMIT_S", "40"}});
  SocketCaller& caller = call.caller();
  ASSERT_TRUE(GreetingToMainMenu(caller, call.door().Root(), dir.Read("begin.dat"), "Grimjaw"));
  const size_t at_menu = caller.data().rfind("What Would Like To Do?");
  ASSERT_NE(at_menu, std::string::npos);
  WaitIdle(call.door().Root(), 5s);
  const std::vector<std::string> menu = call.CallerRows();
  ASSERT_TRUE(caller.WaitForData("**** Warning - User inactivity timeout in 30 seconds.", at_menu,
                                 20s))
      << caller.ScreenDump();
  ASSERT_TRUE(caller.WaitForScreen("**** Warning - User inactivity timeout")) << caller.ScreenDump();
  call.ExpectSamePicture("the inactivity warning");
  const size_t warned = call.Received();
  caller.Send(kUp);
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.MenuSelection() == "Quit"; }))
      << caller.ScreenDump();
  ASSERT_TRUE(caller.WaitUntil([&] { return !caller.ScreenShows("User inactivity timeout"); }))
      << "the warning is still on the caller's screen\n"
      << caller.ScreenDump();
  call.ExpectCallerShowsAgain(menu, "the bar moved after the inactivity warning", [&](int row) {
    const std::string& was = menu[static_cast<size_t>(row - 1)];
    return was.find("Fight") == std::string::npos && was.find("Quit") == std::string::npos;
  });
  call.ExpectSamePicture("the main menu after the inactivity warning, bar on Quit");
  EXPECT_EQ(caller.data().find("inactivity timeout", warned), std::string::npos)
      << "the next warning came before the screen was looked at";
  call.Step(std::string_view("\r\0", 2), call.ScreenHas("Press Any Key To Continue......"),
            "the quit screen");
  WaitIdle(call.door().Root(), 5s);
  caller.Enter();
  EXPECT_TRUE(caller.WaitForClose());
}

// The inactivity warning and the hang-up after it, under an idle limit shortened from
// 120 s for the test: with 30 s or less the warning comes as soon as the door waits.
TEST(CallerPictureTest, TheInactivityWarningAndHangUpLookTheSameOnBothSides) {
  constexpr auto kIdleLimit = 2s;
  DoorDir dir;
  PrepareCall(dir, true);
  WatchedCall call(dir, {{"VORNHALT_IDLE_LIMIT_S", std::to_string(kIdleLimit.count())}});
  SocketCaller& caller = call.caller();
  ASSERT_TRUE(GreetingToMainMenu(caller, call.door().Root(), dir.Read("begin.dat"), "Grimjaw"));
  // The warning may have come with the menu itself.
  const size_t at_menu = caller.data().rfind("What Would Like To Do?");
  ASSERT_NE(at_menu, std::string::npos);
  ASSERT_TRUE(caller.WaitForData("**** Warning - User inactivity timeout in 30 seconds.", at_menu))
      << caller.ScreenDump();
  const auto warned = Clock::now();
  EXPECT_EQ(caller.data().find("Hanging Up...", at_menu), std::string::npos)
      << "the warning came only with the hang-up";
  ASSERT_TRUE(caller.WaitForData("**** User inactivity timeout, Hanging Up...", at_menu))
      << caller.ScreenDump();
  // The warning goes out as the wait begins, the hang-up a whole limit later (the
  // exact second is the unit tests' to check).
  EXPECT_GT(Clock::now() - warned, kIdleLimit - 500ms) << "hung up before the idle limit";
  // Both messages, as the door pauses on them before it hangs up: no wait for input.
  call.ExpectSamePicture("the inactivity warning and hang-up", false);
  EXPECT_TRUE(caller.ScreenShows("**** Warning - User inactivity timeout in 30 seconds."))
      << caller.ScreenDump();
  EXPECT_TRUE(caller.WaitForClose()) << "the door did not end the call";
}

}  // namespace
}  // namespace vornhalt::e2e
