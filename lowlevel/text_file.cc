#include "lowlevel/text_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vornhalt {

bool BufferedBytes::Fill() {
  if (eof_) return false;
  len_ = file_.Read(buf_, sizeof buf_);
  pos_ = 0;
  // An empty read latches eof_, so later calls do not go back to the file.
  if (len_ == 0) eof_ = true;
  return len_ > 0;
}

int BufferedBytes::Get() {
  if (pos_ == len_ && !Fill()) return -1;
  // Unsigned, so byte FFh comes back as 255 and not as the -1 of the end.
  return static_cast<unsigned char>(buf_[pos_++]);
}

int BufferedBytes::Peek() {
  if (pos_ == len_ && !Fill()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

std::string_view BufferedBytes::TakeRun(size_t limit) {
  const char* start = buf_ + pos_;
  size_t n = std::min(len_ - pos_, limit);
  if (const void* lf = std::memchr(start, '\n', n)) n = static_cast<const char*>(lf) - start;
  if (const void* cr = std::memchr(start, '\r', n)) n = static_cast<const char*>(cr) - start;
  pos_ += n;
  return {start, n};
}

bool LineReader::ReadLine(std::string& line) {
  line.clear();
  int c = carried_ >= 0 ? std::exchange(carried_, -1) : bytes_.Get();
  if (c < 0) return false;
  for (; c >= 0 && c != '\n'; c = bytes_.Get()) {
    if (c == '\r') {
      int next = bytes_.Peek();
      if (next < 0) break;
      if (next == '\n') {
        bytes_.Get();
        break;
      }
    }
    line.push_back(static_cast<char>(c));
    // The plain bytes after it that are already buffered, in one piece: a large
    // file is read at the speed of memchr, not a call per byte.
    if (line.size() < max_length_) line.append(bytes_.TakeRun(max_length_ - line.size()));
    if (line.size() >= max_length_) {
      TakeLineEndAfterPiece();
      break;
    }
  }
  if (bytes_.failed()) {
    line.clear();
    return false;
  }
  return true;
}

void LineReader::TakeLineEndAfterPiece() {
  // The line end right after a full piece ends that piece; left alone it would
  // read as an empty line of its own.
  int next = bytes_.Peek();
  if (next == '\n') {
    bytes_.Get();
  } else if (next == '\r') {
    bytes_.Get();
    int after = bytes_.Peek();
    if (after == '\n')
      bytes_.Get();
    else if (after >= 0)
      carried_ = '\r';  // a CR inside the line: the first byte of the next piece
  }
}

bool ItemReader::EndsLine(int c) {
  if (c == '\n') return true;
  if (c != '\r') return false;
  int next = bytes_.Peek();
  if (next == '\n') bytes_.Get();
  return next == '\n' || next < 0;
}

bool ItemReader::ReadItem(std::string& item) {
  item.clear();
  if (too_long_) return false;
  // After "a," the flag yields one last empty item here; the call after that returns false.
  if (bytes_.Peek() < 0) return std::exchange(after_comma_, false) && !bytes_.failed();
  after_comma_ = false;
  while (bytes_.Peek() == ' ') bytes_.Get();

  bool in_quotes = bytes_.Peek() == '"';
  if (in_quotes) bytes_.Get();
  bool keep = true;  // false after the closing quote: the rest is dropped
  for (int c = bytes_.Get(); c >= 0; c = bytes_.Get()) {
    if (EndsLine(c)) break;
    if (in_quotes) {
      if (c == '"') {
        in_quotes = false;
        keep = false;
        continue;
      }
    } else if (c == ',') {
      after_comma_ = true;
      break;
    }
    if (keep) {
      // Tested before the append: an item of exactly max_length_ bytes passes, one more kept byte
      // refuses it, and too_long_ makes every later call fail.
      if (item.size() == max_length_) {
        too_long_ = true;
        item.clear();
        return false;
      }
      item.push_back(static_cast<char>(c));
    }
  }
  if (bytes_.failed()) {
    item.clear();
    return false;
  }
  return true;
}

}  // namespace vornhalt
