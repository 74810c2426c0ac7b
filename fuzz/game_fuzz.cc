// Fuzz target for the whole game on fake services, a caller typing whatever the
// input holds, one byte each time the door waits:
// - the call always ends (through DoorExit, or after RETURN.BAT for a new fighter),
//   well within the caller's time;
// - no command runs, except RETURN.BAT once a new fighter is written;
// - PLAYER.FIL stays whole records; the other callers' records are untouched and the
//   caller's record loads.
//
// Input: byte 0 picks the caller's record (bit 0 none: a new fighter; bits 1-2 the
// money), then the caller's bytes up to the first 0xFF, then the bytes the game's
// random numbers are made from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorlib/door.h"
#include "game/game.h"
#include "game/player_file.h"
#include "game/settings.h"
#include "tests/support/fake_platform.h"
#include "lowlevel/log_file.h"
#include "tests/support/fakes/log_sink_fake.h"

namespace {

using namespace vornhalt;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "game fuzz: %s\n", what);
  std::abort();
}

class BytesRandom : public RandomDraws {
 public:
  explicit BytesRandom(std::string_view bytes) : bytes_(bytes) {}
  void Reseed() override {}
  double Draw() override {
    if (bytes_.empty()) return 0.5;
    const auto b = static_cast<uint8_t>(bytes_[at_++ % bytes_.size()]);
    return b / 256.0;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

std::string Number(int v) { return (v >= 0 ? " " : "") + std::to_string(v) + " \r\n"; }
std::string Record(const std::string& name, const std::string& alias, int money, int health) {
  return name + "\r\n" + alias + "\r\n" + Number(money) + Number(health) + Number(7) +
         Number(25) + Number(15) + Number(10);
}

struct Loaded {
  FileResult result;
  FighterRecord record;
};
Loaded Load(FileSystem& files, std::string_view name) {
  Loaded l;
  l.result = LoadFighter(files, name, l.record);
  return l;
}
bool Same(const Loaded& a, const Loaded& b) {
  const FighterRecord &x = a.record, &y = b.record;
  return a.result == b.result && x.Alias == y.Alias && x.Money == y.Money &&
         x.FullHealth == y.FullHealth && x.Score == y.Score && x.FaceSkill == y.FaceSkill &&
         x.ChestSkill == y.ChestSkill && x.StomachSkill == y.StomachSkill;
}

struct NeverEnds {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool new_fighter = (data[0] & 1) != 0;
  const int moneys[] = {0, 100, 1000, 32767};
  const int money = moneys[(data[0] >> 1) & 3];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\xFF');
  const std::string_view keys = rest.substr(0, split);
  const std::string_view draws = split == std::string_view::npos ? "" : rest.substr(split + 1);

  FakePlatform fake;
  Door door(fake.platform());
  FakeClock& clock = fake.clock;
  FakeLine& line = fake.line;
  FakeMultitasker& multitasker = fake.multitasker;
  FakeFileSystem& files = fake.files;
  FakeCommandRunner& commands = fake.commands;
  BytesRandom random(draws);

  files.files["VORNHALT.CFG"] = "/bbs/door.sys\r\nBoard\r\nspare\r\n 500 \r\n";
  std::string enemies;
  for (int k = 1; k <= 10; ++k)
    enemies += "Foe" + std::to_string(k) + "\r\n " + std::to_string(k * 5) + " \r\n " +
               std::to_string(k * 4) + " \r\n 30 \r\n 1 \r\n " + std::to_string(k * 100) + " \r\n";
  files.files["Enemy.fil"] = enemies;
  files.files["RETURN.BAT"] = "#!/bin/sh\n";
  for (const char* s : {"begin.dat", "Stats.dat", "instruct.dat", "player2.dat", "Player3.dat",
                        "Player4.dat", "Player5.dat", "enemy1.dat", "enemy2.dat", "enemy3.dat"})
    files.files[s] = std::string("[") + s + "]\r\n";
  files.files["PLAYER.FIL"] = Record("Ann Lee", "Ace", 10, 100) +
                              (new_fighter ? "" : Record("John Smith", "Tank", money, 130)) +
                              Record("Cy Dee", "Cat", 1, 2);
  const Loaded ann = Load(files, "Ann Lee"), cy = Load(files, "Cy Dee");

  CallerRecord caller;
  caller.UserName = "John Smith";
  caller.BaudText = "2400 Baud";
  caller.ComPort = "1";
  caller.Graphics = "1";
  caller.TimeLeft = "3";
  int16_t comm_mode = 0, irq = 0;
  const int32_t start = clock.TickCount();
  size_t typed = 0;
  multitasker.on_slice = [&](long) {
    if (clock.TickCount() - start > 10 * 1092) throw NeverEnds{};
    if (line.pending_input() == 0 && typed < keys.size()) line.Receive(keys.substr(typed++, 1));
  };
  FakeLogSink log_events;
  SysopLog log(log_events);
  const GameServices services{files, random, log};
  try {
    door.DoorInit(BuildDoorTexts(caller, 0), BuildDoorSettings(IdleReleaseProbe()), comm_mode, 2,
                  irq);
    RunGame(door, caller, services);
  } catch (const DoorExitRequest& exit) {
    if (exit.status != 0) Fail("the call ended with a status other than 0");
  } catch (const NeverEnds&) {
    Fail("the call never ends");
  }

  for (const FakeCommandRunner::Call& call : commands.calls)
    if (!new_fighter || call.what != "script" || call.path.find("RETURN.BAT") == std::string::npos)
      Fail("a command ran");
  if (commands.calls.size() > 1) Fail("RETURN.BAT ran more than once");

  if (!Same(Load(files, "Ann Lee"), ann) || !Same(Load(files, "Cy Dee"), cy))
    Fail("another caller's record changed");
  const Loaded john = Load(files, "John Smith");
  if (john.result != FileResult::Done && !(new_fighter && commands.calls.empty()))
    Fail("the caller's record does not load");
  if (FindFighter(files, "Nobody") != FileResult::NotFound) Fail("PLAYER.FIL is no longer whole records");
  return 0;
}
