// A console for tests: shows nothing and counts what the door asks of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lowlevel/console.h"

namespace vornhalt {

// Keeps counters in place of a display, so a test can check how often the door flushed, suspended
// and resumed.
class FakeConsole : public Console {
 public:
  explicit FakeConsole(int16_t adapter = 7) : adapter_(adapter) {}
  int16_t DetectVideoAdapter() override { return adapter_; }
  void Refresh(TextBuffer&) override {}
  // Clears the dirty mark as a real draw would; Refresh leaves it set.
  void Flush(TextBuffer& buffer) override {
    ++flushes_;
    buffer.ClearDirty();
  }
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }
  void ShowWhileSuspended(std::string_view text) override {
    // Kept only between a Suspend and its Resume: after one of each, 1 > 1 is false and the text
    // is dropped.
    if (suspends_ > resumes_) shown_while_suspended_ += text;
  }
  bool Headless() const override { return true; }

  int flushes() const { return flushes_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  const std::string& shown_while_suspended() const { return shown_while_suspended_; }

 private:
  int16_t adapter_;
  int flushes_ = 0, suspends_ = 0, resumes_ = 0;
  std::string shown_while_suspended_;
};

}  // namespace vornhalt
