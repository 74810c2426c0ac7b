#include "tests/e2e/vterm_caller.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>

#include "lowlevel/cp437.h"

namespace vornhalt::e2e {

namespace {

constexpr int kRows = 25, kCols = 80;

// ANSI colour numbers 0..7 to the PC's.
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// A terminal's answers (to a status request, say) go nowhere: the door ignores them.
void DropOutput(const char*, size_t, void*) {}

// libvterm's colour as a PC colour number; bold counts as bright, as on a BBS caller's
// terminal and on the sysop's console (which shows bright colours as bold).
int PcColour(const VTermColor& colour, bool is_fg, bool bold) {
  int ansi;
  if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    ansi = is_fg ? 7 : 0;
  else if (VTERM_COLOR_IS_INDEXED(&colour))
    ansi = colour.indexed.idx;
  else
    return -1;  // a colour no PC has: never equal to one
  if (ansi > 15) return -1;
  const int pc = kAnsiToPc[ansi & 7];
  if (!is_fg) return pc;  // a bright background is not a PC colour; blink is its own
  return pc + ((ansi >= 8 || bold) ? 8 : 0);
}

std::string Describe(const PcCell& cell) {
  std::ostringstream out;
  out << "'" << Utf8Encode(cell.ch) << "' fg " << cell.fg << " bg " << cell.bg
      << (cell.blink ? " blink" : "");
  return out.str();
}

}  // namespace

void PrintTo(const PcCell& cell, std::ostream* out) { *out << Describe(cell); }

VtermScreen::VtermScreen(Kind kind) : kind_(kind) {
  vt_ = vterm_new(kRows, kCols);
  if (!vt_) throw std::runtime_error("libvterm could not make a terminal");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, DropOutput, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::FeedUtf8(std::string_view text) {
  vterm_input_write(vt_, text.data(), text.size());
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::Feed(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) Take(static_cast<uint8_t>(c), out);
  FeedUtf8(out);
}

void VtermScreen::Take(uint8_t byte, std::string& out) {
  const bool bbs = kind_ == Kind::AnsiBbs;
  switch (state_) {
    case State::Text:
      if (byte == 0x1b) {
        state_ = State::Esc;
      } else if (byte == 0x0c && bbs) {
        out += "\x1b[2J\x1b[H";
      } else if (byte >= 0x80 && kind_ != Kind::Utf8Xterm) {
        out += Utf8Encode(Cp437ToUnicode(byte));
      } else {
        out.push_back(static_cast<char>(byte));
      }
      return;
    case State::Esc:
      if (byte == '[') {
        state_ = State::Csi;
        csi_.clear();
        return;
      }
      out.push_back('\x1b');
      if (byte == 0x1b) return;  // a new escape; the first one ends with nothing
      state_ = State::Text;
      Take(byte, out);
      return;
    case State::Csi:
      if (byte >= 0x20 && byte <= 0x3f) {
        csi_.push_back(static_cast<char>(byte));
        return;
      }
      // A final byte ends the sequence; anything else ends our look at it, and the
      // terminal makes of the bytes what it makes of them.
      out += "\x1b[" + csi_;
      state_ = State::Text;
      if (byte >= 0x40 && byte <= 0x7e) {
        out.push_back(static_cast<char>(byte));
        if (bbs && byte == 'J' && csi_ == "2") out += "\x1b[H";
      } else {
        Take(byte, out);
      }
      return;
  }
}

PcCell VtermScreen::At(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  PcCell pc;
  pc.ch = (cell.chars[0] == 0 || cell.chars[0] == 0xA0) ? U' ' : static_cast<char32_t>(cell.chars[0]);
  pc.fg = PcColour(cell.fg, true, cell.attrs.bold);
  pc.bg = PcColour(cell.bg, false, false);
  if (cell.attrs.reverse) std::swap(pc.fg, pc.bg);
  pc.blink = cell.attrs.blink;
  return pc;
}

std::string VtermScreen::RowUtf8(int row) const {
  std::u32string glyphs;
  for (int col = 1; col <= kCols; ++col) glyphs.push_back(At(row, col).ch);
  while (!glyphs.empty() && glyphs.back() == U' ') glyphs.pop_back();
  std::string text;
  for (char32_t g : glyphs) text += Utf8Encode(g);
  return text;
}

CallerTerminals::CallerTerminals()
    : xterm_(VtermScreen::Kind::Xterm), bbs_(VtermScreen::Kind::AnsiBbs) {}

void CallerTerminals::Update(const std::string& data) {
  if (data.size() <= fed_) return;
  const std::string_view fresh = std::string_view(data).substr(fed_);
  xterm_.Feed(fresh);
  bbs_.Feed(fresh);
  fed_ = data.size();
}

void RenderConsoleCapture(std::string_view capture, VtermScreen& screen) {
  size_t start = 0;
  for (int row = 1; row <= kRows && start <= capture.size(); ++row) {
    size_t end = capture.find('\n', start);
    if (end == std::string_view::npos) end = capture.size();
    // Each row is placed by itself: a line end after a full row, or after the last
    // row, would move or scroll libvterm's screen.
    screen.FeedUtf8("\x1b[" + std::to_string(row) + ";1H");
    screen.FeedUtf8(capture.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> DifferingCells(const VtermScreen& caller, const VtermScreen& console,
                                        int first, int last, int limit, int* count) {
  std::vector<std::string> lines;
  int differing = 0;
  for (int row = first; row <= last; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const PcCell a = caller.At(row, col), b = console.At(row, col);
      const bool blank = a.ch == U' ' && b.ch == U' ';
      const bool same = a.ch == b.ch && a.bg == b.bg && (blank || (a.fg == b.fg && a.blink == b.blink));
      if (same) continue;
      ++differing;
      if (static_cast<int>(lines.size()) < limit)
        lines.push_back("row " + std::to_string(row) + " column " + std::to_string(col) +
                        ": caller " + Describe(a) + ", console " + Describe(b));
    }
  }
  if (count) *count = differing;
  return lines;
}

std::string SideBySide(const VtermScreen& caller, const VtermScreen& console, int first,
                       int last) {
  std::string text = "--- caller:\n";
  for (int row = first; row <= last; ++row) text += "|" + caller.RowUtf8(row) + "\n";
  text += "--- console:\n";
  for (int row = first; row <= last; ++row) text += "|" + console.RowUtf8(row) + "\n";
  return text;
}

}  // namespace vornhalt::e2e
