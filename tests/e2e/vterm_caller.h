// The caller's terminal rendered by an emulator that is not ours (libvterm), so that
// an end-to-end test can hold the sysop's console against what a caller really sees;
// the door's own interpreter would agree with itself whatever the door sends.
//
// Two kinds of caller terminal, one 80x25 libvterm screen each:
//   - xterm-like (PuTTY, telnet in a Linux terminal): libvterm as it is. ESC[2J leaves
//     the cursor where it is, a form feed is a line feed.
//   - an ANSI-BBS client: ESC[2J also homes the cursor, and a form feed clears the
//     screen in the colours in effect and homes. libvterm has no setting for either,
//     so the bytes are rewritten on their way in: "ESC[H" is added after every ESC[2J,
//     and a form feed becomes "ESC[2J ESC[H" (libvterm clears in the colours in effect).
// Both kinds take the door's bytes as code page 437, as a BBS caller's terminal is set
// up to: each byte 128..255 reaches libvterm as the UTF-8 of its CP437 glyph.
//   - a UTF-8 xterm (PuTTY, xterm, a web terminal as they come): as xterm-like, but
//     the bytes reach libvterm as they are, to be read as UTF-8.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vornhalt::e2e {

// One cell in the PC's terms: the glyph, foreground 0..15, background 0..7, blink.
struct PcCell {
  char32_t ch = U' ';
  int fg = 7, bg = 0;
  bool blink = false;
  bool operator==(const PcCell&) const = default;
};
void PrintTo(const PcCell& cell, std::ostream* out);  // for gtest's messages

// An 80x25 terminal fed bytes in any pieces.
class VtermScreen {
 public:
  enum class Kind { Xterm, AnsiBbs, Utf8Xterm };
  explicit VtermScreen(Kind kind);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // The door's bytes, as they arrive at the caller's terminal (telnet taken out).
  void Feed(std::string_view bytes);
  // Text for libvterm as it is: UTF-8 and control sequences, nothing rewritten.
  void FeedUtf8(std::string_view text);

  // Row and column 1-based.
  PcCell At(int row, int col) const;
  // The row's glyphs as UTF-8, trailing blanks removed.
  std::string RowUtf8(int row) const;
  Kind kind() const { return kind_; }

 private:
  void Take(uint8_t byte, std::string& out);

  Kind kind_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  // Where the rewriting stands in a control sequence split across feeds.
  enum class State { Text, Esc, Csi } state_ = State::Text;
  std::string csi_;  // the parameter and intermediate bytes of the open sequence
};

// The caller's terminals of both kinds, fed the same data as it grows.
class CallerTerminals {
 public:
  CallerTerminals();
  // Feeds whatever of |data| (everything the caller received so far) is new.
  void Update(const std::string& data);
  const VtermScreen& xterm() const { return xterm_; }
  const VtermScreen& bbs() const { return bbs_; }

 private:
  VtermScreen xterm_, bbs_;
  size_t fed_ = 0;
};

// The sysop's console as tmux shows it, read back through libvterm: |capture| is
// tmux's capture-pane -e -N, one line per row, colours as escape sequences.
void RenderConsoleCapture(std::string_view capture, VtermScreen& screen);

// The cells of rows first..last that differ, each as a line for a failure message,
// at most |limit| of them, and the number of all differing cells in |count|. Blank
// cells are compared by background alone: their foreground and blink show nothing.
std::vector<std::string> DifferingCells(const VtermScreen& caller, const VtermScreen& console,
                                        int first, int last, int limit, int* count);

// Rows first..last of both screens side by side, for failure messages.
std::string SideBySide(const VtermScreen& caller, const VtermScreen& console, int first, int last);

}  // namespace vornhalt::e2e
