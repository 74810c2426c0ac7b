// A line whose caller is the test: bytes in, bytes out, carrier and DTR by hand.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "lowlevel/line.h"

namespace vornhalt {

class FakeLine : public Line {
 public:
  bool FossilProbe() override {
    ++probes;
    return fossil_installed;
  }
  void PortOpen(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
                int16_t stop_bits, int32_t speed, int16_t flow, int16_t fossil) override;
  void PortClose() override;
  void PortFlushInput() override { input_.clear(); }
  int16_t PortCharReady() override;
  uint8_t PortReadChar() override;
  int16_t PortSendChar(uint8_t ch) override;
  void PortSendString(std::string_view text) override;
  void Flush() override { ++flushes; }
  bool CarrierWakesWait() const override { return carrier_wakes_wait; }
  // A closed line reports no loss even with carrier false, so a test must open it first.
  int16_t PortCarrierLost() override { return open_ && !carrier ? 1 : 0; }
  void PortSetDtr(int16_t raise) override;
  // Decides what a lost carrier does: 0 still sends, any other value refuses bytes, and 2 also
  // hides waiting input from PortCharReady. PortOpen sets 2, so a mode chosen before opening is
  // lost.
  void PortSetCarrierMode(int16_t mode) override { carrier_mode_ = mode; }
  std::optional<std::string> HandDownAddress() override {
    ++hand_downs_;
    return hand_down_address;
  }

  // What the caller types.
  void Receive(std::string_view bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
  size_t pending_input() const { return input_.size(); }

  // Everything sent to the caller since the last TakeSent.
  std::string TakeSent() { return std::exchange(sent_, std::string()); }
  // Leaves the bytes in place, unlike TakeSent, so a second look sees them again.
  const std::string& sent() const { return sent_; }

  struct OpenCall {
    // irq is the value passed in, not the fossil_status handed back.
    int16_t port, irq, data_bits, parity, stop_bits;
    int32_t speed;
    int16_t flow, fossil;
  };
  // Holds calls with port 0 too, though these leave the line closed.
  const std::vector<OpenCall>& opens() const { return opens_; }
  int closes() const { return closes_; }
  bool is_open() const { return open_; }
  bool dtr() const { return dtr_; }
  // One entry per call with the raw argument, even when DTR stays as it was.
  const std::vector<int16_t>& dtr_changes() const { return dtr_changes_; }
  int16_t carrier_mode() const { return carrier_mode_; }

  bool fossil_installed = false;
  bool carrier_wakes_wait = true;
  int probes = 0;
  int flushes = 0;
  // Changed by the test alone: neither dropping DTR nor closing the port clears it.
  bool carrier = true;
  int16_t fossil_status = 0x1954;
  std::optional<std::string> hand_down_address;  // what HandDownAddress answers
  int hand_downs() const { return hand_downs_; }

 private:
  bool open_ = false;
  bool dtr_ = true;
  int16_t carrier_mode_ = 0;
  // Outlives closing and reopening; bytes received while closed wait here until read or flushed.
  std::deque<char> input_;
  std::string sent_;
  std::vector<OpenCall> opens_;
  std::vector<int16_t> dtr_changes_;
  int closes_ = 0;
  int hand_downs_ = 0;
};

}  // namespace vornhalt
