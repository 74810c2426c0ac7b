/*
 * Feeds a RemoteKeyDecoder the byte sequences that terminals send and compares the keys that come
 * out, written as text. Decode() drives the decoder the way a door would and Show() turns the keys
 * into one string, so a whole exchange fits in one table row. The later tests cover what depends
 * on timing: sequences split between packets, an ESC that waits, and a reset halfway through.
 */
#include "doorlib/remote_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornhalt {
namespace {

using N = RemoteKey::Named;

// The keys as one text for readable failures: a byte as itself, a named key in <>.
std::string Show(const std::vector<RemoteKey>& keys) {
  // Indexed by the value of RemoteKey::Named, so the order here must follow that enum. The empty
  // first entry stands for None, which takes the other branch below.
  static const char* const kNames[] = {"", "<up>", "<down>", "<right>", "<left>",
                                       "<home>", "<end>", "<del>"};
  std::string out;
  for (const RemoteKey& k : keys) {
    if (k.named == N::None) {
      out += k.byte == 0x1b ? std::string("<esc>") : std::string(1, static_cast<char>(k.byte));
    } else {
      out += kNames[static_cast<int>(k.named)];
    }
  }
  return out;
}

// Feeds the bytes one by one, taking keys as the door does, then lets the short wait
// after an ESC pass.
std::string Decode(RemoteKeyDecoder& d, std::string_view bytes, bool settle = true) {
  std::vector<RemoteKey> keys;
  for (char c : bytes) {
    // Keys are taken after every byte, so a key that comes out too early shows up in the result.
    d.Feed(static_cast<uint8_t>(c));
    while (d.HasKey()) keys.push_back(d.Take());
  }
  // Settling turns an ESC that is still waiting into a key of its own. Pass false to keep it
  // waiting for the next call.
  if (settle) d.Settle();
  while (d.HasKey()) keys.push_back(d.Take());
  return Show(keys);
}

// In the application keypad row each result is the final byte less 0x40: 'q' 0x71 gives '1' 0x31,
// and 'M' 0x4D gives Enter 0x0D. The huge parameter must not wrap round to a known key number,
// while leading zeros still count as 3, which is Delete.
TEST(RemoteKeyDecoderTest, KeysAsTheCommonTerminalsSendThem) {
  const struct {
    const char* what;
    std::string bytes;
    std::string keys;
  } cases[] = {
      {"plain bytes and CP437 pass", "ab\r\x7f\xc4", "ab\r\x7f\xc4"},
      {"ANSI/VT100 arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", "<up><down><right><left>"},
      {"ANSI-BBS Home and End", "\x1b[H\x1b[K", "<home><end>"},
      {"xterm Home and End", "\x1b[Fx\x1b[1;2H", "<end>x<home>"},
      {"SS3 cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF", "<up><down><right><left><home><end>"},
      {"PuTTY Home, End, Delete", "\x1b[1~\x1b[4~\x1b[3~", "<home><end><del>"},
      {"rxvt Home and End", "\x1b[7~\x1b[8~", "<home><end>"},
      {"modifiers are ignored", "\x1b[1;5A\x1b[1;3D\x1b[3;5~\x1bO5C", "<up><left><del><right>"},
      {"PgUp, PgDn, Insert dropped whole", "\x1b[5~a\x1b[6~b\x1b[2~c", "abc"},
      {"ANSI-BBS PgUp and PgDn dropped", "\x1b[Va\x1b[U", "a"},
      {"F-keys in every form dropped", "\x1b[11~\x1b[15;2~\x1b[24~\x1bOP\x1bOS\x1b[[A\x1b[[E1",
       "1"},
      {"unknown finals dropped", "\x1b[Z\x1b[a\x1b[?25h\x1b[>1~x", "x"},
      {"keypad in application mode", "\x1bOq\x1bOx\x1bOM\x1bOk", "18\r+"},
      {"lone ESC", "\x1b", "<esc>"},
      {"ESC then a letter is both", "\x1bxy", "<esc>xy"},
      {"ESC ESC is two", "\x1b\x1b", "<esc><esc>"},
      {"ESC then Enter", "\x1b\r", "<esc>\r"},
      {"a control byte cuts a sequence", "\x1b[1\r\x1b[1;\b\x1bO\x7f\x1b[[\r", "\r\b\x7f\r"},
      {"an ESC cuts a sequence and starts one", "\x1b[12\x1b[A", "<up>"},
      {"an overlong sequence is dropped to its final",
       "\x1b[" + std::string(40, '1') + ";" + std::string(40, '2') + "Ax", "x"},
      {"an overlong SS3 likewise", "\x1bO" + std::string(30, '9') + "Cx", "x"},
      {"a huge parameter is no key", "\x1b[99999999999999~\x1b[0003~", "<del>"},
  };
  for (const auto& c : cases) {
    RemoteKeyDecoder d;
    EXPECT_EQ(Decode(d, c.bytes), c.keys) << c.what;
    // Even a dropped or cut sequence must leave the decoder idle, or it would swallow the caller's
    // next key.
    EXPECT_FALSE(d.InSequence()) << c.what;
  }
}

TEST(RemoteKeyDecoderTest, ASequenceCutBetweenPacketsWaitsForItsRest) {
  const std::string f1 = "\x1b[11~";
  const std::string del = "\x1b[3~";
  for (size_t cut = 1; cut < f1.size(); ++cut) {
    RemoteKeyDecoder d;
    // With cut 1 only the ESC has arrived, and settling would turn it into a key, so settling
    // starts at cut 2.
    EXPECT_EQ(Decode(d, f1.substr(0, cut), cut > 1), "") << cut;
    EXPECT_TRUE(d.InSequence()) << cut;
    // The added z proves that the dropped sequence ends at its own final byte and takes nothing
    // after it.
    EXPECT_EQ(Decode(d, f1.substr(cut) + "z"), "z") << cut;
  }
  // Starts at 2 because Decode() settles here, which would split a lone ESC from its rest.
  for (size_t cut = 2; cut < del.size(); ++cut) {
    RemoteKeyDecoder d;
    EXPECT_EQ(Decode(d, del.substr(0, cut)), "") << cut;
    EXPECT_EQ(Decode(d, del.substr(cut)), "<del>") << cut;
  }
}

TEST(RemoteKeyDecoderTest, AnEscWaitsUntilSettled) {
  RemoteKeyDecoder d;
  d.Feed(0x1b);
  EXPECT_TRUE(d.AwaitsAfterEsc());
  EXPECT_FALSE(d.HasKey());
  d.Settle();
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.Take(), (RemoteKey{N::None, 0x1b}));
  EXPECT_FALSE(d.AwaitsAfterEsc());
  // Settling outside a wait after ESC makes nothing, nor ends a sequence.
  d.Feed(0x1b);
  // The bracket ends the wait after ESC, so the Settle() below has nothing to release and the B
  // still completes Down.
  d.Feed('[');
  d.Settle();
  EXPECT_FALSE(d.HasKey());
  d.Feed('B');
  EXPECT_EQ(d.Take(), (RemoteKey{N::Down, 0}));
}

TEST(RemoteKeyDecoderTest, ResetForgetsPartAndKeys) {
  RemoteKeyDecoder d;
  // Leaves both kinds of state behind: finished keys from ESC and Enter, and the open sequence ESC
  // [ 1.
  for (char c : std::string("\x1b\r\x1b[1")) d.Feed(static_cast<uint8_t>(c));
  ASSERT_TRUE(d.HasKey());
  d.Reset();
  EXPECT_FALSE(d.HasKey());
  EXPECT_FALSE(d.InSequence());
  // Had the open part survived, these two bytes would have completed it as Home instead of passing
  // as plain text.
  EXPECT_EQ(Decode(d, "1~"), "1~");
}

}  // namespace
}  // namespace vornhalt
