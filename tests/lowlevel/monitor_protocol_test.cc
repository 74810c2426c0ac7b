/*
 * Sends screens, changes, door details and keys through encoder, reader and decoder and compares
 * what comes out, then checks that malformed input is refused. An Encode function yields a framed
 * string, MessageReader turns that into a Message, and the matching Apply or Decode function reads
 * the payload. A frame is a type byte and two length bytes followed by the payload. Changes make
 * sense only against the screen they were computed from, so they are applied to a copy of it.
 */
#include "lowlevel/monitor_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornhalt::monitor {
namespace {

// Every cell different from its neighbours, so a misplaced cell shows.
TextBuffer PatternScreen() {
  // Characters step by 3 along a row and by 7 down a column, modulo 256, so a shift by one cell
  // alters each character.
  TextBuffer screen;
  for (int row = 0; row < kScreenRows; ++row)
    for (int col = 0; col < kScreenCols; ++col)
      screen.Put(row, col, static_cast<uint8_t>(row * 7 + col * 3 + 1),
                 static_cast<uint8_t>((row + col) % 255));
  screen.SetCursor(12, 40);
  screen.SetCursorVisible(false);
  return screen;
}

void ExpectSameScreen(const TextBuffer& got, const TextBuffer& want) {
  // ASSERT_EQ stops at the first wrong cell, but it leaves only this helper; the calling test goes
  // on.
  for (int row = 0; row < kScreenRows; ++row)
    for (int col = 0; col < kScreenCols; ++col)
      ASSERT_EQ(got.At(row, col), want.At(row, col)) << "row " << row << " col " << col;
  EXPECT_EQ(got.cursor_row(), want.cursor_row());
  EXPECT_EQ(got.cursor_col(), want.cursor_col());
  EXPECT_EQ(got.cursor_visible(), want.cursor_visible());
}

// The one message in |bytes|, read back through a reader fed byte by byte.
Message OnlyMessage(const std::string& bytes) {
  // Single bytes force the reader to keep a partial header and payload between calls. If no
  // message comes, an empty one is returned, so the test fails on its checks rather than on an
  // empty optional.
  MessageReader reader;
  for (char c : bytes) EXPECT_TRUE(reader.Feed(std::string_view(&c, 1)));
  std::optional<Message> m = reader.Next();
  EXPECT_TRUE(m.has_value());
  EXPECT_FALSE(reader.Next().has_value());
  return m.value_or(Message{});
}

TEST(MonitorProtocolTest, AWholeScreenArrivesCellForCell) {
  const TextBuffer door = PatternScreen();
  const Message m = OnlyMessage(EncodeScreen(door));
  EXPECT_EQ(m.type, MessageType::Screen);
  TextBuffer monitor;
  ASSERT_TRUE(ApplyScreen(m.payload, monitor));
  ExpectSameScreen(monitor, door);
}

TEST(MonitorProtocolTest, ChangesCarryOnlyWhatDiffersAndRebuildTheScreen) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> cells;  // row, col changed
    size_t most_bytes;                       // the message is no bigger than this
  };
  std::vector<std::pair<int, int>> whole_row, scattered;
  for (int col = 0; col < kScreenCols; ++col) whole_row.push_back({3, col});
  for (int row = 0; row < kScreenRows; row += 6) scattered.push_back({row, row * 3});
  // The sizes add up as 3 for the frame header, 3 for the cursor, 3 for each run's header and 2
  // for each cell. Two cells with a gap of one fit in a single run of three cells, 3 + 6 = 9
  // bytes, where two runs would take 2 * (3 + 2) = 10. Cells far apart are cheaper as two runs.
  const Case cases[] = {
      {"one cell", {{5, 10}}, 3 + 3 + 3 + 2},
      {"the last cell", {{24, 79}}, 3 + 3 + 3 + 2},
      {"two cells with a gap of one", {{0, 0}, {0, 2}}, 3 + 3 + 3 + 6},
      {"cells far apart on one row", {{7, 1}, {7, 70}}, 3 + 3 + 2 * (3 + 2)},
      {"a whole row", whole_row, 3 + 3 + 3 + 160},
      {"one cell on every sixth row", scattered, 3 + 3 + scattered.size() * (3 + 2)},
      {"every cell", {}, 3 + kMaxPayload},
  };
  for (const Case& c : cases) {
    const TextBuffer before = PatternScreen();
    TextBuffer after = before;
    for (auto [row, col] : c.cells) after.Put(row, col, 'X', 0x4E);
    // An empty cell list stands for a change to the whole screen, whose runs must still fit in one
    // payload.
    if (c.cells.empty()) after.Clear(0x4E);
    const std::string bytes = EncodeChanges(after, before);
    EXPECT_LE(bytes.size(), c.most_bytes) << c.what;
    const Message m = OnlyMessage(bytes);
    EXPECT_EQ(m.type, MessageType::Changes) << c.what;
    TextBuffer monitor = before;
    ASSERT_TRUE(ApplyChanges(m.payload, monitor)) << c.what;
    ExpectSameScreen(monitor, after);
  }
}

TEST(MonitorProtocolTest, ACursorMoveAloneIsAChangeAndNothingAtAllIsNone) {
  const TextBuffer before = PatternScreen();
  // Equal screens give an empty string, not a message without runs, so a sender can tell that
  // there is nothing to send.
  EXPECT_EQ(EncodeChanges(before, before), "");
  TextBuffer moved = before;
  moved.SetCursor(0, 0);
  TextBuffer monitor = before;
  ASSERT_TRUE(ApplyChanges(OnlyMessage(EncodeChanges(moved, before)).payload, monitor));
  EXPECT_EQ(monitor.cursor_row(), 0);
  EXPECT_EQ(monitor.cursor_col(), 0);
}

TEST(MonitorProtocolTest, DoorInfoRoundTrips) {
  const DoorInfo cases[] = {
      {4242, 3, 57, 75, "telnet-fd", "Jane Doe"},
      {1, 0, -2, 0, "local", ""},  // minutes overdrawn by the sysop's keys
      {4000000000u, 65535, -32768, 4000000000u, std::string(300, 'k'), std::string(300, '\xdb')},
  };
  for (const DoorInfo& info : cases) {
    const Message m = OnlyMessage(EncodeInfo(info));
    ASSERT_EQ(m.type, MessageType::Info);
    std::optional<DoorInfo> back = DecodeInfo(m.payload);
    ASSERT_TRUE(back.has_value());
    DoorInfo want = info;
    // Each text is cut to 255 bytes on the way, so the 300-byte names come back shorter and the
    // expected copy is cut to match.
    want.line_kind.resize(std::min<size_t>(want.line_kind.size(), 255));
    want.user_name.resize(std::min<size_t>(want.user_name.size(), 255));
    EXPECT_EQ(*back, want);
  }
  // The payload must be used up exactly: one byte left over is refused just as one that ends
  // early.
  EXPECT_FALSE(DecodeInfo(OnlyMessage(EncodeInfo(cases[0])).payload + "x").has_value());
  EXPECT_FALSE(DecodeInfo(std::string("\x01\x02", 2)).has_value());
}

TEST(MonitorProtocolTest, KeysAreOnlyWhatAKeyboardGives) {
  for (MonitorKey key : {MonitorKey{'a', false}, MonitorKey{-45, true}, MonitorKey{255, false},
                         MonitorKey{-255, false}, MonitorKey{-131, true}}) {
    const Message m = OnlyMessage(EncodeKey(key));
    ASSERT_EQ(m.type, MessageType::Key);
    EXPECT_EQ(DecodeKey(m.payload), key) << key.code;
  }
  struct Bad {
    const char* what;
    std::string payload;
  };
  // A key is its code in two bytes, low byte first, then the alt flag. So 00 01 is 256 and 00 FF
  // is -256, each one step outside the accepted -255 to 255.
  const Bad bad[] = {
      {"no key", std::string("\0\0\0", 3)},
      {"256", std::string("\0\1\0", 3)},
      {"-256", std::string("\0\xff\0", 3)},
      {"alt neither 0 nor 1", std::string("a\0\2", 3)},
      {"too short", std::string("a\0", 2)},
      {"too long", std::string("a\0\0\0", 4)},
  };
  for (const Bad& b : bad) EXPECT_FALSE(DecodeKey(b.payload).has_value()) << b.what;
}

TEST(MonitorProtocolTest, MalformedScreensAreRefused) {
  const std::string screen = OnlyMessage(EncodeScreen(PatternScreen())).payload;
  TextBuffer target;
  EXPECT_FALSE(ApplyScreen(screen.substr(1), target));
  std::string bad_cursor = screen;
  // The cursor's row sits three bytes from the end, and 26 lies beyond the 25 rows of the screen.
  bad_cursor[bad_cursor.size() - 3] = 26;
  EXPECT_FALSE(ApplyScreen(bad_cursor, target));

  // A valid cursor goes ahead of each bad run, so that only the run can be the reason for refusal.
  const std::string cursor("\x05\x05\x01", 3);
  struct Bad {
    const char* what;
    std::string payload;
  };
  // A run is row, first column and cell count, then two bytes for each cell. Row 0x19 is 25, one
  // past the last; column 0x4F is 79, so a count of 2 would reach column 80.
  const Bad bad[] = {
      {"no cursor", ""},
      {"row past the screen", cursor + std::string("\x19\x00\x01x\x07", 5)},
      {"run past the row's end", cursor + std::string("\x00\x4f\x02xxxx", 7)},
      {"empty run", cursor + std::string("\x00\x00\x00", 3)},
      {"cells missing", cursor + std::string("\x00\x00\x02x\x07", 5)},
      {"cut header", cursor + std::string("\x00\x00", 2)},
  };
  for (const Bad& b : bad) EXPECT_FALSE(ApplyChanges(b.payload, target)) << b.what;
}

TEST(MonitorProtocolTest, ReaderSplitsAStreamAndRefusesGarbageForGood) {
  const std::string stream = EncodeAttach() + EncodeKey({'x', false}) + EncodeEnd("bye");
  // Cuts at each offset, both ends included, so one of the two feeds may be empty and must still
  // be accepted.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    MessageReader reader;
    ASSERT_TRUE(reader.Feed(stream.substr(0, cut)));
    ASSERT_TRUE(reader.Feed(stream.substr(cut)));
    std::vector<MessageType> types;
    while (std::optional<Message> m = reader.Next()) types.push_back(m->type);
    EXPECT_EQ(types, (std::vector{MessageType::Attach, MessageType::Key, MessageType::End}))
        << "cut at " << cut;
  }
  struct Bad {
    const char* what;
    std::string bytes;
  };
  const Bad bad[] = {
      {"unknown type", std::string("Z\0\0", 3)},
      {"frame longer than any message", std::string("S\xff\xff", 3)},
      {"garbage after a good message", EncodeAttach() + "hello"},
  };
  for (const Bad& b : bad) {
    MessageReader reader;
    EXPECT_FALSE(reader.Feed(b.bytes)) << b.what;
    // Once the stream is broken, even the good message that came before the garbage is withheld.
    EXPECT_FALSE(reader.Next().has_value()) << b.what;
    // A valid frame does not revive the reader; a caller needs a new one.
    EXPECT_FALSE(reader.Feed(EncodeAttach())) << b.what << ": stays broken";
  }
}

}  // namespace
}  // namespace vornhalt::monitor
