// Fuzz target for the telnet codec, as a caller's client would meet it:
// - no amplification: never more data out than in, never more answer bytes than
//   command bytes came in;
// - the same result however the bytes are cut into reads;
// - after the input, a client that answers by the door's own rules and the door
//   fall silent within a bounded number of exchanges;
// - encoding then decoding gives the text back (a CR is kept only where no NUL or
//   LF follows it, so texts without CR are compared whole).
//
// Input: byte 0 bit 0 sends the door's offer first, bits 1-7 a cut position; the
// rest is what the caller sends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lowlevel/telnet.h"

namespace {

using vornhalt::TelnetCodec;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "telnet fuzz: %s\n", what);
  std::abort();
}

// A client that takes every option either way and acknowledges only requests that
// change an option: the rules that, on both sides, keep a conforming pair quiet.
class AgreeableClient {
 public:
  std::string Answer(const std::string& in) {
    std::string out;
    for (size_t i = 0; i + 2 < in.size(); i += 3) {
      const auto verb = static_cast<uint8_t>(in[i + 1]);
      const auto opt = static_cast<uint8_t>(in[i + 2]);
      const bool about_client = verb == TelnetCodec::kDo || verb == TelnetCodec::kDont;
      bool& state = about_client ? client_[opt] : door_[opt];
      const bool on = verb == TelnetCodec::kDo || verb == TelnetCodec::kWill;
      if (state == on) continue;
      state = on;
      const uint8_t reply = verb == TelnetCodec::kDo     ? TelnetCodec::kWill
                            : verb == TelnetCodec::kDont ? TelnetCodec::kWont
                            : verb == TelnetCodec::kWill ? TelnetCodec::kDo
                                                         : TelnetCodec::kDont;
      out += {static_cast<char>(TelnetCodec::kIac), static_cast<char>(reply), static_cast<char>(opt)};
    }
    return out;
  }

 private:
  bool client_[256] = {};
  bool door_[256] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool offer = (data[0] & 1) != 0;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = in.empty() ? 0 : (data[0] >> 1) % (in.size() + 1);

  TelnetCodec whole;
  std::string offered = offer ? whole.Offer() : "";
  std::string data_out, replies;
  whole.Decode(in, data_out, replies);
  if (data_out.size() > in.size()) Fail("more data out than in");
  if (replies.size() > in.size()) Fail("more answer bytes than command bytes");
  if (replies.size() % 3 != 0) Fail("an answer that is not a whole command");

  TelnetCodec split;
  if (offer) split.Offer();
  std::string data_split, replies_split;
  split.Decode(in.substr(0, cut), data_split, replies_split);
  split.Decode(in.substr(cut), data_split, replies_split);
  if (data_split != data_out || replies_split != replies) Fail("a cut changed the result");

  // The client hears the offer and the answers, and answers back until both rest;
  // only when the input did not end inside a command or a subnegotiation.
  TelnetCodec probe = whole;
  std::string probe_data, probe_replies;
  probe.Decode("a", probe_data, probe_replies);
  AgreeableClient client;
  std::string to_door = probe_data == "a" ? client.Answer(offered + replies) : "";
  size_t exchanged = 0;
  for (int round = 0; !to_door.empty(); ++round) {
    if (round > 2 * 256 * 8 + 4) Fail("the negotiation never ends");
    std::string ignored, answers;
    whole.Decode(to_door, ignored, answers);
    if (!ignored.empty()) Fail("negotiation turned into data");
    if (answers.size() > to_door.size()) Fail("the door answered more than it was asked");
    exchanged += answers.size();
    to_door = client.Answer(answers);
  }
  if (exchanged > 3u * 256u * 2u * 8u) Fail("too many answers for the options there are");

  // Encode then decode: the same bytes, where no CR is involved, and no answers.
  std::string text(in);
  for (char& c : text)
    if (c == '\r') c = 'r';
  std::string encoded, decoded, none;
  TelnetCodec::Encode(text, encoded);
  TelnetCodec fresh;
  fresh.Decode(encoded, decoded, none);
  if (decoded != text || !none.empty()) Fail("decode(encode(text)) is not the text");
  return 0;
}
