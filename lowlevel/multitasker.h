// Multitasker detection and the one place where a waiting door sleeps.
#pragma once

#include <cstdint>

namespace vornhalt {

class Multitasker {
 public:
  virtual ~Multitasker() = default;

  // 0 plain DOS; Linux has none of the DOS multitaskers.
  virtual int16_t DetectMultitasker() = 0;

  // Sleeps until input may be waiting (keyboard or line) or at most max_ticks BIOS
  // ticks have passed, whichever comes first. max_ticks below 1 counts as 1.
  virtual void GiveUpTimeSlice(int32_t max_ticks) = 0;
};

// 0: no idle-release rule is settled, so the wait loop always gives up time slices.
inline int16_t IdleReleaseProbe() { return 0; }

}  // namespace vornhalt
