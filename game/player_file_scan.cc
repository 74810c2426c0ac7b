#include "game/player_file_scan.h"

#include <algorithm>
#include <bit>
#include <string.h>  // memmem
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/items.h"
#include "game/player_file.h"

namespace vornhalt {

namespace {

bool Blank(std::string_view line) { return line.find_first_not_of(' ') == std::string::npos; }

}  // namespace

std::optional<Scan> ScanPlayerFile(FileSystem& files, const std::string& key) {
  switch (files.Match(kPlayerFile)) {
    case NameMatch::None: return Scan{};
    case NameMatch::Several: return std::nullopt;
    case NameMatch::One: break;
  }
  // Every save reads the whole file under the lock that all other nodes wait for:
  // the game's own files are read the quick way, anything else line by line.
  if (std::optional<Scan> quick = ScanBlocks(files, key)) return quick;
  return ScanLines(files, key);
}

std::optional<Scan> ScanLines(FileSystem& files, const std::string& key) {
  Scan scan;
  std::optional<size_t> last, before_last;  // the last two lines that are not blank
  std::string last_line;  // the last of them, when it ends in the mark
  bool last_marked = false;
  // The bytes of the lines so far, each counted with CR LF: their offsets in the file
  // when every line ends so.
  uint64_t offset = 0, last_end_at = 0, before_last_end_at = 0;
  bool read = ForEachLineView(files, kPlayerFile, [&](size_t index, std::string_view line) {
    offset += line.size() + 2;
    if (!Blank(line)) {
      before_last = last;
      last = index;
      // Kept only when it may be the end mark's: a copy of every line would cost a
      // large file's save more than its reading.
      last_marked = line.back() == '\x1A';
      if (last_marked) last_line = line;
      before_last_end_at = last_end_at;
      last_end_at = offset;
    }
    // An item is a piece of its line: a line without the key cannot hold it, and
    // most are ruled out so without reading their item.
    if (!scan.start && index % kRecordItems == 0 && line.find(key) != std::string_view::npos &&
        LineItem(line) == key)
      scan.start = index;
    if (scan.start && index < *scan.start + kRecordItems) scan.record.emplace_back(line);
    if (scan.start && index == *scan.start) scan.values_at = offset;
    if (scan.start && index + 1 == *scan.start + kRecordItems) scan.record_end_at = offset;
    return true;
  }, &scan.bytes);
  if (!read) return std::nullopt;
  scan.plain = offset == scan.bytes;
  scan.kept_end_at = last_end_at;

  if (last) {
    scan.kept = *last + 1;
    if (last_marked) {
      last_line.pop_back();
      if (Blank(last_line)) {
        // Only the mark on that line: it goes with the blank lines before it.
        scan.kept = before_last ? *before_last + 1 : 0;
        scan.kept_end_at = before_last_end_at;
      } else {
        scan.strip_end_mark = true;
        scan.plain = false;
        // The record may start on that very line, its key seen with the mark.
        if (!scan.start && *last % kRecordItems == 0 && LineItem(last_line) == key) {
          scan.start = *last;
          scan.record = {last_line};
        }
      }
    }
  }
  if (scan.start && *scan.start >= scan.kept) {
    scan.start.reset();
    scan.record.clear();
  }
  if (scan.start) {
    scan.record.resize(std::min(scan.record.size(), scan.kept - *scan.start));
    if (scan.strip_end_mark && *scan.start + scan.record.size() == scan.kept &&
        scan.record.back().back() == '\x1A')
      scan.record.back().pop_back();
  }
  return scan;
}


namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// The high bit of every byte of |word| that equals |c|, and no other bit: exact, as
// no byte's sum carries into the next.
uint64_t BytesEqual(uint64_t word, unsigned char c) {
  constexpr uint64_t kLow7 = 0x7f * kEveryByte;
  const uint64_t t = word ^ (c * kEveryByte);
  return ~(((t & kLow7) + kLow7) | t) & ~kLow7;
}

// The last LF of the |n| bytes at |first|, or null. Wherever it is asked, the LF
// sought is a short line's length from the end.
const char* LastLf(const char* first, size_t n) {
  for (const char* at = first + n; at != first;)
    if (*--at == '\n') return at;
  return nullptr;
}

// ScanBlocks' reading, over whole lines at a time.
class BlockScan {
 public:
  explicit BlockScan(const std::string& key) : key_(key) {
    // An item is a piece of its line: a line without the key cannot hold it. The
    // key never holds a line end (control bytes are escaped in it).
    give_up_ = key.empty() || key.find_first_of("\r\n") != std::string::npos;
  }

  // Takes the lines of [first, last): first begins a line, last - 1 is an LF.
  // False once the file is found to be none of ours.
  bool Take(const char* first, const char* last) {
    // Pieces no longer than the longest line: a piece of whole lines that is no
    // longer cannot hold a line that is.
    constexpr size_t kPiece = kLongestText + 2;  // the text, CR and LF
    for (const char* piece = first; piece < last && !give_up_;) {
      const size_t window = std::min<size_t>(kPiece, static_cast<size_t>(last - piece));
      const auto* lf = LastLf(piece, window);
      if (lf == nullptr) {
        give_up_ = true;  // a line too long
        break;
      }
      TakePiece(piece, lf + 1);
      piece = lf + 1;
    }
    if (give_up_) return false;
    // The last line so far: the file's decides whether a save keeps every line.
    const char* end = last - 1;
    const auto* before = LastLf(first, static_cast<size_t>(end - first));
    std::string_view text(before != nullptr ? before + 1 : first,
                          static_cast<size_t>(end - (before != nullptr ? before + 1 : first)));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    last_ends_kept_ = !Blank(text) && text.back() != '\x1A';
    return true;
  }

  // What has been found so far.
  const Scan& Progress() const { return scan_; }

  // The Scan, once the whole file of |bytes| has been taken; empty when the file is
  // one for the line reader.
  std::optional<Scan> Finish(uint64_t bytes) {
    if (give_up_ || !last_ends_kept_ || lines_ == 0 || offset_ != bytes) return std::nullopt;
    scan_.kept = lines_;
    scan_.plain = true;
    scan_.bytes = bytes;
    scan_.kept_end_at = bytes;
    return std::move(scan_);
  }

 private:
  // Counts the lines of [first, last) and checks that each ends in CR LF.
  void Count(const char* first, const char* last) {
    bool bare = false;      // an LF with no CR before it
    bool after_cr = false;  // the byte before |at| is a CR; none comes before |first|
    size_t lines = 0;
    const char* at = first;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each beside the byte before it (the first has none).
    if (last - first > 16) {
      if (*first == '\n') {
        ++lines;
        bare = true;
      }
      at = first + 1;
      const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
      __m128i bad = _mm_setzero_si128();
      while (last - at >= 16) {
        __m128i sums = _mm_setzero_si128();  // LFs in each byte's lane, up to 255
        for (int i = 0; i < 255 && last - at >= 16; ++i, at += 16) {
          const __m128i is_lf = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), lf);
          const __m128i cr_before =
              _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1)), cr);
          bad = _mm_or_si128(bad, _mm_andnot_si128(cr_before, is_lf));
          sums = _mm_sub_epi8(sums, is_lf);  // a match is -1
        }
        const __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
        lines += static_cast<size_t>(_mm_cvtsi128_si32(halves)) +
                 static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
      }
      bare = bare || _mm_movemask_epi8(bad) != 0;
      after_cr = at[-1] == '\r';
    }
#endif
    // Eight bytes at a time where there is no SSE2, and what it leaves.
    uint64_t bare_lfs = 0;                         // high bits of LFs with no CR before them
    uint64_t cr_carry = after_cr ? 0x80 : 0;       // bit 7 when the byte before the word is a CR
    if constexpr (std::endian::native == std::endian::little) {
      for (; last - at >= 8; at += 8) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        const uint64_t lf = BytesEqual(word, '\n'), cr = BytesEqual(word, '\r');
        bare_lfs |= lf & ~(cr << 8 | cr_carry);
        cr_carry = cr >> 56;
        // The bytes' flags summed into the top byte: no popcount instruction needed.
        lines += static_cast<size_t>(((lf >> 7) * kEveryByte) >> 56);
      }
    }
    after_cr = cr_carry != 0;
    for (; at < last; ++at) {
      if (*at == '\n') {
        ++lines;
        if (!after_cr) bare = true;
      }
      after_cr = *at == '\r';
    }
    if (bare || bare_lfs != 0) give_up_ = true;
    lines_ += lines;
    offset_ += static_cast<uint64_t>(last - first);
  }

  // Whole lines [first, last), none longer than the longest text.
  void TakePiece(const char* first, const char* last) {
    const char* counted = first;  // the lines before it are counted
    if (scan_.start && scan_.record.size() < kRecordItems) {  // the record goes on here
      counted = TakeRecordLines(first, last);
      Count(first, counted);
    }
    while (!scan_.start && counted < last && !give_up_) {
      const char* hit = FindKey(counted, last);
      if (hit == nullptr) break;
      const auto* before = LastLf(counted, static_cast<size_t>(hit - counted));
      const char* line = before != nullptr ? before + 1 : counted;
      // The piece ends in an LF, and the key holds none.
      const auto* lf = static_cast<const char*>(std::memchr(hit, '\n', static_cast<size_t>(last - hit)));
      Count(counted, line);
      std::string_view text(line, static_cast<size_t>(lf - line));
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      if (lines_ % kRecordItems == 0 && MayBeKey(text) && LineItem(text) == key_) {
        scan_.start = lines_;
        counted = TakeRecordLines(line, last);
      } else {
        counted = lf + 1;
      }
      Count(line, counted);
    }
    Count(counted, last);
  }

  // Where the key first comes in [first, last), or null. Most lines of a file share
  // their first bytes with the key ("Fighter "), which costs a general search dear:
  // here sixteen places at a time are ruled out by the key's first and last bytes.
  const char* FindKey(const char* first, const char* last) const {
    const size_t n = key_.size();
    const char* at = first;
#if defined(__SSE2__)
    const __m128i head = _mm_set1_epi8(key_.front()), tail = _mm_set1_epi8(key_.back());
    for (; static_cast<size_t>(last - at) >= n + 15; at += 16) {
      const __m128i heads = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), head);
      const __m128i tails =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n - 1)), tail);
      for (unsigned both = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(heads, tails)));
           both != 0; both &= both - 1) {
        const char* candidate = at + __builtin_ctz(both);
        if (std::memcmp(candidate, key_.data(), n) == 0) return candidate;
      }
    }
#endif
    return static_cast<const char*>(
        ::memmem(at, static_cast<size_t>(last - at), key_.data(), n));
  }

  // Needed for an item equal to the key, and cheap: the item is the piece of the line
  // after its leading blanks and an opening quote, so it starts with the key, and a
  // letter or digit right after it would continue it.
  bool MayBeKey(std::string_view line) const {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos) return false;
    if (line[at] == '"') ++at;
    if (line.compare(at, key_.size(), key_) != 0) return false;
    const size_t after = at + key_.size();
    if (after == line.size()) return true;
    const char c = line[after];
    return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  }

  // Takes the record's lines from |first| on until it has eight or |last| comes;
  // where the lines taken end. The lines before |first| are counted: their bytes
  // give the offsets.
  const char* TakeRecordLines(const char* first, const char* last) {
    uint64_t at = offset_;
    while (first < last && scan_.record.size() < kRecordItems) {
      const auto* lf = static_cast<const char*>(std::memchr(first, '\n', static_cast<size_t>(last - first)));
      std::string_view text(first, static_cast<size_t>(lf - first));
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      scan_.record.emplace_back(text);
      at += static_cast<uint64_t>(lf + 1 - first);
      if (scan_.record.size() == 1) scan_.values_at = at;
      if (scan_.record.size() == kRecordItems) scan_.record_end_at = at;
      first = lf + 1;
    }
    return first;
  }

  const std::string& key_;
  Scan scan_;
  size_t lines_ = 0;     // lines counted
  uint64_t offset_ = 0;  // the bytes of the lines counted
  bool last_ends_kept_ = false;
  bool give_up_ = false;
};

}  // namespace

namespace {

// The bytes of the file read so far go on to |out|, the record's values replaced.
class Copy {
 public:
  Copy(std::string_view values, OutputSink& out) : values_(values), out_(out) {}
  // The bytes [from, from + n) of the file, at |data|, once |scan| has taken them.
  bool Put(const Scan& scan, const char* data, uint64_t from, size_t n) {
    const uint64_t to = from + n;
    auto put = [&](uint64_t a, uint64_t b) {
      return a >= b || out_.Write(std::string_view(data + (a - from), static_cast<size_t>(b - a)));
    };
    if (!scan.start) return put(from, to);
    // The values' lines end where the record does, not known before its last line.
    const uint64_t cut = scan.values_at;
    const uint64_t resume = scan.record.size() == kRecordItems ? scan.record_end_at : UINT64_MAX;
    if (!put(from, std::min(to, cut))) return false;
    if (!values_written_ && to >= cut) {
      values_written_ = true;
      if (!out_.Write(values_)) return false;
    }
    return put(std::max(from, resume), to);
  }

 private:
  std::string_view values_;
  OutputSink& out_;
  bool values_written_ = false;
};

std::optional<Scan> ReadBlocks(FileSystem& files, const std::string& key, Copy* copy) {
  std::unique_ptr<InputFile> in = files.OpenRead(kPlayerFile);
  if (!in) return std::nullopt;
  BlockScan scan(key);
  // A block, and the start of a line it ended in the middle of before it.
  constexpr size_t kBlock = 1 << 16, kCarried = kLongestText + 2;
  std::vector<char> buffer(kCarried + kBlock);
  size_t held = 0;
  uint64_t bytes = 0;
  for (size_t got; (got = in->Read(buffer.data() + held, kBlock)) != 0;) {
    bytes += got;
    const size_t size = held + got;
    const auto* lf = LastLf(buffer.data(), size);
    const size_t whole = lf != nullptr ? static_cast<size_t>(lf + 1 - buffer.data()) : 0;
    if (whole != 0 && !scan.Take(buffer.data(), buffer.data() + whole)) return std::nullopt;
    if (copy != nullptr && !copy->Put(scan.Progress(), buffer.data(), bytes - size, whole))
      return std::nullopt;
    held = size - whole;
    if (held >= kCarried) return std::nullopt;  // a line too long
    std::memmove(buffer.data(), buffer.data() + whole, held);
  }
  // The last line without its line end, a short read: the line reader's to judge.
  if (in->failed() || held != 0) return std::nullopt;
  if (std::optional<uint64_t> size = in->size(); size && *size != bytes) return std::nullopt;
  return scan.Finish(bytes);
}

}  // namespace

std::optional<Scan> ScanBlocks(FileSystem& files, const std::string& key) {
  return ReadBlocks(files, key, nullptr);
}

std::optional<Scan> ScanBlocksCopying(FileSystem& files, const std::string& key,
                                      std::string_view values, OutputSink& out) {
  Copy copy(values, out);
  return ReadBlocks(files, key, &copy);
}

}  // namespace vornhalt
