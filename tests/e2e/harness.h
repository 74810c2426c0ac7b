// Tools for end-to-end tests of the real door program: a scratch door directory, the
// door started as a BBS starts it (on a pseudo-terminal, or with no terminal at all,
// with descriptors of our choosing inherited), the sysop's console read back through
// tmux, and a caller's end of the line rendered by the library's own interpreter.
//
// Every object here cleans up after itself in its destructor, also when a test fails
// half-way: processes are killed (their whole process group), threads joined,
// descriptors closed, directories removed.
//
// Nothing sleeps for a fixed time: wait with WaitFor (or the Wait* members built on
// it) for what you expect, with a generous deadline that only a failure reaches.
// Type a key only once the door waits for it (WaitIdle, or Answer, which waits for
// that first): a key that arrives while a screen file is still going out is
// swallowed by the display.
//
// A typical test, a stdio door (the caller on the door's own pseudo-terminal):
//
//   DoorDir dir;                                   // door/ copied, ./vornhalt linked
//   dir.Write("door.sys", DoorSys("Jane Doe"));
//   DoorProcess door({.dir = dir.path(), .args = {"door.sys"},
//                     .env = {{"VORNHALT_LINE", "stdio"}}});
//   ASSERT_TRUE(door.WaitForOutput("alias to be? "));
//   ASSERT_TRUE(door.Answer("Rex\r", "Press Enter"));  // typed once the door waits
//   CallerScreen screen;
//   door.Render(screen);                           // what the caller's terminal shows
//
// A socket door as packages start one: SocketDoor (a socket pair, the door headless
// with its end inherited, the test's end a CallerLine); for other set-ups a
// LoopbackListener, the door's end passed in SpawnOptions::inherit (or
// VORNHALT_LINE=connect:...), the test's end in a CallerLine. The sysop's console:
// TmuxConsole, read back with Screen().
//
// Each part has its own header; this one brings them all in:
//   harness_basics.h       WaitFor and the deadline, whole files, text for messages
//   harness_descriptors.h  Fd, socket pairs, loopback connections, ByteCollector
//   harness_screens.h      CallerScreen
//   harness_telnet.h       TelnetDecoder, CallerLine
//   harness_processes.h    DoorProcess and how it is started, WaitIdle
//   harness_socket_door.h  the headless socket door with its caller
//   harness_tmux.h         TmuxConsole
//   harness_door_dir.h     DoorDir, PLAYER.FIL records, drop files
#pragma once

#include "tests/e2e/harness_basics.h"
#include "tests/e2e/harness_descriptors.h"
#include "tests/e2e/harness_door_dir.h"
#include "tests/e2e/harness_processes.h"
#include "tests/e2e/harness_screens.h"
#include "tests/e2e/harness_socket_door.h"
#include "tests/e2e/harness_telnet.h"
#include "tests/e2e/harness_tmux.h"
