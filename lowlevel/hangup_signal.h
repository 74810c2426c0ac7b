// SIGHUP and SIGTERM: the caller's line is gone. The BBS sends them when the caller
// hangs up; the door then ends as on a lost carrier.
#pragma once

#include <csignal>

namespace vornhalt {

// Installs handlers that only set the hang-up flag for SIGHUP and SIGTERM, and
// ignores SIGPIPE so that a closed socket shows up as EPIPE. Call once at start-up,
// before the console takes the terminal.
void InstallHangupSignalHandlers();

// The flag the handlers set. The one piece of program-wide state: a signal handler can
// reach nothing else. Lines read it through the pointer they are built with.
const volatile std::sig_atomic_t* HangupFlag();
bool HangupSignalled();

// For tests that raise the signals themselves.
void ClearHangupSignal();

}  // namespace vornhalt
