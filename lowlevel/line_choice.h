// Which line a DOOR32.SYS call uses. Its comm type and handle are not always true to
// what the BBS really did, so the handle is looked at, not believed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornhalt {

// The VORNHALT_LINE value for a DOOR32.SYS call (line 1 the comm type, line 2 the
// handle). Comm type 0: local, "" (no line), even with VORNHALT_LINE set. Any other
// type (1 serial, 2 telnet, or one we do not know): an explicit VORNHALT_LINE wins;
// else a handle that is an open socket gives telnet-fd:N, an open terminal fd:N, and
// anything else (some packages write -1 for stdio doors) stdio.
std::string ChooseLineAddress(int16_t door32_comm_type, std::string_view door32_handle,
                           const char* env_vornhalt_line);

}  // namespace vornhalt
