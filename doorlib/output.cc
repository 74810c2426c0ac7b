// The output core: every byte for the caller goes to the line unchanged and through
// the local interpreter, so both screens show the same picture.
#include "doorlib/door.h"

namespace vornhalt {

void Door::DoorPrint(std::string_view text) {
  platform_.line.PortSendString(text);
  LocalPrint(text);
  DoorStatus(0);
}

void Door::DoorPrintLine(std::string_view text) {
  // One print, so the line end is sent and rendered together with the text.
  std::string line;
  line.reserve(text.size() + codes_.LineEnd().size());
  line.append(text);
  line.append(codes_.LineEnd());
  DoorPrint(line);
}

void Door::DoorPrintDirect(std::string_view text) {
  platform_.line.PortSendString(text);
  LocalPrint(text);
}

void Door::DoorSendRemote(std::string_view text) { platform_.line.PortSendString(text); }

void Door::LocalPrint(std::string_view text) {
  local_.LocalWrite(text);
  platform_.console.Refresh(platform_.screen);
}

void Door::DoorBeep() { DoorSendRemote(codes_.BellText()); }

}  // namespace vornhalt
