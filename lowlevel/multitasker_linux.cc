#include "lowlevel/multitasker_linux.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <climits>

namespace vornhalt {

namespace {

// Hung up, broken, closed, or readable with nothing to read (the end of a pipe or
// socket): waking on it again would wake at once, for ever.
bool IsDead(const pollfd& p) {
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  if (p.revents & POLLIN) {
    int available = 0;
    if (ioctl(p.fd, FIONREAD, &available) == 0 && available == 0) return true;
  }
  return false;
}

}  // namespace

void LinuxMultitasker::GiveUpTimeSlice(int32_t max_ticks) {
  if (wake_ != nullptr && wake_->Ready()) return;
  const int64_t ticks = std::max<int32_t>(max_ticks, 1);
  int64_t timeout_ms = std::min<int64_t>((ticks * kBiosTickNs + 999'999) / 1'000'000, INT_MAX);
  // A lone ESC read so far becomes a key by time alone: wake for it.
  const int64_t settles_ns = keyboard_.PartialSettlesInNs();
  if (settles_ns >= 0) timeout_ms = std::min<int64_t>(timeout_ms, settles_ns / 1'000'000 + 1);

  std::array<pollfd, 3> fds;
  nfds_t count = 0;
  for (int fd : {keyboard_.WaitFd(), line_.WaitFd()}) {
    if (fd < 0 || (count == 1 && fds[0].fd == fd)) continue;
    auto dead = std::find(dead_.begin(), dead_.end(), fd);
    if (dead != dead_.end()) {
      pollfd probe{fd, POLLIN, 0};
      if (poll(&probe, 1, 0) < 0 || IsDead(probe)) continue;  // still dead: leave it out
      dead_.erase(dead);
      if (probe.revents & POLLIN) return;  // alive again, and input waits
    }
    fds[count++] = pollfd{fd, POLLIN, 0};
  }
  // Descriptors that went away are forgotten, so a reused number starts afresh.
  std::erase_if(dead_, [&](int fd) { return fd != keyboard_.WaitFd() && fd != line_.WaitFd(); });

  const nfds_t waits = count;  // the keyboard's and the line's, which may die
  if (wake_ != nullptr && wake_->WakeFd() >= 0) fds[count++] = pollfd{wake_->WakeFd(), POLLIN, 0};

  // EINTR (a resize, SIGHUP, SIGTERM) just ends the wait: the loop above looks again.
  const int woke = poll(count ? fds.data() : nullptr, count, static_cast<int>(timeout_ms));
  if (poll_ != nullptr) poll_->Drop();
  if (woke <= 0) return;
  for (nfds_t i = 0; i < waits; ++i)
    if (IsDead(fds[i])) dead_.push_back(fds[i].fd);
  if (count > waits && fds[waits].revents != 0) wake_->Wake();
}

}  // namespace vornhalt
