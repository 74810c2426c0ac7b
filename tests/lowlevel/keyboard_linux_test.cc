/*
 * Checks how the bytes a terminal sends become PC key codes, first in TerminalKeyDecoder alone and
 * then in LinuxKeyboard reading from a pipe. Most decoder tests are tables: RunTable gives each
 * row a fresh decoder, lets the ESC time pass and compares the keys as text. The remaining decoder
 * tests split input over several reads to check what is held back and for how long. Time is a
 * number the tests pass in or advance by hand, so nothing here sleeps. The last tests give the
 * keyboard a look interval and check when a question really reads the pipe.
 */
#include "lowlevel/keyboard_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vornhalt {
namespace {

// Times are counted in nanoseconds, so 25 * kMs is 25,000,000.
constexpr int64_t kMs = 1'000'000;

// Takes finished keys only. An incomplete sequence stays in the decoder, which is why HasPartial
// can still be checked after a drain.
std::vector<PcKey> Drain(TerminalKeyDecoder& d) {
  std::vector<PcKey> keys;
  while (d.HasKey()) keys.push_back(d.Pop());
  return keys;
}

// Everything typed in one read, then long enough for a trailing ESC to settle.
std::vector<PcKey> DecodeAll(std::string_view bytes) {
  TerminalKeyDecoder d;
  d.Feed(bytes, 0);
  // One second is far beyond the ESC time. Without this step a row such as "\x1b" or "\x1b[" would
  // still be waiting for more bytes and give no key.
  d.Tick(1000 * kMs);
  return Drain(d);
}

// Characters are positive codes and scan codes negative, so 'H' (72) and Up (-72) cannot be
// confused. Alt combinations also set the flag: Alt(45) is {-45, true}.
PcKey Ch(int c) { return {static_cast<int16_t>(c), false}; }
PcKey Ext(int scan) { return {static_cast<int16_t>(-scan), false}; }
PcKey Alt(int scan) { return {static_cast<int16_t>(-scan), true}; }

// Comparing text makes a failure print the codes themselves: {Ext(72), Alt(45)} becomes "-72 -45a
// ", and no keys become an empty string.
std::string Show(const std::vector<PcKey>& keys) {
  std::string s;
  for (const PcKey& k : keys) s += std::to_string(k.code) + (k.alt ? "a " : " ");
  return s;
}

struct Case {
  const char* what;
  // A std::string, not a char pointer, because one row holds a NUL byte and needs its length kept.
  std::string bytes;
  std::vector<PcKey> keys;
};

// EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the row's
// description is added to the failure.
void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(Show(DecodeAll(c.bytes)), Show(c.keys)) << c.what;
}

// CR and LF stay different keys, while both bytes used for Backspace give 8. The NUL row is built
// with a count because a "\0" literal would convert to an empty string.
TEST(TerminalKeyDecoderTest, CharactersAreTheirBytes) {
  RunTable({
      {"letters and digits", "aZ7", {Ch('a'), Ch('Z'), Ch('7')}},
      {"Enter is CR", "\r", {Ch(13)}},
      {"Ctrl+J stays LF", "\n", {Ch(10)}},
      {"DEL Backspace is 8", "\x7f", {Ch(8)}},
      {"Ctrl+H Backspace is 8", "\b", {Ch(8)}},
      {"Tab", "\t", {Ch(9)}},
      {"control letters", "\x01\x18", {Ch(1), Ch(24)}},
      {"NUL is Ctrl+@", std::string(1, '\0'), {Ext(3)}},
      {"lone ESC", "\x1b", {Ch(27)}},
  });
}

// The modifier parameter is 1 plus bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 5 is Ctrl, 9 is Meta,
// and 7 is Alt with Ctrl, where Alt wins. Shift alone leaves a cursor key's code as it was. The
// Alt codes here are the plain scan plus 80: Up is 72, Alt+Up 152.
TEST(TerminalKeyDecoderTest, CursorAndEditingKeysInEveryCommonForm) {
  RunTable({
      {"CSI arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {Ext(72), Ext(80), Ext(75), Ext(77)}},
      {"SS3 arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {Ext(72), Ext(80), Ext(75), Ext(77)}},
      {"CSI Home End", "\x1b[H\x1b[F", {Ext(71), Ext(79)}},
      {"SS3 Home End", "\x1bOH\x1bOF", {Ext(71), Ext(79)}},
      {"VT Home Ins Del End PgUp PgDn", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
       {Ext(71), Ext(82), Ext(83), Ext(79), Ext(73), Ext(81)}},
      {"rxvt Home End", "\x1b[7~\x1b[8~", {Ext(71), Ext(79)}},
      {"Shift+Tab", "\x1b[Z", {Ext(15)}},
      {"Shift+Up is Up", "\x1b[1;2A", {Ext(72)}},
      {"Ctrl+Left", "\x1b[1;5D", {Ext(115)}},
      {"Ctrl+Right", "\x1b[1;5C", {Ext(116)}},
      {"Ctrl+Del", "\x1b[3;5~", {Ext(147)}},
      {"Ctrl+PgUp", "\x1b[5;5~", {Ext(132)}},
      {"Alt+Up", "\x1b[1;3A", {Alt(152)}},
      {"Meta counts as Alt", "\x1b[1;9B", {Alt(160)}},
      {"Alt wins over Ctrl", "\x1b[1;7H", {Alt(151)}},
      {"rxvt Shift arrows", "\x1b[a\x1b[d", {Ext(72), Ext(75)}},
      {"rxvt Ctrl arrows", "\x1bOc", {Ext(116)}},
      {"rxvt Ctrl Del", "\x1b[3^", {Ext(147)}},
      {"rxvt Shift Ins", "\x1b[2$", {Ext(82)}},
      {"Alt by ESC prefix", "\x1b\x1b[A", {Alt(152)}},
  });
}

// For F1 to F10 the modifiers shift the scan code: Shift adds 25 (F1: 59 to 84), Ctrl 35 (F5: 63
// to 98) and Alt 45 (F10: 68 to 113). The tilde numbers have gaps, F5 being 15 but F6 17, and F10
// 21 but F11 23, so one fixed offset cannot map them. The Linux console form has a second bracket,
// and its A must not be taken for the Up arrow.
TEST(TerminalKeyDecoderTest, FunctionKeysInEveryCommonForm) {
  RunTable({
      {"SS3 F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
      {"CSI F1-F4", "\x1b[P\x1b[Q\x1b[R\x1b[S", {Ext(59), Ext(60), Ext(61), Ext(62)}},
      {"VT F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
      {"VT F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {Ext(64), Ext(65), Ext(66), Ext(67), Ext(68)}},
      {"F11 F12", "\x1b[23~\x1b[24~", {Ext(133), Ext(134)}},
      {"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
      {"Shift+F1", "\x1b[1;2P", {Ext(84)}},
      {"Ctrl+F5", "\x1b[15;5~", {Ext(98)}},
      {"Alt+F10", "\x1b[21;3~", {Alt(113)}},
      {"old SS3 modifier", "\x1bO5P", {Ext(94)}},
      {"SS3 modifier second", "\x1bO1;2Q", {Ext(85)}},
  });
}

TEST(TerminalKeyDecoderTest, AltCombinationsGiveTheAltScanCodes) {
  const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
  // scans[i] belongs to letters[i], so both must keep the same order. The codes follow the
  // keyboard rows: q starts at 16, a at 30 and z at 44.
  const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (size_t i = 0; i < letters.size(); ++i) {
    // Built as an array because in a literal "\x1ba" the a would be read as part of the hex
    // escape. The closing 0 is needed for the conversion to string_view, which looks for the end.
    const char lower[] = {'\x1b', letters[i], 0};
    // Shift must not change an Alt code: 'q' becomes 'Q' (113 - 97 + 65 = 81), and both give scan
    // 16.
    const char upper[] = {'\x1b', static_cast<char>(letters[i] - 'a' + 'A'), 0};
    EXPECT_EQ(Show(DecodeAll(lower)), Show({Alt(scans[i])})) << letters[i];
    EXPECT_EQ(Show(DecodeAll(upper)), Show({Alt(scans[i])})) << letters[i];
  }
  // Literals are split where a hex digit follows \x1b. A bare ESC [ or ESC O is ambiguous until
  // time passes, and then counts as Alt with that character. If another ESC interrupts ESC [
  // instead, the first two bytes vanish and the second ESC starts afresh, so "\x1b[\x1bj" is just
  // Alt+j.
  RunTable({
      {"Alt+1..Alt+9", "\x1b" "1\x1b" "5\x1b" "9", {Alt(120), Alt(124), Alt(128)}},
      {"Alt+0", "\x1b" "0", {Alt(129)}},
      {"Alt+minus", "\x1b-", {Alt(130)}},
      {"Alt+=", "\x1b=", {Alt(131)}},
      {"Alt+shifted digit is the digit's key", "\x1b!", {Alt(120)}},
      {"Alt+Backspace", "\x1b\x7f", {Alt(14)}},
      {"Alt+Enter", "\x1b\r", {Alt(28)}},
      {"Alt+punctuation", "\x1b;\x1b/\x1b'\x1b]", {Alt(39), Alt(53), Alt(40), Alt(27)}},
      {"ESC [ cut off by ESC is dropped", "\x1b[\x1bj", {Alt(36)}},
      {"Alt+Space", "\x1b ", {PcKey{32, true}}},
      {"ESC O alone is Alt+O", "\x1bO", {Alt(24)}},
      {"ESC [ alone is Alt+[", "\x1b[", {Alt(26)}},
      {"ESC ESC is a lone ESC", "\x1b\x1b", {Ch(27), Ch(27)}},
      {"ESC ESC x", "\x1b\x1bx", {Ch(27), Alt(45)}},
  });
}

// An unknown sequence must be swallowed up to its final byte, or its tail would be typed as text:
// "\x1b[99~a" gives a, not 99~a. A control byte inside a sequence ends it but still counts as a
// key, so "\x1b[1;\rq" gives 13 and q.
TEST(TerminalKeyDecoderTest, UnknownOrCutOffSequencesAreDroppedWhole) {
  RunTable({
      {"unknown tilde code", "\x1b[99~a", {Ch('a')}},
      {"bracketed paste marker", "\x1b[200~x", {Ch('x')}},
      {"private marker", "\x1b[?1;2cz", {Ch('z')}},
      {"keypad 5", "\x1b[E", {}},
      {"focus report", "\x1b[I", {}},
      {"cut off by a control byte", "\x1b[1;\rq", {Ch(13), Ch('q')}},
      {"unfinished at the end", "\x1b[1;5", {}},
      {"linux console unknown", "\x1b[[Zk", {Ch('k')}},
      {"overlong parameter run", "\x1b[" + std::string(40, '1') + "~w", {Ch('w')}},
      {"Alt with a control byte", "\x1b\x02", {}},
      {"unknown SS3", "\x1bOzq", {Ch('q')}},
  });
}

// The final letter is the character plus 64: 'p' (112) is '0' (48), 'j' (106) is '*' (42) and 'M'
// (77) is Enter (13).
TEST(TerminalKeyDecoderTest, KeypadInApplicationModeTypesItsCharacters) {
  RunTable({
      {"digits", "\x1bOp\x1bOq\x1bOy", {Ch('0'), Ch('1'), Ch('9')}},
      {"operators", "\x1bOj\x1bOk\x1bOm\x1bOo\x1bOn", {Ch('*'), Ch('+'), Ch('-'), Ch('/'), Ch('.')}},
      {"Enter", "\x1bOM", {Ch(13)}},
  });
}

// A character without a CP437 byte gives no key at all rather than a substitute. Malformed input
// costs only the bad bytes, and the letter after them still arrives. The overlong \xc0\xa9 would
// come out as ')' if its bits were simply joined, so it must be refused.
TEST(TerminalKeyDecoderTest, Utf8CharactersBecomeTheirCp437Bytes) {
  RunTable({
      {"e acute", "\xc3\xa9", {Ch(130)}},
      {"C cedilla", "\xc3\x87", {Ch(128)}},
      {"light shade", "\xe2\x96\x91", {Ch(176)}},
      {"no-break space", "\xc2\xa0", {Ch(255)}},
      {"euro sign has no byte", "\xe2\x82\xac" "a", {Ch('a')}},
      {"emoji has no byte", "\xf0\x9f\x98\x80" "b", {Ch('b')}},
      {"smiley symbol is not control byte 1", "\xe2\x98\xba", {}},
      {"stray continuation byte", "\x80" "c", {Ch('c')}},
      {"overlong form", "\xc0\xa9" "d", {Ch('d')}},
      {"encoded surrogate", "\xed\xa0\x80" "e", {Ch('e')}},
      {"lead cut off by ASCII", "\xc3" "f", {Ch('f')}},
      {"cut off at the end", "\xe2\x96", {}},
  });
}

TEST(TerminalKeyDecoderTest, EscWaitsForTheRestOnlyForTheEscTime) {
  TerminalKeyDecoder d;
  d.Feed("\x1b", 0);
  // These two ticks bracket the ESC time: still undecided at 10 ms, settled as key 27 by 25 ms.
  d.Tick(10 * kMs);
  EXPECT_FALSE(d.HasKey());
  EXPECT_TRUE(d.HasPartial());
  d.Tick(25 * kMs);
  EXPECT_EQ(Show(Drain(d)), Show({Ch(27)}));
  EXPECT_FALSE(d.HasPartial());
}

TEST(TerminalKeyDecoderTest, KeyArrivingSoonAfterEscIsAlt) {
  TerminalKeyDecoder d;
  d.Feed("\x1b", 0);
  d.Feed("x", 10 * kMs);
  EXPECT_EQ(Show(Drain(d)), Show({Alt(45)}));
}

TEST(TerminalKeyDecoderTest, KeyArrivingLateAfterEscIsItsOwnKey) {
  TerminalKeyDecoder d;
  d.Feed("\x1b", 0);
  // No Tick ran, so Feed itself must settle the old ESC by its own time before it takes the x.
  // Otherwise the two would join into Alt+x.
  d.Feed("x", 40 * kMs);  // nobody looked in between
  EXPECT_EQ(Show(Drain(d)), Show({Ch(27), Ch('x')}));
}

TEST(TerminalKeyDecoderTest, SequenceSplitAcrossReadsIsJoined) {
  TerminalKeyDecoder d;
  // Three reads together make "\x1b[1;5D", Ctrl+Left. Nothing may come out before the final D.
  d.Feed("\x1b[1", 0);
  d.Feed(";5", 5 * kMs);
  EXPECT_FALSE(d.HasKey());
  d.Feed("D", 10 * kMs);
  EXPECT_EQ(Show(Drain(d)), Show({Ext(115)}));
  // A UTF-8 character cut after its lead byte is held the same way; e2 96 88 is the full block,
  // byte 219.
  d.Feed("\xe2", 20 * kMs);
  d.Feed("\x96\x88", 22 * kMs);
  EXPECT_EQ(Show(Drain(d)), Show({Ch(219)}));
}

TEST(TerminalKeyDecoderTest, OverlongSequenceSplitAcrossReadsIsDroppedToItsEnd) {
  TerminalKeyDecoder d;
  // The sequence outgrows what is accepted before its end has come. The decoder has to remember
  // across reads that it is skipping, or the 3s and ";5~" would be typed.
  d.Feed("\x1b[" + std::string(30, '2'), 0);
  d.Feed(std::string(30, '3'), 1 * kMs);
  d.Feed(";5~z", 2 * kMs);
  EXPECT_EQ(Show(Drain(d)), Show({Ch('z')}));
}

TEST(TerminalKeyDecoderTest, SequenceCutOffForTheEscTimeIsDroppedNotTyped) {
  TerminalKeyDecoder d;
  d.Feed("\x1b[2", 0);
  // Time settles a lone ESC into a key, but a sequence already begun into nothing. The q that
  // follows is then an ordinary key.
  d.Tick(30 * kMs);
  EXPECT_FALSE(d.HasKey());
  EXPECT_FALSE(d.HasPartial());
  d.Feed("q", 40 * kMs);
  EXPECT_EQ(Show(Drain(d)), Show({Ch('q')}));
}

// The keyboard itself, on a pipe standing in for the terminal.
class LinuxKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    // The clock lambda reads now_ through the fixture, so a test moves the keyboard's time by
    // changing now_.
    keyboard_ = std::make_unique<LinuxKeyboard>(fds_[0], [this] { return now_; });
  }
  void TearDown() override {
    // The keyboard goes before the descriptors, so it never outlives the one it reads.
    keyboard_.reset();
    close(fds_[0]);
    close(fds_[1]);
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int fds_[2] = {-1, -1};
  int64_t now_ = 0;
  std::unique_ptr<LinuxKeyboard> keyboard_;
};

TEST_F(LinuxKeyboardTest, NothingTypedMeansNoKeyAndNoAlt) {
  EXPECT_FALSE(keyboard_->KbdKeyWaiting());
  EXPECT_TRUE(keyboard_->KbdAltUp());
  // Reading with nothing typed returns 0 instead of blocking. That value is free because Ctrl+@
  // arrives as -3.
  EXPECT_EQ(keyboard_->KbdReadKey(), 0);
  EXPECT_EQ(keyboard_->WaitFd(), fds_[0]);
}

// A terminal sends no Alt press or release, so the state is derived from the key at the front of
// the queue. It changes as keys are read: up for a, down for Alt+x, up again for b.
TEST_F(LinuxKeyboardTest, AltIsHeldExactlyWhileTheNextKeyIsAnAltCombination) {
  Type("a\x1bxb");
  EXPECT_TRUE(keyboard_->KbdKeyWaiting());
  EXPECT_TRUE(keyboard_->KbdAltUp());
  EXPECT_EQ(keyboard_->KbdReadKey(), 'a');
  EXPECT_FALSE(keyboard_->KbdAltUp());
  EXPECT_TRUE(keyboard_->KbdKeyWaiting());  // waiting does not take it
  EXPECT_FALSE(keyboard_->KbdAltUp());
  EXPECT_EQ(keyboard_->KbdReadKey(), -45);
  EXPECT_TRUE(keyboard_->KbdAltUp());
  EXPECT_EQ(keyboard_->KbdReadKey(), 'b');
  EXPECT_EQ(keyboard_->KbdReadKey(), 0);
}

// KbdKeyHeld answers from keys already decoded, while KbdAltUp has to read the terminal because
// its answer depends on the next key.
TEST_F(LinuxKeyboardTest, HeldKeysAreThoseTakenInWithoutLookingAgain) {
  Type("a");
  EXPECT_FALSE(keyboard_->KbdKeyHeld());  // typed, but not looked for yet
  EXPECT_TRUE(keyboard_->KbdAltUp());     // looks, and takes it in
  EXPECT_TRUE(keyboard_->KbdKeyHeld());
  EXPECT_EQ(keyboard_->KbdReadKey(), 'a');
  EXPECT_FALSE(keyboard_->KbdKeyHeld());
}

TEST_F(LinuxKeyboardTest, LoneEscIsReadOnceItsTimeHasPassed) {
  Type("\x1b");
  EXPECT_FALSE(keyboard_->KbdKeyWaiting());
  now_ += 30 * kMs;
  EXPECT_TRUE(keyboard_->KbdKeyWaiting());
  EXPECT_TRUE(keyboard_->KbdAltUp());
  EXPECT_EQ(keyboard_->KbdReadKey(), 27);
}

TEST_F(LinuxKeyboardTest, FunctionKeyReadsAsMinusItsScanCode) {
  Type("\x1bOP\x1b[6~");
  EXPECT_EQ(keyboard_->KbdReadKey(), -59);
  EXPECT_EQ(keyboard_->KbdReadKey(), -81);
}

TEST_F(LinuxKeyboardTest, ALongBurstIsReadWhole) {
  std::string burst(1000, 'k');
  Type(burst);
  // The loop stops at the first code that is not k, including the 0 for no key, so a lost byte
  // leaves the count below 1000.
  int n = 0;
  while (keyboard_->KbdReadKey() == 'k') ++n;
  EXPECT_EQ(n, 1000);
}

TEST_F(LinuxKeyboardTest, ClosedTerminalGivesNoKeys) {
  // Closing the only write end makes the pipe report end of file, which must read as no key.
  close(fds_[1]);
  // Keeps TearDown from closing a number that may by then belong to another descriptor.
  fds_[1] = -1;
  EXPECT_FALSE(keyboard_->KbdKeyWaiting());
  EXPECT_EQ(keyboard_->KbdReadKey(), 0);
}

}  // namespace
}  // namespace vornhalt

namespace vornhalt {
namespace {

TEST(LinuxKeyboardLookTest, ABusyDoorAsksTheTerminalAtMostOncePerIntervalAndAtOnceAfterASleep) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  int64_t now = 5'000'000;
  {
    // The third argument is the look interval, 1,000,000 ns or 1 ms. The inner block destroys the
    // keyboard before its descriptor is closed below.
    LinuxKeyboard keyboard(fds[0], [&now] { return now; }, 1'000'000);
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    EXPECT_TRUE(keyboard.KbdKeyWaiting());  // the first question looks
    EXPECT_EQ(keyboard.KbdReadKey(), 'a');
    ASSERT_EQ(write(fds[1], "b", 1), 1);
    EXPECT_FALSE(keyboard.KbdKeyWaiting());  // within the interval: not yet
    now += 1'000'000;
    EXPECT_TRUE(keyboard.KbdKeyWaiting());   // the interval has passed
    EXPECT_EQ(keyboard.KbdReadKey(), 'b');
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    EXPECT_FALSE(keyboard.KbdKeyWaiting());
    keyboard.LookAgain();                    // the door slept
    EXPECT_TRUE(keyboard.KbdKeyWaiting());
  }
  close(fds[0]);
  close(fds[1]);
}

// Quiet: a key check now could only answer "no key" without looking at the terminal.
TEST(LinuxKeyboardLookTest, QuietOnlyWhileNoKeyIsHeldAndNoLookIsDue) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  int64_t now = 5'000'000;
  {
    LinuxKeyboard keyboard(fds[0], [&now] { return now; }, 1'000'000);
    EXPECT_FALSE(keyboard.KbdQuiet());  // the first question looks
    EXPECT_FALSE(keyboard.KbdKeyWaiting());
    EXPECT_TRUE(keyboard.KbdQuiet());
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    EXPECT_TRUE(keyboard.KbdQuiet());   // not looked for yet: a question would not see it
    now += 1'000'000;
    EXPECT_FALSE(keyboard.KbdQuiet());  // the interval has passed
    EXPECT_TRUE(keyboard.KbdKeyWaiting());
    EXPECT_FALSE(keyboard.KbdQuiet());  // a key is held
    EXPECT_EQ(keyboard.KbdReadKey(), 'a');
    // The last look was at this same clock value, so with the key gone nothing is due.
    EXPECT_TRUE(keyboard.KbdQuiet());
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    now += 1'000'000;
    // This look takes the ESC out of the pipe. From here time alone can finish it, which is why
    // the keyboard is not quiet even before the next look is due.
    EXPECT_FALSE(keyboard.KbdKeyWaiting());
    EXPECT_FALSE(keyboard.KbdQuiet());  // a lone ESC so far: it settles into a key
    now += 30'000'000;
    EXPECT_EQ(keyboard.KbdReadKey(), 27);
    EXPECT_TRUE(keyboard.KbdQuiet());
    keyboard.LookAgain();  // the door slept
    EXPECT_FALSE(keyboard.KbdQuiet());
  }
  close(fds[0]);
  close(fds[1]);
}

// The door tells a keyboard it slept through the Keyboard interface, whatever
// keyboard it was given.
TEST(LinuxKeyboardLookTest, ASleepToldThroughTheInterfaceMakesTheNextQuestionLook) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  int64_t now = 5'000'000;
  {
    LinuxKeyboard linux_keyboard(fds[0], [&now] { return now; }, 1'000'000);
    // Every question below goes through the base class, so AfterSleep must reach the Linux
    // keyboard by virtual dispatch.
    Keyboard& keyboard = linux_keyboard;
    EXPECT_FALSE(keyboard.KbdKeyWaiting());  // the first question looks
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    EXPECT_FALSE(keyboard.KbdKeyWaiting());  // within the interval
    EXPECT_TRUE(keyboard.KbdQuiet());
    keyboard.AfterSleep();
    // AfterSleep only makes a look due; the c is fetched by the next question.
    EXPECT_FALSE(keyboard.KbdQuiet());
    EXPECT_TRUE(keyboard.KbdKeyWaiting());
    EXPECT_EQ(keyboard.KbdReadKey(), 'c');
    // A lone ESC settles by time alone; the sleeping door learns when from the interface.
    EXPECT_EQ(keyboard.PartialSettlesInNs(), -1);
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    keyboard.AfterSleep();
    EXPECT_FALSE(keyboard.KbdKeyWaiting());
    // The ESC was taken in at the present clock value, so the whole time is left; 10 ms later it
    // is 10,000,000 less. With nothing partial the answer is -1.
    EXPECT_EQ(keyboard.PartialSettlesInNs(), TerminalKeyDecoder::kEscTimeoutNs);
    now += 10'000'000;
    EXPECT_EQ(keyboard.PartialSettlesInNs(), TerminalKeyDecoder::kEscTimeoutNs - 10'000'000);
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace vornhalt
