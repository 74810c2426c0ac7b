#include "lowlevel/hangup_signal.h"

#include <signal.h>

namespace vornhalt {

namespace {

// Set by the handler, read by the lines; nothing else lives here.
volatile std::sig_atomic_t hangup_flag = 0;

extern "C" void OnHangupSignal(int) { hangup_flag = 1; }

}  // namespace

void InstallHangupSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnHangupSignal;
  sigemptyset(&action.sa_mask);
  // Restarting keeps other code's reads whole; poll(2) wakes with EINTR regardless,
  // so a waiting door notices at once.
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

const volatile std::sig_atomic_t* HangupFlag() { return &hangup_flag; }

bool HangupSignalled() { return hangup_flag != 0; }

void ClearHangupSignal() { hangup_flag = 0; }

}  // namespace vornhalt
