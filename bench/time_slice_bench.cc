// What the door costs while it waits, and how fast the console takes a frame.
//
//   time_slice_bench [seconds]   (default 20: the goal is a 20 s key wait costing
//                                well under 0.005 CPU seconds)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "lowlevel/console_linux.h"
#include "lowlevel/keyboard_linux.h"
#include "lowlevel/multitasker_linux.h"
#include "tests/support/fakes/line_fake.h"

namespace {

using namespace vornhalt;
using Clock = std::chrono::steady_clock;

// User plus system time of the whole process, every thread included. Only the difference between
// two calls is used.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The scheduler's own count of time on a CPU, in ns: exact, where getrusage may be
// sampled at the timer tick and charge a whole tick to a task that woke on it.
double RunSeconds() {
  // Stays 0 when the file cannot be opened or its first number cannot be read, so the schedstat
  // figures then show 0 instead of stopping the run. Unlike CpuSeconds, this counts the calling
  // thread alone.
  double ns = 0;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    if (std::fscanf(f, "%lf", &ns) != 1) ns = 0;
    std::fclose(f);
  }
  return ns / 1e9;
}

// A fake line that hands out a real descriptor through WaitFd, so a wait on it goes through the
// kernel.
struct PipeLine : FakeLine {
  int fd = -1;
  int WaitFd() const override { return fd; }
};

struct Cost {
  double wall, cpu, run;
  long wakeups;
};

// Runs the wait for the given time; what it cost.
template <typename Wait>
Cost Measure(double seconds, Wait wait) {
  const double cpu_before = CpuSeconds(), run_before = RunSeconds();
  const auto start = Clock::now();
  long wakeups = 0;
  // The time is checked only between waits, so the last one may overrun; the result therefore
  // carries the measured wall time, not the requested one.
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    if (!wait()) break;
    ++wakeups;
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu_before,
          RunSeconds() - run_before, wakeups};
}

void Report(const char* what, const Cost& c) {
  // Scaling by 20 / wall makes runs of different lengths comparable: 0.001 s on a CPU over 5 s
  // prints as 0.004 per 20 s.
  std::printf("%-44s %5.1f s wall, %.5f CPU s (getrusage), %.5f s on a CPU (schedstat), %ld wake-ups, "
              "%.1f us a wake-up; %.5f CPU s per 20 s\n",
              what, c.wall, c.cpu, c.run, c.wakeups, 1e6 * c.run / double(c.wakeups),
              c.run * 20 / c.wall);
}

void IdleWait(double seconds) {
  int keys[2], line[2];
  // Nothing is written to either pipe during the idle measurements. The write ends stay open
  // because a closed one would make its read end report a hang-up and wake a poll at once.
  if (pipe(keys) != 0 || pipe(line) != 0) return;
  LinuxKeyboard keyboard(keys[0]);
  PipeLine caller;
  caller.fd = line[0];
  LinuxMultitasker multitasker(keyboard, caller);

  // The floor: what the machine charges a task for sleeping and waking at this pace.
  Report("bare poll(2) sleeps of one tick", Measure(seconds / 4, [] {
           poll(nullptr, 0, 55);
           return true;
         }));
  // The door's key wait: look for a key, give up a slice, again.
  for (int32_t ticks : {1, 18}) {
    // With the default 20 s the three measurements take about 5 + 20 + 5 = 30 s.
    const double how_long = ticks == 1 ? seconds : seconds / 4;
    char what[64];
    std::snprintf(what, sizeof what, "key wait, GiveUpTimeSlice(%d)", ticks);
    Report(what, Measure(how_long, [&] {
             if (keyboard.KbdKeyWaiting()) return false;
             multitasker.GiveUpTimeSlice(ticks);
             return true;
           }));
  }

  // How soon a key ends the wait.
  double worst = 0, total = 0;
  const int rounds = 50;
  for (int i = 0; i < rounds; ++i) {
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      (void)!write(keys[1], "k", 1);
    });
    const auto t0 = Clock::now();
    while (!keyboard.KbdKeyWaiting()) multitasker.GiveUpTimeSlice(18);
    // Taking off the 3 ms leaves the delay in noticing the key, along with any overshoot of the
    // typist's own sleep.
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() - 3;
    typist.join();
    // Takes the key out, or the next round would find it still waiting and measure nothing.
    keyboard.KbdReadKey();
    worst = std::max(worst, took);
    total += took;
  }
  std::printf("key wake-up: %.3f ms mean, %.3f ms worst beyond the 3 ms typing delay\n",
              total / rounds, worst);
  for (int fd : {keys[0], keys[1], line[0], line[1]}) close(fd);
}

void ConsoleFrames() {
  int master, slave;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
  std::atomic<bool> done{false};
  std::atomic<long> bytes{0};
  // Empties the master side throughout, since a full pty buffer would block the console's writes.
  // The 50 ms poll limit lets the thread notice done even when no output comes.
  std::thread drain([&] {
    char buf[65536];
    while (!done) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) == 1) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) bytes += n;
      }
    }
  });
  {
    // The console lives in this inner block, so it is destroyed while the drain thread still reads
    // and the slave is still open.
    LinuxConsole::Options options;
    options.term_type = "xterm-256color";
    auto console = LinuxConsole::Open(slave, options);
    if (!console) {
      std::printf("console: cannot open a pty console\n");
    } else {
      TextBuffer buffer;
      // Brings the console level with the buffer first, so the timed Refresh calls find no
      // difference.
      console->Flush(buffer);
      const int calls = 200000;
      auto t0 = Clock::now();
      for (int i = 0; i < calls; ++i) console->Refresh(buffer);
      double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls;
      std::printf("Refresh with nothing changed: %.1f ns a call\n", ns);

      t0 = Clock::now();
      for (int i = 0; i < calls; ++i) {
        // The position repeats every 400 calls, but the contents do not: call 0 puts 'a' at row 0,
        // column 0, and call 400 puts 'k' there with attribute 144.
        buffer.Put(i % 25, i % 80, static_cast<uint8_t>('a' + i % 26), static_cast<uint8_t>(i));
        console->Refresh(buffer);
      }
      ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls;
      std::printf("Put + Refresh (frames capped at 60 a second): %.1f ns a call\n", ns);

      const int frames = 2000;
      const long before = bytes;
      t0 = Clock::now();
      for (int i = 0; i < frames; ++i) {
        // A column comes round again after 80 frames with another letter, 'A' at frame 0 and 'C'
        // at frame 80, so each frame has one real change.
        buffer.Put(12, i % 80, static_cast<uint8_t>('A' + i % 26), 0x1E);
        console->Flush(buffer);
      }
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / frames;
      std::printf("Flush of one changed cell: %.1f us a frame\n", us);
      // The bytes are counted on the drain thread, so it gets time to catch up before the total is
      // read; the timing is already taken.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::printf("  bytes sent for it: %.1f a frame\n", double(bytes - before) / frames);

      const long full_before = bytes;
      // Neighbours in a row always differ in attribute, so no two adjacent cells can share one
      // colour setting. Filling the buffer is left out of the timing.
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) buffer.Put(r, c, static_cast<uint8_t>(0xB0 + (r + c) % 4), static_cast<uint8_t>(r * 7 + c));
      t0 = Clock::now();
      console->Flush(buffer);
      const double full_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::printf("Flush of a full screen of changes: %.0f us, %ld bytes\n", full_us, bytes - full_before);
    }
  }
  done = true;
  // The thread uses master, done and bytes, so it must finish before the descriptors are closed
  // and the locals go.
  drain.join();
  close(master);
  close(slave);
}

}  // namespace

int main(int argc, char** argv) {
  // Sets the length of the idle measurements only; the key rounds and console frames have fixed
  // counts.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  IdleWait(seconds);
  ConsoleFrames();
  return 0;
}
