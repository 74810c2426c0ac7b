/*
 * Checks the lines that go to the sysop's log. SysopLog puts the node and name from the last
 * SetCaller in front of an event's text and passes the result to its sink, here a fake that keeps
 * the lines in order for comparing. The node comes from the record's Node and CommandTail, the
 * same pair NodeOfCall takes. The texts for call start, call end and console events come from free
 * functions that return a string, so those tests need no log or sink.
 */
#include "game/sysop_log.h"

#include <gtest/gtest.h>

#include "game/dropfile.h"
#include "game/monitor_info.h"
#include "tests/support/fakes/log_sink_fake.h"

namespace vornhalt {
namespace {

TEST(SysopLogTest, EventsNameTheNodeAndTheCallerOnceKnown) {
  FakeLogSink sink;
  SysopLog log(sink);
  log.Event("no call: ERROR: /BBS/DOOR.SYS not found");
  CallerRecord caller;
  caller.UserName = "Jane Doe";
  caller.Node = " 2 ";
  log.SetCaller(caller);
  log.Event("call end: quit");
  // A second SetCaller replaces the prefix. With no node to be found the "node 2, " part goes and
  // the name stays.
  caller.Node = "";
  log.SetCaller(caller);
  log.Event("call end: quit");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"no call: ERROR: /BBS/DOOR.SYS not found",
                                                   "node 2, Jane Doe: call end: quit",
                                                   "Jane Doe: call end: quit"}));
}

// The node in the log is the one the monitors' list shows for the call.
TEST(SysopLogTest, TheNodeIsTheOneTheMonitorsShow) {
  struct Case {
    const char* node;
    const char* tail;
    const char* prefix;
  };
  // A number above zero in the node field wins over the path: "02" under node7 gives 2, and "4x"
  // reads as 4. An empty or zero field falls back on the directory, so node12 gives 12. The 1 in
  // DORINFO1.DEF is not taken for a node.
  const Case cases[] = {
      {"02", "/bbs/node7/door.sys", "node 2, "},
      {"", "/bbs/node3/DORINFO1.DEF", "node 3, "},
      {"0", "/bbs/node12/door.sys", "node 12, "},
      {"4x", "door.sys", "node 4, "},
      {"", "door.sys", ""},
      {"0", "/bbs/door.sys", ""},
  };
  for (const Case& c : cases) {
    FakeLogSink sink;
    SysopLog log(sink);
    CallerRecord caller;
    caller.UserName = "Jane Doe";
    caller.Node = c.node;
    caller.CommandTail = c.tail;
    log.SetCaller(caller);
    log.Event("x");
    EXPECT_EQ(sink.events, std::vector<std::string>{std::string(c.prefix) + "Jane Doe: x"})
        << c.node << " " << c.tail;
    // NodeOfCall returns 0 for a call without a node, which must go with an empty prefix in the
    // log.
    const uint16_t shown = NodeOfCall(c.node, c.tail);
    EXPECT_EQ(shown == 0 ? "" : "node " + std::to_string(shown) + ", ", c.prefix) << c.tail;
  }
}

TEST(SysopLogTest, TheCallStartSaysHowTheCallCame) {
  struct Case {
    DropFamily family;
    const char* tail;
    // Minutes are text in the record: " 45" loses its blank and an empty field counts as 0.
    const char* minutes;
    const char* line_kind;
    const char* expected;
  };
  const Case cases[] = {
      {DropFamily::DoorSys, "/bbs/node1/door.sys", "60", "stdio",
       "call start: DOOR.SYS /bbs/node1/door.sys, line stdio, 60 minutes, VORNHALT 9.8.7"},
      {DropFamily::Door32Sys, "/bbs/node2/door32.sys", " 45", "telnet-fd:5",
       "call start: DOOR32.SYS /bbs/node2/door32.sys, line telnet-fd:5, 45 minutes, VORNHALT 9.8.7"},
      {DropFamily::DorinfoDef, "DORINFO1.DEF", "", "serial port 2",
       "call start: DORINFO*.DEF DORINFO1.DEF, line serial port 2, 0 minutes, VORNHALT 9.8.7"},
      {DropFamily::BbsdevDrp, "/bbs/node4/bbsdev.drp", "29", "stdio",
       "call start: BBSDEV.DRP /bbs/node4/bbsdev.drp, line stdio, 29 minutes, VORNHALT 9.8.7"},
      {DropFamily::Local, "", "20", "none", "call start: local game, line none, 20 minutes, VORNHALT 9.8.7"},
  };
  for (const Case& c : cases) {
    CallerRecord caller;
    caller.DropFileType = c.family;
    caller.CommandTail = c.tail;
    caller.TimeLeft = c.minutes;
    EXPECT_EQ(CallStartEvent(caller, c.line_kind, "9.8.7"), c.expected);
  }
}

TEST(SysopLogTest, TheCallStartSaysTheNameWasCut) {
  CallerRecord caller;
  caller.DropFileType = DropFamily::DoorSys;
  caller.CommandTail = "door.sys";
  caller.TimeLeft = "60";
  caller.UserName = std::string(10922, '?');
  // The record holds the name after the cut, and this field its length before it. The cases above
  // leave the field alone and get no notice.
  caller.UserNameCutFrom = 12000;
  EXPECT_EQ(CallStartEvent(caller, "stdio", "1.0.0"),
            "call start: DOOR.SYS door.sys, line stdio, 60 minutes, VORNHALT 1.0.0; the drop file's name of "
            "12000 bytes cut to 10922, the longest PLAYER.FIL holds");
}

TEST(SysopLogTest, TheCallEndSaysWhyALineNeverCarriedTheCaller) {
  const std::string why = "no carrier on /dev/ttyS0 when the call began";
  EXPECT_EQ(CallEndEvent("lost carrier", why),
            "call end: lost carrier (no carrier on /dev/ttyS0 when the call began)");
  EXPECT_EQ(CallEndEvent("lost carrier", ""), "call end: lost carrier");
  // Any other end is not a line that failed at the start.
  EXPECT_EQ(CallEndEvent("quit", why), "call end: quit");
  // An end without a stated cause still gets a word, and the empty reason adds no brackets.
  EXPECT_EQ(CallEndEvent("", ""), "call end: ended");
}

TEST(SysopLogTest, TheConsoleVerdictSaysWhatTheDoorDoesAndWhy) {
  const ConsoleVerdict verdict{ConsoleOwner::kMaybeCaller, "the door leads the session"};
  EXPECT_EQ(ConsoleVerdictEvent(verdict, true),
            "console: none, the door runs headless (watch it with vornhalt-monitor): the door "
            "leads the session");
  EXPECT_EQ(ConsoleVerdictEvent(verdict, false),
            "console: the local call shows on the door's terminal without the sysop's shell: "
            "the door leads the session");
  // The third argument, left out above, adds the advice about the serial port after the reason.
  EXPECT_EQ(ConsoleVerdictEvent(verdict, true, true),
            "console: none, the door runs headless (watch it with vornhalt-monitor): the door "
            "leads the session; the call goes to the serial port the drop file names, so if "
            "the caller is on that terminal, the door needs VORNHALT_LINE=stdio");
}

}  // namespace
}  // namespace vornhalt
