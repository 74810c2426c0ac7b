#include "lowlevel/monitor_protocol.h"

namespace vornhalt::monitor {

namespace {

constexpr size_t kHeader = 3;  // type, then the payload's length

void PutU8(std::string& out, unsigned v) { out.push_back(static_cast<char>(v & 0xFF)); }
void PutU16(std::string& out, unsigned v) {
  PutU8(out, v);
  PutU8(out, v >> 8);
}
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
// One length byte, then the text. The length has to fit that byte, so of a 300-byte text the first
// 255 bytes go out and the rest is lost.
void PutText(std::string& out, std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  PutU8(out, static_cast<unsigned>(n));
  out.append(text.substr(0, n));
}

// The payload must not exceed kMaxPayload: MessageReader takes a larger length for garbage, and
// the two length bytes could not hold more than 65535 anyway.
std::string Frame(MessageType type, std::string_view payload) {
  std::string out;
  out.reserve(kHeader + payload.size());
  PutU8(out, static_cast<uint8_t>(type));
  PutU16(out, static_cast<unsigned>(payload.size()));
  out.append(payload);
  return out;
}

// Reads little-endian fields from a payload; any read past the end fails the whole.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  bool U8(unsigned& v) {
    if (pos_ >= bytes_.size()) return false;
    v = static_cast<uint8_t>(bytes_[pos_++]);
    return true;
  }
  bool U16(unsigned& v) {
    unsigned lo = 0, hi = 0;
    if (!U8(lo) || !U8(hi)) return false;
    v = lo | (hi << 8);
    return true;
  }
  bool U32(uint32_t& v) {
    unsigned lo = 0, hi = 0;
    if (!U16(lo) || !U16(hi)) return false;
    v = lo | (uint32_t{hi} << 16);
    return true;
  }
  bool Text(std::string& v) {
    unsigned n = 0;
    // pos_ never passes the end, so the subtraction cannot wrap; a count larger than what is left
    // fails before anything is copied.
    if (!U8(n) || bytes_.size() - pos_ < n) return false;
    v.assign(bytes_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  size_t Left() const { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

void PutCursor(std::string& out, const TextBuffer& screen) {
  PutU8(out, static_cast<unsigned>(screen.cursor_row()));
  PutU8(out, static_cast<unsigned>(screen.cursor_col()));
  PutU8(out, screen.cursor_visible() ? 1 : 0);
}

// Checks all three fields before it touches the screen, so a bad cursor never moves the present
// one.
bool TakeCursor(Fields& in, TextBuffer& screen) {
  unsigned row = 0, col = 0, visible = 0;
  if (!in.U8(row) || !in.U8(col) || !in.U8(visible) || visible > 1) return false;
  // The cursor may stand just past the last column or row (a full line); more is wrong.
  if (row > kScreenRows || col > kScreenCols) return false;
  screen.SetCursor(static_cast<int>(row), static_cast<int>(col));
  screen.SetCursorVisible(visible == 1);
  return true;
}

}  // namespace

std::string EncodeInfo(const DoorInfo& info) {
  std::string p;
  PutU32(p, info.pid);
  PutU16(p, info.node);
  // Negative minutes travel as 16-bit two's complement: -5 goes out as 65531, and DecodeInfo's
  // cast back to int16_t gives -5 again.
  PutU16(p, static_cast<uint16_t>(info.minutes_left));
  PutU32(p, info.idle_seconds);
  PutText(p, info.line_kind);
  PutText(p, info.user_name);
  return Frame(MessageType::Info, p);
}

std::string EncodeScreen(const TextBuffer& screen) {
  std::string p;
  p.reserve(kScreenPayload);
  for (int row = 0; row < kScreenRows; ++row)
    for (int col = 0; col < kScreenCols; ++col) {
      PutU8(p, screen.At(row, col).ch);
      PutU8(p, screen.At(row, col).attr);
    }
  PutCursor(p, screen);
  return Frame(MessageType::Screen, p);
}

std::string EncodeChanges(const TextBuffer& screen, const TextBuffer& last) {
  std::string p;
  PutCursor(p, screen);
  bool any = screen.cursor_row() != last.cursor_row() || screen.cursor_col() != last.cursor_col() ||
             screen.cursor_visible() != last.cursor_visible();
  for (int row = 0; row < kScreenRows; ++row) {
    int col = 0;
    while (col < kScreenCols) {
      if (screen.At(row, col) == last.At(row, col)) {
        ++col;
        continue;
      }
      // A run ends where two equal cells in a row follow: a short gap costs less
      // sent whole than a new run header.
      int end = col + 1;
      while (end < kScreenCols) {
        if (screen.At(row, end) != last.At(row, end)) {
          ++end;
        } else if (end + 1 < kScreenCols && screen.At(row, end + 1) != last.At(row, end + 1)) {
          // Takes in the equal cell and the changed one behind it: 2 bytes instead of a 3-byte
          // header. With columns 3, 5 and 9 changed, the run from 3 covers 3 to 5 and column 9
          // starts its own.
          end += 2;
        } else {
          // Two equal cells left out save 4 bytes against the 3 of a header, so splitting never
          // makes a row longer than one full run, and the payload stays within kMaxPayload.
          break;
        }
      }
      PutU8(p, static_cast<unsigned>(row));
      PutU8(p, static_cast<unsigned>(col));
      PutU8(p, static_cast<unsigned>(end - col));
      for (int c = col; c < end; ++c) {
        PutU8(p, screen.At(row, c).ch);
        PutU8(p, screen.At(row, c).attr);
      }
      any = true;
      col = end;
    }
  }
  if (!any) return {};
  return Frame(MessageType::Changes, p);
}

std::string EncodeEnd(std::string_view reason) {
  return Frame(MessageType::End, reason.substr(0, 255));
}

std::string EncodeHandOver(std::string_view reason) {
  return Frame(MessageType::HandOver, reason.substr(0, 255));
}

std::string EncodeAttach() { return Frame(MessageType::Attach, {}); }

std::string EncodeKey(MonitorKey key) {
  std::string p;
  PutU16(p, static_cast<uint16_t>(key.code));
  PutU8(p, key.alt ? 1 : 0);
  return Frame(MessageType::Key, p);
}

std::optional<DoorInfo> DecodeInfo(std::string_view payload) {
  Fields in(payload);
  DoorInfo info;
  unsigned node = 0, minutes = 0;
  if (!in.U32(info.pid) || !in.U16(node) || !in.U16(minutes) || !in.U32(info.idle_seconds) ||
      !in.Text(info.line_kind) || !in.Text(info.user_name) || !in.AtEnd())
    return std::nullopt;
  info.node = static_cast<uint16_t>(node);
  info.minutes_left = static_cast<int16_t>(static_cast<uint16_t>(minutes));
  return info;
}

std::optional<MonitorKey> DecodeKey(std::string_view payload) {
  Fields in(payload);
  unsigned code = 0, alt = 0;
  if (!in.U16(code) || !in.U8(alt) || !in.AtEnd() || alt > 1) return std::nullopt;
  const auto value = static_cast<int16_t>(static_cast<uint16_t>(code));
  // Exactly the values a keyboard gives: a character, or minus a scan code.
  if (value == 0 || value > 255 || value < -255) return std::nullopt;
  return MonitorKey{value, alt == 1};
}

bool ApplyScreen(std::string_view payload, TextBuffer& screen) {
  // The exact size covers every read below, so the results of U8 need no check. Only the cursor
  // can still be wrong, and by then the cells are written.
  if (payload.size() != kScreenPayload) return false;
  Fields in(payload);
  for (int row = 0; row < kScreenRows; ++row)
    for (int col = 0; col < kScreenCols; ++col) {
      unsigned ch = 0, attr = 0;
      in.U8(ch);
      in.U8(attr);
      screen.Put(row, col, static_cast<uint8_t>(ch), static_cast<uint8_t>(attr));
    }
  return TakeCursor(in, screen);
}

bool ApplyChanges(std::string_view payload, TextBuffer& screen) {
  Fields in(payload);
  if (!TakeCursor(in, screen)) return false;
  while (!in.AtEnd()) {
    unsigned row = 0, col = 0, count = 0;
    if (!in.U8(row) || !in.U8(col) || !in.U8(count)) return false;
    if (row >= kScreenRows || count == 0 || col + count > kScreenCols) return false;
    // Checked for the whole run at once, so the U8 calls in the loop cannot fail: a count of 5
    // needs 10 bytes.
    if (in.Left() < count * 2) return false;
    for (unsigned i = 0; i < count; ++i) {
      unsigned ch = 0, attr = 0;
      in.U8(ch);
      in.U8(attr);
      screen.Put(static_cast<int>(row), static_cast<int>(col + i), static_cast<uint8_t>(ch),
                 static_cast<uint8_t>(attr));
    }
  }
  return true;
}

bool MessageReader::Feed(std::string_view bytes) {
  if (broken_) return false;
  // What was already handed out is dropped before the buffer grows.
  if (start_ > 0 && start_ * 2 >= pending_.size()) {
    pending_.erase(0, start_);
    checked_ -= start_;
    start_ = 0;
  }
  pending_.append(bytes);
  // Every complete header is checked now, so garbage is seen as soon as it arrives.
  while (checked_ + kHeader <= pending_.size()) {
    const auto type = static_cast<MessageType>(pending_[checked_]);
    const size_t length = static_cast<uint8_t>(pending_[checked_ + 1]) |
                          (size_t{static_cast<uint8_t>(pending_[checked_ + 2])} << 8);
    switch (type) {
      case MessageType::Info: case MessageType::Screen: case MessageType::Changes:
      case MessageType::End: case MessageType::HandOver: case MessageType::Attach:
      case MessageType::Key:
        break;
      default:
        broken_ = true;
    }
    if (length > kMaxPayload) broken_ = true;
    if (broken_) return false;
    checked_ += kHeader + length;
  }
  return true;
}

std::optional<Message> MessageReader::Next() {
  // A broken stream yields nothing more, not even whole messages that came before the garbage.
  if (broken_ || pending_.size() - start_ < kHeader) return std::nullopt;
  const size_t length = static_cast<uint8_t>(pending_[start_ + 1]) |
                        (size_t{static_cast<uint8_t>(pending_[start_ + 2])} << 8);
  if (pending_.size() - start_ < kHeader + length) return std::nullopt;
  Message m{static_cast<MessageType>(pending_[start_]), pending_.substr(start_ + kHeader, length)};
  start_ += kHeader + length;
  if (start_ == pending_.size()) {
    pending_.clear();
    checked_ -= start_;
    start_ = 0;
  }
  return m;
}

}  // namespace vornhalt::monitor
