// Time passes one tick per slice given up, so waits run at test speed.
#pragma once

#include <functional>

#include "lowlevel/multitasker.h"
#include "tests/support/fakes/clock_fake.h"

namespace vornhalt {

class FakeMultitasker : public Multitasker {
 public:
  explicit FakeMultitasker(FakeClock& clock) : clock_(clock) {}
  int16_t DetectMultitasker() override { return 0; }
  void GiveUpTimeSlice(int32_t max_ticks) override {
    ++slices_;
    last_max_ticks = max_ticks;
    clock_.Advance(1);
    if (on_slice) on_slice(slices_);
  }
  long slices() const { return slices_; }

  // The bound the door gave the last slice.
  int32_t last_max_ticks = 0;

  // Runs after each slice with the slice count, e.g. to type a key at some moment.
  std::function<void(long)> on_slice;

 private:
  FakeClock& clock_;
  long slices_ = 0;
};

}  // namespace vornhalt
