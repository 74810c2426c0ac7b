// A door on fake services, built in one line by every library and game test.
#pragma once

#include <memory>

#include "doorlib/door.h"
#include "tests/support/fakes/command_runner_fake.h"
#include "tests/support/fakes/console_fake.h"
#include "lowlevel/text_buffer.h"
#include "tests/support/fakes/clock_fake.h"
#include "tests/support/fakes/files_fake.h"
#include "tests/support/fakes/keyboard_fake.h"
#include "tests/support/fakes/line_fake.h"
#include "tests/support/fakes/multitasker_fake.h"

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
