/*
 * Builds the entry describing this call from the door's clocks and the caller's details, and works
 * out its node number. A node number given by the drop file wins; otherwise the digits ending its
 * directory's name are used.
 */
#include "game/monitor_info.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "lowlevel/text_services.h"

namespace vornhalt {

namespace {
constexpr size_t kMostNodeDigits = 4;
}  // namespace

monitor::DoorInfo CallInfo(const Door& door, Clock& clock, const std::string& user_name,
                           uint16_t node, const std::string& line_kind) {
  const int32_t now = clock.TickCount();
  // A tick is 1/18.2 second, so 1092 ticks make 60 seconds, shown as minute 2; 1091 ticks still
  // show 1.
  const int64_t seconds = door.call_clock().TicksLeftAt(now) * 10 / 182;
  const int32_t idle = door.idle_timer().SecondsIdleAt(now);
  return {static_cast<uint32_t>(getpid()), node, static_cast<int16_t>(seconds / 60 + 1),
          static_cast<uint32_t>(idle), line_kind, user_name};
}

uint16_t NodeOfDropFile(const std::string& command_tail) {
  const size_t slash = command_tail.find_last_of('/');
  if (slash == std::string::npos) return 0;
  size_t start = slash;
  // Walks back from the last slash, so "/bbs/node12/DOOR.SYS" gives 12. Four digits at most keep
  // the value within 16 bits.
  while (start > 0 && slash - start < kMostNodeDigits && command_tail[start - 1] >= '0' &&
         command_tail[start - 1] <= '9')
    --start;
  if (start == slash) return 0;
  return static_cast<uint16_t>(std::stoi(command_tail.substr(start, slash - start)));
}

uint16_t NodeOfCall(const std::string& drop_file_node, const std::string& command_tail) {
  const int32_t named = StrToLong(drop_file_node);
  if (named > 0) return static_cast<uint16_t>(std::min<int32_t>(named, UINT16_MAX));
  return NodeOfDropFile(command_tail);
}

}  // namespace vornhalt
