/*
 * Polls a call's received data for expected text and chains such waits into longer steps.
 */
#include "tests/e2e/call.h"

#include "tests/e2e/harness_basics.h"

namespace vornhalt::e2e {

::testing::AssertionResult Call::WaitFor(std::string_view text, size_t from) const {
  // Qualified, since a plain WaitFor here would find this member instead.
  if (e2e::WaitFor([&] {
        const std::string d = data();
        return from <= d.size() && d.find(text, from) != std::string::npos;
      }))
    return ::testing::AssertionSuccess();
  // Of 1000 bytes, the message shows those from offset 200 on.
  const std::string d = data();
  return ::testing::AssertionFailure()
         << "the caller never got \"" << Printable(text) << "\"; the last bytes were:\n"
         << Printable(d.substr(d.size() > 800 ? d.size() - 800 : 0));
}

::testing::AssertionResult Call::Answer(std::string_view keys, std::string_view text) const {
  // The mark is taken before the keys go out, so text received earlier cannot satisfy the wait.
  if (!idle()) return ::testing::AssertionFailure() << "the door never waited for a key";
  const size_t mark = data().size();
  send(keys);
  return WaitFor(text, mark);
}

::testing::AssertionResult Call::ToMainMenu(std::string_view greeting, size_t from) const {
  // The first failure skips the remaining steps and its message is returned.
  auto result = WaitFor(greeting, from);
  if (result) result = Answer(enter, "\x1b[15;31H");
  if (result) result = Answer(enter, "Would you like to see instructions? ");
  if (result) result = Answer("6" + enter, kMenuReady);
  return result;
}

}  // namespace vornhalt::e2e
