/*
 * Runs WatchConnected against a real socket pair, with the test as the door on one end and a
 * scripted terminal in place of the sysop's. What the door sends before the call waits in the
 * socket; what comes later is sent by steps that the terminal runs inside Wait. The clock moves
 * only when a step or an unscripted wait moves it, so times can be compared exactly. Each test
 * then looks at the returned Watched, the frames drawn and the bytes the door received. The last
 * test checks DoorListKey by itself from a table.
 */
#include "monitor/watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "lowlevel/keyboard.h"

namespace vornhalt {
namespace {

using monitor::MonitorKey;

// The sysop's terminal on a clock of its own: each wait runs the next step of the
// script, or lets the whole wait pass when there is none.
class ScriptedTerminal : public MonitorTerminal {
 public:
  int64_t NowMs() override { return now; }
  void Refresh() override { Shown(); }
  // A changed screen is drawn before the step runs, so a frame carries the time at which the wait
  // began. A step adds no time unless it moves the clock itself; a step that only sends bytes
  // leaves the clock where it was.
  void Wait(int, int64_t timeout_ms, bool) override {
    if (screen().dirty()) Shown();
    waits.push_back(timeout_ms);
    if (!steps.empty()) {
      // Taken off the queue before it runs, so a step may queue further steps without disturbing
      // the one running.
      std::function<void()> step = std::move(steps.front());
      steps.pop_front();
      step();
      return;
    }
    now += timeout_ms;
    // Guards against a watch that never returns, since time here costs nothing and the loop would
    // spin forever. The flag lets the failure and the callback happen once, not on each later
    // wait.
    if (waits.size() > 500 && !stuck) {
      stuck = true;
      ADD_FAILURE() << "the watch did not end";
      if (on_stuck) on_stuck();
    }
  }
  bool KeyWaiting() override { return !keys.empty(); }
  // Call only after KeyWaiting has said yes: front() on an empty deque is undefined.
  MonitorKey ReadKey() override {
    MonitorKey key = keys.front();
    keys.pop_front();
    return key;
  }

  // The bottom row and the top row of each frame drawn, and when.
  struct Frame {
    int64_t at;
    std::string top;
    std::string bottom;
  };
  std::vector<Frame> frames;
  std::deque<std::function<void()>> steps;
  std::deque<MonitorKey> keys;
  // Every timeout asked for, scripted or not; its length is what trips the stuck check.
  std::vector<int64_t> waits;
  int64_t now = 1'000'000;
  std::function<void()> on_stuck;

 private:
  // Copies the rows, because the screen goes on changing after the frame. Clearing the dirty mark
  // keeps Wait from recording the same screen again.
  void Shown() {
    frames.push_back(
        {now, std::string(screen().RowText(0)), std::string(screen().RowText(kScreenRows - 1))});
    screen().ClearDirty();
  }
  bool stuck = false;
};

// The door's end of a monitor socket, written to by the test.
class DoorEnd {
 public:
  DoorEnd() {
    int ends[2];
    // Neither end blocks, so a read with nothing to fetch returns at once instead of hanging the
    // test.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
      ADD_FAILURE() << "socketpair";
    monitor_fd = ends[0];
    door_fd_ = ends[1];
  }
  ~DoorEnd() { Close(); }
  void Send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to an end already closed into a failed check rather than a
    // SIGPIPE that kills the test program.
    ASSERT_EQ(send(door_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void Close() {
    if (door_fd_ >= 0) close(door_fd_);
    // The -1 makes a second Close harmless, which the destructor relies on after a test has closed
    // the door itself.
    door_fd_ = -1;
  }
  // Everything the monitor sent so far.
  std::string Received() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    // Stops at 0 (the watch closed its end) or -1 (nothing more queued). Reading uses the bytes
    // up, so a second call returns only what came since. Bytes sent before the watch closed its
    // end can still be read.
    while (door_fd_ >= 0 && (n = recv(door_fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      all.append(buffer, static_cast<size_t>(n));
    return all;
  }

  int monitor_fd = -1;  // handed to the watch, which closes it

 private:
  int door_fd_ = -1;
};

std::string ScreenSaying(const std::string& top_row) {
  TextBuffer screen;
  // FastPrint counts rows and columns from 1, RowText counts rows from 0, so this text is read
  // back as RowText(0).
  screen.FastPrint(top_row, 1, 1, 0x07);
  return monitor::EncodeScreen(screen);
}

// A change of a screen, which comes only after a whole one.
std::string Changed() {
  TextBuffer before, after;
  after.FastPrint("x", 1, 1, 0x07);
  return monitor::EncodeChanges(after, before);
}

std::string Worded(const std::string& word) {
  // Padded to the full width because the tests compare whole rows: a leftover character from a
  // longer earlier message would fail them.
  std::string row = " " + word;
  row.resize(kScreenCols, ' ');
  return row;
}

const std::string kBlankRow(kScreenCols, ' ');

TEST(WatchTest, TheDoorsScreenShowsTheHintForAWhileThenTheCallsLastScreenAndWhy) {
  ScriptedTerminal t;
  DoorEnd door;
  door.Send(ScreenSaying("arena"));
  const int64_t start = t.now;
  // Nothing happens for ten seconds, then the call ends.
  t.steps.push_back([&] { t.now += 4000; });
  t.steps.push_back([&] { t.now += 6000; });
  t.steps.push_back([&] { door.Send(monitor::EncodeEnd("Returning to BBS...")); });
  const Watched watched = WatchConnected(t, door.monitor_fd, "Ann Lee");

  EXPECT_EQ(watched.note, "Call ended: Returning to BBS...");
  EXPECT_FALSE(watched.handed_over);
  // Stops the test here if frames are missing, as front(), back() and frames[1] below need them.
  ASSERT_GE(t.frames.size(), 3u);
  EXPECT_EQ(t.frames.front().top.substr(0, 5), "arena");
  EXPECT_EQ(t.frames.front().bottom, Worded("Ctrl+] detaches, the door runs on"));
  // The hint goes once its three seconds are over.
  EXPECT_EQ(t.frames[1].bottom, kBlankRow);
  // Not an exact time: the first step jumps 4000 ms at once, past the end of the hint.
  EXPECT_GE(t.frames[1].at, start + kNoteMs);
  EXPECT_EQ(t.frames.back().top.substr(0, 5), "arena");
  EXPECT_EQ(t.frames.back().bottom, Worded("Call ended: Returning to BBS..."));
  // With no key the last screen stays up its two seconds.
  EXPECT_EQ(t.now, start + 10000 + kEndShownMs);
  // The monitor said it was attaching, and nothing more.
  EXPECT_EQ(door.Received(), monitor::EncodeAttach());
}

TEST(WatchTest, AKeyCutsTheEndedCallsLastScreenShortAndStaysTheMonitors) {
  ScriptedTerminal t;
  DoorEnd door;
  // Screen and end go out in one send, so the watch has to tell two messages apart in one run of
  // bytes.
  door.Send(ScreenSaying("arena") + monitor::EncodeEnd("Hanging Up..."));
  t.steps.push_back([&] {
    t.now += 500;
    t.keys.push_back({'x', false});
    t.keys.push_back({'y', false});
  });
  const int64_t start = t.now;
  const Watched watched = WatchConnected(t, door.monitor_fd, "Ann Lee");
  EXPECT_EQ(watched.note, "Call ended: Hanging Up...");
  // Only the step's 500 ms have passed, so none of kEndShownMs was waited out.
  EXPECT_EQ(t.now, start + 500);
  // Both keys are gone, not just the one that ended the wait, so none is left over for whatever
  // reads the keyboard next.
  EXPECT_TRUE(t.keys.empty());
  EXPECT_EQ(door.Received(), monitor::EncodeAttach());
}

TEST(WatchTest, KeysGoToTheDoorAltJIsRefusedAndCtrlBracketDetaches) {
  ScriptedTerminal t;
  DoorEnd door;
  door.Send(ScreenSaying("arena"));
  t.steps.push_back([&] {
    t.keys.push_back({'a', false});
    t.keys.push_back({-scan::kAltJ, true});
    t.keys.push_back({-scan::kAltC, true});
  });
  // Gives the watch one more wait before the detach key, and Wait draws a changed screen first, so
  // the refusal gets its frame.
  t.steps.push_back([&] { t.now += 100; });
  t.steps.push_back([&] { t.keys.push_back({kDetachKey, false}); });
  const Watched watched = WatchConnected(t, door.monitor_fd, "Ann Lee");
  EXPECT_EQ(watched.note, "Left the door of Ann Lee running.");
  // Alt+C follows the refused Alt+J and still arrives, so a refusal does not hold up later keys.
  // The detach key is not sent on either.
  EXPECT_EQ(door.Received(), monitor::EncodeAttach() + monitor::EncodeKey({'a', false}) +
                                 monitor::EncodeKey({-scan::kAltC, true}));
  bool refused_shown = false;
  for (const ScriptedTerminal::Frame& f : t.frames)
    refused_shown |=
        f.bottom == Worded("Alt+J refused: a headless door has no terminal for a shell");
  EXPECT_TRUE(refused_shown);
}

TEST(WatchTest, ADoorThatSendsNoScreenIsLeftAfterItsWait) {
  ScriptedTerminal t;
  DoorEnd door;
  const int64_t start = t.now;
  const Watched watched = WatchConnected(t, door.monitor_fd, "Ann Lee");
  EXPECT_EQ(watched.note, "The door did not answer; left it.");
  // With no steps each wait adds its whole timeout, so a last wait not cut to the time left would
  // overshoot this sum.
  EXPECT_EQ(t.now, start + kScreenWaitMs);           // no wait went past the deadline
  for (const ScriptedTerminal::Frame& f : t.frames)  // nothing of a door was shown
    EXPECT_EQ(f.bottom, kBlankRow);
}

TEST(WatchTest, TheWatchEndsWhenTheDoorGoesMisbehavesOrHandsTheCallOn) {
  struct Case {
    const char* what;
    std::string sent;
    // kClosedFirst closes before the watch starts, kClosedOnceAttached in its first wait. With
    // kOpen the bytes sent must end the watch by themselves.
    enum { kOpen, kClosedFirst, kClosedOnceAttached } close;
    const char* note;
    bool handed_over;
  };
  const Case cases[] = {
      {"closed before the monitor attached", "", Case::kClosedFirst, "That door has ended.", false},
      {"closed before a screen", "", Case::kClosedOnceAttached, "The door went away.", false},
      {"closed after a screen", ScreenSaying("arena"), Case::kClosedOnceAttached,
       "The door went away.", false},
      {"bytes no door sends", std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8), Case::kOpen,
       "The door sent what no door sends; left it.", false},
      {"changes before a screen", Changed(), Case::kOpen,
       "The door sent what no door sends; left it.", false},
      {"handed on", ScreenSaying("arena") + monitor::EncodeHandOver("handed on to RETURN.BAT"),
       Case::kOpen, "The call went on: handed on to RETURN.BAT", true},
  };
  for (const Case& c : cases) {
    ScriptedTerminal t;
    DoorEnd door;
    if (!c.sent.empty()) door.Send(c.sent);
    if (c.close == Case::kClosedFirst) door.Close();
    if (c.close == Case::kClosedOnceAttached) t.steps.push_back([&door] { door.Close(); });
    // Lets a watch that hangs see its door close, so one bad case fails and the table goes on.
    t.on_stuck = [&door] { door.Close(); };
    const int64_t start = t.now;
    const Watched watched = WatchConnected(t, door.monitor_fd, "Ann Lee");
    EXPECT_EQ(watched.note, c.note) << c.what;
    EXPECT_EQ(watched.handed_over, c.handed_over) << c.what;
    EXPECT_LT(t.now, start + kScreenWaitMs) << c.what << ": at once, with no wait";
    if (c.handed_over) {
      EXPECT_EQ(watched.last_screen.RowText(0).substr(0, 5), "arena");
    }
  }
}

// The rows with a count of 0 matter because the count is unsigned: count - 1 would wrap to a huge
// number and let the light move.
TEST(DoorListKeyTest, QuitRelistWatchAndTheLightWithinTheList) {
  struct Case {
    int16_t key;
    size_t count, selected;
    ListKey action;
    size_t selected_after;
  };
  const Case cases[] = {
      {'q', 3, 1, ListKey::Quit, 1},
      {'Q', 3, 1, ListKey::Quit, 1},
      {27, 0, 0, ListKey::Quit, 0},
      {'r', 3, 1, ListKey::Relist, 1},
      {'R', 0, 0, ListKey::Relist, 0},
      {'\r', 3, 2, ListKey::Watch, 2},
      {'\r', 0, 0, ListKey::None, 0},  // no door to watch
      {-scan::kUp, 3, 1, ListKey::None, 0},
      {-scan::kUp, 3, 0, ListKey::None, 0},  // the top stays lit
      {-scan::kDown, 3, 1, ListKey::None, 2},
      {-scan::kDown, 3, 2, ListKey::None, 2},  // so does the bottom
      {-scan::kDown, 0, 0, ListKey::None, 0},
      {'x', 3, 1, ListKey::None, 1},
  };
  for (const Case& c : cases) {
    // A copy, since DoorListKey changes it in place and the table is const.
    size_t selected = c.selected;
    EXPECT_EQ(DoorListKey(c.key, c.count, selected), c.action) << c.key << " of " << c.count;
    EXPECT_EQ(selected, c.selected_after) << c.key << " of " << c.count;
  }
}

}  // namespace
}  // namespace vornhalt
