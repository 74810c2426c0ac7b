// What a door and a monitor say to each other over the monitor socket.
//
// Every message is a frame: one type byte, a 16-bit little-endian payload length,
// the payload. The door speaks first (Info); a monitor that wants the screen sends
// Attach and then gets a whole Screen followed by Changes as the screen changes, and
// End with the status row's text when the call ends, or HandOver (the same text) when
// the call goes on in another door of the same node. A monitor sends only Attach and
// Key. Anything else, or a frame longer than a message can be, is garbage: the
// reader reports it and the connection is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/text_buffer.h"

namespace vornhalt::monitor {

enum class MessageType : uint8_t {
  Info = 'I',
  Screen = 'S',
  Changes = 'C',
  End = 'E',
  HandOver = 'H',
  Attach = 'A',
  Key = 'K',
};

// A whole screen and its cursor; the longest payload of any message is a change of
// every cell, one run to a row.
inline constexpr size_t kScreenPayload = kScreenRows * kScreenCols * 2 + 3;
inline constexpr size_t kMaxPayload = kScreenRows * (3 + kScreenCols * 2) + 3;

// What the door list shows of a door.
struct DoorInfo {
  uint32_t pid = 0;
  uint16_t node = 0;          // 0 when the door does not know its node
  int16_t minutes_left = 0;
  uint32_t idle_seconds = 0;  // since the caller's last key
  std::string line_kind;      // "telnet-fd", "stdio", "serial COM1", "local", ...
  std::string user_name;      // CP437 bytes, as the drop file gave them
  bool operator==(const DoorInfo&) const = default;
};

// A sysop key as the keyboard gives it: 1..255 a character, minus a scan code for a
// key without one; alt when typed with Alt held.
struct MonitorKey {
  int16_t code = 0;
  bool alt = false;
  bool operator==(const MonitorKey&) const = default;
};

struct Message {
  MessageType type{};
  std::string payload;
};

std::string EncodeInfo(const DoorInfo& info);
std::string EncodeScreen(const TextBuffer& screen);
// The cells of |screen| that differ from |last|, and the cursor: cursor row, column
// and shown (a byte each), then runs of row, first column, count and count cells
// (character, attribute). Empty when nothing differs (cursor included).
std::string EncodeChanges(const TextBuffer& screen, const TextBuffer& last);
std::string EncodeEnd(std::string_view reason);
std::string EncodeHandOver(std::string_view reason);
std::string EncodeAttach();
std::string EncodeKey(MonitorKey key);

std::optional<DoorInfo> DecodeInfo(std::string_view payload);
std::optional<MonitorKey> DecodeKey(std::string_view payload);
// Applies a Screen or Changes payload to |screen|; false (screen untouched or
// partly written) when the payload is malformed.
bool ApplyScreen(std::string_view payload, TextBuffer& screen);
bool ApplyChanges(std::string_view payload, TextBuffer& screen);

// Cuts a byte stream into messages, fed in any pieces.
class MessageReader {
 public:
  // Takes |bytes|; false once the stream holds garbage (unknown type, overlong
  // frame), after which the reader stays broken.
  bool Feed(std::string_view bytes);
  std::optional<Message> Next();
  bool broken() const { return broken_; }

 private:
  std::string pending_;
  size_t start_ = 0;    // the next message to hand out
  size_t checked_ = 0;  // the next header not yet looked at (may lie past the end)
  bool broken_ = false;
};

}  // namespace vornhalt::monitor
