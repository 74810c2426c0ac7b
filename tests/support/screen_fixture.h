// A reset local screen, window 1..80 x 1..23, on a buffer whose rows 24 and 25 hold a
// status line that the interpreter must never touch. Rows and columns are 1-based, as
// the interpreter counts.
#pragma once

#include <string>
#include <string_view>

#include "doorlib/local_screen.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt {

struct Screen {
  TextBuffer buffer;
  LocalScreen local{buffer};

  Screen() {
    local.ResetLocalScreen();
    buffer.FastPrint("status row 24", 24, 1, 0x70);
    buffer.FastPrint("status row 25", 25, 1, 0x70);
  }
  void Write(std::string_view text) { local.LocalWrite(text); }
  const Cell& At(int row, int col) const { return buffer.At(row - 1, col - 1); }
  // The row's characters, trailing blanks removed.
  std::string Row(int row) const {
    std::string text(buffer.RowText(row - 1));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  bool StatusRowsIntact() const {
    return Row(24) == "status row 24" && Row(25) == "status row 25" && At(24, 1).attr == 0x70 &&
           At(25, 13).attr == 0x70;
  }
  // Every cell of the window holds '.', so blanks and fills are visible.
  void Dots() {
    for (int r = 1; r <= 23; ++r) buffer.FastPrint(std::string(80, '.'), r, 1, 7);
  }
};

}  // namespace vornhalt
