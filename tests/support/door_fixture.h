// A door on fake services, with the texts and settings of a door on this library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doorlib/door.h"
#include "tests/support/fake_platform.h"

namespace vornhalt {

struct CallerSetup {
  std::string user_name = "John Smith";
  std::string baud = "2400 Baud";
  std::string com_port = "1";
  std::string graphics = "1";
  std::string time_left = "30";
};

DoorTexts StandardDoorTexts(const CallerSetup& caller);
DoorSettings StandardDoorSettings();

class DoorFixture {
 public:
  DoorFixture() : DoorFixture(fake.line, fake.files) {}
  // A door whose line and files are the test's own (to record or throttle them).
  DoorFixture(Line& line, FileSystem& files)
      : door(Platform{fake.clock, fake.keyboard, fake.console, fake.screen, line, fake.multitasker,
                      files, fake.commands},
             [this](std::string_view what) { notes.emplace_back(what); }) {}

  // DoorInit as a door program calls it (CommMode 0, RTS/CTS, IRQ 0).
  void Init(const CallerSetup& caller = {}) { Init(caller, StandardDoorSettings()); }
  void Init(const CallerSetup& caller, const DoorSettings& settings);
  void InitWith(const DoorTexts& texts, const DoorSettings& settings);

  // Runs an operation that must end the call; true when it did.
  template <typename Fn>
  bool Exits(Fn&& fn) {
    try {
      fn();
    } catch (const DoorExitRequest&) {
      return true;
    }
    return false;
  }

  // The characters of a screen row, 1-based.
  std::string Row(int row) const { return std::string(fake.screen.RowText(row - 1)); }
  Cell At(int row, int col) const { return fake.screen.At(row - 1, col - 1); }

  FakePlatform fake;
  std::vector<std::string> notes;  // what the door told the sysop's log
  Door door;
};

}  // namespace vornhalt
