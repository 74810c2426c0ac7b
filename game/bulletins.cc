#include "game/bulletins.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/items.h"
#include "game/player_file.h"
#include "lowlevel/cp437.h"

namespace vornhalt {

namespace {

// The better of two fighters: higher score, then more money, then earlier in the file.
template <typename A, typename B>
bool Better(const A& a, const B& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.money != b.money) return a.money > b.money;
  return a.order < b.order;
}

// A number line's value. Most are plain numbers, read as they are: only a quote, a
// comma or a CR makes the item reader's result differ from the line, blanks and all.
// A line that reads as a number by itself holds none of those.
std::optional<int16_t> NumberOnLine(std::string_view line) {
  if (std::optional<int16_t> plain = NumberItem(line)) return plain;
  return NumberItem(LineItem(line));
}

// The LF bytes among 64 bytes of a file, bit i set for an LF at |at|[i].
#if defined(__SSE2__)
uint64_t LineFeeds64(const char* at) {
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t bits = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    bits |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))))
            << (16 * i);
  }
  return bits;
}
#else
uint64_t LineFeeds64(const char* at) {
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(at[i] == '\n') << i;
  return bits;
}
#endif

// Where the first eight LFs of the 128 bytes at |at| are, as offsets; 128 for one
// not among them. Each half is worked through on its own, so that the steps of one
// never wait on the other's.
void FirstLineFeeds(const char* at, int (&ends)[kRecordItems]) {
  uint64_t low = LineFeeds64(at), high = LineFeeds64(at + 64);
  int all[2 * kRecordItems];
  int in_low = 0;  // of the eight (a count of bits costs a call without its instruction)
#pragma GCC unroll 8
  for (int i = 0; i < kRecordItems; ++i) {
    all[i] = std::countr_zero(low);  // 64 for none, overwritten below
    in_low += all[i] < 64;
    low &= low - 1;
  }
#pragma GCC unroll 8
  for (int i = 0; i < kRecordItems; ++i) {
    all[in_low + i] = 64 + std::countr_zero(high);
    high &= high - 1;
  }
  std::copy(all, all + kRecordItems, ends);
}

// A line of a record that lies whole in the bytes at hand, its CR dropped.
std::string_view LineBetween(const char* from, const char* lf) {
  std::string_view line(from, static_cast<size_t>(lf - from));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A byte that could steer a terminal, shown as a question mark wherever an alias goes.
bool ControlByte(unsigned char c) { return c < 32 || c == 127; }

// ---- SCORES.ANS and SCORES.ASC: one picture, with and without its colours.

// The colours of the sample door's screens: a red double frame, bright yellow titles.
constexpr const char* kFrame = "\x1b[0;31;40m";
constexpr const char* kTitle = "\x1b[0;1;33;40m";
constexpr const char* kHeading = "\x1b[0;1;36;40m";
constexpr const char* kPlace = "\x1b[0;33;40m";
constexpr const char* kName = "\x1b[0;1;37;40m";
constexpr const char* kScore = "\x1b[0;1;33;40m";
constexpr const char* kMoney = "\x1b[0;37;40m";
constexpr const char* kDim = "\x1b[0;1;30;40m";

// CP437 frame pieces.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC',
               kDouble = '\xCD', kSide = '\xBA', kTeeLeft = '\xC7', kTeeRight = '\xB6',
               kSingle = '\xC4';

struct Span {
  const char* color;
  std::string text;  // CP437, one column a byte, no control bytes
};
using PictureLine = std::vector<Span>;

size_t Columns(const PictureLine& line) {
  size_t n = 0;
  for (const Span& s : line) n += s.text.size();
  return n;
}

// Caller text for a picture: control bytes shown as '?', cut to |width| columns.
std::string PictureText(std::string_view raw, size_t width) {
  std::string out;
  for (char ch : raw.substr(0, std::min(raw.size(), width)))
    out += ControlByte(static_cast<unsigned char>(ch)) ? '?' : ch;
  return out;
}

std::string PadRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}
std::string PadLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

constexpr size_t kInner = kBulletinWidth - 2;  // between the two sides of the frame

// "╔═══ TITLE ═══...═══ page 1 of 6 ═╗"
PictureLine TopLine(const std::string& title, const std::string& page) {
  PictureLine line{{kFrame, std::string(1, kTopLeft) + std::string(3, kDouble) + " "},
                   {kTitle, title},
                   {kFrame, " "}};
  const size_t tail = page.size() + 4;  // " page ... " and "═╗"
  const size_t used = Columns(line) + tail;
  line.push_back({kFrame, std::string(kBulletinWidth > used ? kBulletinWidth - used : 0, kDouble)});
  line.push_back({kDim, " " + page + " "});
  line.push_back({kFrame, std::string(1, kDouble) + kTopRight});
  return line;
}

PictureLine BottomLine(const std::string& made) {
  PictureLine line{{kFrame, std::string(1, kBottomLeft) + std::string(3, kDouble)},
                   {kDim, " " + made + " "}};
  const size_t used = Columns(line) + 1;
  line.push_back({kFrame, std::string(kBulletinWidth - used, kDouble) + kBottomRight});
  return line;
}

PictureLine RuleLine() {
  return {{kFrame, std::string(1, kTeeLeft) + std::string(kInner, kSingle) + kTeeRight}};
}

// A line inside the frame, its spans padded out to the right side.
PictureLine FramedLine(std::vector<Span> spans) {
  PictureLine line{{kFrame, std::string(1, kSide)}};
  size_t used = 0;
  for (Span& s : spans) {
    used += s.text.size();
    line.push_back(std::move(s));
  }
  line.push_back({kFrame, std::string(kInner > used ? kInner - used : 0, ' ') + kSide});
  return line;
}

// One table of the picture, cut into pages that each fit a screen.
struct Table {
  std::string title;
  std::vector<Span> heading;
  std::vector<std::vector<Span>> rows;
  std::string empty;  // the row shown when there are none
};

constexpr size_t kRowsPerPage = kBulletinPageLines - 4;  // top, heading, rule, bottom

void AddPages(const Table& table, const std::string& made, std::vector<PictureLine>& out) {
  const size_t pages = std::max<size_t>(1, (table.rows.size() + kRowsPerPage - 1) / kRowsPerPage);
  for (size_t p = 0; p < pages; ++p) {
    out.push_back(
        TopLine(table.title, "page " + std::to_string(p + 1) + " of " + std::to_string(pages)));
    out.push_back(FramedLine(table.heading));
    out.push_back(RuleLine());
    if (table.rows.empty()) out.push_back(FramedLine({{kDim, " " + table.empty}}));
    for (size_t r = p * kRowsPerPage; r < std::min(table.rows.size(), (p + 1) * kRowsPerPage); ++r)
      out.push_back(FramedLine(table.rows[r]));
    out.push_back(BottomLine(made));
  }
}

constexpr size_t kAliasColumns = 44, kLadderAliasColumns = 40, kBoardColumns = 8;

std::vector<PictureLine> Picture(const std::vector<RankedFighter>& best, const LeagueLadder* ladder,
                                 const std::string& made) {
  std::vector<PictureLine> lines;
  Table board;
  board.title = "VORNHALT \xCD THE BOARD'S BEST FIGHTERS";
  board.heading = {{kHeading, " Place  " + PadRight("Alias", kAliasColumns) + "  " +
                                  PadLeft("Score", 8) + "  " + PadLeft("Money", 8)}};
  board.empty = "No fighter has entered the arena yet.";
  for (size_t i = 0; i < best.size(); ++i)
    board.rows.push_back(
        {{kPlace, " " + PadLeft(std::to_string(i + 1) + ".", 5) + "  "},
         {kName, PadRight(PictureText(best[i].alias, kAliasColumns), kAliasColumns)},
         {kScore, "  " + PadLeft(std::to_string(best[i].score), 8)},
         {kMoney, "  " + PadLeft(std::to_string(best[i].money), 8)}});
  AddPages(board, made, lines);
  if (ladder != nullptr) {
    Table league;
    league.title = "THE LEAGUE'S LADDER \xCD LEAGUE " + std::to_string(ladder->league);
    league.heading = {{kHeading, " Place  " + PadRight("Alias", kLadderAliasColumns) + "  " +
                                     PadRight("Board", kBoardColumns) + "  " +
                                     PadLeft("Score", 8)}};
    league.empty = "No board of the league has sent its fighters yet.";
    const size_t n = std::min(ladder->entries.size(), kBulletinPlaces);
    for (size_t i = 0; i < n; ++i) {
      const LadderEntry& e = ladder->entries[i];
      league.rows.push_back(
          {{kPlace, " " + PadLeft(std::to_string(i + 1) + ".", 5) + "  "},
           {kName, PadRight(PictureText(e.alias, kLadderAliasColumns), kLadderAliasColumns)},
           {kHeading, "  " + PadRight(PictureText(e.board, kBoardColumns), kBoardColumns)},
           {kScore, "  " + PadLeft(std::to_string(e.score), 8)}});
    }
    AddPages(league, made, lines);
  }
  return lines;
}

std::string RenderPicture(const std::vector<PictureLine>& lines, bool colors) {
  // A bulletin starts on a clean screen, as the door's own screens do.
  std::string out = colors ? "\x1b[0m\x1b[2J\x1b[H" : "";
  for (const PictureLine& line : lines) {
    for (const Span& s : line) {
      if (colors) out += s.color;
      out += s.text;
    }
    if (colors) out += "\x1b[0m";
    out += "\r\n";
  }
  return out;
}

// ---- scores.html and scores.json: UTF-8.

void AppendUtf8(std::string& out, unsigned char c) {
  if (c < 128)
    out += static_cast<char>(c);
  else
    out += Utf8Encode(Cp437ToUnicode(c));
}

std::string Html(std::string_view raw) {
  std::string out;
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        AppendUtf8(out, ControlByte(c) ? '?' : c);
    }
  }
  return out;
}

// A JSON string of CP437 caller text. Besides what JSON needs escaped, <, > and & are
// written as escapes too, so the text stays inert should a page embed the file.
std::string Json(std::string_view raw) {
  std::string out = "\"";
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        AppendUtf8(out, ControlByte(c) ? '?' : c);
    }
  }
  return out + "\"";
}

std::string UtcTime(int64_t unix_seconds, const char* format) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

constexpr const char* kPageStyle =
    "body{background:#000;color:#aaa;font-family:monospace;margin:2em}"
    "h1{color:#ff5;margin:0}h2{color:#a00;margin:.3em 0 1em}"
    "table{border-collapse:collapse;border:3px double #a00;margin-bottom:2em}"
    "th{color:#5ff;text-align:left;border-bottom:1px solid #a00}"
    "th,td{padding:.15em .8em}td.alias{color:#fff;overflow-wrap:anywhere}"
    "td.n{text-align:right}td.score{color:#ff5}td.board{color:#5ff}"
    "p.made{color:#555}";

std::string HtmlPage(const std::vector<RankedFighter>& best, const LeagueLadder* ladder,
                     const std::string& made) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing is fetched and nothing runs, whatever a text here might say.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<title>VORNHALT: the board's best fighters</title>\n<style>";
  out += kPageStyle;
  out += "</style>\n</head>\n<body>\n<h1>VORNHALT</h1>\n<h2>The board's best fighters</h2>\n";
  out +=
      "<table id=\"fighters\">\n<thead><tr><th>Place</th><th>Alias</th><th>Score</th>"
      "<th>Money</th></tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < best.size(); ++i)
    out += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td class=\"alias\">" +
           Html(best[i].alias) + "</td><td class=\"n score\">" + std::to_string(best[i].score) +
           "</td><td class=\"n\">" + std::to_string(best[i].money) + "</td></tr>\n";
  if (best.empty())
    out += "<tr><td colspan=\"4\">No fighter has entered the arena yet.</td></tr>\n";
  out += "</tbody>\n</table>\n";
  if (ladder != nullptr) {
    out += "<h2>The league's ladder: league " + std::to_string(ladder->league) + "</h2>\n";
    out +=
        "<table id=\"league\">\n<thead><tr><th>Place</th><th>Alias</th><th>Board</th>"
        "<th>Score</th></tr></thead>\n<tbody>\n";
    const size_t n = std::min(ladder->entries.size(), kBulletinPlaces);
    for (size_t i = 0; i < n; ++i) {
      const LadderEntry& e = ladder->entries[i];
      out += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td class=\"alias\">" +
             Html(e.alias) + "</td><td class=\"board\">" + Html(e.board) +
             "</td><td class=\"n score\">" + std::to_string(e.score) + "</td></tr>\n";
    }
    if (n == 0)
      out += "<tr><td colspan=\"4\">No board of the league has sent its fighters yet.</td></tr>\n";
    out += "</tbody>\n</table>\n";
  }
  out += "<p class=\"made\">Made " + made + ".</p>\n</body>\n</html>\n";
  return out;
}

std::string JsonDocument(const std::vector<RankedFighter>& best, const LeagueLadder* ladder,
                         int64_t made_unix) {
  std::string out = "{\n  \"made\": " + Json(UtcTime(made_unix, "%Y-%m-%dT%H:%M:%SZ")) +
                    ",\n  \"made_unix\": " + std::to_string(made_unix) + ",\n  \"fighters\": [";
  for (size_t i = 0; i < best.size(); ++i)
    out += std::string(i == 0 ? "\n" : ",\n") + "    {\"place\": " + std::to_string(i + 1) +
           ", \"alias\": " + Json(best[i].alias) + ", \"score\": " + std::to_string(best[i].score) +
           ", \"money\": " + std::to_string(best[i].money) + "}";
  out += best.empty() ? "]" : "\n  ]";
  if (ladder != nullptr) {
    out += ",\n  \"league\": {\n    \"league\": " + std::to_string(ladder->league) +
           ",\n    \"ladder\": [";
    const size_t n = std::min(ladder->entries.size(), kBulletinPlaces);
    for (size_t i = 0; i < n; ++i) {
      const LadderEntry& e = ladder->entries[i];
      out += std::string(i == 0 ? "\n" : ",\n") + "      {\"place\": " + std::to_string(i + 1) +
             ", \"alias\": " + Json(e.alias) + ", \"board\": " + Json(e.board) +
             ", \"score\": " + std::to_string(e.score) + ", \"money\": " + std::to_string(e.money) +
             "}";
    }
    out += n == 0 ? "]\n  }" : "\n    ]\n  }";
  }
  return out + "\n}\n";
}

}  // namespace

// ---- The ranking.

bool FighterRanking::Write(std::string_view bytes) {
  fed_ = true;
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  if (!pending_.empty()) {
    const auto* lf = static_cast<const char*>(std::memchr(at, '\n', bytes.size()));
    if (lf == nullptr) {
      Hold(at, end);
      return true;
    }
    Hold(at, lf);
    EndLine(pending_);
    Keep();
    pending_.clear();
    at = lf + 1;
  }
  // The rest of a record begun in earlier bytes, then the records whole in these, then
  // the start of the next.
  at = OneByOne(at, end, (kRecordItems - line_ % kRecordItems) % kRecordItems);
  if (line_ % kRecordItems == 0) at = WholeRecords(at, end);
  at = OneByOne(at, end, SIZE_MAX);
  if (at < end) Hold(at, end);
  // The record going on in the next bytes keeps its lines from these.
  Keep();
  return true;
}

void FighterRanking::Hold(const char* from, const char* to) {
  // Held no longer than the longest line the game writes; a longer one (never written
  // by a save) is cut, and still counts as one line.
  const size_t room = kLongestText + 1 > pending_.size() ? kLongestText + 1 - pending_.size() : 0;
  pending_.append(from, std::min(static_cast<size_t>(to - from), room));
}

const char* FighterRanking::OneByOne(const char* at, const char* end, size_t lines) {
  for (; lines > 0 && at < end; --lines) {
    const auto* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (lf == nullptr) break;
    EndLine(std::string_view(at, static_cast<size_t>(lf - at)));
    at = lf + 1;
  }
  return at;
}

const char* FighterRanking::WholeRecords(const char* at, const char* end) {
  // A record as the game writes it is some 70 bytes: the LFs of the 128 bytes from its
  // start give the ends of all its lines at once, with no branch per line, and only a
  // record whose score could place has its money and alias looked at.
  static_assert(kRecordItems == 8);
  constexpr int kWindow = 128;
  while (end - at >= kWindow) {
    int ends[kRecordItems];
    FirstLineFeeds(at, ends);
    if (ends[kRecordItems - 1] == kWindow) {
      // A longer record (hand-edited): its lines one by one.
      const uint64_t before = line_;
      at = OneByOne(at, end, kRecordItems);
      if (line_ != before + kRecordItems) return at;  // it goes on past these bytes
      continue;
    }
    line_ += kRecordItems;
    const uint64_t order = record_++;
    const std::string_view score_line = LineBetween(at + ends[3] + 1, at + ends[4]);
    // A score line is mostly a few bytes: read without a branch on its bytes when eight
    // can be.
    std::optional<int16_t> score;
    if (end - score_line.data() >= 8) {
      if (const int32_t quick = ShortNumberItem(score_line.data(), score_line.size());
          quick != kNoShortNumber)
        score = static_cast<int16_t>(quick);
    }
    if (!score) score = NumberOnLine(score_line);
    const char* const next = at + ends[kRecordItems - 1] + 1;
    if (score && (heap_.size() < kBulletinPlaces || *score >= heap_.front().score)) {
      if (const std::optional<int16_t> money =
              NumberOnLine(LineBetween(at + ends[1] + 1, at + ends[2])))
        Place(*score, *money, order, LineBetween(at + ends[0] + 1, at + ends[1]));
    }
    at = next;
  }
  return at;
}

void FighterRanking::EndLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  Take(line);
}

void FighterRanking::Restart() {
  heap_.clear();
  pending_.clear();
  fed_ = false;
  line_ = record_ = 0;
  alias_ = money_ = {};
  alias_kept_.clear();
  money_kept_.clear();
  score_.reset();
}

void FighterRanking::Line(std::string_view line) {
  fed_ = true;
  Take(line);
  Keep();
}

void FighterRanking::Keep() {
  if (alias_.data() != alias_kept_.data()) {
    alias_kept_.assign(alias_);
    alias_ = alias_kept_;
  }
  if (money_.data() != money_kept_.data()) {
    money_kept_.assign(money_);
    money_ = money_kept_;
  }
}

void FighterRanking::Take(std::string_view line) {
  switch (line_++ % kRecordItems) {
    case 0:
      alias_ = money_ = {};
      score_.reset();
      break;
    case 1:
      alias_ = line;
      break;
    case 2:
      money_ = line;
      break;
    case 4:
      score_ = NumberOnLine(line);
      break;
    case kRecordItems - 1:
      EndOfRecord();
      break;
    default:
      break;
  }
}

void FighterRanking::EndOfRecord() {
  const uint64_t order = record_++;
  if (!score_) return;
  // Most records of a large file score below every fighter held: their money is
  // never read.
  if (heap_.size() >= kBulletinPlaces && *score_ < heap_.front().score) return;
  if (const std::optional<int16_t> money = NumberOnLine(money_))
    Place(*score_, *money, order, alias_);
}

void FighterRanking::Place(int32_t score, int32_t money, uint64_t order,
                           std::string_view alias_line) {
  struct Key {
    int32_t score, money;
    uint64_t order;
  } key{score, money, order};
  auto worse = [](const Entry& a, const Entry& b) { return Better(a, b); };
  if (heap_.size() < kBulletinPlaces) {
    heap_.push_back({std::string(alias_line), key.score, key.money, order});
    std::push_heap(heap_.begin(), heap_.end(), worse);
  } else if (Better(key, heap_.front())) {
    // Only a fighter that places is copied.
    std::pop_heap(heap_.begin(), heap_.end(), worse);
    heap_.back() = {std::string(alias_line), key.score, key.money, order};
    std::push_heap(heap_.begin(), heap_.end(), worse);
  }
}

std::vector<RankedFighter> FighterRanking::Best() {
  if (!pending_.empty()) {
    EndLine(pending_);
    Keep();
    pending_.clear();
  }
  std::vector<Entry> sorted = heap_;
  std::sort_heap(sorted.begin(), sorted.end(),
                 [](const Entry& a, const Entry& b) { return Better(a, b); });
  std::vector<RankedFighter> best;
  best.reserve(sorted.size());
  for (const Entry& e : sorted)
    best.push_back({CleanAlias(LineItem(e.alias_line)), e.score, e.money});
  return best;
}

std::optional<std::vector<RankedFighter>> RankPlayerFile(FileSystem& files) {
  switch (files.Match(kPlayerFile)) {
    case NameMatch::None:
      return std::vector<RankedFighter>{};
    case NameMatch::Several:
      return std::nullopt;
    case NameMatch::One:
      break;
  }
  FighterRanking ranking;
  const bool read = ForEachLine(files, kPlayerFile, [&](size_t, const std::string& line) {
    ranking.Line(line);
    return true;
  });
  if (!read) return std::nullopt;
  return ranking.Best();
}

// ---- The four files.

BulletinTexts FormatBulletins(const std::vector<RankedFighter>& best, const LeagueLadder* ladder,
                              int64_t made_unix) {
  const std::vector<RankedFighter> shown(
      best.begin(),
      best.begin() + static_cast<std::ptrdiff_t>(std::min(best.size(), kBulletinPlaces)));
  const std::string made = "made " + UtcTime(made_unix, "%Y-%m-%d %H:%M UTC");
  const std::vector<PictureLine> picture = Picture(shown, ladder, made);
  BulletinTexts texts;
  texts.ansi = RenderPicture(picture, true);
  texts.text = RenderPicture(picture, false);
  texts.html = HtmlPage(shown, ladder, UtcTime(made_unix, "%Y-%m-%d %H:%M:%S UTC"));
  texts.json = JsonDocument(shown, ladder, made_unix);
  return texts;
}

std::string WriteBulletins(FileSystem& folder, const BulletinTexts& texts) {
  const std::pair<std::string_view, const std::string*> files[] = {{kScoresAnsi, &texts.ansi},
                                                                   {kScoresText, &texts.text},
                                                                   {kScoresHtml, &texts.html},
                                                                   {kScoresJson, &texts.json}};
  std::string failed;
  for (const auto& [name, contents] : files) {
    if (folder.ReplaceFile(name, *contents)) continue;
    const std::string why = folder.LastFailure();
    if (!failed.empty()) failed += "; ";
    failed += std::string(name) + ": " + (why.empty() ? "could not be replaced" : why);
  }
  return failed;
}

Bulletins::Bulletins(FileSystem& folder, SysopLog& log, std::function<int64_t()> now)
    : folder_(folder), log_(log), now_(std::move(now)) {}

bool Bulletins::Publish(const std::vector<RankedFighter>& best) {
  const std::string failed = WriteBulletins(folder_, FormatBulletins(best, ladder_, now_()));
  if (failed.empty()) return true;
  log_.Event("bulletins not written: " + failed);
  return false;
}

BulletinFolder::BulletinFolder(const char* named)
    : files_(std::make_unique<LinuxFileSystem>(named != nullptr ? named : "")) {
  files_->SkipDiskSync();
}

BulletinFolder::~BulletinFolder() = default;

int RunBulletinsCommand(const char* named_folder, std::FILE* err, const LeagueLadder* ladder) {
  LinuxFileSystem files;
  BulletinFolder folder(named_folder);
  const std::optional<std::vector<RankedFighter>> best = RankPlayerFile(files);
  if (!best) {
    std::fprintf(err,
                 "vornhalt: %s cannot be read whole here (damaged, unreadable, or several "
                 "spellings of its name): no bulletins written\n",
                 std::string(kPlayerFile).c_str());
    return 1;
  }
  const std::string failed =
      WriteBulletins(folder.files(), FormatBulletins(*best, ladder, std::time(nullptr)));
  if (failed.empty()) return 0;
  std::fprintf(err, "vornhalt: bulletins not written in %s: %s\n",
               named_folder != nullptr && *named_folder != 0 ? named_folder : "the door directory",
               failed.c_str());
  return 1;
}

}  // namespace vornhalt
