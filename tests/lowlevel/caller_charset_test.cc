/*
 * Tests how a caller's character set is chosen, how the door's CP437 bytes are turned into it, and
 * how typed bytes are turned back into keys. The first tests call the conversion functions and
 * Utf8KeyDecoder directly; the later ones send the same kinds of bytes through a LinuxLine on a
 * socket pair. The decoder keeps an unfinished character between calls to Feed, so a stream of
 * keys must stay with one decoder. When the set is to be detected, a thread plays the terminal and
 * answers the line's probe while PortOpen is still running.
 */
#include "lowlevel/caller_charset.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "lowlevel/line_linux.h"
#include "tests/lowlevel/line_peer.h"

namespace vornhalt {
namespace {

using testing_line::Bytes;
using testing_line::ReadBytes;
using testing_line::ReadNow;
using testing_line::WriteAll;

std::string ForCaller(CallerCharset set, std::string_view text) {
  std::string out;
  // AppendForCaller adds to what the string already holds, so it is given an empty one here.
  AppendForCaller(set, text, out);
  return out;
}

// --- Names and where the set comes from --------------------------------------------

TEST(CallerCharsetNames, TheNamesASysopOrABbsWritesInAnyCase) {
  // The whole name must match apart from case: a trailing blank, a cut name and an extra digit are
  // refused. An unknown name gives nullopt rather than a default set, which lets the choice below
  // tell it apart and report it.
  const struct {
    const char* name;
    std::optional<CallerCharset> set;
  } cases[] = {
      {"IBM437", CallerCharset::kCp437},  {"ibm437", CallerCharset::kCp437},
      {"CP437", CallerCharset::kCp437},   {"cp437", CallerCharset::kCp437},
      {"UTF-8", CallerCharset::kUtf8},    {"utf-8", CallerCharset::kUtf8},
      {"US-ASCII", CallerCharset::kAscii}, {"us-ascii", CallerCharset::kAscii},
      {"ASCII", CallerCharset::kAscii},   {"Ascii", CallerCharset::kAscii},
      {"ISO-8859-1", std::nullopt},       {"windows-1252", std::nullopt},
      {"UTF-8 ", std::nullopt},           {"", std::nullopt},
      {"UTF-", std::nullopt},             {"IBM4370", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCallerCharset(c.name), c.set) << c.name;
  // The name a set is shown by must also be one that can be read back.
  for (CallerCharset set : {CallerCharset::kCp437, CallerCharset::kUtf8, CallerCharset::kAscii})
    EXPECT_EQ(ParseCallerCharset(CallerCharsetName(set)), set);
}

// A word in the drop file settles the matter even when it is unknown: "ISO-8859-1" beside a good
// "UTF-8" in the environment ends in CP437 with a notice. An empty string in either place counts
// as not set and gives no notice.
TEST(CallerCharsetChoice, TheDropFileFirstThenTheEnvironmentThenCp437) {
  const struct {
    const char* drop_file;
    const char* env;
    CallerCharset set;
    const char* notice_names;  // null: no notice
  } cases[] = {
      {"", nullptr, CallerCharset::kCp437, nullptr},
      {"", "", CallerCharset::kCp437, nullptr},
      {"", "UTF-8", CallerCharset::kUtf8, nullptr},
      {"", "ascii", CallerCharset::kAscii, nullptr},
      {"US-ASCII", "UTF-8", CallerCharset::kAscii, nullptr},
      {"IBM437", "UTF-8", CallerCharset::kCp437, nullptr},
      {"UTF-8", nullptr, CallerCharset::kUtf8, nullptr},
      {"", "latin1", CallerCharset::kCp437, "VORNHALT_CHARSET \"latin1\""},
      {"ISO-8859-1", "UTF-8", CallerCharset::kCp437, "drop file's character set \"ISO-8859-1\""},
  };
  for (const auto& c : cases) {
    // A null pointer cannot be joined to a string, so an unset variable gets its own text.
    SCOPED_TRACE(std::string(c.drop_file) + " / " + (c.env ? c.env : "(unset)"));
    const CallerCharsetChoice choice = ChooseCallerCharset(c.drop_file, c.env);
    EXPECT_EQ(choice.set, c.set);
    if (c.notice_names == nullptr) {
      EXPECT_EQ(choice.notice, "");
    } else {
      EXPECT_NE(choice.notice.find(c.notice_names), std::string::npos) << choice.notice;
      EXPECT_NE(choice.notice.find("IBM437"), std::string::npos) << choice.notice;
    }
  }
}

TEST(CallerCharsetChoice, AutoInTheEnvironmentAsksTheTerminal) {
  for (const char* env : {"auto", "AUTO", "Auto"}) {
    const CallerCharsetChoice choice = ChooseCallerCharset("", env);
    EXPECT_TRUE(choice.detect) << env;
    // CP437 is what the caller keeps when the terminal sends no report.
    EXPECT_EQ(choice.set, CallerCharset::kCp437) << env;
    EXPECT_EQ(choice.notice, "") << env;
  }
  // The drop file's word stands; a drop file does not ask for detection.
  CallerCharsetChoice choice = ChooseCallerCharset("UTF-8", "auto");
  EXPECT_FALSE(choice.detect);
  EXPECT_EQ(choice.set, CallerCharset::kUtf8);
  // In a drop file "auto" is just an unknown name, so it brings a notice and no probe.
  choice = ChooseCallerCharset("auto", nullptr);
  EXPECT_FALSE(choice.detect);
  EXPECT_NE(choice.notice, "");
  EXPECT_FALSE(ChooseCallerCharset("", "UTF-8").detect);
}

// --- What the caller is sent ---------------------------------------------------------

TEST(CallerCharsetOutput, SevenBitBytesPassUnchangedInEverySet) {
  std::string all;
  // The run starts with NUL, so the text has to be handled by its length and not as a C string.
  for (int b = 0; b < 128; ++b) all.push_back(static_cast<char>(b));
  all += "\x1b[1;33;44m\x1b[2J\x1b[12;40H\x1b[6n";
  for (CallerCharset set : {CallerCharset::kCp437, CallerCharset::kUtf8, CallerCharset::kAscii})
    EXPECT_EQ(ForCaller(set, all), all) << CallerCharsetName(set);
}

TEST(CallerCharsetOutput, Utf8CarriesEachGlyph) {
  // The glyphs take two or three bytes: 0x82 goes out as C3 A9, and 0xc9 as E2 95 94.
  const struct {
    int byte;
    const char* utf8;
  } cases[] = {
      {0x80, "\u00c7"}, {0x82, "\u00e9"}, {0x9b, "\u00a2"}, {0xa8, "\u00bf"},
      {0xb0, "\u2591"}, {0xb1, "\u2592"}, {0xb2, "\u2593"}, {0xb3, "\u2502"},
      {0xba, "\u2551"}, {0xc4, "\u2500"}, {0xc9, "\u2554"}, {0xcd, "\u2550"},
      {0xda, "\u250c"}, {0xdb, "\u2588"}, {0xdc, "\u2584"}, {0xdf, "\u2580"},
      {0xe1, "\u00df"}, {0xe3, "\u03c0"}, {0xf9, "\u2219"}, {0xfe, "\u25a0"},
      {0xff, "\u00a0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ForCaller(CallerCharset::kUtf8, Bytes({c.byte})), c.utf8) << std::hex << c.byte;
  // Inside text and escape sequences, split runs and all.
  EXPECT_EQ(ForCaller(CallerCharset::kUtf8, "\x1b[1;37m\xc9\xcd\xbb ok \xdb\r\n"),
            "\x1b[1;37m\u2554\u2550\u2557 ok \u2588\r\n");
}

TEST(CallerCharsetOutput, EveryUpperByteGoesAndComesBackAsItself) {
  // What a UTF-8 caller is sent, typed back, is the byte the door meant: the two
  // tables agree on all 128 glyphs.
  for (int b = 128; b < 256; ++b) {
    const std::string utf8 = ForCaller(CallerCharset::kUtf8, Bytes({b}));
    ASSERT_GE(utf8.size(), 2u) << b;
    // 255 is telnet's command byte and would have to be doubled on such a line. UTF-8 has no such
    // byte.
    EXPECT_EQ(utf8.find('\xff'), std::string::npos) << b;
    // A new decoder for each glyph, so that an unfinished one cannot spoil the next.
    Utf8KeyDecoder keys;
    int got = -1;
    for (size_t i = 0; i < utf8.size(); ++i) {
      // Feed gives -1 until the last byte arrives. For 0x82 that is -1 at C3, then 130 at A9.
      got = keys.Feed(static_cast<uint8_t>(utf8[i]));
      if (i + 1 < utf8.size()) {
        EXPECT_EQ(got, -1) << b << " completed early at byte " << i;
      }
    }
    EXPECT_EQ(got, b);
  }
}

TEST(CallerCharsetOutput, AsciiStandInsKeepEveryColumn) {
  const struct {
    int byte;
    char stand_in;
  } cases[] = {
      {0xb3, '|'}, {0xba, '|'}, {0xc4, '-'}, {0xcd, '='}, {0xc9, '+'}, {0xbb, '+'},
      {0xc5, '+'}, {0xce, '+'}, {0xda, '+'}, {0xd9, '+'}, {0xdb, '#'}, {0xdc, '#'},
      {0xdf, '#'}, {0xb2, '#'}, {0xb0, '.'}, {0xb1, ':'}, {0x80, 'C'}, {0x82, 'e'},
      {0x84, 'a'}, {0x8e, 'A'}, {0x90, 'E'}, {0x94, 'o'}, {0x99, 'O'}, {0x9a, 'U'},
      {0xa4, 'n'}, {0xa5, 'N'}, {0xa8, '?'}, {0xae, '<'}, {0xaf, '>'}, {0xf1, '+'},
      {0xfd, '2'}, {0xfe, '#'}, {0xff, ' '},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Cp437AsciiStandIn(static_cast<uint8_t>(c.byte)), c.stand_in) << std::hex << c.byte;
  // Every byte: one printable 7-bit character, in the same place.
  std::string all;
  for (int b = 128; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string sent = ForCaller(CallerCharset::kAscii, "\x1b[31m" + all + "\r\n");
  // The 7 extra bytes are the five of the colour sequence and the CR LF; the 128 glyphs take one
  // byte apiece, so columns cannot shift.
  ASSERT_EQ(sent.size(), all.size() + 7);
  EXPECT_EQ(sent.substr(0, 5), "\x1b[31m");
  EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
  for (size_t i = 0; i < all.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(sent[5 + i]);
    EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << 128 + i << " became " << int(c);
  }
}

TEST(CallerCharsetOutput, Cp437IsLeftAlone) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(ForCaller(CallerCharset::kCp437, all), all);
}

// --- What the caller types -----------------------------------------------------------

// The keys |bytes| make, each fed alone.
std::string Keys(Utf8KeyDecoder& keys, std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // The result has to stay an int: as a signed char the key 0xff would be -1 and look like no
    // key.
    const int key = keys.Feed(static_cast<uint8_t>(c));
    if (key >= 0) out.push_back(static_cast<char>(key));
  }
  return out;
}

TEST(Utf8Keys, CharactersCp437HasBecomeItsBytesOthersNothing) {
  // Malformed input makes no key, but it must not swallow what follows. In C3 q the q ends the
  // open character and is a key itself; in E2 95 C3 A9 the C3 drops the box character and starts
  // the e acute. Overlong forms of a slash are refused, so the one real slash is the single key.
  // The glyph U+263A gives nothing, because its CP437 byte is a control code.
  const struct {
    const char* what;
    std::string typed;
    std::string keys;
  } cases[] = {
      {"plain keys and controls", "ab\r\x1b[A\x7f", "ab\r\x1b[A\x7f"},
      {"e acute", "\u00e9", "\x82"},
      {"a box corner and a block", "\u2554\u2588", "\xc9\xdb"},
      {"the no-break space", "\u00a0", "\xff"},
      {"a euro sign CP437 lacks", "x\u20acy", "xy"},
      {"an emoji (four bytes)", "x\U0001F600y", "xy"},
      {"a control glyph is not a control byte", "\u263a", ""},
      {"a stray continuation byte", "a\x80\xbf" "b", "ab"},
      {"an overlong slash", "\xc0\xaf\xe0\x80\xaf/", "/"},
      {"an overlong e acute", "\xe0\x83\xa9", ""},
      {"a surrogate", "\xed\xa0\x80z", "z"},
      {"bytes no UTF-8 has", "\xf5\xfe\xff\xc1\x81q", "q"},
      {"a character cut short by a key", "\xc3q\xe2\x95r", "qr"},
      {"a character cut short by another", "\xe2\x95\u00e9", "\x82"},
  };
  for (const auto& c : cases) {
    Utf8KeyDecoder keys;
    EXPECT_EQ(Keys(keys, c.typed), c.keys) << c.what;
    // Dropped or finished, no character may be left open to mix with later keys.
    EXPECT_FALSE(keys.Pending()) << c.what;
  }
}

TEST(Utf8Keys, ACharacterSplitAtEveryByteIsKeptForTheNextRead) {
  const struct {
    std::string utf8;
    int byte;
  } cases[] = {{"\u00e9", 0x82}, {"\u2554", 0xc9}, {"\u00a0", 0xff}, {"\u2593", 0xb2}};
  for (const auto& c : cases) {
    // Both parts have at least one byte: the three bytes of U+2554 are split after the first and
    // after the second.
    for (size_t split = 1; split < c.utf8.size(); ++split) {
      Utf8KeyDecoder keys;
      EXPECT_EQ(Keys(keys, c.utf8.substr(0, split)), "") << split;
      EXPECT_TRUE(keys.Pending());
      // The k shows that the decoder is back to plain keys once the character is complete.
      EXPECT_EQ(Keys(keys, c.utf8.substr(split) + "k"), Bytes({c.byte, 'k'})) << split;
    }
  }
}

// --- On a line -----------------------------------------------------------------------

class CharsetLineTest : public testing::Test {
 public:
  // The line goes before the sockets, so that it is never left holding a descriptor that is
  // already closed.
  void TearDown() override {
    line_.reset();
    for (int fd : fds_) close(fd);
  }

  // A socket handed over as |form| ("fd", "telnet-fd") for a caller of |set|; the
  // caller's end. For telnet the door's offer is read off first.
  int Line(const std::string& form, CallerCharset set,
           const std::function<void(int caller, int door_end)>& terminal = nullptr,
           std::chrono::milliseconds detect_wait = std::chrono::milliseconds(0)) {
    int sv[2];
    // sv[0] is the door's end and sv[1] the caller's. The checks here are EXPECT because ASSERT
    // returns without a value, which a function returning int does not allow.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Keeps the caller's end out of programs started by exec. A copy held there would keep the
    // connection open after the test closes its own.
    fcntl(sv[1], F_SETFD, FD_CLOEXEC);
    fds_.push_back(sv[0]);
    fds_.push_back(sv[1]);
    LinuxLineOptions options;
    options.hangup_flag = &hangup_;
    options.stall_limit = std::chrono::milliseconds(300);
    options.charset = set;
    // Passing a terminal function is what turns detection on.
    options.detect_charset = terminal != nullptr;
    options.detect_wait = detect_wait;
    LinuxLineSetup setup = MakeLinuxLine((form + ":" + std::to_string(sv[0])).c_str(), options);
    EXPECT_TRUE(setup.line) << setup.error;
    line_ = std::move(setup.line);
    int16_t status = 0;
    // The caller's terminal answers (or not) while the line opens.
    std::thread answering;
    // The thread must be running before PortOpen, which sends the probe and waits for the report.
    // Answering after the call would come too late.
    if (terminal) answering = std::thread(terminal, sv[1], sv[0]);
    line_->PortOpen(1, status, 8, 0, 0, 0, 2, 1);
    // A thread that is still joinable when destroyed ends the program. Without a terminal none was
    // started, hence the test.
    if (answering.joinable()) answering.join();
    line_->PortSetCarrierMode(1);
    if (form == "telnet-fd" && !terminal) {
      // The offer may still be in the line's buffer, and the read below would then wait for it in
      // vain.
      line_->Flush();
      EXPECT_EQ(ReadBytes(sv[1], 6).size(), 6u);
    }
    return sv[1];
  }

  std::string DoorReads(size_t count) { return testing_line::DoorReads(*line_, count); }

  // The line is given this flag's address. Declared before line_, the flag is destroyed after it.
  volatile std::sig_atomic_t hangup_ = 0;
  std::unique_ptr<LinuxLine> line_;
  std::vector<int> fds_;
};

TEST_F(CharsetLineTest, AUtf8TelnetCallerGetsGlyphsAndNoDoubledByte) {
  const int caller = Line("telnet-fd", CallerCharset::kUtf8);
  line_->PortSendString(Bytes({'A', 0xff, 0xc9, 0x1b, '[', '1', 'm', 0xdb}));
  // The single-character call converts as well: it returns 1 although 0xb0 goes out as three
  // bytes.
  EXPECT_EQ(line_->PortSendChar(0xb0), 1);
  line_->Flush();
  const std::string expected = "A\u00a0\u2554\x1b[1m\u2588\u2591";
  EXPECT_EQ(ReadBytes(caller, expected.size()), expected);
  // The text is 16 bytes long: 1 for A, 2 for the no-break space, 3 for the corner, 4 for the
  // sequence, 3 and 3 for the blocks. A doubled byte would be left over here.
  EXPECT_EQ(ReadNow(caller), "");
}

TEST_F(CharsetLineTest, AUtf8CallersCharacterSplitAcrossReadsIsOneKey) {
  for (const char* form : {"fd", "telnet-fd"}) {
    SCOPED_TRACE(form);
    const int caller = Line(form, CallerCharset::kUtf8);
    WriteAll(caller, "x\xc3");
    EXPECT_EQ(DoorReads(1), "x");
    // The first half is in; nothing more to read until the rest comes.
    EXPECT_TRUE(testing_line::Eventually([&] { return line_->PortCharReady() == 0; }));
    // A9 completes the e acute begun by C3. E2 95 opens the corner, which 94 completes in the next
    // write.
    WriteAll(caller, "\xa9\xe2\x95");
    WriteAll(caller, "\x94y");
    EXPECT_EQ(DoorReads(3), Bytes({0x82, 0xc9, 'y'}));
    // Bytes that are no UTF-8 (a CP437 key, telnet's escaped 255) are no keys.
    WriteAll(caller, form == std::string("fd") ? Bytes({0x82, 'z'}) : Bytes({255, 255, 'z'}));
    EXPECT_EQ(DoorReads(1), "z");
    // The next round opens a new line on a new socket pair.
    line_->PortClose();
  }
}

TEST_F(CharsetLineTest, AnAsciiCallerGetsAndSendsSevenBitsOnly) {
  const int caller = Line("fd", CallerCharset::kAscii);
  line_->PortSendString(Bytes({0xc9, 0xcd, 0xbb, 0x1b, '[', '3', '1', 'm', 0x82, 0xff}));
  line_->Flush();
  EXPECT_EQ(ReadBytes(caller, 10), "+=+\x1b[31me ");
  // None of the three high bytes makes a key, not even C3 A9, which would be an e acute from a
  // UTF-8 caller.
  WriteAll(caller, Bytes({'a', 0x82, 0xc3, 0xa9, 'b'}));
  EXPECT_EQ(DoorReads(2), "ab");
  EXPECT_EQ(line_->PortCharReady(), 0);
}

// What a terminal does with the probe: reads it, then sends |answer| in |pieces|.
std::function<void(int, int)> Terminal(std::string answer, std::vector<size_t> pieces = {}) {
  // Captured by value, since the function runs on another thread after Terminal has returned.
  return [answer, pieces](int caller, int door_end) {
    // CR puts the cursor in column 1, C3 A9 is an e acute in UTF-8, and ESC [6n asks where the
    // cursor is. A UTF-8 terminal draws one character and reports column 2; a CP437 terminal draws
    // two and reports column 3.
    const std::string probe = "\r\xc3\xa9\x1b[6n";
    const std::string got = ReadBytes(caller, probe.size());
    if (got != probe) ADD_FAILURE() << "the probe was " << testing::PrintToString(got);
    size_t at = 0;
    for (size_t piece : pieces) {
      WriteAll(caller, answer.substr(at, piece));
      at += piece;
      // The door takes each piece alone.
      const bool taken = testing_line::Eventually([&] {
        int unread = 0;
        return ioctl(door_end, FIONREAD, &unread) == 0 && unread == 0;
      });
      if (!taken) ADD_FAILURE() << "the door never read a piece of the report";
    }
    // Sends what the pieces left over. The 7-byte report cut into 1, 3 and 2 goes as ESC, "[12",
    // ";2" and, from here, "R"; with no pieces this is the whole answer.
    WriteAll(caller, answer.substr(at));
  };
}

TEST_F(CharsetLineTest, AutoMakesACallerUtf8WhoseCursorMovedOneColumn) {
  const struct {
    const char* what;
    std::string answer;
    std::vector<size_t> pieces;
    CallerCharset set;
    std::string keys;  // what the caller typed around the report
  } cases[] = {
      {"a UTF-8 terminal", "\x1b[5;2R", {}, CallerCharset::kUtf8, ""},
      {"a CP437 terminal", "\x1b[5;3R", {}, CallerCharset::kCp437, ""},
      {"a report in pieces", "\x1b[12;2R", {1, 3, 2}, CallerCharset::kUtf8, ""},
      {"keys around the report", "a\x1b[1;2Rb", {}, CallerCharset::kUtf8, "ab"},
      {"a cursor key before it", "\x1b[A\x1b[24;3R", {}, CallerCharset::kCp437, "\x1b[A"},
      {"no report", "xy", {}, CallerCharset::kCp437, "xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a report the line waits out its full limit, so that case gets 100 ms. The others get
    // 3 seconds, which leaves room for a slow machine.
    const int caller = Line("fd", CallerCharset::kCp437, Terminal(c.answer, c.pieces),
                            std::chrono::milliseconds(c.keys == "xy" ? 100 : 3000));
    EXPECT_EQ(line_->Charset(), c.set);
    // The probe is wiped, then the door's bytes go out in the set found.
    line_->PortSendString("\xc9");
    line_->Flush();
    const std::string sent = c.set == CallerCharset::kUtf8 ? "\u2554" : "\xc9";
    // The first four bytes are CR and ESC [K, which erase the probe's characters from column 1 on.
    EXPECT_EQ(ReadBytes(caller, 4 + sent.size()), "\r\x1b[K" + sent);
    // What was typed around the report is kept in order and the report taken out: a, ESC [1;2R, b
    // is read as "ab". A cursor key starts with ESC [ as well but still reaches the door.
    EXPECT_EQ(DoorReads(c.keys.size()), c.keys);
    EXPECT_EQ(line_->PortCharReady(), 0);
    line_->PortClose();
  }
}

}  // namespace
}  // namespace vornhalt
