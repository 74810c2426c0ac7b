#include "lowlevel/monitor_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fakes/console_fake.h"
#include "monitor/monitor_client.h"
#include "tests/support/fakes/keyboard_fake.h"
#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

namespace fs = std::filesystem;
using monitor::MonitorKey;
using Steady = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(10);
// Integer division gives 16,666,666 ns, an even number, so two steps of kFrameNs / 2 (8,333,333
// each) add up to exactly one frame.
constexpr int64_t kFrameNs = 1'000'000'000 / 60;

// A plain connection to a door's socket, as any process could make one; -1 when
// nobody listens.
int ConnectToDoor(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The test's end of one monitor connection.
class Client {
 public:
  explicit Client(const std::string& path) : fd_(ConnectToDoor(path)) {}
  ~Client() { Close(); }
  bool connected() const { return fd_ >= 0; }
  void Send(const std::string& bytes) const {
    // MSG_NOSIGNAL makes a send to a closed connection fail the assertion; without it SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Takes in what has arrived; false once the door has closed the connection.
  bool Read() {
    char buffer[4096];
    for (;;) {
      // Must not block: the same thread serves the server, so a client waiting here for bytes
      // would wait for ever.
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        view.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        received += static_cast<size_t>(n);
        continue;
      }
      if (n == 0) closed = true;
      return !closed;
    }
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Lets Close run twice: the destructor calls it after an explicit call too, and by then the
    // number could belong to another descriptor.
    fd_ = -1;
  }
  int fd() const { return fd_; }

  DoorView view;
  size_t received = 0;
  bool closed = false;

 private:
  int fd_;
};

// The option callbacks hold this fixture's address and the server works on its screen_, so a
// server must not outlive the fixture; the tests keep theirs in local variables.
class MonitorServerTest : public ::testing::Test {
 protected:
  MonitorServerTest() {
    options_.dir = (dir_.path() / ".monitor").string();
    options_.now_ns = [this] { return now_ns_; };
    options_.info = [] { return monitor::DoorInfo{77, 3, 42, 9, "telnet-fd", "Jane Doe"}; };
    options_.log = [this](const std::string& text) { log_.push_back(text); };
  }

  std::unique_ptr<MonitorServer> Open() {
    auto server = MonitorServer::Open(screen_, options_);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_NE(server, nullptr);
    return server;
  }

  // Serves the server as the door's sleep would, and reads the clients, until |done|.
  bool Pump(MonitorServer& server, std::vector<Client*> clients, const std::function<bool()>& done) {
    const auto end = Steady::now() + kDeadline;
    while (Steady::now() < end) {
      pollfd p{server.WakeFd(), POLLIN, 0};
      // The 5 ms limit keeps the loop turning when the server has no news, so the clients are
      // still read and |done| is still asked.
      if (poll(&p, 1, 5) > 0) server.Wake();
      for (Client* c : clients) c->Read();
      if (done()) return true;
    }
    return done();
  }

  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

  TempDir dir_{"vh-monitor"};
  TextBuffer screen_;
  MonitorServer::Options options_;
  int64_t now_ns_ = 1'000'000'000;
  std::vector<std::string> log_;
};

// The cursor is compared as well, so a screen with the right cells but an old cursor position
// still counts as different.
bool SameCells(const TextBuffer& a, const TextBuffer& b) {
  for (int row = 0; row < kScreenRows; ++row)
    for (int col = 0; col < kScreenCols; ++col)
      if (a.At(row, col) != b.At(row, col)) return false;
  return a.cursor_row() == b.cursor_row() && a.cursor_col() == b.cursor_col();
}

TEST_F(MonitorServerTest, TheSocketIsPrivateAndGoesWithTheServer) {
  fs::create_directory(options_.dir);
  fs::permissions(options_.dir, fs::perms(0755));  // left open by someone: made private again
  // Declared outside the inner scope that ends the server's life, so that the file's absence can
  // be checked afterwards.
  std::string path;
  {
    auto server = Open();
    path = server->socket_path();
    EXPECT_EQ(fs::path(path).filename(), std::to_string(getpid()) + ".sock");
    struct stat st{};
    ASSERT_EQ(stat(options_.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(MonitorServerTest, ADirectoryThatIsALinkIsNotUsed) {
  fs::create_directory(dir_.path() / "elsewhere");
  fs::create_directory_symlink(dir_.path() / "elsewhere", options_.dir);
  // Calls the class directly, since the fixture's Open fails the test on null. The link's target
  // is a real directory, so a check that follows links would accept it.
  EXPECT_EQ(MonitorServer::Open(screen_, options_), nullptr);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("not a directory"), std::string::npos) << log_[0];
}

// A socket file bound and left behind, as by a door that was killed.
void LeaveSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing a bound Unix socket does not remove its name from the file system, so the file stays.
  close(fd);
}

TEST_F(MonitorServerTest, SocketsOfDeadDoorsAreRemovedAndLiveOnesKept) {
  fs::create_directory(options_.dir);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);  // its pid is now no process's
  const std::string dead = options_.dir + "/" + std::to_string(child) + ".sock";
  const std::string live = options_.dir + "/" + std::to_string(getppid()) + ".sock";
  const std::string other = options_.dir + "/notes.sock";
  LeaveSocket(dead);
  LeaveSocket(live);
  LeaveSocket(other);
  auto server = Open();
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));  // not a door's name: none of ours
  // Only the dead door is told of, once.
  EXPECT_EQ(log_, (std::vector<std::string>{"monitor: door " + std::to_string(child) +
                                            " ended without a word (killed?): its socket was "
                                            "left behind"}));
  auto second = MonitorServer::Open(screen_, options_);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(MonitorServerTest, WithNoMonitorNothingWakesTheDoor) {
  auto server = Open();
  screen_.Put(0, 0, 'A', 7);
  server->SendScreen(true, true);
  EXPECT_FALSE(Readable(server->WakeFd()));
  Client client(server->socket_path());
  ASSERT_TRUE(client.connected());
  // The new connection shows either way: as a readable descriptor, or already accepted, because
  // Pump's first round may call Wake before the condition is asked.
  EXPECT_TRUE(Pump(*server, {}, [&] { return Readable(server->WakeFd()) || server->connections() == 1; }));
}

TEST_F(MonitorServerTest, AMonitorIsToldWhatRunsThenGetsTheScreenAndItsChanges) {
  auto server = Open();
  screen_.FastPrint("Hello", 1, 1, 0x1F);
  Client client(server->socket_path());
  // The client has sent nothing yet, so the Info comes on connecting and not as an answer.
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return client.view.info().has_value(); }));
  EXPECT_EQ(*client.view.info(), (monitor::DoorInfo{77, 3, 42, 9, "telnet-fd", "Jane Doe"}));
  EXPECT_EQ(client.view.state(), DoorView::State::Waiting);  // no screen before Attach

  client.Send(monitor::EncodeAttach());
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return client.view.state() == DoorView::State::Watching; }));
  EXPECT_TRUE(SameCells(client.view.screen(), screen_));

  screen_.FastPrint("World", 10, 30, 0x4E);
  screen_.SetCursor(9, 35);
  server->SendScreen(true, true);
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return SameCells(client.view.screen(), screen_); }));
}

TEST_F(MonitorServerTest, AfterOutputScreensGoOutAtMostSixtyASecondBeforeASleepAtOnce) {
  auto server = Open();
  Client client(server->socket_path());
  client.Send(monitor::EncodeAttach());
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return client.view.state() == DoorView::State::Watching; }));
  server->SendScreen(false, true);
  // Reads without calling Wake, so a rise in the count comes from what SendScreen itself wrote.
  const auto received = [&] {
    client.Read();
    return client.received;
  };
  const size_t start = received();

  now_ns_ += kFrameNs;
  screen_.Put(0, 0, '1', 7);
  server->SendScreen(true, false);  // a frame is due: goes
  const size_t after_first = received();
  EXPECT_GT(after_first, start);
  screen_.Put(0, 1, '2', 7);
  // Traced in time since the last frame: at 8,333,333 ns the change is held, and at 16,666,666 ns
  // it goes, though the call then reports no new output.
  now_ns_ += kFrameNs / 2;
  server->SendScreen(true, false);  // too soon: held back
  EXPECT_EQ(received(), after_first);
  now_ns_ += kFrameNs / 2;
  server->SendScreen(false, false);  // its frame is due: the held change goes
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return SameCells(client.view.screen(), screen_); }));

  const size_t before_urgent = received();
  screen_.Put(0, 2, '3', 7);
  // The clock has not moved since the last frame, so only the second argument lets this one
  // through.
  server->SendScreen(true, true);  // the door is about to sleep
  EXPECT_GT(received(), before_urgent);
}

TEST_F(MonitorServerTest, MonitorKeysFollowTheSysopsOwnAndAltJNeverArrives) {
  auto server = Open();
  FakeKeyboard console;
  MonitorKeyboard keyboard(console, *server);
  Client client(server->socket_path());
  client.Send(monitor::EncodeKey({-scan::kAltEquals, true}) +
              monitor::EncodeKey({-scan::kAltJ, true}) + monitor::EncodeKey({'y', false}));
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return keyboard.KbdKeyWaiting(); }));
  EXPECT_TRUE(server->Ready());  // the door must not go to sleep on them
  EXPECT_TRUE(keyboard.KbdKeyHeld());  // a monitor's key counts without another look
  console.Type('c');  // the sysop at the console types as well: that key comes first
  EXPECT_TRUE(keyboard.KbdAltUp());
  EXPECT_EQ(keyboard.KbdReadKey(), 'c');
  EXPECT_FALSE(keyboard.KbdAltUp());  // Alt+= is an Alt key
  EXPECT_EQ(keyboard.KbdReadKey(), -scan::kAltEquals);
  EXPECT_TRUE(keyboard.KbdAltUp());  // Alt+J was dropped; 'y' is an ordinary key
  EXPECT_EQ(keyboard.KbdReadKey(), 'y');
  EXPECT_FALSE(keyboard.KbdKeyWaiting());
  EXPECT_FALSE(keyboard.KbdKeyHeld());
  EXPECT_FALSE(server->Ready());
  EXPECT_EQ(keyboard.KbdReadKey(), 0);
}

// A sysop's keyboard with nothing due: the monitors' keys alone can break the quiet.
TEST_F(MonitorServerTest, AMonitorsKeyEndsTheKeyboardsQuiet) {
  struct QuietKeyboard : FakeKeyboard {
    bool KbdQuiet() override { return true; }
  };
  auto server = Open();
  QuietKeyboard console;
  MonitorKeyboard keyboard(console, *server);
  EXPECT_TRUE(keyboard.KbdQuiet());
  Client client(server->socket_path());
  client.Send(monitor::EncodeKey({'y', false}));
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return server->Ready(); }));
  EXPECT_FALSE(keyboard.KbdQuiet());
  EXPECT_EQ(keyboard.KbdReadKey(), 'y');
  EXPECT_TRUE(keyboard.KbdQuiet());
}

TEST_F(MonitorServerTest, GarbageDropsOnlyThatMonitor) {
  auto server = Open();
  Client good(server->socket_path()), bad(server->socket_path());
  good.Send(monitor::EncodeAttach());
  ASSERT_TRUE(Pump(*server, {&good, &bad}, [&] { return server->connections() == 2 &&
                                                     good.view.state() == DoorView::State::Watching; }));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The second entry gives an explicit length of 2 because its replacement begins with a zero
  // byte, where a plain C string would end.
  const Case cases[] = {
      {"an unknown message", "GET / HTTP/1.0\r\n\r\n"},
      {"a key no keyboard gives", monitor::EncodeKey({'a', false}).replace(3, 2, "\0\x10", 2)},
      {"a message only doors send", monitor::EncodeEnd("no")},
  };
  for (const Case& c : cases) {
    Client garbage(server->socket_path());
    ASSERT_TRUE(Pump(*server, {&garbage}, [&] { return server->connections() == 3; })) << c.what;
    // Cleared after the connection is up, so the one line expected below can only be about the
    // drop.
    log_.clear();
    garbage.Send(c.bytes);
    EXPECT_TRUE(Pump(*server, {&garbage}, [&] { return garbage.closed; })) << c.what;
    EXPECT_EQ(server->connections(), 2u) << c.what;
    ASSERT_EQ(log_.size(), 1u) << c.what;
    EXPECT_NE(log_[0].find("dropped"), std::string::npos) << log_[0];
  }
  screen_.Put(3, 3, 'Z', 7);
  server->SendScreen(true, true);
  EXPECT_TRUE(Pump(*server, {&good}, [&] { return SameCells(good.view.screen(), screen_); }));
  EXPECT_FALSE(good.closed);
}

TEST_F(MonitorServerTest, OnlyTheDoorsUserOrRootMayAttach) {
  uid_t peer = 0;
  // Replaces the credential lookup. It captures peer by reference, so each pass sets the user id
  // before its client connects.
  options_.peer_uid = [&](int) { return std::optional<uid_t>(peer); };
  auto server = Open();
  struct Case {
    uid_t uid;
    bool let_in;
  };
  for (Case c : {Case{geteuid(), true}, Case{0, true}, Case{geteuid() + 1000, false}}) {
    peer = c.uid;
    log_.clear();
    Client client(server->socket_path());
    ASSERT_TRUE(Pump(*server, {&client}, [&] { return client.closed || client.view.info(); }));
    EXPECT_EQ(client.view.info().has_value(), c.let_in) << c.uid;
    EXPECT_EQ(client.closed, !c.let_in) << c.uid;
    if (!c.let_in) {
      ASSERT_EQ(log_.size(), 1u);
      EXPECT_NE(log_[0].find("refused a monitor of user id " + std::to_string(c.uid)),
                std::string::npos) << log_[0];
    }
  }
}

// The real credential check, with a process of another user that can still reach the
// socket (root only: it takes a user id of nobody's and keeps root's file access).
TEST_F(MonitorServerTest, ThePeersRealUserIdIsChecked) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  auto server = Open();
  const std::string path = server->socket_path();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    // Stays 'x' when the child could not change its id or connect; 'r' is refused and 'a' is let
    // in.
    char verdict = 'x';
    // The order matters: setresuid moves the file-system id too, so setfsuid must follow it, and
    // the saved id of 0 is what permits it. The effective id, which the peer's credentials report,
    // stays 65534, while file access is root's again.
    if (setresuid(65534, 65534, 0) == 0) {
      setfsuid(0);
      const int fd = ConnectToDoor(path);
      char byte;
      // Refused: the door closes without a word. Let in: its Info comes.
      if (fd >= 0) verdict = recv(fd, &byte, 1, 0) == 0 ? 'r' : 'a';
    }
    (void)!write(pipe_fds[1], &verdict, 1);
    // Leaves at once, so the child neither goes on with the test nor runs exit handlers it
    // inherited.
    _exit(0);
  }
  // With the parent's copy closed, a child that dies without a verdict gives end of file, and the
  // read fails the test at once.
  close(pipe_fds[1]);
  char verdict = 0;
  // The child blocks in recv until the server is served, so this must come before waitpid, or both
  // would wait for each other.
  ASSERT_TRUE(Pump(*server, {}, [&] { return Readable(pipe_fds[0]); }));
  ASSERT_EQ(read(pipe_fds[0], &verdict, 1), 1);
  close(pipe_fds[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(verdict, 'r');
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("user id 65534"), std::string::npos) << log_.back();
}

TEST_F(MonitorServerTest, AMonitorThatStopsReadingNeverBlocksAndCatchesUpWithAWholeScreen) {
  options_.queue_limit = 16 * 1024;
  auto server = Open();
  Client slow(server->socket_path());
  const int small = 4096;
  setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  slow.Send(monitor::EncodeAttach());
  ASSERT_TRUE(Pump(*server, {}, [&] { return server->attached() == 1; }));
  // Far more screens than the socket and the queue hold, none read: each returns.
  const auto start = Steady::now();
  // One row at a time, and at the end only the top row for far longer than any buffer
  // holds: the other rows' last changes are then lost unless a whole screen comes.
  for (int i = 0; i < 10000; ++i) {
    // First the rows in turn, then row 0 alone. The attribute runs from 1 to 255 and starts over:
    // i = 254 gives 255, i = 255 gives 1, never 0.
    const int row = i < 5000 ? i % kScreenRows : 0;
    screen_.FastPrint(std::string(kScreenCols, static_cast<char>('a' + i % 26)), row + 1, 1,
                      static_cast<uint8_t>(i % 255 + 1));
    server->SendScreen(true, true);
  }
  EXPECT_LT(Steady::now() - start, std::chrono::seconds(5));
  // Falling behind is not a reason to be dropped. No SendScreen follows, so the whole screen has
  // to come from the server's own Wake once there is room.
  EXPECT_EQ(server->connections(), 1u);
  // It reads again: it ends up with the door's screen as it is now.
  ASSERT_TRUE(Pump(*server, {&slow}, [&] { return SameCells(slow.view.screen(), screen_); }))
      << static_cast<int>(slow.view.state()) << " " << slow.received << " " << slow.view.screen().RowText(0);
  EXPECT_EQ(slow.view.state(), DoorView::State::Watching);
}

TEST_F(MonitorServerTest, TheEndOfTheCallSaysWhyAndLetsTheMonitorsGo) {
  auto server = Open();
  Client watcher(server->socket_path()), lister(server->socket_path());
  watcher.Send(monitor::EncodeAttach());
  ASSERT_TRUE(Pump(*server, {&watcher, &lister}, [&] {
    return watcher.view.state() == DoorView::State::Watching && lister.view.info();
  }));
  // Never passed to SendScreen, so EndOfCall has to deliver this last screen itself.
  screen_.FastPrint("  Returning to BBS...", 25, 1, 0x70);
  server->EndOfCall("Returning to BBS...");
  EXPECT_EQ(server->connections(), 0u);
  ASSERT_TRUE(Pump(*server, {&watcher, &lister}, [&] { return watcher.closed && lister.closed; }));
  EXPECT_EQ(watcher.view.state(), DoorView::State::Ended);
  EXPECT_EQ(watcher.view.end_reason(), "Returning to BBS...");
  // FastPrint counts rows from 1 and RowText from 0, so row 25 is RowText(24). The text is two
  // spaces and 19 characters, hence 21.
  EXPECT_EQ(watcher.view.screen().RowText(24).substr(0, 21), "  Returning to BBS...");
  EXPECT_EQ(lister.view.state(), DoorView::State::Waiting);  // it asked for no screen
}

// The sysop reads afterwards who watched and what a monitor was refused; a list that
// only asked what runs is no watcher, and the end of the call says nothing of them.
TEST_F(MonitorServerTest, WatchersComingAndGoingAndARefusedShellKeyAreLogged) {
  auto server = Open();
  auto watch = [&](Client& c) {
    c.Send(monitor::EncodeAttach());
    return Pump(*server, {&c}, [&] { return c.view.state() == DoorView::State::Watching; });
  };
  Client lister(server->socket_path());
  ASSERT_TRUE(Pump(*server, {&lister}, [&] { return lister.view.info().has_value(); }));
  {
    Client first(server->socket_path()), second(server->socket_path());
    ASSERT_TRUE(watch(first));
    ASSERT_TRUE(watch(second));
    ASSERT_EQ(log_, (std::vector<std::string>{"monitor: a monitor attached (1 watching)",
                                              "monitor: a monitor attached (2 watching)"}));
    // Twice in a minute: said once.
    first.Send(monitor::EncodeKey({-scan::kAltJ, true}) + monitor::EncodeKey({-scan::kAltJ, true}) +
               monitor::EncodeKey({'y', false}));
    ASSERT_TRUE(Pump(*server, {&first}, [&] { return server->Ready(); }));
    ASSERT_EQ(log_.size(), 3u);
    EXPECT_EQ(log_[2],
              "monitor: refused Alt+J from a monitor: the sysop's shell runs only on the door's "
              "own terminal");
    second.Close();
    ASSERT_TRUE(Pump(*server, {&first}, [&] { return log_.size() == 4; }));
    EXPECT_EQ(log_[3], "monitor: a monitor detached (1 watching)");
    now_ns_ += int64_t{60} * 1'000'000'000;
    first.Send(monitor::EncodeKey({-scan::kAltJ, true}));
    ASSERT_TRUE(Pump(*server, {&first}, [&] { return log_.size() == 5; }));
    EXPECT_EQ(log_[4], log_[2] + " (and 1 more such refusals in the last minute or more)");
  }
  ASSERT_TRUE(Pump(*server, {&lister}, [&] { return server->connections() == 1; }));
  ASSERT_EQ(log_.size(), 6u);
  EXPECT_EQ(log_[5], "monitor: a monitor detached (0 watching)");
  Client last(server->socket_path());
  ASSERT_TRUE(watch(last));
  ASSERT_EQ(log_.size(), 7u);
  server->EndOfCall("Returning to BBS...");
  EXPECT_EQ(log_.size(), 7u);
}

TEST_F(MonitorServerTest, TheDoorConsoleSendsAfterOutputAndBeforeASleep) {
  auto server = Open();
  FakeConsole inner;
  MonitorConsole console(inner, *server);
  Client client(server->socket_path());
  client.Send(monitor::EncodeAttach());
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return client.view.state() == DoorView::State::Watching; }));
  screen_.Put(1, 1, 'R', 7);
  // Makes a frame due, so Refresh is not held back; the Flush below gets through with the clock
  // unmoved.
  now_ns_ += kFrameNs;
  console.Refresh(screen_);
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return SameCells(client.view.screen(), screen_); }));
  screen_.Put(1, 2, 'F', 7);
  console.Flush(screen_);
  EXPECT_EQ(inner.flushes(), 1);  // the sysop's own console still gets it
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return SameCells(client.view.screen(), screen_); }));
}

TEST_F(MonitorServerTest, OneWakeTakesABoundedShareOfAFloodAndLeavesTheRestWaiting) {
  auto server = Open();
  Client flood(server->socket_path());
  ASSERT_TRUE(Pump(*server, {&flood}, [&] { return flood.view.info().has_value(); }));
  std::string keys;
  while (keys.size() < 48 * 1024) keys += monitor::EncodeKey({'x', false});
  flood.Send(keys);
  ASSERT_TRUE(Readable(server->WakeFd()));
  server->Wake();
  // Much is left for later wakes, and the door still wakes for it.
  int queued = 0;
  ASSERT_EQ(ioctl(flood.fd(), TIOCOUTQ, &queued), 0);
  EXPECT_GT(queued, 32 * 1024);
  EXPECT_TRUE(Readable(server->WakeFd()));
  EXPECT_TRUE(server->HasKey());
  // The keys it took are typing, not storage: at most a few hundred wait at once.
  size_t taken = 0;
  while (server->HasKey()) {
    EXPECT_EQ(server->PopKey(), (MonitorKey{'x', false}));
    ++taken;
  }
  EXPECT_GT(taken, 0u);
  EXPECT_LE(taken, 256u);
  EXPECT_EQ(server->connections(), 1u);
}

TEST_F(MonitorServerTest, TheCallersWaitingKeyGoesBeforeAMonitorsKeys) {
  auto server = Open();
  FakeKeyboard console;
  bool caller_waiting = true;
  MonitorKeyboard keyboard(console, *server, [&] { return caller_waiting; });
  Client client(server->socket_path());
  client.Send(monitor::EncodeKey({-scan::kAltH, true}) + monitor::EncodeKey({'y', false}));
  ASSERT_TRUE(Pump(*server, {&client}, [&] { return server->Ready(); }));
  // The caller's key waits on the line: the monitors' keys are not offered.
  EXPECT_FALSE(keyboard.KbdKeyWaiting());
  EXPECT_FALSE(keyboard.KbdKeyHeld());
  EXPECT_TRUE(keyboard.KbdAltUp());
  EXPECT_EQ(keyboard.KbdReadKey(), 0);
  // The sysop's own console is never held back.
  console.Type('c');
  EXPECT_TRUE(keyboard.KbdKeyWaiting());
  EXPECT_EQ(keyboard.KbdReadKey(), 'c');
  // The caller's key was taken: the monitors' keys come, in order and whole.
  caller_waiting = false;
  EXPECT_TRUE(keyboard.KbdKeyWaiting());
  EXPECT_TRUE(keyboard.KbdKeyHeld());
  EXPECT_FALSE(keyboard.KbdAltUp());
  EXPECT_EQ(keyboard.KbdReadKey(), -scan::kAltH);
  caller_waiting = true;
  EXPECT_EQ(keyboard.KbdReadKey(), 0);
  caller_waiting = false;
  EXPECT_EQ(keyboard.KbdReadKey(), 'y');
}

TEST_F(MonitorServerTest, MonitorsThatHaveGoneDoNotCountAsAttached) {
  options_.max_monitors = 2;
  auto server = Open();
  // A churn of connections, all closed before the door looks: more than the limit.
  for (int i = 0; i < 5; ++i) {
    Client gone(server->socket_path());
    ASSERT_TRUE(gone.connected());
  }
  Client live(server->socket_path());
  ASSERT_TRUE(live.connected());
  ASSERT_TRUE(Pump(*server, {&live}, [&] { return live.view.info().has_value() || live.closed; }));
  EXPECT_FALSE(live.closed);
  EXPECT_TRUE(live.view.info().has_value());
  EXPECT_TRUE(Pump(*server, {&live}, [&] { return server->connections() == 1; })) << server->connections();
  EXPECT_TRUE(log_.empty()) << log_.front();
}

TEST_F(MonitorServerTest, RefusalsAreLoggedOnceAMinuteOnTheDoorsClock) {
  options_.max_monitors = 1;
  auto server = Open();
  Client first(server->socket_path());
  ASSERT_TRUE(Pump(*server, {&first}, [&] { return first.view.info().has_value(); }));
  const auto refuse = [&] {
    Client more(server->socket_path());
    return Pump(*server, {&more}, [&] { return more.closed; });
  };
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(refuse()) << i;
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "monitor: refused a monitor: 1 already attached");
  now_ns_ += int64_t{59} * 1'000'000'000;
  ASSERT_TRUE(refuse());
  EXPECT_EQ(log_.size(), 1u);  // still within the minute
  now_ns_ += int64_t{1} * 1'000'000'000;
  ASSERT_TRUE(refuse());
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[1],
            "monitor: refused a monitor: 1 already attached (and 4 more such refusals in the "
            "last minute or more)");
  EXPECT_FALSE(first.closed);
}

TEST_F(MonitorServerTest, AHandOverTellsTheMonitorsAndClosesTheSocket) {
  auto server = Open();
  const std::string path = server->socket_path();
  Client watcher(path), lister(path);
  watcher.Send(monitor::EncodeAttach());
  ASSERT_TRUE(Pump(*server, {&watcher, &lister}, [&] {
    return watcher.view.state() == DoorView::State::Watching && lister.view.info();
  }));
  screen_.FastPrint("Zed", 5, 5, 0x0E);
  Client queued(path);  // connected, not yet taken in
  ASSERT_TRUE(queued.connected());
  server->HandOver("handed on to RETURN.BAT");
  EXPECT_EQ(server->connections(), 0u);
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(Pump(*server, {&watcher, &lister}, [&] { return watcher.closed && lister.closed; }));
  EXPECT_EQ(watcher.view.state(), DoorView::State::HandedOver);
  EXPECT_EQ(watcher.view.end_reason(), "handed on to RETURN.BAT");
  EXPECT_TRUE(SameCells(watcher.view.screen(), screen_));  // the last screen came first
  EXPECT_EQ(lister.view.state(), DoorView::State::Waiting);
  // No one is taken in while the door waits, and its sleep does not wake for anyone.
  EXPECT_EQ(ConnectToDoor(path), -1);
  server->SendScreen(true, true);
  server->Wake();
  EXPECT_FALSE(Readable(server->WakeFd()));
  EXPECT_EQ(server->connections(), 0u);
  // The one that was still waiting to be taken in is let go, not left hanging.
  char byte = 0;
  const ssize_t got = recv(queued.fd(), &byte, 1, MSG_DONTWAIT);
  EXPECT_TRUE(got == 0 || (got < 0 && errno != EAGAIN)) << got << " " << std::strerror(errno);
  server->EndOfCall("Returning to BBS...");
  EXPECT_EQ(server->connections(), 0u);
}

// The door's keyboard is the monitors' wrapper whenever monitors may attach: the
// sleep's notice and the settling keys pass through it to the sysop's keyboard.
TEST_F(MonitorServerTest, TheMonitorKeyboardPassesTheSleepAndSettlingKeysOn) {
  struct SleepyKeyboard : FakeKeyboard {
    int told = 0;
    int64_t settles = -1;
    void AfterSleep() override { ++told; }
    int64_t PartialSettlesInNs() const override { return settles; }
  };
  auto server = Open();
  SleepyKeyboard console;
  MonitorKeyboard keyboard(console, *server);
  keyboard.AfterSleep();
  EXPECT_EQ(console.told, 1);
  EXPECT_EQ(keyboard.PartialSettlesInNs(), -1);
  console.settles = 7'000'000;
  EXPECT_EQ(keyboard.PartialSettlesInNs(), 7'000'000);
}

}  // namespace
}  // namespace vornhalt
