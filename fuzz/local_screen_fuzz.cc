// Fuzz target for the local-screen interpreter: whatever the bytes, no cell outside
// the window may change and the cursor may never leave it.
//
// The first input byte picks the setting: bits 0-2 the window, bit 3 AVATAR off
// locally, bit 4 a monochrome screen, bits 5-6 how the rest is cut into LocalWrite
// calls (one call, the 12-byte blocks of the file display, single bytes, or blocks
// whose sizes the input itself gives).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "doorlib/local_screen.h"
#include "lowlevel/text_buffer.h"

namespace {

using vornhalt::kScreenCols;
using vornhalt::kScreenRows;
using vornhalt::LocalScreen;
using vornhalt::TextBuffer;

struct Window {
  int16_t left, top, right, bottom;
};
constexpr Window kWindows[8] = {{1, 1, 80, 23},  {1, 1, 80, 25},   {10, 5, 70, 20},
                                {40, 12, 40, 12}, {79, 24, 80, 25}, {1, 3, 5, 3},
                                {2, 2, 79, 24},  {1, 25, 80, 25}};

bool Inside(const Window& w, int row, int col) {
  return row >= w.top && row <= w.bottom && col >= w.left && col <= w.right;
}

[[noreturn]] void Fail(const char* what, int row, int col) {
  std::fprintf(stderr, "local screen fuzz: %s (row %d, column %d)\n", what, row, col);
  std::abort();
}

void CheckCursor(const LocalScreen& local, const TextBuffer& buffer, const Window& w) {
  if (!Inside(w, local.CursorRow(), local.CursorCol()))
    Fail("cursor outside the window", local.CursorRow(), local.CursorCol());
  if (buffer.cursor_row() != local.CursorRow() - 1 || buffer.cursor_col() != local.CursorCol() - 1)
    Fail("visible cursor not at the cursor", buffer.cursor_row(), buffer.cursor_col());
}

void CheckOutside(const TextBuffer& buffer, const TextBuffer& before, const Window& w) {
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      if (!Inside(w, r, c) && !(buffer.At(r - 1, c - 1) == before.At(r - 1, c - 1)))
        Fail("cell outside the window changed", r, c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t setting = data[0];
  const Window& w = kWindows[setting & 7];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  // A different cell everywhere, so that a blank written outside shows.
  TextBuffer buffer;
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c)
      buffer.Put(r, c, static_cast<uint8_t>(r * kScreenCols + c), static_cast<uint8_t>(r + c));
  const TextBuffer before = buffer;

  LocalScreen local(buffer);
  local.SetAvatarLocal((setting & 0x08) == 0);
  local.SetMonoScreen((setting & 0x10) != 0);
  local.ResetLocalScreen();
  local.SetLocalWindow(w.left, w.top, w.right, w.bottom);

  const int chunking = (setting >> 5) & 3;
  size_t calls = 0;
  while (!input.empty()) {
    size_t n = input.size();
    if (chunking == 1) n = 12;
    if (chunking == 2) n = 1;
    if (chunking == 3) {
      n = 1 + static_cast<uint8_t>(input[0]);
      input.remove_prefix(1);
    }
    n = std::min(n, input.size());
    local.LocalWrite(input.substr(0, n));
    input.remove_prefix(n);
    CheckCursor(local, buffer, w);
    if (++calls % 64 == 0) CheckOutside(buffer, before, w);
  }
  CheckOutside(buffer, before, w);
  return 0;
}
