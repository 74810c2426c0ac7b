// Reading text files line by line and item by item.
#pragma once

#include <string>
#include <string_view>

#include "lowlevel/files.h"

namespace vornhalt {

// Bytes of an InputFile through a buffer, with one byte of look-ahead.
class BufferedBytes {
 public:
  explicit BufferedBytes(InputFile& file) : file_(file) {}
  int Get();   // next byte 0..255, -1 at the end of the file or after a failed read
  int Peek();  // the same without taking it
  // Takes the bytes already buffered up to the first CR or LF, at most |limit| of
  // them; reads nothing, so it may give none.
  std::string_view TakeRun(size_t limit);
  bool failed() const { return file_.failed(); }

 private:
  bool Fill();
  InputFile& file_;
  char buf_[16384];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// Lines end in CR LF, a bare LF, or the end of the file. A line of any length and
// any bytes is read whole. A CR is part of the line end only when an LF or the end
// of the file follows it; elsewhere it is a byte of the line. A line end at the
// very end of the file does not start another, empty line.
class LineReader {
 public:
  explicit LineReader(InputFile& file) : bytes_(file) {}
  // A reader that hands out a line longer than max_length as pieces of max_length
  // bytes, each taken as a line of its own, so a file without line ends is never
  // held whole. A line end right after a full piece belongs to that piece.
  LineReader(InputFile& file, size_t max_length) : bytes_(file), max_length_(max_length) {}
  // The next line without its line end; false when the file has no more lines, and
  // when a read failed (a line cut short by an error is no line).
  bool ReadLine(std::string& line);
  // True once a read failed: the lines so far may not be all of them.
  bool failed() const { return bytes_.failed(); }

 private:
  void TakeLineEndAfterPiece();
  BufferedBytes bytes_;
  size_t max_length_ = std::string::npos;
  int carried_ = -1;  // a byte taken while looking past a piece, or -1
};

// The items of the game's files: leading blanks (20h) skipped, an item ends at a
// comma or a line end (as LineReader counts them), an item in double quotes may
// hold commas and loses its quotes; after the closing quote the rest up to the next
// comma or line end is dropped. Quotes do not span lines: an unclosed quote ends at
// the line end. Trailing blanks are kept.
//
// A blank line (or one of blanks only) is one empty item, so a file written one
// item per line reads back item for item, empty texts included. A comma always
// promises another item, even at the end of the file ("a," is "a" and "").
class ItemReader {
 public:
  explicit ItemReader(InputFile& file) : bytes_(file) {}
  // A reader that refuses an item longer than max_length, so that a file without
  // commas or line ends is never held whole.
  ItemReader(InputFile& file, size_t max_length) : bytes_(file), max_length_(max_length) {}
  // The next item; false at the end of the file, when a read failed, and at an
  // item longer than max_length (too_long() then tells).
  bool ReadItem(std::string& item);
  bool too_long() const { return too_long_; }
  // True once a read failed: the items so far may not be all of them.
  bool failed() const { return bytes_.failed(); }

 private:
  // True when c (just taken) ends the line; takes the LF of a CR LF.
  bool EndsLine(int c);
  BufferedBytes bytes_;
  bool after_comma_ = false;
  size_t max_length_ = std::string::npos;
  bool too_long_ = false;
};

}  // namespace vornhalt
