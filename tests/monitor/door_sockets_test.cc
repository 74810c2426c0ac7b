/*
 * Checks which door sockets a monitor agrees to connect to, first with pure judgements on made-up
 * stat data, then with real sockets in a temporary directory. The usual path is that MakeSockets
 * creates the directory, a Listener binds in it, DoorSockets::Open judges the directory, and
 * Connect or ListDoors tries the socket. Several refusals are checked from both ends, by the
 * message the monitor gets and by the listener's queue staying empty. Cases that need another
 * user's files or processes skip themselves unless run as root.
 */
#include "monitor/door_sockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "monitor/monitor_client.h"
#include "tests/support/temp_dir.h"

namespace vornhalt {
namespace {

namespace fs = std::filesystem;
// Must differ from the user running the tests, or the cases about another user lose their meaning.
// Some expected messages call it "nobody", so they also need the system's user database to give
// this id that name.
constexpr uid_t kOther = 65534;

// File type and permission bits share st_mode, so or-ing them is enough: S_IFDIR with 0700 reads
// as a directory for its owner alone. The other fields stay zero, and nothing on disk is touched.
struct stat StatOf(mode_t type, mode_t mode, uid_t uid) {
  struct stat st{};
  st.st_mode = type | mode;
  st.st_uid = uid;
  return st;
}

TEST(SocketDirJudgeTest, OnlyAnUnwritableRealDirectoryOfTheRightUserIsTrusted) {
  using V = SocketDirVerdict;
  struct Case {
    const char* what;
    struct stat st;
    // The monitor's own user comes first, then the owner of the door directory. The second widens
    // the choice only for root: a directory of kOther passes for {0, kOther}, while one of 1000
    // fails for {1001, 1000}.
    MonitorUsers users;
    V verdict;
  };
  // Write permission for group or others is what spoils a directory: 0755 passes, 0770 and 0702 do
  // not, and the sticky bit does not rescue 01777. The link row has mode 0777 as well but must
  // come out as Link, so the file type has to be judged before the mode.
  const Case cases[] = {
      {"own, as the door makes it", StatOf(S_IFDIR, 0700, 1000), {1000, 1000}, V::Trusted},
      {"own, readable by all", StatOf(S_IFDIR, 0755, 1000), {1000, 1000}, V::Trusted},
      {"own, group may write", StatOf(S_IFDIR, 0770, 1000), {1000, 1000}, V::OpenToOthers},
      {"own, others may write", StatOf(S_IFDIR, 0702, 1000), {1000, 1000}, V::OpenToOthers},
      {"own, sticky and open to all", StatOf(S_IFDIR, 01777, 1000), {1000, 1000}, V::OpenToOthers},
      {"another user's", StatOf(S_IFDIR, 0700, 1001), {1000, 1000}, V::OtherUser},
      {"root's, to a user", StatOf(S_IFDIR, 0700, 0), {1000, 0}, V::OtherUser},
      {"the door directory owner's, to root", StatOf(S_IFDIR, 0700, kOther), {0, kOther},
       V::Trusted},
      {"not the door directory owner's, to root", StatOf(S_IFDIR, 0700, kOther), {0, 0},
       V::OtherUser},
      {"root's own, in a user's door directory", StatOf(S_IFDIR, 0700, 0), {0, 1000}, V::Trusted},
      {"a user's, in that user's door directory, to another user", StatOf(S_IFDIR, 0700, 1000),
       {1001, 1000}, V::OtherUser},
      {"a link", StatOf(S_IFLNK, 0777, 1000), {1000, 1000}, V::Link},
      {"a file", StatOf(S_IFREG, 0600, 1000), {1000, 1000}, V::NotDirectory},
      {"a socket", StatOf(S_IFSOCK, 0600, 1000), {1000, 1000}, V::NotDirectory},
  };
  for (const Case& c : cases) EXPECT_EQ(JudgeSocketDir(c.st, c.users), c.verdict) << c.what;
}

TEST(SocketDirJudgeTest, ASocketOfTheOwnerServedByTheOwnerOrRootIsTrusted) {
  // The second argument is the owner the socket file must have. The match is exact, so even a file
  // of root's fails for owner 1000, unlike the rule for the peer further down.
  EXPECT_TRUE(SocketFileTrusted(StatOf(S_IFSOCK, 0600, 1000), 1000));
  EXPECT_FALSE(SocketFileTrusted(StatOf(S_IFSOCK, 0600, 1001), 1000));
  EXPECT_FALSE(SocketFileTrusted(StatOf(S_IFSOCK, 0600, 0), 1000));  // root's, in a user's
  EXPECT_FALSE(SocketFileTrusted(StatOf(S_IFLNK, 0777, 1000), 1000));
  EXPECT_FALSE(SocketFileTrusted(StatOf(S_IFREG, 0600, 1000), 1000));
  EXPECT_TRUE(PeerTrusted(1000, 1000));
  // The process at the other end may be the owner or root. The allowance does not run the other
  // way: for owner 0, a peer of kOther is refused.
  EXPECT_TRUE(PeerTrusted(0, 1000));
  EXPECT_FALSE(PeerTrusted(1001, 1000));
  EXPECT_FALSE(PeerTrusted(kOther, 0));
}

TEST(SocketDirJudgeTest, AUserIsNamedByIdAndByNameWhenTheSystemKnowsIt) {
  EXPECT_EQ(DescribeUser(0), "user id 0 (root)");
  // An id without a name gets no parentheses. The number is above INT32_MAX, so printing it as a
  // signed int would show a negative id.
  EXPECT_EQ(DescribeUser(4'000'000'000u), "user id 4000000000");
}

// A listening socket at |path|, closed with the object.
class Listener {
 public:
  // The directory must exist and the path must be free, since bind creates the socket's file and
  // fails on an existing one. Nobody has to accept for a client to succeed: the kernel completes a
  // connect once it is queued, which is why the tests can connect and look at the queue afterwards
  // in one thread.
  explicit Listener(const std::string& path, int backlog = 8) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(listen(fd_, backlog), 0);
  }
  // Closing the descriptor does not remove the socket's file from the directory.
  ~Listener() { close(fd_); }
  // A copy would close the same descriptor twice.
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int fd() const { return fd_; }
  // Whether a connection waits to be accepted.
  bool Pending() const {
    // On a listening socket POLLIN means a connection is queued. The zero timeout makes this a
    // look, not a wait.
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
};

class DoorSocketsTest : public ::testing::Test {
 public:  // the cases' set-ups below use the fixture too
  std::string Sockets() const { return (dir_.path() / ".monitor").string(); }
  std::string Socket(std::string_view name) const { return Sockets() + "/" + std::string(name); }
  // The plain case of a monitor watching its own user's doors. Run as root, both ids are 0.
  MonitorUsers Me() const { return {geteuid(), geteuid()}; }
  void MakeSockets(mode_t mode = 0700) const {
    ASSERT_EQ(mkdir(Sockets().c_str(), mode), 0);
    // With a umask of 022, mkdir turns 0770 into 0750, and the cases about group write access
    // would test a harmless directory. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    ASSERT_EQ(chmod(Sockets().c_str(), mode), 0);  // past the umask
  }

  TempDir dir_{"vh-sockets"};
};

TEST_F(DoorSocketsTest, TheDirectoryIsJudgedAsItIsOnDisk) {
  using V = SocketDirVerdict;
  struct Case {
    const char* what;
    // Receives the fixture so that a row can build its own directory, link or file at Sockets().
    std::function<void(const DoorSocketsTest&)> make;
    V verdict;
    // Compared with the whole of problem(), not searched for in it.
    const char* said;  // in the problem; "" for none
  };
  const Case cases[] = {
      {"none yet", [](const DoorSocketsTest&) {}, V::Missing, ""},
      {"the door's own", [](const DoorSocketsTest& t) { t.MakeSockets(0700); }, V::Trusted, ""},
      {"a link to a good directory",
       [](const DoorSocketsTest& t) {
         fs::create_directory(t.dir_.path() / "elsewhere");
         // The target would pass by itself, so the link is the only ground for refusal. Following
         // it instead of looking at it would give Trusted.
         fs::permissions(t.dir_.path() / "elsewhere", fs::perms(0700));
         fs::create_directory_symlink(t.dir_.path() / "elsewhere", t.Sockets());
       },
       V::Link, "Refused .monitor: it is a link, not a directory."},
      {"group may write", [](const DoorSocketsTest& t) { t.MakeSockets(0770); }, V::OpenToOthers,
       "Refused .monitor: group or other users may write in it (mode 0770)."},
      {"a file", [](const DoorSocketsTest& t) { std::fclose(std::fopen(t.Sockets().c_str(), "w")); },
       V::NotDirectory, "Refused .monitor: it is not a directory."},
  };
  for (const Case& c : cases) {
    // Each row starts with nothing at this path, as mkdir would fail on what the row before left.
    // For the link row this removes the link, not its target.
    fs::remove_all(Sockets());
    c.make(*this);
    const DoorSockets sockets = DoorSockets::Open(Sockets(), Me());
    EXPECT_EQ(sockets.verdict(), c.verdict) << c.what;
    EXPECT_EQ(sockets.problem(), c.said) << c.what;
    // A missing directory counts here too: it has no names, but no problem text either.
    if (c.verdict != V::Trusted) {
      EXPECT_TRUE(sockets.Names().empty()) << c.what;
    }
  }
}

TEST_F(DoorSocketsTest, NoSocketOfARefusedDirectoryIsListedOrConnectedTo) {
  // The directory and the socket are our own and the listener is live, so the mode alone decides.
  MakeSockets(0777);
  Listener door(Socket("4242.sock"));
  const DoorList list = ListDoors(DoorSockets::Open(Sockets(), Me()), 100);
  EXPECT_TRUE(list.doors.empty());
  EXPECT_NE(list.problem.find("mode 0777"), std::string::npos) << list.problem;
  // The door was not merely left out of the list: no connection reached it at all.
  EXPECT_FALSE(door.Pending());
}

// Another user's directory, to a monitor of a user: said as such, with what to do.
TEST_F(DoorSocketsTest, ADirectoryOfAnotherUserSaysWhoseItIsAndAsWhomToRun) {
  MakeSockets(0755);
  Listener door(Socket("4242.sock"));
  // The monitor's user is passed in as data, so this case needs neither root nor a chown.
  const MonitorUsers someone_else{kOther, geteuid()};
  const DoorSockets sockets = DoorSockets::Open(Sockets(), someone_else);
  EXPECT_EQ(sockets.verdict(), SocketDirVerdict::OtherUser);
  const std::string owner = DescribeUser(geteuid());
  // When the owner is root already, the hint about root would say the same thing twice and is left
  // out.
  const std::string root_too = geteuid() == 0 ? "" : " (or as root)";
  EXPECT_EQ(sockets.problem(), "The monitors' directory .monitor belongs to " + owner + ".\n" +
                                   "vornhalt-monitor must run as that user" + root_too +
                                   " to watch its doors.");
  std::string refusal;
  // Connect must refuse by itself after a bad verdict, even if a caller passes it a name without
  // asking verdict() first.
  EXPECT_EQ(sockets.Connect("4242.sock", &refusal), -1);
  EXPECT_FALSE(door.Pending());
}

// Root trusts the door directory's owner and nobody else; chown needs root.
TEST_F(DoorSocketsTest, RootRefusesADirectoryPlantedByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  MakeSockets(0700);
  Listener door(Socket("4242.sock"));
  ASSERT_EQ(chown(Sockets().c_str(), kOther, kOther), 0);
  // Directory and socket get the same owner, so they agree with each other and only the comparison
  // with the monitor's users can refuse them.
  ASSERT_EQ(chown(Socket("4242.sock").c_str(), kOther, kOther), 0);

  const DoorList planted = ListDoors(DoorSockets::Open(Sockets(), {0, 0}), 100);
  EXPECT_TRUE(planted.doors.empty());
  EXPECT_EQ(planted.problem, "Refused .monitor: it belongs to user id 65534 (nobody),\n"
                             "not to this monitor's user nor to the door directory's, "
                             "user id 0 (root).");
  EXPECT_FALSE(door.Pending());

  // The same directory in a door directory of that user is that user's door.
  ASSERT_EQ(chown(dir_.path().c_str(), kOther, kOther), 0);
  // Nothing about the sockets directory has changed since the refusal above. Only its parent now
  // belongs to kOther, which changes the pair of users it is judged by.
  const DoorSockets theirs = DoorSockets::Open(Sockets(), MonitorUsersFor(Sockets()));
  EXPECT_EQ(theirs.verdict(), SocketDirVerdict::Trusted) << theirs.problem();
  std::string refusal;
  const int fd = theirs.Connect("4242.sock", &refusal);
  // This process bound the socket, so its listener is root: trusted too.
  EXPECT_GE(fd, 0) << refusal;
  // A queued connection stays in the queue after the client closes its end, so Pending still sees
  // it below.
  if (fd >= 0) close(fd);
  EXPECT_TRUE(door.Pending());
}

TEST_F(DoorSocketsTest, TheListenersUserMustBeTheDirectoryOwnerOrRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a socket to another user";
  MakeSockets(0700);
  Listener door(Socket("4242.sock"));
  ASSERT_EQ(chown(Sockets().c_str(), kOther, kOther), 0);
  ASSERT_EQ(chown(Socket("4242.sock").c_str(), kOther, kOther), 0);
  struct Case {
    // Empty stands for a peer whose user cannot be learned, which must count as a refusal.
    std::optional<uid_t> peer;
    bool connects;
  };
  const Case cases[] = {{kOther, true}, {0, true}, {1234, false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    // The function replaces the lookup of the peer's user. The real listener here is this root
    // process, so without it every row would see user 0 and connect.
    const DoorSockets sockets = DoorSockets::Open(
        Sockets(), {kOther, kOther}, [&](int) { return c.peer; });
    ASSERT_EQ(sockets.verdict(), SocketDirVerdict::Trusted) << sockets.problem();
    std::string refusal;
    const int fd = sockets.Connect("4242.sock", &refusal);
    EXPECT_EQ(fd >= 0, c.connects) << c.peer.value_or(99999);
    if (c.connects) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find("Refused 4242.sock: it is served by "), std::string::npos) << refusal;
      EXPECT_NE(refusal.find(c.peer ? "user id 1234" : "an unknown user"), std::string::npos)
          << refusal;
    }
    // Closing our end and accepting whatever is queued gives the next row an empty queue.
    if (fd >= 0) close(fd);
    while (door.Pending()) close(accept(door.fd(), nullptr, nullptr));
  }
}

TEST_F(DoorSocketsTest, OnlyASocketOfTheOwnerIsConnectedTo) {
  MakeSockets(0700);
  Listener elsewhere((dir_.path() / "elsewhere.sock").string());
  // The link leads to a live listener of the right user, so a connect that followed it would
  // succeed and show up in elsewhere's queue.
  fs::create_symlink(dir_.path() / "elsewhere.sock", Socket("1.sock"));
  std::fclose(std::fopen(Socket("2.sock").c_str(), "w"));
  const DoorSockets sockets = DoorSockets::Open(Sockets(), Me());
  for (const char* name : {"1.sock", "2.sock"}) {
    std::string refusal;
    EXPECT_EQ(sockets.Connect(name, &refusal), -1) << name;
    EXPECT_EQ(refusal, std::string("Refused ") + name + ": it is not a socket of " +
                           DescribeUser(geteuid()) + ".");
  }
  EXPECT_FALSE(elsewhere.Pending());
  std::string refusal;
  EXPECT_EQ(sockets.Connect("3.sock", &refusal), -1);  // none: gone, nothing to say
  EXPECT_EQ(refusal, "");
  // The name climbs out of the directory to a socket that exists and listens. Joining it to the
  // path unchecked would reach it.
  EXPECT_EQ(sockets.Connect("../elsewhere.sock", &refusal), -1);
  EXPECT_FALSE(elsewhere.Pending());
}

// The directory that was checked is the one connected through, whatever stands at its
// name by then.
TEST_F(DoorSocketsTest, ADirectorySwappedAfterTheCheckIsNotUsed) {
  MakeSockets(0700);
  Listener checked(Socket("4242.sock"));
  const DoorSockets sockets = DoorSockets::Open(Sockets(), Me());
  ASSERT_EQ(sockets.verdict(), SocketDirVerdict::Trusted);
  // A rename moves the name, not the directory, so the checked one and its bound socket live on
  // under "moved".
  fs::rename(Sockets(), dir_.path() / "moved");
  fs::create_directory(dir_.path() / "planted");
  fs::permissions(dir_.path() / "planted", fs::perms(0777));
  // The planted directory holds a live socket of the same name. Going by path again would connect
  // without any error, only to the wrong listener.
  Listener planted((dir_.path() / "planted" / "4242.sock").string());
  fs::create_directory_symlink(dir_.path() / "planted", Sockets());

  // Listing must also go through the directory opened at the check. Both would list the same name
  // here, so it is the two queues below that tell them apart.
  EXPECT_EQ(sockets.Names(), std::vector<std::string>{"4242.sock"});
  std::string refusal;
  const int fd = sockets.Connect("4242.sock", &refusal);
  EXPECT_GE(fd, 0) << refusal;
  if (fd >= 0) close(fd);
  EXPECT_TRUE(checked.Pending());
  EXPECT_FALSE(planted.Pending());
}

// A listener that never accepts and whose queue is full: the monitor moves on.
TEST_F(DoorSocketsTest, AFullListenQueueIsNotWaitedOn) {
  MakeSockets(0700);
  // Even a backlog of 0 can let a connection in, so the loop below fills the queue rather than
  // relying on the number.
  Listener stuck(Socket("4242.sock"), 0);
  std::vector<int> queued;
  // Fill its queue with connections of our own, each not waiting either.
  for (int i = 0; i < 16; ++i) {
    // Non-blocking, so that the connect that finds the queue full fails at once instead of hanging
    // the test.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Socket("4242.sock").c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      break;
    }
    queued.push_back(fd);
  }
  // Had all 16 got in, there would be room for the monitor as well and the test would prove
  // nothing.
  ASSERT_LT(queued.size(), 16u) << "the queue never filled";
  const DoorSockets sockets = DoorSockets::Open(Sockets(), Me());
  // Runs on its own thread so that a connect that blocks can be noticed. The future's destructor
  // waits for that thread, so a stuck connect has to be freed before the test can end.
  auto result = std::async(std::launch::async, [&] {
    std::string refusal;
    return sockets.Connect("4242.sock", &refusal);
  });
  const bool returned = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Let a stuck connect go, so the test ends either way.
  while (!returned && result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    while (stuck.Pending()) close(accept(stuck.fd(), nullptr, nullptr));
  EXPECT_TRUE(returned);
  const int fd = result.get();
  EXPECT_EQ(fd, -1);
  if (fd >= 0) close(fd);
  for (int q : queued) close(q);
}

// A process that binds a socket as root and listens as another user, recording every
// byte that reaches it.
class OtherUsersListener {
 public:
  explicit OtherUsersListener(const std::string& path) {
    int ready[2];
    // This pipe carries one byte once the child listens. The other carries its reports, and its
    // closing by the parent is the child's signal to quit.
    EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(report_, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // If the child kept its copy of the read end, the parent's close would never show as an
      // error on the pipe, and the child would loop for ever.
      close(report_[0]);
      // The order of the steps below matters: bind while still root, as the 0700 directory is
      // closed to kOther; then drop the group before the user, as an ordinary user may no longer
      // change groups; and listen last.
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      // The listener's credentials are taken at listen().
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0 ||
          listen(fd, 8) != 0)
        _exit(1);
      (void)!write(ready[1], "r", 1);
      // Until the test closes the report pipe's far end: each byte taken, counted.
      size_t taken = 0, connections = 0;
      for (;;) {
        // No events are asked for on the report pipe, because poll reports POLLERR and POLLHUP in
        // any case.
        pollfd p[2] = {{fd, POLLIN, 0}, {report_[1], 0, 0}};
        poll(p, 2, 50);
        if (p[1].revents & (POLLERR | POLLHUP)) break;
        if (!(p[0].revents & POLLIN)) continue;
        const int c = accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        ++connections;
        char buffer[256];
        // Reads until the client closes, so the line that follows counts everything the connection
        // carried.
        ssize_t n;
        while ((n = recv(c, buffer, sizeof buffer, 0)) > 0) taken += static_cast<size_t>(n);
        close(c);
        char line[64];
        const int size = std::snprintf(line, sizeof line, "%zu %zu\n", connections, taken);
        (void)!write(report_[1], line, static_cast<size_t>(size));
      }
      // _exit skips the exit handlers and stream buffers the child copied from the test process.
      _exit(0);
    }
    // With its own write end still open, the parent's read below would hang if the child died
    // early. Closed, the read returns 0 and listening() is false.
    close(ready[1]);
    close(report_[1]);
    char byte = 0;
    listening_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~OtherUsersListener() {
    // Must come before waitpid: the child leaves its loop only when this end is gone, and the wait
    // would otherwise never finish.
    close(report_[0]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool listening() const { return listening_; }
  // "connections bytes" after each connection it saw end; "" for none yet.
  std::string Report() const {
    // Takes what is in the pipe without waiting. A line is handed out once; the next call returns
    // only newer ones.
    std::string all;
    char buffer[256];
    pollfd p{report_[0], POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(report_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  pid_t pid_ = -1;
  int report_[2] = {-1, -1};
  bool listening_ = false;
};

TEST_F(DoorSocketsTest, AListenerOfAnotherUserIsRefusedAndSentNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  MakeSockets(0700);
  OtherUsersListener other(Socket("4242.sock"));
  ASSERT_TRUE(other.listening());
  // Directory and socket file both belong to root and pass, so only the check of the listening
  // process is left to refuse this door.
  const DoorList list = ListDoors(DoorSockets::Open(Sockets(), Me()), 500);
  EXPECT_TRUE(list.doors.empty());
  EXPECT_EQ(list.problem,
            "Refused 4242.sock: it is served by user id 65534 (nobody), not by user id 0 (root).");
  // It saw the connection close with nothing on it.
  std::string report;
  // The child writes its line after it sees the close, which may be later than ListDoors returns,
  // so the report is polled for with a limit.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (report.empty() && std::chrono::steady_clock::now() < end) {
    // poll skips a negative descriptor, which makes this a plain 10 ms pause.
    pollfd none{-1, 0, 0};
    poll(&none, 1, 10);
    report = other.Report();
  }
  // One connection and zero bytes: the peer's user is known only after connecting, and the refusal
  // comes before anything is written.
  EXPECT_EQ(report, "1 0\n");
}

TEST(DoorListTest, AProblemStandsInTheListOrBelowIt) {
  TextBuffer screen;
  // Without doors the problem takes the row of the usual "No door is running here." text, and its
  // second line goes on the next row.
  DrawDoorList(screen, {}, 0, "", "Refused .monitor: it is a link, not a directory.\nsecond row");
  EXPECT_EQ(std::string(screen.RowText(4)).find("No door is running here."), std::string::npos);
  EXPECT_NE(std::string(screen.RowText(4)).find("Refused .monitor: it is a link"),
            std::string::npos);
  EXPECT_NE(std::string(screen.RowText(5)).find("second row"), std::string::npos);

  // With a door to show, the list keeps its rows and the problem moves down to row 21.
  const std::vector<ListedDoor> doors = {{"1.sock", {1, 0, 5, 0, "local", "Ann"}}};
  DrawDoorList(screen, doors, 0, "", "Refused 9.sock: it is served by user id 7, not by user id 0.");
  EXPECT_NE(std::string(screen.RowText(3)).find("Ann"), std::string::npos);
  EXPECT_NE(std::string(screen.RowText(21)).find("Refused 9.sock"), std::string::npos);
}

}  // namespace
}  // namespace vornhalt
