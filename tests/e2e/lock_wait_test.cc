// The real door waiting for PLAYER.FIL's lock, which another process holds, when the
// caller hangs up: the door must end at once, not when the wait runs out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <string>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"
#include "tests/e2e/harness_socket_door.h"
#include "tests/e2e/harness_telnet.h"

namespace vornhalt::e2e {
namespace {

bool HoldsOpen(pid_t pid, const fs::path& file) {
  std::error_code error;
  const fs::path wanted = fs::canonical(file, error);
  if (error) return false;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code link_error;
    if (fs::read_symlink(entry.path(), link_error) == wanted) return true;
  }
  return false;
}

TEST(LockWaitTest, ACallerWhoHangsUpDuringTheWaitEndsTheDoorAtOnce) {
  DoorDir dir;
  dir.WriteNodeBoard("door32.sys", Door32Sys("Erin Walsh", 2, "5"), "Test Board",
                     "e2e begin.dat\r\n");
  const std::string records = RecordText({"Erin Walsh", "Janie", 700, 100, 0, 25, 15, 10});
  dir.Write("PLAYER.FIL", records);
  // Another node's save, holding the lock for longer than the door waits.
  Fd held(::open((dir / "PLAYER.FIL.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  SocketDoor call({.dir = dir.path(), .args = {"node1/door32.sys"}}, 5);
  DoorProcess& door = call.door();
  CallerLine& caller = call.caller();
  const std::string enter("\r\0", 2);
  // The greeting, the fighter screen, no instructions, then Quit: its save waits.
  for (const auto& [keys, next] :
       {std::pair<std::string, std::string>{"", "e2e begin.dat"}, {enter, "\x1b[15;31H"},
        {enter, "Would you like to see instructions? "}, {"6" + enter, "Main menu"}}) {
    const size_t mark = caller.DataSize();
    caller.Send(keys);
    ASSERT_TRUE(caller.WaitForData(next, mark)) << Printable(caller.Data());
    ASSERT_TRUE(door.WaitIdle());
  }
  caller.Send("Q");
  // The save has begun to wait once the door holds the lock file open; a door that
  // polls the line every 50 ms never looks idle for long, so that is what is watched.
  ASSERT_TRUE(WaitFor([&] { return HoldsOpen(door.pid(), dir / "PLAYER.FIL.lck"); }));
  caller.Close();

  // Well inside the 20 s the wait would last.
  EXPECT_EQ(door.WaitExit(std::chrono::seconds(8)), 0);
  EXPECT_EQ(dir.Read("PLAYER.FIL"), records);
}

}  // namespace
}  // namespace vornhalt::e2e
