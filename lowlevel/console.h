// The sysop's console: shows the text buffer on the sysop's terminal.
#pragma once

#include <cstdint>
#include <string_view>

#include "lowlevel/text_buffer.h"

namespace vornhalt {

class Console {
 public:
  virtual ~Console() = default;

  // Video adapter code: 1 (monochrome) for a terminal without colours, else 7.
  virtual int16_t DetectVideoAdapter() = 0;

  // Shows what changed in the buffer, at most about 60 times a second; cheap when
  // called often (after every local print).
  virtual void Refresh(TextBuffer& buffer) = 0;

  // Shows what changed now; called before the door sleeps.
  virtual void Flush(TextBuffer& buffer) = 0;

  // Hands the terminal to a program the sysop runs (shell, RETURN.BAT) and takes it
  // back; Resume repaints the whole screen on the next flush.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // While suspended: writes |text| (CP437, CR LF line ends) on the terminal as it is
  // now, for the program about to start there to have under it. Nothing otherwise.
  virtual void ShowWhileSuspended(std::string_view text) = 0;

  // True when no local screen is shown and no local key exists.
  virtual bool Headless() const = 0;
};

}  // namespace vornhalt
