// The whole game on fake services: a caller who types only when the door waits, a
// scripted generator, and files held in memory.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game.h"
#include "tests/game/player_record.h"
#include "tests/game/program_init.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fakes/log_sink_fake.h"

namespace vornhalt {

// Hands out the numbers it is given, in order, and counts the re-seeds.
class ScriptedRandom : public RandomDraws {
 public:
  void Reseed() override { ++reseeds; }
  double Draw() override {
    if (draws.empty()) {
      ADD_FAILURE() << "the game drew more numbers than the test gave";
      return 0.0;
    }
    double r = draws.front();
    draws.pop_front();
    return r;
  }
  std::deque<double> draws;
  int reseeds = 0;
};

class GameFixture : public ::testing::Test {
 protected:
  GameFixture() {
    files()["VORNHALT.CFG"] = "/bbs/node1/door.sys  extra\r\nMy Board\r\nspare\r\n 500 \r\n";
    files()["Enemy.fil"] = Opponents();
    files()["RETURN.BAT"] = "#!/bin/sh\nexec ./vornhalt \"$@\"\n";
    for (const char* s : {"begin.dat", "Stats.dat", "instruct.dat", "player2.dat",
                          "Player3.dat", "Player4.dat", "Player5.dat", "enemy1.dat",
                          "enemy2.dat", "enemy3.dat"})
      files()[s] = std::string("[") + s + "]";
    caller.UserName = "John Smith";
    door.fake.multitasker.on_slice = [this](long) { Feed(); };
  }

  // Ten opponents: a harmless one first (3 health, reward 50), a crusher second.
  static std::string Opponents() {
    std::string text = "Dummy\r\n 3 \r\n 0 \r\n 0 \r\n 0 \r\n 50 \r\n";
    text += "Crusher\r\n 500 \r\n 200 \r\n 200 \r\n 200 \r\n 1000 \r\n";
    text += "Sparrer\r\n 40 \r\n 10 \r\n 20 \r\n 30 \r\n 60 \r\n";
    for (int k = 4; k <= 10; ++k)
      text += "Foe" + std::to_string(k) + "\r\n 10 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n";
    return text;
  }

  std::map<std::string, std::string>& files() { return door.fake.files.files; }
  std::string& player_file() { return files()["PLAYER.FIL"]; }

  // What the caller types, one key at a time, each only once the door waits.
  void Keys(const std::string& keys) {
    for (char c : keys) steps_.push_back([this, c] { door.fake.keyboard.Type(static_cast<uint8_t>(c)); });
  }
  // Something that happens while the door waits (the sysop edits a file, say).
  void Then(std::function<void()> action) { steps_.push_back(std::move(action)); }

  // Runs the call to its end; true when it ended by a DoorExitRequest with status 0.
  bool Play() {
    InitAsTheProgram(door, CallerSetup{caller.UserName});
    log.SetCaller(caller);
    GameServices services{door.fake.files, random, log, bulletins};
    try {
      RunGame(door.door, caller, services);
    } catch (const DoorExitRequest& exit) {
      EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps were never taken";
      return exit.status == 0;
    }
    return false;
  }

  // Everything sent to the caller.
  const std::string& sent() const { return door.fake.line.sent(); }
  bool Shown(const std::string& text) const { return sent().find(text) != std::string::npos; }
  // True when the texts were sent in this order.
  bool InOrder(const std::vector<std::string>& texts) const {
    size_t at = 0;
    for (const std::string& t : texts) {
      size_t found = sent().find(t, at);
      if (found == std::string::npos) {
        ADD_FAILURE() << "not sent (in order): " << t << "\nafter: " << ::testing::PrintToString(sent().substr(at, 400));
        return false;
      }
      at = found + t.size();
    }
    return true;
  }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = sent().find(text); at != std::string::npos; at = sent().find(text, at + 1))
      ++n;
    return n;
  }

  DoorFixture door;
  CallerRecord caller;
  ScriptedRandom random;
  FakeLogSink log_events;  // the sysop's log, event by event
  SysopLog log{log_events};
  Bulletins* bulletins = nullptr;  // a test that looks at the bulletins sets it

 private:
  void Feed() {
    while (!steps_.empty() && door.fake.keyboard.pending() == 0) {
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
    }
  }
  std::deque<std::function<void()>> steps_;
};

}  // namespace vornhalt
