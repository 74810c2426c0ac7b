// A sysop's log kept in memory, each event in the order it came.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/log_file.h"

namespace vornhalt {

class FakeLogSink : public LogSink {
 public:
  void Append(std::string_view event) override { events.emplace_back(event); }
  std::vector<std::string> events;
};

}  // namespace vornhalt
