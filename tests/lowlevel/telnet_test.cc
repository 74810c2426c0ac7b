#include "lowlevel/telnet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace vornhalt {
namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int ECHO_ = 1, SGA = 3, BINARY = 0, TTYPE = 24, NAWS = 31;

struct DecodeCase {
  const char* name;
  bool offered;  // the door sent its offer first
  std::string in, data, replies;
};

TEST(TelnetCodecTest, DecodesDataAndAnswersNegotiation) {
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
  ASSERT_EQ(want_data, B({'a', 13, 255, 13, 'z'}));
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

}  // namespace
}  // namespace vornhalt
