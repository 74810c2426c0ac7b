// A door on fake services, built in one line by every library and game test.
#pragma once

#include <memory>

#include "doorlib/door.h"
#include "lowlevel/clock_fake.h"
#include "lowlevel/command_runner_fake.h"
#include "lowlevel/console_fake.h"
#include "lowlevel/files_fake.h"
#include "lowlevel/keyboard_fake.h"
#include "lowlevel/line_fake.h"
#include "lowlevel/multitasker_fake.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt {

struct FakePlatform {
  FakeClock clock{18 * 3600 * 10};  // ten in the morning, far from midnight
  FakeKeyboard keyboard;
  FakeConsole console;
  TextBuffer screen;
  FakeLine line;
  FakeMultitasker multitasker{clock};
  FakeFileSystem files;
  FakeCommandRunner commands;

  Platform platform() {
    return Platform{clock, keyboard, console, screen, line, multitasker, files, commands};
  }
};

}  // namespace vornhalt
