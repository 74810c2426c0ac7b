/*
 * The guard's constructor fills one static slot and then hooks the crash signals; the handler
 * works from that slot alone and ends by raising the signal again. The slot's descriptor is
 * cleared before the other fields change and set after them, so the handler never uses half-copied
 * data.
 */
#include "lowlevel/terminal_restore.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vornhalt {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kSignalCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);

// Everything the handler reads, filled before the handlers go in. fd is the switch:
// -1 means nothing to restore (disarmed, or already restored once).
struct RestoreSlot {
  std::atomic<int> fd{-1};
  termios found{};
  char reset[256]{};
  size_t reset_len = 0;
  struct sigaction before[kSignalCount]{};
  bool installed = false;
};
RestoreSlot g_slot;

extern "C" void RestoreTerminalOnCrash(int sig) {
  // Taking the descriptor and leaving -1 means a second crash, even during this write, skips the
  // restoring.
  const int fd = g_slot.fd.exchange(-1);
  if (fd >= 0) {
    for (size_t done = 0; done < g_slot.reset_len;) {
      ssize_t n = write(fd, g_slot.reset + done, g_slot.reset_len - done);
      // A failed write gives up on the bytes, but the settings are still put back.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    tcsetattr(fd, TCSANOW, &g_slot.found);
  }
  for (size_t i = 0; i < kSignalCount; ++i)
    if (kCrashSignals[i] == sig) sigaction(sig, &g_slot.before[i], nullptr);
  raise(sig);  // delivered to the earlier handling once this handler returns
}

}  // namespace

CrashTerminalGuard::CrashTerminalGuard(int fd, const termios& found,
                                       std::string_view reset_bytes) {
  g_slot.fd.store(-1);
  g_slot.found = found;
  g_slot.reset_len = std::min(reset_bytes.size(), sizeof(g_slot.reset));
  std::memcpy(g_slot.reset, reset_bytes.data(), g_slot.reset_len);
  // Hooking twice would save this handler as its own predecessor, and the raise would then repeat
  // for ever.
  if (!g_slot.installed) {
    struct sigaction sa{};
    sa.sa_handler = RestoreTerminalOnCrash;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kCrashSignals[i], &sa, &g_slot.before[i]);
    g_slot.installed = true;
  }
  g_slot.fd.store(fd);
}

CrashTerminalGuard::~CrashTerminalGuard() {
  g_slot.fd.store(-1);
  if (g_slot.installed) {
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kCrashSignals[i], &g_slot.before[i], nullptr);
    g_slot.installed = false;
  }
}

}  // namespace vornhalt
