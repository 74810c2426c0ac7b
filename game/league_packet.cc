/*
 * Writes and reads a league packet as text and holds the checks for what it may carry. WritePacket
 * builds the body and closes it with a line giving the body's length and CRC-32; ReadPacket starts
 * from that closing line and parses the fields, in their fixed order, only once both agree.
 * Reading is strict: exact keys, one spelling for a number, no lines left over, and a single fault
 * refuses the packet. PacketText prepares a text for sending, and any result that is not empty
 * passes ValidPacketText with the same limit.
 */
#include "game/league_packet.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vornhalt {

namespace {

// Takes an unsigned char so that bytes from 128 up count as text; as a signed char they would be
// negative and fall below 32.
bool ControlByte(unsigned char c) { return c < 32 || c == 127; }

// The next line of |rest| (which must end in LF), taken from it.
std::optional<std::string_view> TakeLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return line;
}

// "KEY VALUE" with exactly the key given; the value.
std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
  // The length test keeps the index of the blank inside the line. That blank also tells keys
  // apart: "fighters 2" is no "fighter" line, as an "s" stands in its place.
  if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ' ')
    return std::nullopt;
  return line.substr(key.size() + 1);
}

// Decimal digits with an optional minus sign, no blanks, no leading zeros, no "-0":
// the whole text is the number, written one way only.
template <typename T>
std::optional<T> Number(std::string_view text) {
  // Twenty characters hold the largest uint64_t, 18446744073709551615.
  if (text.empty() || text.size() > 20) return std::nullopt;
  const std::string_view digits = text.front() == '-' ? text.substr(1) : text;
  // "0" passes, being one digit and the whole text; "07" fails on its size, and "-0" because the
  // digits are not the whole text.
  if (digits.empty() || (digits.front() == '0' && (digits.size() > 1 || digits != text)))
    return std::nullopt;
  T value{};
  // For an unsigned T from_chars takes no minus sign, so "-5" is refused here, as is a number too
  // large for T.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<LeaguePacket> Refuse(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

// Filled from the right, with leading zeros kept: 0x1f becomes "0000001f". ReadPacket compares
// this text as it stands, so a check in capitals would not match.
std::string Hex8(uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kDigits[value & 15];
    value >>= 4;
  }
  return out;
}

}  // namespace

bool ValidBoardId(std::string_view id) {
  if (id.empty() || id.size() > kLongestBoardId) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool ValidPacketText(std::string_view text, size_t longest) {
  if (text.empty() || text.size() > longest) return false;
  if (text.front() == ' ' || text.back() == ' ') return false;
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return ControlByte(static_cast<unsigned char>(c)); });
}

// The order matters: control bytes go first, as they may hide a leading blank, and trailing blanks
// last, as the cut may expose one. With |longest| 4, a tab and "Ann Lee" become "Ann Lee", then
// "Ann ", then "Ann". A text of blanks comes out empty, and the caller must deal with that.
std::string PacketText(std::string_view text, size_t longest) {
  std::string out;
  for (char c : text)
    if (!ControlByte(static_cast<unsigned char>(c))) out.push_back(c);
  out.erase(0, out.find_first_not_of(' '));
  if (out.size() > longest) out.resize(longest);
  const size_t last = out.find_last_not_of(' ');
  out.erase(last == std::string::npos ? 0 : last + 1);
  return out;
}

// The usual CRC-32 of zip and PNG, low bit first; "123456789" gives cbf43926 and an empty text 0.
// The table is built on the first call.
uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Checks nothing: a line break in a text or a 101st fighter is written as given, and ReadPacket
// then refuses the packet.
std::string WritePacket(const LeaguePacket& packet) {
  std::string out;
  out.append(kPacketMagic).append("\n");
  out.append("league ").append(std::to_string(packet.league)).append("\n");
  out.append("board ").append(packet.board).append("\n");
  out.append("name ").append(packet.name).append("\n");
  out.append("sequence ").append(std::to_string(packet.sequence)).append("\n");
  out.append("fighters ").append(std::to_string(packet.fighters.size())).append("\n");
  for (const LeagueFighter& f : packet.fighters) {
    out.append("fighter ").append(std::to_string(f.score)).append(" ");
    out.append(std::to_string(f.money)).append(" ").append(f.alias).append("\n");
  }
  // Length and CRC are taken before the end line is added, and cover the LF of the last body line.
  const std::string end = "end " + std::to_string(out.size()) + " " + Hex8(Crc32(out)) + "\n";
  return out + end;
}

std::optional<LeaguePacket> ReadPacket(std::string_view bytes, std::string* why) {
  // |why| is written on a refusal only; after a success it holds what it held before.
  if (bytes.size() > kLongestPacket) return Refuse(why, "too large");
  // The end line first: without it the packet was cut short, and nothing before it
  // is believed until its check holds.
  if (bytes.empty() || bytes.back() != '\n') return Refuse(why, "cut short (no end line)");
  // Starts before the final LF to find the one that closes the body: with a body of 123 bytes it
  // is at 122 and the end line begins at 123. For a lone LF the start wraps round to npos, that
  // same LF is found, and the empty end line is refused.
  const size_t end_at = bytes.rfind('\n', bytes.size() - 2);
  if (end_at == std::string_view::npos) return Refuse(why, "cut short (no end line)");
  const std::string_view body = bytes.substr(0, end_at + 1);
  std::string_view end_line = bytes.substr(end_at + 1, bytes.size() - end_at - 2);
  std::optional<std::string_view> end = Field(end_line, "end");
  if (!end) return Refuse(why, "cut short (no end line)");
  const size_t blank = end->find(' ');
  if (blank == std::string_view::npos) return Refuse(why, "a bad end line");
  const std::optional<uint64_t> length = Number<uint64_t>(end->substr(0, blank));
  const std::string_view check = end->substr(blank + 1);
  // Length before CRC, so that missing lines are reported as cut short, and changed bytes at the
  // right length as damage.
  if (!length || *length != body.size()) return Refuse(why, "cut short (the length differs)");
  if (check != Hex8(Crc32(body))) return Refuse(why, "damaged (the check differs)");

  std::string_view rest = body;
  std::optional<std::string_view> line = TakeLine(rest);
  if (!line || *line != kPacketMagic) return Refuse(why, "not a packet of this door's format");
  LeaguePacket packet;
  // The line is used up even when its key is wrong, which suits a fixed order: the caller refuses
  // on nothing and does not look again. The values are views into |bytes|, hence the string copies
  // in the packet.
  auto next = [&rest](std::string_view key) -> std::optional<std::string_view> {
    std::optional<std::string_view> l = TakeLine(rest);
    if (!l) return std::nullopt;
    return Field(*l, key);
  };
  std::optional<std::string_view> v = next("league");
  std::optional<int32_t> league = v ? Number<int32_t>(*v) : std::nullopt;
  if (!league || *league <= 0) return Refuse(why, "a bad league number");
  packet.league = *league;
  v = next("board");
  if (!v || !ValidBoardId(*v)) return Refuse(why, "a bad board id");
  packet.board = std::string(*v);
  v = next("name");
  if (!v || !ValidPacketText(*v, kLongestBoardName)) return Refuse(why, "a bad board name");
  packet.name = std::string(*v);
  v = next("sequence");
  std::optional<uint64_t> sequence = v ? Number<uint64_t>(*v) : std::nullopt;
  if (!sequence || *sequence == 0) return Refuse(why, "a bad sequence");
  packet.sequence = *sequence;
  v = next("fighters");
  std::optional<uint32_t> count = v ? Number<uint32_t>(*v) : std::nullopt;
  // Bounded before the loop, so a packet cannot ask for more than 100 rounds.
  if (!count || *count > kPacketFighters) return Refuse(why, "a bad count of fighters");
  for (uint32_t i = 0; i < *count; ++i) {
    v = next("fighter");
    if (!v) return Refuse(why, "fewer fighters than counted");
    const size_t a = v->find(' ');
    // Only the first two blanks part the line, as an alias may hold blanks: in "120 340 Big Zed"
    // they are at 3 and 7 and the alias starts at 8. When the first is missing, |a| + 1 would wrap
    // to 0, so the second search is skipped.
    const size_t b = a == std::string_view::npos ? a : v->find(' ', a + 1);
    if (b == std::string_view::npos) return Refuse(why, "a bad fighter line");
    LeagueFighter f;
    std::optional<int32_t> score = Number<int32_t>(v->substr(0, a));
    std::optional<int32_t> money = Number<int32_t>(v->substr(a + 1, b - a - 1));
    const std::string_view alias = v->substr(b + 1);
    if (!score || !money) return Refuse(why, "a bad fighter line");
    if (!ValidPacketText(alias, kLongestLeagueAlias))
      return Refuse(why, "a bad alias (control bytes, blanks at its ends or too long)");
    f.score = *score;
    f.money = *money;
    f.alias = std::string(alias);
    packet.fighters.push_back(std::move(f));
  }
  // With the count met, |rest| must be empty: "fighters 2" before three fighter lines leaves one
  // over. The fighters stay in the order they were sent.
  if (!rest.empty()) return Refuse(why, "more lines than counted");
  return packet;
}

void RankFighters(std::vector<LeagueFighter>& fighters) {
  // The sort is stable, so full ties keep their order. Score and money of 120/340, 80/1000 and
  // 120/500 come out as 120/500, 120/340, 80/1000.
  std::stable_sort(fighters.begin(), fighters.end(),
                   [](const LeagueFighter& a, const LeagueFighter& b) {
                     if (a.score != b.score) return a.score > b.score;
                     return a.money > b.money;
                   });
}

}  // namespace vornhalt
