// One call as an end-to-end test drives it: keys go to the caller's end of the line,
// what the door sends comes back from it, and the door's process (or the door
// RETURN.BAT started) says when it waits for a key.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vornhalt::e2e {

// The lightbar's pointers drawn and the cursor moved back: the main menu waits.
inline constexpr char kMenuReady[] = "<\x1b[D";

struct Call {
  std::function<void(std::string_view)> send;
  std::function<std::string()> data;
  std::function<bool()> idle;
  std::string enter = "\r";  // what the caller's terminal sends for Enter

  // |text| among the data from offset |from| on; on failure the message shows the
  // last bytes the caller got.
  ::testing::AssertionResult WaitFor(std::string_view text, size_t from = 0) const;
  // Keys sent once the door waits for them; then |text| among what follows.
  ::testing::AssertionResult Answer(std::string_view keys, std::string_view text) const;
  // A returning fighter from |greeting| (from offset |from| on) to the main menu: the
  // fighter screen (its last value goes to row 15, column 31), no instructions.
  ::testing::AssertionResult ToMainMenu(std::string_view greeting, size_t from = 0) const;
};

}  // namespace vornhalt::e2e
