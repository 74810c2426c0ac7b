// What the sysop's monitors are told about this call, for their list of doors.
#pragma once

#include <cstdint>
#include <string>

#include "doorlib/door.h"
#include "lowlevel/clock.h"
#include "lowlevel/monitor_protocol.h"

namespace vornhalt {

// The call as the door list shows it: read from the door's fields without calling
// into it, as the door may be in the middle of an operation when a monitor asks.
// The minutes are the ones the status row shows.
monitor::DoorInfo CallInfo(const Door& door, Clock& clock, const std::string& user_name,
                           uint16_t node, const std::string& line_kind);

// BBS packages keep one directory per node (node1, NODE3, temp2): the number that ends
// the name of the drop file's directory in the command tail, 0 when it has none.
uint16_t NodeOfDropFile(const std::string& command_tail);

// The node the list shows: the one the drop file names, else the one its directory's
// name ends in.
uint16_t NodeOfCall(const std::string& drop_file_node, const std::string& command_tail);

}  // namespace vornhalt
