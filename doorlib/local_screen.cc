// The local-screen interpreter's front: it hands each byte to the decoder its
// state calls for (text and ANSI in ansi_parser.cc, AVATAR in avatar.cc), which
// carries it out on the text window (screen_window.cc).
#include "doorlib/local_screen.h"

namespace vornhalt {

// --- Entry points ---

void LocalScreen::LocalPutChar(uint8_t byte) { PutChar(byte); }

void LocalScreen::LocalWrite(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  // The bulk of real screens is runs of text and control sequences; those take
  // short cuts with the same effect as PutChar, byte by byte.
  while (p != end) {
    const EscapeState state = parser_.EscState();
    if (state == EscapeState::Text && !window_.InsertMode()) {
      if (IsPlainText(*p)) {
        p = window_.PrintRun(p, end, [](uint8_t byte) { return IsPlainText(byte); });
        continue;
      }
      if (*p == 27 && end - p > 1 && p[1] == '[') {
        parser_.StartControlSequence();
        p = parser_.SequenceRun(window_, p + 2, end);
        continue;
      }
    } else if (state == EscapeState::InCode && parser_.MusicState() == MusicPhase::None &&
               avatar_.AvatarNeed() == 0) {
      p = parser_.SequenceRun(window_, p, end);
      continue;
    } else if (state == EscapeState::AfterEscape && *p == '[') {  // the ESC ended the last piece
      parser_.StartControlSequence();
      p = parser_.SequenceRun(window_, p + 1, end);
      continue;
    }
    PutChar(*p++);
  }
  window_.PlaceVisibleCursor();
}

void LocalScreen::PutChar(uint8_t byte) {
  switch (parser_.EscState()) {
    case EscapeState::AfterEscape:
      parser_.AfterEscape(window_, byte);
      return;
    case EscapeState::InCode:
      if (parser_.MusicState() != MusicPhase::None) {
        parser_.MusicByte(window_, byte);
      } else if (avatar_.AvatarNeed() != 0) {
        avatar_.Byte(window_, byte);
      } else {
        parser_.ControlByte(window_, byte);
      }
      return;
    case EscapeState::Text:
      parser_.TextByte(window_, byte);
      return;
  }
}

bool LocalScreen::OpenAvatarCode(AvatarOpening opening) {
  if (!avatar_local_) return false;
  if (opening == AvatarOpening::Command) {
    avatar_.StartCommand();
  } else {
    avatar_.StartCharRepeat();
  }
  return true;
}

void LocalScreen::ResetLocalScreen() {
  window_.SetAttr(7);
  window_.SetInsertMode(false);
  parser_.Reset();
  avatar_.Reset();
  window_.SetWindow(1, 1, kScreenCols, window_.WindowLastRow());
}

}  // namespace vornhalt
