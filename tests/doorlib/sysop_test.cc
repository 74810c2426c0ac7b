/*
 * Drives the door's sysop keys, its shell and outside-program runs, and the sysop chat through
 * faked devices, and checks what the caller was sent, what the sysop's screen shows and what
 * became of the line. A test sets up a door, queues Alt keys or caller bytes, and calls a door
 * method that takes them in. Code that has to act in the middle of a run hangs on hooks:
 * while_running for an outside program, on_slice for the chat's idle slices. Bytes from start-up
 * are dropped with TakeSent where a test compares or searches the later ones.
 */
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doorlib/color.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

TEST(SysopKeysTest, ExitKeysEndTheCallWithTheLineUp) {
  for (int16_t key : {scan::kAltX, scan::kAltR}) {
    // A new door for each key, since the key before it has already ended its own call.
    DoorFixture f;
    f.Init();
    f.fake.keyboard.Alt(key);
    EXPECT_TRUE(f.Exits([&] { f.door.DoorKeyReady(); })) << key;
    // No change of DTR means the door left without hanging up, so the caller stays connected.
    EXPECT_TRUE(f.fake.line.dtr_changes().empty());
    EXPECT_NE(f.Row(25).find("  Returning to BBS..."), std::string::npos);
  }
}

TEST(SysopKeysTest, ExitKeyDisabledIsConsumedAndIgnored) {
  DoorFixture f;
  f.Init();
  f.door.DoorSetExitKey(0);
  f.fake.keyboard.Alt(scan::kAltX);
  EXPECT_FALSE(f.Exits([&] { f.door.DoorSysopKeys(); }));
  // An empty queue shows that the disabled key was taken out, not left for a later key read to
  // find.
  EXPECT_EQ(f.fake.keyboard.pending(), 0u);
}

TEST(SysopKeysTest, HangUpDropsDtrThenExits) {
  DoorFixture f;
  f.Init();
  f.fake.keyboard.Alt(scan::kAltH);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorSysopKeys(); }));
  // DTR goes low and then high again. The low is what hangs up, and the order in the list matters.
  EXPECT_EQ(f.fake.line.dtr_changes(), (std::vector<int16_t>{0, 1}));
  EXPECT_EQ(f.fake.clock.delays().back(), 55);
}

// The tick at which the caller's time runs out, as the call clock has it now.
int64_t CallEndTick(DoorFixture& f) {
  // One reading of the counter serves both terms. As time passes, the tick rises and the ticks
  // left fall by the same amount, so the sum moves only when the limit itself is changed.
  const int32_t now = f.fake.clock.TickCount();
  return now + f.door.call_clock().TicksLeftAt(now);
}

TEST(SysopKeysTest, TimeKeysMoveTheEndOfTheCallBySixtyTicks) {
  DoorFixture f;
  f.Init();
  // The fake clock is not advanced in this test, so a shift of the end tick can come from the keys
  // alone.
  const int64_t end = CallEndTick(f);
  f.fake.keyboard.Alt(scan::kAltEquals);
  f.door.DoorSysopKeys();
  EXPECT_EQ(CallEndTick(f), end + 60);
  f.fake.keyboard.Alt(scan::kAltMinus);
  f.fake.keyboard.Alt(scan::kAltMinus);
  f.door.DoorSysopKeys();
  f.door.DoorSysopKeys();
  // One key gave 60 and two took 120, so the end lies at +60 - 120 = -60 from where it began.
  EXPECT_EQ(CallEndTick(f), end - 60);
  // Not while the clock is stopped for a chat, nor when the setting forbids it.
  f.door.DoorSetSetting(Setting::ClockRunning, 0);
  f.fake.keyboard.Alt(scan::kAltEquals);
  f.door.DoorSysopKeys();
  EXPECT_EQ(CallEndTick(f), end - 60);
  // The clock runs again before the time keys are forbidden, so that the setting alone has to stop
  // the second key.
  f.door.DoorSetSetting(Setting::ClockRunning, 1);
  f.door.DoorSetTimeKeys(0);
  f.fake.keyboard.Alt(scan::kAltEquals);
  f.door.DoorSysopKeys();
  EXPECT_EQ(CallEndTick(f), end - 60);
}

// What the sysop sees of the time keys: 100 ticks short of a whole minute elapsed,
// one take of 60 ticks stays within the minute and a second one crosses it.
TEST(SysopKeysTest, TakenTimeShowsInTheMinutesLeft) {
  DoorFixture f;
  f.Init({.time_left = "30"});
  f.fake.clock.Advance(1092 - 100);
  EXPECT_EQ(f.door.MinutesLeft(), 30);
  f.fake.keyboard.Alt(scan::kAltMinus);
  f.door.DoorSysopKeys();
  EXPECT_EQ(f.door.MinutesLeft(), 30);
  f.fake.keyboard.Alt(scan::kAltMinus);
  f.door.DoorSysopKeys();
  EXPECT_EQ(f.door.MinutesLeft(), 29);
  // Elapsed time as the minutes see it goes 992, 1052, 1112 and with this key back to 1052, which
  // is under 1092 again, so the minute returns.
  f.fake.keyboard.Alt(scan::kAltEquals);
  f.door.DoorSysopKeys();
  EXPECT_EQ(f.door.MinutesLeft(), 30);
}

TEST(SysopKeysTest, KeysWithoutAltStayForTheOrdinaryReading) {
  DoorFixture f;
  f.Init();
  f.fake.keyboard.Type('x');
  f.door.DoorSysopKeys();
  // The sysop check must leave a plain key in the queue. If it took the key, the door's own prompt
  // would lose what was typed locally.
  EXPECT_EQ(f.fake.keyboard.pending(), 1u);
  EXPECT_EQ(f.door.DoorGetKey(), "x");
}

TEST(SysopKeysTest, TheCarrierIsSampledBeforeTheKeyAndActedOnAfterIt) {
  DoorFixture f;
  f.Init();
  // With the carrier already gone, one call has to do both things: carry out the waiting time key
  // and then end the call. The moved end tick proves that the key was not skipped.
  f.fake.line.carrier = false;
  f.fake.keyboard.Alt(scan::kAltEquals);
  const int64_t end = CallEndTick(f);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorSysopKeys(); }));
  EXPECT_EQ(CallEndTick(f), end + 60);
  EXPECT_EQ(f.fake.clock.delays().back(), 18);
}

TEST(SysopKeysTest, NoByteFromTheCallerActsAsASysopKey) {
  DoorFixture f;
  f.Init();
  std::string everything;
  for (int b = 0; b < 256; ++b) everything.push_back(static_cast<char>(b));
  // ESC followed by a letter is how many terminals send Alt with that letter. The literal is split
  // before the c because c is a hex digit and would otherwise be read as part of the \x1b escape.
  everything += "\x1bx\x1bj\x1bh\x1b" "c\x1b-\x1b=\x1br\x1b[24~";
  everything += "\xb8\xea\xe8\xe3";  // Meta bytes
  f.fake.line.Receive(everything);
  const int64_t end = CallEndTick(f);
  bool ended = f.Exits([&] {
    while (f.fake.line.pending_input() > 0) f.door.DoorGetKey();
  });
  EXPECT_FALSE(ended);
  // These checks cover the effects a sysop key could have had: a shell started, time moved, a chat
  // begun or the console handed over.
  EXPECT_TRUE(f.fake.commands.calls.empty());
  EXPECT_EQ(CallEndTick(f), end);
  EXPECT_EQ(f.door.settings()[Setting::InChat], 0);
  EXPECT_EQ(f.fake.console.suspends(), 0);
}

// The window rows as a terminal that was sent every byte of the call would show
// them (rendered by the library's interpreter, which the door's own bytes keep
// in step with), against the sysop's window: equal, cell by cell.
void ExpectWindowIsTheCallersPicture(DoorFixture& f, const std::string& where) {
  // The replay starts from a reset screen and uses what sent() still holds. Bytes removed by
  // TakeSent are missing from it, so a test that took some, as ChatTest does in SetUp, relies on
  // the door's window having looked like a reset one at that moment.
  TextBuffer caller_buffer;
  LocalScreen caller(caller_buffer);
  // Both screens need the same last row, or long output would scroll at different places and the
  // pictures would differ for that reason alone.
  caller.SetWindowLastRow(f.door.screen().WindowLastRow());
  caller.ResetLocalScreen();
  caller.LocalWrite(f.fake.line.sent());
  for (int row = 1; row <= f.door.screen().WindowLastRow(); ++row) {
    for (int col = 1; col <= 80; ++col) {
      // The buffer counts rows and columns from 0, the fixture's At from 1.
      const Cell want = caller_buffer.At(row - 1, col - 1), got = f.At(row, col);
      if (!(want == got)) {
        ADD_FAILURE() << where << ": row " << row << " column " << col << " the caller has '"
                      << want.ch << "' in " << int{want.attr} << ", the sysop '" << got.ch
                      << "' in " << int{got.attr} << "\ncaller: "
                      << caller_buffer.RowText(row - 1) << "\nsysop:  " << f.Row(row);
        // Stops at the first difference, as one wrong scroll could otherwise report hundreds of
        // cells. The failure is not fatal, so the calling test goes on.
        return;
      }
    }
  }
  // Equal cells are not enough: with the cursors apart, the next print would land in different
  // places on the two sides.
  EXPECT_EQ(f.door.screen().CursorRow(), caller.CursorRow()) << where;
  EXPECT_EQ(f.door.screen().CursorCol(), caller.CursorCol()) << where;
}

TEST(SysopShellTest, RunsTheShellOnTheConsoleAndTellsTheCaller) {
  DoorFixture f;
  f.Init();
  f.fake.line.TakeSent();
  f.fake.keyboard.Alt(scan::kAltJ);
  f.door.DoorSysopKeys();
  ASSERT_EQ(f.fake.commands.calls.size(), 1u);
  EXPECT_EQ(f.fake.commands.calls[0].what, "shell");
  EXPECT_EQ(f.fake.console.suspends(), 1);
  EXPECT_EQ(f.fake.console.resumes(), 1);
  const std::string sent = f.fake.line.TakeSent();
  EXPECT_NE(sent.find("\r\n\r\nThe Sysop has shelled to DOS...\r\n"), std::string::npos);
  EXPECT_NE(sent.find("The Sysop has Returned from DOS, Thanks for Waiting!"), std::string::npos);
  EXPECT_EQ(sent.find("Sysop DOS Shell Function:"), std::string::npos);  // local only
  EXPECT_TRUE(f.fake.line.is_open());  // the line stays open
  EXPECT_EQ(f.door.settings()[Setting::SysopIntervened], 1);
  EXPECT_EQ(f.Row(25).substr(1, 10), "John Smith");  // status rows drawn again
  // The hot keys act again once the shell has ended.
  f.fake.keyboard.Alt(scan::kAltX);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorSysopKeys(); }));
}

TEST(SysopShellTest, ARefusedShellStartsNothingAndShowsNothing) {
  DoorFixture f;
  f.Init();
  f.fake.commands.shell_available = false;
  f.fake.line.TakeSent();
  // A copy of the screen from before the key, status rows included, to compare with afterwards.
  const TextBuffer before = f.fake.screen;
  f.fake.keyboard.Alt(scan::kAltJ);
  f.door.DoorSysopKeys();
  // The runner was asked once and said no, and the checks below show that the question comes
  // before the caller is told or the console is given up.
  EXPECT_EQ(f.fake.commands.shell_asked, 1);
  EXPECT_TRUE(f.fake.commands.calls.empty());
  EXPECT_EQ(f.fake.console.suspends(), 0);
  EXPECT_EQ(f.fake.line.TakeSent(), "");  // the caller is told of no shell
  for (int row = 0; row < kScreenRows; ++row)
    EXPECT_EQ(f.fake.screen.RowText(row), before.RowText(row)) << "row " << row + 1;
  EXPECT_EQ(f.door.settings()[Setting::SysopIntervened], 0);
}

TEST(SysopShellTest, AfterTheShellTheWindowShowsTheCallersPictureAgain) {
  DoorFixture f;
  f.Init();
  // Text off the corner, a colour other than the default and a cursor left elsewhere: after the
  // shell, the cells, their attributes and the cursor position must all come back.
  DoorLocate(f.door, 5, 3);
  DoorColor(f.door, Color::Yellow, Color::Blue);
  f.door.DoorPrint("Hello there");
  DoorLocate(f.door, 10, 70);
  bool header_shown = false;
  // The header has to be looked for while the shell runs, because the window is put back to the
  // caller's picture afterwards.
  f.fake.commands.while_running = [&] { header_shown = f.Row(2).find("Sysop DOS Shell Function:") == 0; };
  f.fake.keyboard.Alt(scan::kAltJ);
  f.door.DoorSysopKeys();
  EXPECT_TRUE(header_shown);  // the sysop had the header while the shell ran
  ExpectWindowIsTheCallersPicture(f, "after the shell");
  // Guards against two blank screens passing as equal. Column 3 is index 2 in the row's text.
  EXPECT_EQ(f.Row(5).substr(2, 11), "Hello there");
}

TEST(DoorShellTest, ClosesTheLineForTheCommandAndReopensIt) {
  DoorFixture f;
  f.Init();
  f.door.DoorShell("ls");
  EXPECT_EQ(f.fake.line.closes(), 1);
  // The first open is the one from start-up, the second the reopening after the command.
  ASSERT_EQ(f.fake.line.opens().size(), 2u);
  EXPECT_EQ(f.fake.line.opens()[1].port, 1);
  EXPECT_EQ(f.fake.commands.calls.at(0).path, "ls");
}

// What the door had done when the program outside it ran, and after it.
struct OutsideRunSeen {
  // The defaults are what remains if the program is never run, and line_flushed being false then
  // fails the test. The hook fills the struct by position, so the order of the fields must match
  // the list there.
  bool line_flushed = false, line_open = true, console_flushed = false, suspended = false,
       resumed = false;
  std::string sent;
};

struct OutsideCase {
  const char* name;
  // The fields from kind to status set up the run, apart from run_as. That one and
  // line_closed_meanwhile are expectations, and status is both what the fake runner returns and
  // what DoorRunOutside must pass on. close_line is only a request: in local mode it is true while
  // line_closed_meanwhile is false.
  OutsideProgram::Kind kind;
  const char* run_as;  // what the command runner was asked for
  std::string com_port;
  bool close_line, reset_caller_terminal;
  int status;
  bool line_closed_meanwhile;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutsideCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const OutsideCase& c, std::ostream* out) { *out << c.name; }

class RunOutsideTest : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(RunOutsideTest, TheProgramRunsWithEverythingSentAndTheConsoleItsOwn) {
  const OutsideCase& c = GetParam();
  DoorFixture f;
  f.Init(CallerSetup{.com_port = c.com_port});
  f.fake.line.TakeSent();
  // Start-up may have flushed and opened already, so the later checks compare with these counts
  // and not with zero.
  const int line_flushes = f.fake.line.flushes, console_flushes = f.fake.console.flushes();
  const size_t opens = f.fake.line.opens().size();
  const bool open_before = f.fake.line.is_open();
  OutsideRunSeen seen;
  f.fake.commands.result = c.status;
  f.fake.commands.while_running = [&] {
    // Taken at the moment the program runs. The same checks made after the return could not tell a
    // flush before the program from one after it.
    seen = {f.fake.line.flushes > line_flushes, f.fake.line.is_open(),
            f.fake.console.flushes() > console_flushes, f.fake.console.suspends() == 1,
            f.fake.console.resumes() == 1, f.fake.line.sent()};
  };
  OutsideProgram program;
  program.kind = c.kind;
  program.text = "./prog";
  program.args = {"a b", "c"};
  program.close_line = c.close_line;
  program.reset_caller_terminal = c.reset_caller_terminal;

  EXPECT_EQ(f.door.DoorRunOutside(program), c.status);

  ASSERT_EQ(f.fake.commands.calls.size(), 1u);
  const FakeCommandRunner::Call& call = f.fake.commands.calls[0];
  EXPECT_EQ(call.what, c.run_as);
  if (c.kind != OutsideProgram::Kind::Shell) {
    EXPECT_EQ(call.path, "./prog");
  }
  if (c.kind == OutsideProgram::Kind::Script) {
    EXPECT_EQ(call.args, (std::vector<std::string>{"a b", "c"}));  // each one word
  }
  EXPECT_TRUE(seen.line_flushed);
  EXPECT_TRUE(seen.console_flushed);
  EXPECT_TRUE(seen.suspended);
  EXPECT_FALSE(seen.resumed);
  EXPECT_EQ(f.fake.console.resumes(), 1);
  EXPECT_EQ(seen.line_open, open_before && !c.line_closed_meanwhile);
  // A line closed for the program is opened again as start-up opened it.
  EXPECT_EQ(f.fake.line.closes(), c.line_closed_meanwhile ? 1 : 0);
  ASSERT_EQ(f.fake.line.opens().size(), opens + (c.line_closed_meanwhile ? 1 : 0));
  EXPECT_EQ(f.fake.line.opens().back().port, f.fake.line.opens().front().port);
  EXPECT_EQ(f.fake.line.is_open(), open_before);
  // Default colours and the whole screen to scroll, only where asked for.
  const std::string reset = c.reset_caller_terminal ? "\x1b[0m\x1b" "7\x1b[r\x1b" "8" : "";
  // ESC[r also sends the cursor home, hence the save (ESC 7) and restore (ESC 8) around it. The
  // colours are reset before the save because the restore brings back the saved colours too.
  EXPECT_EQ(seen.sent, reset);
  EXPECT_EQ(f.fake.line.sent(), reset);  // nothing after the program
}

// The results 2, 3 and -1 differ from the usual 0, so a lost status would show. Even a script that
// did not start must give the console back. The case names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Programs, RunOutsideTest,
    ::testing::Values(
        OutsideCase{"Shell", OutsideProgram::Kind::Shell, "shell", "1", false, false, 0, false},
        OutsideCase{"CommandOnAClosedLine", OutsideProgram::Kind::Command, "command", "1", true,
                    false, 2, true},
        OutsideCase{"ScriptThatStartsADoor", OutsideProgram::Kind::Script, "script", "1", false,
                    true, 3, false},
        OutsideCase{"ScriptNotStarted", OutsideProgram::Kind::Script, "script", "1", false, true,
                    -1, false},
        // Local mode: no line to close or open again.
        OutsideCase{"LocalCommand", OutsideProgram::Kind::Command, "command", "0", true, false,
                    0, false}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.Init();
    f.fake.line.TakeSent();
  }
  // Starts a chat with Alt+C and feeds it: each step runs after one idle slice.
  void Chat(std::vector<std::function<void()>> steps) {
    // DoorSysopKeys does not return until the chat is over, so the steps have to end it
    // themselves, here with a local ESC. Once the steps run out, the hook does nothing more.
    size_t next = 0;
    f.fake.multitasker.on_slice = [&](long) {
      if (next < steps.size()) steps[next++]();
    };
    f.fake.keyboard.Alt(scan::kAltC);
    f.door.DoorSysopKeys();
    // The hook refers to next and steps, which are gone when this function returns, so it must not
    // stay installed.
    f.fake.multitasker.on_slice = nullptr;
  }
  DoorFixture f;
};

TEST_F(ChatTest, BothSidesTypeUntilTheSysopPressesEsc) {
  // Five whole minutes and 50 ticks are used up before the chat. The odd ticks show that the
  // minutes left are the same whole number afterwards.
  f.fake.clock.Advance(5 * 1092 + 50);
  Chat({[&] { f.fake.line.Receive("hi"); }, [&] { f.fake.keyboard.Type("yo\r"); },
        [&] { f.fake.keyboard.Type('\x1b'); }});
  const std::string sent = f.fake.line.TakeSent();
  // The form feed reaches an ANSI caller as the clear that matches the local one.
  EXPECT_NE(sent.find("\x1b[0m\x1b[36m\x1b[2J\x1b[H\r\n\r\nSysop Chat Mode Entered...\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find("Hello John Smith, this is the Sysop."), std::string::npos);
  EXPECT_NE(sent.find("hiyo\r\n"), std::string::npos);
  EXPECT_NE(sent.find("Sysop Chat Mode Ended."), std::string::npos);
  EXPECT_EQ(sent.find("ESC to End Chat Mode"), std::string::npos);  // local only
  EXPECT_EQ(f.door.settings()[Setting::InChat], 0);
  EXPECT_EQ(f.door.settings()[Setting::ClockRunning], 1);
  EXPECT_EQ(f.door.MinutesLeft(), 25);
}

TEST_F(ChatTest, TheWindowIsTheCallersPictureAndTheHintTakesTheBannerRow) {
  DoorLocate(f.door, 10, 1);
  f.door.DoorPrint("before the chat");
  bool hint_shown = false;
  Chat({[&] {
          // Checked during the chat, since the banner takes row 24 back at its end. The picture
          // comparison stops at the window's last row, so the hint does not count as a difference.
          hint_shown = f.Row(24).find("\xFE ESC to End Chat Mode") == 0;
          ExpectWindowIsTheCallersPicture(f, "chat started");
          f.fake.line.Receive("hi");
        },
        [&] { f.fake.keyboard.Type("yo\r"); },
        [&] {
          ExpectWindowIsTheCallersPicture(f, "chatting");
          f.fake.keyboard.Type('\x1b');
        }});
  EXPECT_TRUE(hint_shown);
  ExpectWindowIsTheCallersPicture(f, "after the chat");
  EXPECT_EQ(f.Row(24).find("ESC to End Chat Mode"), std::string::npos);  // banner back
}

TEST_F(ChatTest, ControlBytesAreNotEchoedAndDelErases) {
  // An AVATAR colour code, a bell, a form feed from the caller; DEL from both sides.
  Chat({[&] { f.fake.line.Receive(std::string("a\x16\x01\x1e\x07\x0c" "bx\x7f", 9)); },
        [&] { f.fake.keyboard.Type("cy\x7f" "d"); },
        [&] { f.fake.keyboard.Type('\x1b'); }});
  const std::string sent = f.fake.line.TakeSent();
  // The caller's a, b and x are followed by a rubout of the x, then the sysop's c and y by a
  // rubout of the y, then d, which leaves "abcd" on the screen. The unbroken "ab" also shows that
  // nothing was sent for the control bytes between them.
  EXPECT_NE(sent.find("abx\b \bcy\b \bd"), std::string::npos) << sent;
  for (char control : {'\x16', '\x07', '\x7f'})
    EXPECT_EQ(sent.find(control), std::string::npos) << int{control};
}

TEST_F(ChatTest, TheCallersEscAndCursorKeysDoNotEndItAndTypeNothing) {
  Chat({[&] { f.fake.line.Receive("\x1b[A\x1bOB\x1b[11~\x1b[1;5Cok"); },
        [&] { f.fake.line.Receive("\x1b"); },  // a lone ESC from the caller
        [&] { f.fake.keyboard.Alt(scan::kAltC); },  // only resets the idle start
        [&] { f.fake.keyboard.Type('\x1b'); }});
  const std::string sent = f.fake.line.TakeSent();
  const size_t hello = sent.find("this is the Sysop.");
  ASSERT_NE(hello, std::string::npos) << sent;
  // Cut at the greeting, so that the search covers what was echoed in the chat and not the
  // sequences that set up the screen.
  const std::string typed = sent.substr(hello);
  EXPECT_NE(typed.find("ok"), std::string::npos) << typed;
  for (const char* junk : {"[A", "OB", "[11~", "[1;5C", "~"})
    EXPECT_EQ(typed.find(junk), std::string::npos) << junk << " in " << typed;
  // First and last find agree, so the banner was sent once: Alt+C during a chat did not start a
  // second one inside it.
  EXPECT_EQ(sent.find("Sysop Chat Mode Entered..."), sent.rfind("Sysop Chat Mode Entered..."));
  EXPECT_NE(sent.find("Sysop Chat Mode Ended."), std::string::npos);
}

TEST_F(ChatTest, AWordPastColumnEightyMovesToTheNextLine) {
  // The a's fill columns 1 to 69 and the blank column 70, so nine b's reach column 79 and the
  // tenth would take column 80. That one makes the door rub out the nine, start a new line and
  // send the word whole.
  std::string typed = std::string(69, 'a') + " " + std::string(10, 'b');  // blank at 70
  Chat({[&] { f.fake.keyboard.Type(typed); }, [&] { f.fake.keyboard.Type('\x1b'); }});
  const std::string sent = f.fake.line.TakeSent();
  std::string rubouts;
  for (int i = 0; i < 9; ++i) rubouts += "\b \b";
  EXPECT_NE(sent.find(std::string(69, 'a') + " " + std::string(9, 'b') + rubouts + "\r\n" +
                      std::string(10, 'b')),
            std::string::npos);
}

TEST_F(ChatTest, ALongLineWithoutBlanksSimplyRunsOn) {
  // 85 characters pass the column where a word would be moved, but with no blank in the line there
  // is no word start to break at, so they must go out with nothing between them.
  Chat({[&] { f.fake.keyboard.Type(std::string(85, 'z')); },
        [&] { f.fake.keyboard.Type('\x1b'); }});
  const std::string sent = f.fake.line.TakeSent();
  EXPECT_NE(sent.find(std::string(85, 'z')), std::string::npos);
}

}  // namespace
}  // namespace vornhalt

namespace vornhalt {
namespace {

TEST(SysopKeysTest, GivingTimeAtTheStartOfACallIsNotMistakenForMidnight) {
  DoorFixture f;
  f.Init({.time_left = "30"});
  // No time has passed yet, so the 1200 ticks given exceed the ticks elapsed. If that made the
  // counter seem to lie behind the call's start, it would look like the step back at midnight, and
  // a whole day would be charged to the caller.
  for (int press = 0; press < 20; ++press) f.fake.keyboard.Alt(scan::kAltEquals);
  EXPECT_FALSE(f.Exits([&] {
    for (int press = 0; press < 20; ++press) f.door.DoorSysopKeys();
    // DoorStatus checks the limit as well as drawing the minutes, so it runs inside Exits, where a
    // wrongly ended call would be noticed.
    f.door.DoorStatus(0);
  }));
  EXPECT_EQ(f.door.call_clock().TicksLeftAt(f.fake.clock.TickCount()), 30 * 1092 - 18 + 1200);
  // 20 x 60 ticks (66 s) on top of 1799 s: 1865 s left, shown as 32 minutes.
  EXPECT_EQ(f.Row(25).substr(71, 9), " 32 min. ");
}

}  // namespace
}  // namespace vornhalt
