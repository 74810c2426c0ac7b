// The door's end of the monitor socket: a sysop's monitor attaches to a running
// door, sees its local screen and types sysop keys into it.
//
// One socket per door process, <pid>.sock in a private directory of the door
// directory (made 0700; the socket itself 0600). Only the door's own user id or root
// may attach; anyone else is refused, and the refusal logged. The socket is removed
// when the server is destroyed; sockets left by a door that was killed are removed
// when the next door starts.
//
// Costs: with no monitor attached the server does nothing but wait on its listening
// socket (through WakeFd, in the door's sleep). Attached, screens go out as changed
// cells at most 60 times a second (and at once before the door sleeps). Each monitor
// has a bounded queue: a monitor that stops reading never blocks the door; when its
// queue is full the queue is dropped and the whole screen sent once it reads again.
// One wake takes at most a few KB from each monitor, so a monitor that floods keys
// never keeps the door from its caller; the rest waits for the next wake.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/console.h"
#include "lowlevel/keyboard.h"
#include "lowlevel/monitor_protocol.h"
#include "lowlevel/multitasker_linux.h"
#include "lowlevel/text_buffer.h"

namespace vornhalt {

class MonitorServer : public WakeSource {
 public:
  struct Options {
    std::string dir = ".monitor";  // the private directory, relative to the door's
    std::function<int64_t()> now_ns;                   // monotonic; empty: the real clock
    std::function<monitor::DoorInfo()> info;           // for the door list
    // Refusals and failures, each text starting "monitor: ".
    std::function<void(const std::string&)> log;
    // The user id of the process at the other end of a connection; empty: SO_PEERCRED.
    std::function<std::optional<uid_t>(int fd)> peer_uid;
    size_t queue_limit = 64 * 1024;  // bytes waiting for one monitor
    size_t max_monitors = 8;
  };

  // Makes the directory and the socket; null (and logged) when either cannot be
  // made safely, and the door then runs without a monitor.
  static std::unique_ptr<MonitorServer> Open(const TextBuffer& screen, Options options);
  ~MonitorServer() override;
  MonitorServer(const MonitorServer&) = delete;
  MonitorServer& operator=(const MonitorServer&) = delete;

  // The door's sleep wakes on this when a monitor connects, types or goes away.
  int WakeFd() const override { return epoll_fd_; }
  void Wake() override;
  bool Ready() const override { return HasKey(); }

  // After output (urgent false: at most 60 a second) and before a sleep (urgent).
  void SendScreen(bool changed, bool urgent);
  // The call ended: the last screen, then why (the status row's text), then the
  // monitors are let go. Waits a moment at most for slow monitors.
  void EndOfCall(std::string_view reason);
  // The call goes on in another door of this node (RETURN.BAT starts it) while this
  // one only waits: the monitors are told so and let go, and the socket is closed and
  // removed, so no monitor waits on a door that serves nobody.
  void HandOver(std::string_view reason);

  // Keys the monitors typed, oldest first.
  bool HasKey() const { return !keys_.empty(); }
  const monitor::MonitorKey& FrontKey() const { return keys_.front(); }
  monitor::MonitorKey PopKey();

  size_t connections() const { return monitors_.size(); }
  size_t attached() const { return attached_; }
  const std::string& socket_path() const { return path_; }

 private:
  struct Monitor;
  MonitorServer(const TextBuffer& screen, Options options);
  bool Start();
  void CleanStale();
  void Accept();
  void Read(Monitor& m, size_t budget);
  void DropDead();
  void Refused(const std::string& text, int64_t& last_ns, size_t& unsaid);
  void Farewell(const std::string& last_words);
  void Enqueue(Monitor& m, std::string bytes);
  void Send(Monitor& m);
  void WantWrite(Monitor& m, bool want);
  void Drop(Monitor& m, const char* why);
  void Sweep();
  void ServeAll();

  const TextBuffer& screen_;
  Options options_;
  std::string path_;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  std::vector<std::unique_ptr<Monitor>> monitors_;
  size_t attached_ = 0;
  std::deque<monitor::MonitorKey> keys_;
  TextBuffer last_;  // what every monitor that is in step has been sent
  bool pending_ = false;
  int64_t last_frame_ns_ = INT64_MIN / 2;
  // Refusals are logged at most once a minute of each kind; the rest are counted.
  int64_t last_user_refusal_ns_ = INT64_MIN / 2;
  int64_t last_full_refusal_ns_ = INT64_MIN / 2;
  size_t unsaid_user_refusals_ = 0;
  size_t unsaid_full_refusals_ = 0;
  int64_t last_shell_refusal_ns_ = INT64_MIN / 2;
  size_t unsaid_shell_refusals_ = 0;
  bool saying_farewell_ = false;  // the end of the call lets every monitor go unsaid
};

// The console the door is given: the sysop's own console, and the monitors.
class MonitorConsole : public Console {
 public:
  MonitorConsole(Console& inner, MonitorServer& server) : inner_(inner), server_(server) {}
  int16_t DetectVideoAdapter() override { return inner_.DetectVideoAdapter(); }
  void Refresh(TextBuffer& buffer) override;
  void Flush(TextBuffer& buffer) override;
  void Suspend() override { inner_.Suspend(); }
  void Resume() override { inner_.Resume(); }
  void ShowWhileSuspended(std::string_view text) override { inner_.ShowWhileSuspended(text); }
  bool Headless() const override { return inner_.Headless(); }

 private:
  Console& inner_;
  MonitorServer& server_;
};

// The keyboard the door is given: the sysop's own keys first, then the monitors'.
// Alt+J from a monitor never arrives: there is no terminal to give a shell.
// While the caller's key waits on the line (|caller_waiting|), the monitors' keys wait
// behind it: the door takes the sysop's keys before the caller's, and a monitor that
// types without end must not keep the caller from being answered.
class MonitorKeyboard : public Keyboard {
 public:
  MonitorKeyboard(Keyboard& inner, MonitorServer& server,
                  std::function<bool()> caller_waiting = {})
      : inner_(inner), server_(server), caller_waiting_(std::move(caller_waiting)) {}
  bool KbdAltUp() override;
  int16_t KbdReadKey() override;
  bool KbdKeyWaiting() override;
  bool KbdKeyHeld() override { return MonitorKey() || inner_.KbdKeyHeld(); }
  bool KbdQuiet() override { return !server_.HasKey() && inner_.KbdQuiet(); }
  void AfterSleep() override { inner_.AfterSleep(); }
  int64_t PartialSettlesInNs() const override { return inner_.PartialSettlesInNs(); }
  int WaitFd() const override { return inner_.WaitFd(); }

 private:
  // A monitor's key is there, and the caller's does not wait before it.
  bool MonitorKey() const {
    return server_.HasKey() && !(caller_waiting_ && caller_waiting_());
  }

  Keyboard& inner_;
  MonitorServer& server_;
  std::function<bool()> caller_waiting_;
};

// Where a door directory keeps its monitor sockets, and the pid a socket belongs to
// (nullopt for a name that is not <pid>.sock).
inline constexpr const char* kMonitorDir = ".monitor";
std::optional<pid_t> MonitorSocketPid(std::string_view file_name);

}  // namespace vornhalt
