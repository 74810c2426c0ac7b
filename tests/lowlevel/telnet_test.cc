/*
 * Feeds byte strings to the telnet codec and compares what it passes on as data and what it sends
 * back as replies. Decode takes commands out of the stream and adds to both strings, keeping its
 * place between calls, so a stream may be cut anywhere; Encode goes the other way and doubles byte
 * 255. Option negotiation is also run against a small client with the same rules, to see that the
 * exchange comes to an end. A codec remembers its options, so each table case starts with a new
 * one.
 */
#include "lowlevel/telnet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace vornhalt {
namespace {

// Takes ints so that values above 127 and zero bytes can be listed; a string built from a plain
// literal would stop at the first zero.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
// ECHO itself is a macro in termios.h, hence the underscore.
constexpr int ECHO_ = 1, SGA = 3, BINARY = 0, TTYPE = 24, NAWS = 31;

struct DecodeCase {
  const char* name;
  bool offered;  // the door sent its offer first
  std::string in, data, replies;
};

TEST(TelnetCodecTest, DecodesDataAndAnswersNegotiation) {
  // A carriage return swallows one NUL or LF after it, so 13, 0 gives 13, while a NUL or LF alone
  // stays. DO ECHO after the offer is the client's consent and gets no reply; without an offer it
  // is a request and gets WILL ECHO. A refusal is WONT or DONT, and a repeat that changes nothing
  // is not answered again.
  const DecodeCase cases[] = {
      {"plain", false, "abc", "abc", ""},
      {"doubled 255", false, B({'a', IAC, IAC, 'b'}), B({'a', 255, 'b'}), ""},
      {"cr nul", false, B({'x', 13, 0, 'y'}), "x\ry", ""},
      {"cr lf", false, "x\r\ny", "x\ry", ""},
      {"lone cr", false, "x\ry", "x\ry", ""},
      {"cr cr nul", false, B({13, 13, 0}), "\r\r", ""},
      {"nul alone stays", false, B({'a', 0, 'b'}), B({'a', 0, 'b'}), ""},
      {"lf alone stays", false, "a\nb", "a\nb", ""},
      {"8-bit bytes", false, B({0x80, 0xfe, 0xb0}), B({0x80, 0xfe, 0xb0}), ""},
      {"do echo after offer", true, B({IAC, DO, ECHO_}), "", ""},
      {"do sga after offer", true, B({IAC, DO, SGA}), "", ""},
      {"do echo unasked", false, B({IAC, DO, ECHO_}), "", B({IAC, WILL, ECHO_})},
      {"do ttype refused", false, B({IAC, DO, TTYPE}), "", B({IAC, WONT, TTYPE})},
      {"will naws refused", false, B({IAC, WILL, NAWS}), "", B({IAC, DONT, NAWS})},
      {"will echo refused", false, B({IAC, WILL, ECHO_}), "", B({IAC, DONT, ECHO_})},
      {"do binary accepted", false, B({IAC, DO, BINARY}), "", B({IAC, WILL, BINARY})},
      {"will binary accepted", false, B({IAC, WILL, BINARY}), "", B({IAC, DO, BINARY})},
      {"will sga accepted", false, B({IAC, WILL, SGA}), "", B({IAC, DO, SGA})},
      {"repeat gets one answer", false, B({IAC, DO, BINARY, IAC, DO, BINARY}), "",
       B({IAC, WILL, BINARY})},
      {"refusal of offer unanswered", true, B({IAC, DONT, ECHO_}), "", ""},
      {"withdrawal acknowledged", true, B({IAC, DO, ECHO_, IAC, DONT, ECHO_}), "",
       B({IAC, WONT, ECHO_})},
      {"wont unasked unanswered", false, B({IAC, WONT, NAWS}), "", ""},
      {"subnegotiation", false, B({'a', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, 'b'}), "ab", ""},
      {"255 inside subnegotiation", false, B({IAC, SB, TTYPE, IAC, IAC, 'x', IAC, SE, 'z'}),
       "z", ""},
      {"commands swallowed", false, B({'a', IAC, 241, IAC, 249, IAC, 246, 'b'}), "ab", ""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec;
    if (c.offered) codec.Offer();
    std::string data, replies;
    codec.Decode(c.in, data, replies);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(replies, c.replies);
  }
}

TEST(TelnetCodecTest, EveryInputSplitAnywhereDecodesTheSame) {
  const std::string in = B({'a', 13, 0, IAC, IAC, IAC, DO, BINARY, IAC, SB, TTYPE, 1, IAC,
                            IAC, IAC, SE, 13, 10, 'z', IAC, WILL, NAWS});
  TelnetCodec whole;
  std::string want_data, want_replies;
  whole.Decode(in, want_data, want_replies);
  // Pins the uncut result too, or both sides could be wrong alike: CR NUL and CR LF each leave 13,
  // and 255, 255 leaves one 255.
  ASSERT_EQ(want_data, B({'a', 13, 255, 13, 'z'}));
  // The cuts fall between a CR and its NUL, inside commands and inside the subnegotiation, so the
  // codec must carry its state from one call to the next.
  for (size_t cut = 1; cut < in.size(); ++cut) {
    TelnetCodec codec;
    std::string data, replies;
    codec.Decode(in.substr(0, cut), data, replies);
    codec.Decode(in.substr(cut), data, replies);
    EXPECT_EQ(data, want_data) << cut;
    EXPECT_EQ(replies, want_replies) << cut;
  }
}

TEST(TelnetCodecTest, ALongSubnegotiationIsSkippedWithoutKeepingIt) {
  TelnetCodec codec;
  std::string data, replies;
  codec.Decode(B({IAC, SB, TTYPE}), data, replies);
  const std::string junk(1 << 20, 'q');
  // Eight pieces of 1 MiB, none holding the closing IAC SE, so all of it must be skipped before
  // 'k' counts as data.
  for (int i = 0; i < 8; ++i) codec.Decode(junk, data, replies);
  codec.Decode(B({IAC, SE, 'k'}), data, replies);
  EXPECT_EQ(data, "k");
  EXPECT_EQ(replies, "");
}

TEST(TelnetCodecTest, OfferWillEchoAndSuppressGoAheadOnce) {
  TelnetCodec codec;
  EXPECT_EQ(codec.Offer(), B({IAC, WILL, ECHO_, IAC, WILL, SGA}));
  EXPECT_EQ(codec.Offer(), "");
  std::string data, replies;
  codec.Decode(B({IAC, DO, ECHO_, IAC, DO, SGA}), data, replies);
  EXPECT_TRUE(codec.DoorWill(ECHO_));
  EXPECT_TRUE(codec.DoorWill(SGA));
}

// A client that takes every option either way and answers by the same rules as the
// door: a request that changes an option is acknowledged, one that does not is not.
class AgreeableClient {
 public:
  std::string Answer(const std::string& in) {
    std::string out;
    // Each command is three bytes; the door's output here holds nothing else.
    for (size_t i = 0; i + 2 < in.size(); i += 3) {
      const int verb = static_cast<uint8_t>(in[i + 1]);
      const auto opt = static_cast<uint8_t>(in[i + 2]);
      // DO and DONT from the door are about the client's options, WILL and WONT about the door's
      // own, so each side has its own table.
      bool& state = verb == DO || verb == DONT ? client_does_[opt] : door_does_[opt];
      const bool on = verb == DO || verb == WILL;
      // Silence when nothing changes is what ends the exchange: an answer to every command would
      // bring another one back.
      if (state == on) continue;
      state = on;
      const int reply = verb == DO ? WILL : verb == DONT ? WONT : verb == WILL ? DO : DONT;
      out += B({IAC, reply, opt});
    }
    return out;
  }

 private:
  bool client_does_[256] = {};
  bool door_does_[256] = {};
};

// A caller that changes its mind before any answer has come, talking to a client
// with the door's own rules: the argument ends, and never grows.
TEST(TelnetCodecTest, ABurstOfChangedMindsEndsTheNegotiation) {
  const struct {
    const char* name;
    bool offered;
    std::string burst;
  } cases[] = {
      {"do dont do echo", false, B({IAC, DO, ECHO_, IAC, DONT, ECHO_, IAC, DO, ECHO_})},
      {"do dont do echo after the offer", true,
       B({IAC, DO, ECHO_, IAC, DONT, ECHO_, IAC, DO, ECHO_})},
      {"will wont will sga", false, B({IAC, WILL, SGA, IAC, WONT, SGA, IAC, WILL, SGA})},
      {"dont do dont binary", false, B({IAC, DONT, BINARY, IAC, DO, BINARY, IAC, DONT, BINARY})},
      {"do dont do, two options", true,
       B({IAC, DO, ECHO_, IAC, DO, SGA, IAC, DONT, ECHO_, IAC, DONT, SGA, IAC, DO, ECHO_, IAC,
          DO, SGA})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec door;
    AgreeableClient client;
    if (c.offered) door.Offer();  // the client's burst crosses the offer
    std::string to_client, to_door = c.burst;
    size_t door_answers = 0;
    int rounds = 0;
    // Stops when neither side has anything left to say; 1000 rounds is the cap for an exchange
    // that never settles.
    for (; rounds < 1000 && !(to_door.empty() && to_client.empty()); ++rounds) {
      std::string data;
      to_client.clear();
      door.Decode(to_door, data, to_client);
      EXPECT_EQ(data, "");
      EXPECT_LE(to_client.size(), to_door.size());  // one answer at most for each command
      door_answers += to_client.size() / 3;
      to_door = client.Answer(to_client);
    }
    EXPECT_LT(rounds, 1000) << "the two sides argue for ever";
    // At most 16 answers over all rounds; the longest burst holds six commands.
    EXPECT_LE(door_answers, 2u * 8u);
  }
}

TEST(TelnetCodecTest, EncodeDoublesEvery255) {
  std::string out;
  TelnetCodec::Encode(B({255, 'a', 255, 255, 'b', 255}), out);
  EXPECT_EQ(out, B({255, 255, 'a', 255, 255, 255, 255, 'b', 255, 255}));
  out.clear();
  TelnetCodec::Encode("plain", out);
  EXPECT_EQ(out, "plain");
  // What is already queued stays in front; an empty text adds nothing.
  TelnetCodec::Encode(B({'c', 255}), out);
  TelnetCodec::Encode("", out);
  EXPECT_EQ(out, "plain" + B({'c', 255, 255}));
}

// Short pieces take a word-wise search for byte 255: wherever the byte stands in a
// piece of any length up to past that path's limit, it goes out doubled, and a piece
// holding bytes just below it (254, 127, 128) goes out as it is.
TEST(TelnetCodecTest, ByteIacIsDoubledWhereverItStandsInAShortPiece) {
  constexpr uint8_t kNear[] = {0xFE, 0x7F, 0x80, 'a'};
  for (size_t length = 1; length <= 20; ++length) {
    // With lengths 1 to 20 and length + 1 places for each, this makes 230 pieces.
    for (size_t at = 0; at <= length; ++at) {  // at == length: no byte 255 at all
      std::string piece;
      for (size_t i = 0; i < length; ++i)
        piece.push_back(static_cast<char>(i == at ? 0xFF : kNear[i % 4]));
      std::string want;
      // A plain byte-by-byte doubling gives the expected text, independent of the search under
      // test.
      for (char c : piece) {
        want.push_back(c);
        if (c == '\xff') want.push_back(c);
      }
      // Not empty, so the check also shows that Encode adds to the text and does not replace it.
      std::string out = "held";
      TelnetCodec::Encode(piece, out);
      EXPECT_EQ(out, "held" + want) << "length " << length << ", byte 255 at " << at;
    }
  }
}

}  // namespace
}  // namespace vornhalt
