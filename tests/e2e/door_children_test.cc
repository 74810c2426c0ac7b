// What the programs the real door starts get of the caller's line: the sysop's
// shell runs beside a live call and must not be able to reach the caller.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_telnet.h"
#include "tests/e2e/harness_tmux.h"

namespace vornhalt::e2e {
namespace {

TEST(DoorChildrenTest, TheSysopsShellGetsNeitherTheCallersSocketNorItsAddress) {
  DoorDir dir;
  dir.WriteNodeBoard("door32.sys", Door32Sys("Erin Walsh", 2, "3"), "Test Board",
                     "e2e begin.dat\r\n");
  dir.Write("PLAYER.FIL", RecordText({"Erin Walsh", "Janie", 700, 100, 0, 25, 15, 10}));
  LoopbackListener listener;
  // The BBS's part: the caller's socket on descriptor 3, open across exec, and named
  // in the door's environment too.
  TmuxConsole console(
      {.dir = dir.path(),
       .program = "bash",
       .args = {"-c", "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port()) +
                          " && exec ./vornhalt node1/door32.sys"},
       .env = {{"VORNHALT_LINE", "telnet-fd:3"}, {"SHELL", "/bin/sh"}}});
  Fd accepted = listener.Accept();
  ASSERT_TRUE(accepted.valid()) << console.ScreenText();
  CallerLine caller(std::move(accepted), CallerLine::Protocol::Telnet);
  ASSERT_TRUE(caller.WaitForData("e2e begin.dat"));
  ASSERT_TRUE(console.WaitIdle());

  console.Keys({"M-j"});
  ASSERT_TRUE(console.WaitIdle());
  // Descriptor 3 in the shell: the caller's socket if it leaked, else not open.
  console.Type("(echo leaked >&3) 2>/dev/null; echo \"fd3=$? line=${VORNHALT_LINE-unset}\" "
               "> shell.txt; exit");
  console.Keys({"Enter"});
  ASSERT_TRUE(WaitFor([&] { return dir.Exists("shell.txt"); })) << console.ScreenText();
  EXPECT_TRUE(WaitFor([&] { return dir.Read("shell.txt") == "fd3=1 line=unset\n"; }))
      << dir.Read("shell.txt");

  // Back in the door, the call goes on on the same socket; the sysop sends the
  // caller back to the BBS.
  ASSERT_TRUE(caller.WaitForData("Returned from DOS")) << Printable(caller.Data());
  ASSERT_TRUE(console.WaitIdle());
  console.Keys({"M-x"});
  EXPECT_EQ(console.WaitExit(), 0);
  EXPECT_EQ(caller.Data().find("leaked"), std::string::npos) << Printable(caller.Data());
}

}  // namespace
}  // namespace vornhalt::e2e
