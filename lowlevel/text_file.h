// Reading text files line by line and item by item.
#pragma once

#include <string>

#include "lowlevel/files.h"

namespace vornhalt {

// Lines end in CR LF, a bare LF, or the end of the file. A line of any length and
// any bytes is read whole.
class LineReader {
 public:
  explicit LineReader(InputFile& file) : file_(file) {}
  // The next line without its line end; false when the file has no more lines.
  bool ReadLine(std::string& line);

 private:
  bool Fill();
  InputFile& file_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// The items of the game's files: leading blanks skipped, an item ends at a comma or
// a line end, an item in double quotes may hold commas and loses its quotes.
class ItemReader {
 public:
  explicit ItemReader(InputFile& file) : file_(file) {}
  // The next item; false at the end of the file.
  bool ReadItem(std::string& item);

 private:
  int Get();   // next byte, -1 at the end
  int Peek();
  InputFile& file_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

}  // namespace vornhalt
