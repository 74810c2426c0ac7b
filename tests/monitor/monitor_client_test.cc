/*
 * Covers the monitor's side of watching doors: where a key goes, how doors are listed and chosen,
 * how a door's messages become a screen, and how keys wait for a slow door. Two listing cases run
 * a real MonitorServer, which answers only when Wake is called, so a thread polls its WakeFd while
 * ListDoors waits on the main thread. The other cases need no server and use hand-made lists,
 * encoded messages or a socket pair.
 */
#include "monitor/monitor_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>

#include "lowlevel/keyboard.h"
#include "lowlevel/monitor_server.h"
#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

namespace fs = std::filesystem;
using monitor::DoorInfo;
using monitor::MonitorKey;

TEST(MonitorKeysTest, CtrlBracketDetachesAltJIsRefusedTheRestGoesToTheDoor) {
  struct Case {
    MonitorKey key;
    KeyRoute route;
  };
  // An Alt key is its negated scan code together with the flag. Both must match for the refusal,
  // while other Alt keys pass through to the door.
  const Case cases[] = {
      {{kDetachKey, false}, KeyRoute::Detach},
      {{-scan::kAltJ, true}, KeyRoute::Refuse},
      {{-scan::kAltH, true}, KeyRoute::Forward},
      {{-scan::kAltC, true}, KeyRoute::Forward},
      {{-scan::kAltEquals, true}, KeyRoute::Forward},
      {{'j', false}, KeyRoute::Forward},
      {{27, false}, KeyRoute::Forward},  // Esc ends a chat
      {{-scan::kAltJ, false}, KeyRoute::Forward},  // scan 36 without Alt is not the shell key
  };
  for (const Case& c : cases) EXPECT_EQ(RouteKey(c.key), c.route) << c.key.code << " " << c.key.alt;
}

TEST(DoorListTest, ADoorIsFoundByProcessIdFirstThenByNode) {
  // The numbers in each entry start with process id and node, the two that FindDoor looks at.
  const std::vector<ListedDoor> doors = {
      {"a", {500, 2, 10, 0, "stdio", "Ann"}},
      {"b", {2, 7, 10, 0, "stdio", "Bob"}},  // pid 2 (as unlikely as it is) beats node 2
      {"c", {900, 0, 10, 0, "local", "Cy"}},
  };
  EXPECT_EQ(FindDoor(doors, 500), 0u);
  EXPECT_EQ(FindDoor(doors, 2), 1u);
  // No process has id 7, so the search falls through to the nodes and finds Bob by his.
  EXPECT_EQ(FindDoor(doors, 7), 1u);
  EXPECT_EQ(FindDoor(doors, 0), std::nullopt);  // node 0 is "no node"
  EXPECT_EQ(FindDoor(doors, 3), std::nullopt);
}

TEST(DoorListTest, TheListShowsEachDoorAndLightsTheChosenOne) {
  // The fourth number is shown as minutes and seconds: 75 becomes 1:15 and 3 becomes 0:03. Node 0
  // is shown as a dash, and a third number of -1 is printed as it is.
  const std::vector<ListedDoor> doors = {
      {"a", {500, 2, 57, 75, "telnet-fd", "Jane Doe"}},
      {"b", {600, 0, -1, 3, "local", "Sysop"}},
  };
  TextBuffer screen;
  DrawDoorList(screen, doors, 1, "Call ended: Returning to BBS...");
  const std::string first(screen.RowText(3)), second(screen.RowText(4));
  for (const char* part : {"Jane Doe", "2", "telnet-fd", "57", "1:15"})
    EXPECT_NE(first.find(part), std::string::npos) << part << " in " << first;
  for (const char* part : {"Sysop", "-", "local", "-1", "0:03"})
    EXPECT_NE(second.find(part), std::string::npos) << part << " in " << second;
  EXPECT_NE(screen.At(4, 5).attr, screen.At(3, 5).attr);  // the bar is on the second
  EXPECT_NE(std::string(screen.RowText(22)).find("Call ended: Returning to BBS..."),
            std::string::npos);

  // Drawn over the same buffer on purpose: row 4 held the Sysop door and must now show the empty
  // list's text.
  DrawDoorList(screen, {}, 0, "");
  EXPECT_NE(std::string(screen.RowText(4)).find("No door is running here."), std::string::npos);
}

TEST(DoorViewTest, MessagesOutOfOrderOrMalformedEndTheWatch) {
  TextBuffer door;
  door.FastPrint("Arena", 1, 1, 7);
  TextBuffer changed = door;
  // One changed cell, "Arena" to "arena", lets the row's text tell whether the changes were
  // applied.
  changed.Put(0, 0, 'a', 7);
  struct Case {
    const char* what;
    std::string bytes;
    DoorView::State state;
  };
  const Case cases[] = {
      {"info, screen, changes", monitor::EncodeInfo({1, 0, 1, 0, "stdio", "X"}) +
                                    monitor::EncodeScreen(door) + monitor::EncodeChanges(changed, door),
       DoorView::State::Watching},
      {"changes before any screen", monitor::EncodeChanges(changed, door), DoorView::State::Broken},
      {"the end", monitor::EncodeScreen(door) + monitor::EncodeEnd("No Carrier"),
       DoorView::State::Ended},
      {"handed over", monitor::EncodeScreen(door) + monitor::EncodeHandOver("RETURN.BAT"),
       DoorView::State::HandedOver},
      {"a key, which doors never send", monitor::EncodeKey({'a', false}), DoorView::State::Broken},
      {"noise", "\x01\x02\x03", DoorView::State::Broken},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh view and one Feed with the whole stream, so the result is the state
    // after the last message in it.
    DoorView view;
    EXPECT_EQ(view.Feed(c.bytes), c.state) << c.what;
  }
  // After the hand-over nothing more is taken from that door.
  DoorView handed;
  // Feeds a valid screen first, so the changes sent next would apply if the hand-over did not stop
  // them. The capital A below shows they were ignored.
  handed.Feed(monitor::EncodeScreen(door) + monitor::EncodeHandOver("handed on"));
  EXPECT_EQ(handed.Feed(monitor::EncodeChanges(changed, door)), DoorView::State::HandedOver);
  EXPECT_EQ(handed.screen().RowText(0).substr(0, 5), "Arena");
  EXPECT_EQ(handed.end_reason(), "handed on");
  DoorView view;
  view.Feed(monitor::EncodeScreen(door) + monitor::EncodeChanges(changed, door) +
            monitor::EncodeEnd("  Returning to BBS..."));
  EXPECT_EQ(view.screen().RowText(0).substr(0, 5), "arena");
  // The leading blanks of the reason come through untouched.
  EXPECT_EQ(view.end_reason(), "  Returning to BBS...");
}

TEST(DoorListTest, OnlyDoorsThatAnswerAreListed) {
  TempDir dir{"vh-list"};
  const std::string sockets = (dir.path() / kMonitorDir).string();
  TextBuffer screen;
  MonitorServer::Options options;
  options.dir = sockets;
  options.info = [] { return DoorInfo{static_cast<uint32_t>(getpid()), 4, 30, 1, "fd", "Ann"}; };
  auto server = MonitorServer::Open(screen, options);
  ASSERT_NE(server, nullptr);
  // A socket nobody listens on, of a process that still lives (so it is kept).
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%d.sock", sockets.c_str(), getppid());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The file stays after the close, but nobody listens on it, so a connect to it is refused at
  // once.
  close(stale);

  // The door answers from its sleep; here a thread stands in for that sleep.
  std::atomic<bool> stop{false};
  // ListDoors blocks this thread, and the server would never answer if it were served from here
  // too. The 5 ms poll lets the loop notice stop soon after it is set.
  std::thread door([&] {
    while (!stop) {
      pollfd p{server->WakeFd(), POLLIN, 0};
      if (poll(&p, 1, 5) > 0) server->Wake();
    }
  });
  const DoorList list = ListDoors(DoorSockets::Open(sockets, MonitorUsersFor(sockets)), 2000);
  stop = true;
  // The thread uses server and stop, so it must have ended before either goes out of scope.
  door.join();
  // The dead socket is passed over silently: it is not a refusal and gives the user nothing to
  // read.
  EXPECT_EQ(list.problem, "");
  const std::vector<ListedDoor>& doors = list.doors;
  ASSERT_EQ(doors.size(), 1u);
  EXPECT_EQ(doors[0].info, (DoorInfo{static_cast<uint32_t>(getpid()), 4, 30, 1, "fd", "Ann"}));
  EXPECT_EQ(doors[0].socket_name, fs::path(server->socket_path()).filename().string());
}

TEST(DoorListTest, AHandedOverCallIsFollowedToTheSameCallersDoorOnTheSameNode) {
  const DoorInfo from{100, 2, 30, 0, "telnet-fd", "Ann Lee"};
  struct Case {
    const char* what;
    std::vector<uint32_t> pids;
    std::vector<uint16_t> nodes;
    std::vector<std::string> names;
    std::optional<size_t> found;
  };
  // The expected value is an index into the list. In the first row 90 has the right caller but
  // node 1, so 130 at index 1 is found. In the last, 120 wins over 150 by its lower process id,
  // although it stands later.
  const Case cases[] = {
      {"the next door", {90, 130}, {1, 2}, {"Ann Lee", "Ann Lee"}, 1},
      {"not the door that handed over", {100}, {2}, {"Ann Lee"}, std::nullopt},
      {"another caller on that node", {130}, {2}, {"Bob Ray"}, std::nullopt},
      {"the same caller on another node", {130}, {3}, {"Ann Lee"}, std::nullopt},
      {"the lowest of two", {150, 120}, {2, 2}, {"Ann Lee", "Ann Lee"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<ListedDoor> doors;
    for (size_t i = 0; i < c.pids.size(); ++i)
      doors.push_back({std::to_string(c.pids[i]) + ".sock",
                       DoorInfo{c.pids[i], c.nodes[i], 10, 0, "telnet-fd", c.names[i]}});
    EXPECT_EQ(FindNextDoor(doors, from), c.found) << c.what;
  }
  // A door that does not know its node is followed by its caller's name alone.
  const std::vector<ListedDoor> unnumbered{{"7.sock", DoorInfo{7, 0, 1, 0, "fd", "Ann Lee"}}};
  EXPECT_EQ(FindNextDoor(unnumbered, DoorInfo{5, 0, 1, 0, "fd", "Ann Lee"}), 0u);
  EXPECT_EQ(FindNextDoor(unnumbered, DoorInfo{5, 0, 1, 0, "fd", ""}), std::nullopt);
}

TEST(DoorListTest, DoorsThatDoNotAnswerCostTheListOneWaitInAll) {
  TempDir dir{"vh-list"};
  const std::string sockets = (dir.path() / kMonitorDir).string();
  TextBuffer screen;
  MonitorServer::Options options;
  options.dir = sockets;
  options.info = [] { return DoorInfo{static_cast<uint32_t>(getpid()), 4, 30, 1, "fd", "Ann"}; };
  auto server = MonitorServer::Open(screen, options);
  ASSERT_NE(server, nullptr);
  // Listeners that never take a connection in, as a door busy elsewhere.
  std::vector<int> silent;
  // The kernel queues connections to these sockets, so connecting works and only the answer fails
  // to come. That makes each of them use up the full wait.
  for (int pid : {999991, 999992, 999993, 999994}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%d.sock", sockets.c_str(), pid);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    silent.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread door([&] {
    while (!stop) {
      pollfd p{server->WakeFd(), POLLIN, 0};
      if (poll(&p, 1, 5) > 0) server->Wake();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  // The silent sockets must still be open here. Closed, they would refuse at once and there would
  // be no wait to measure.
  const DoorList list = ListDoors(DoorSockets::Open(sockets, MonitorUsersFor(sockets)), 400);
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  door.join();
  for (int fd : silent) close(fd);
  ASSERT_EQ(list.doors.size(), 1u);
  EXPECT_EQ(list.doors[0].info.user_name, "Ann");
  EXPECT_GE(took, std::chrono::milliseconds(400));  // the silent ones had their wait
  // Waiting for the four in turn would take at least 1600 ms, so this limit tells the two apart
  // and still leaves 800 ms for a slow machine.
  EXPECT_LT(took, std::chrono::milliseconds(1200));  // one wait, not four
}

// A door that takes no keys: sending never waits, a few KB are held and the rest
// refused, and what was held goes in order once the door reads again.
TEST(KeyOutboxTest, NeverWaitsHoldsALittleAndSendsItInOrder) {
  int ends[2];
  // Non-blocking, so a full socket reports itself at once to Flush and the test does not hang.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
  // Small kernel buffers fill after a fraction of the 20000 keys, so the outbox has to start
  // holding and then refusing them.
  const int small = 4096;
  setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  KeyOutbox outbox;
  std::string expected;
  size_t refused = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000; ++i) {
    const std::string frame = monitor::EncodeKey({static_cast<int16_t>('a' + i % 26), false});
    // Push keeps a frame whole or not at all. Only kept frames go into expected, which makes the
    // comparison at the end exact.
    if (outbox.Push(frame)) {
      expected += frame;
    } else {
      ++refused;
    }
    // A full socket is no error: Flush keeps the rest and still returns true. False is for a door
    // that is gone.
    ASSERT_TRUE(outbox.Flush(ends[0]));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_GT(refused, 0u);
  EXPECT_LE(outbox.size(), KeyOutbox::kLimit);
  // The door reads at last: every key that was kept arrives, whole and in order.
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    // Each read frees some room, so the outbox is flushed again every time round until it has
    // nothing left.
    ASSERT_TRUE(outbox.Flush(ends[0]));
    char buffer[4096];
    const ssize_t n = recv(ends[1], buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
    pollfd p{ends[1], POLLIN, 0};
    // Pauses for up to 10 ms only when nothing was there to read. The deadline ends the loop if
    // bytes were lost.
    if (n <= 0) poll(&p, 1, 10);
  }
  EXPECT_TRUE(outbox.empty());
  EXPECT_EQ(received, expected);
  monitor::MessageReader reader;
  // The joined bytes must also parse as messages, which a frame cut in half by a partial send
  // would break.
  EXPECT_TRUE(reader.Feed(received));
  // The door gone: said so, not waited on.
  close(ends[1]);
  // Something has to be queued so that Flush tries to send. A plain write to a closed peer raises
  // SIGPIPE, which by default would end the test process, so Flush has to report the loss by its
  // return value alone.
  ASSERT_TRUE(outbox.Push(monitor::EncodeKey({'z', false})));
  EXPECT_FALSE(outbox.Flush(ends[0]));
  close(ends[0]);
}

}  // namespace
}  // namespace vornhalt
