#!/bin/sh
# What a door waiting at a prompt costs, and how fast it answers a key.
#
#   bench/idle_wait_bench.sh [build-dir] [idle-seconds]
#
# Runs the real door twice on a pseudo-terminal in a scratch copy of door/, both
# times waiting at the new fighter's alias prompt:
#   console  local mode; the pty is the sysop's console (ncurses presenter)
#   caller   a DOOR.SYS call with VORNHALT_LINE=stdio; the pty is the caller's line
# For each it reports the CPU time the door used over the idle window (from
# /proc/PID/task/*/schedstat, nanoseconds), the system calls it made over a second
# window of the same length (strace -c -f, when strace is installed), and the time
# from a key written to the pty to the first byte of the door's answer.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-30}
exec python3 - "$here" "$build/vornhalt" "$seconds" <<'PY'
import fcntl, os, pty, select, shutil, signal, statistics, struct, subprocess, sys, tempfile, termios, time

source_dir, binary, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
PROMPT = b"What would you like your alias to be?"

def cpu_ns(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total

def drain(fd, quiet):
    """Reads what the door writes until it has been quiet for `quiet` seconds."""
    data = b""
    while select.select([fd], [], [], quiet)[0]:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data

def wait_for(fd, text, deadline):
    seen = b""
    end = time.monotonic() + deadline
    while text not in seen:
        left = end - time.monotonic()
        if left <= 0:
            raise SystemExit(f"the door never showed {text!r}; it sent {seen[-400:]!r}")
        if select.select([fd], [], [], left)[0]:
            try:
                seen += os.read(fd, 65536)
            except OSError:
                raise SystemExit(f"the door ended before it showed {text!r}; it sent {seen[-400:]!r}")

def idle_window(fd, length):
    """Keeps the pty drained (the status clock may write) for `length` seconds."""
    end = time.monotonic() + length
    while (left := end - time.monotonic()) > 0:
        if select.select([fd], [], [], left)[0]:
            os.read(fd, 65536)

def syscalls(pid, fd, length):
    if shutil.which("strace") is None:
        return None
    out = tempfile.mktemp(prefix="vh_strace_")
    tracer = subprocess.Popen(["strace", "-c", "-f", "-q", "-o", out, "-p", str(pid)],
                              stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # let it attach before the window opens
    idle_window(fd, length)
    tracer.send_signal(signal.SIGINT)
    tracer.wait(timeout=10)
    total, rows = 0, []
    with open(out) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] == "total":
                total = int(parts[3])
            elif len(parts) >= 5 and parts[0][0].isdigit():
                rows.append((int(parts[3]), parts[-1]))
    os.unlink(out)
    rows.sort(reverse=True)
    return total, rows[:4]

def key_latency(fd, samples=200):
    times = []
    for i in range(samples):
        key = b"a" if i % 2 == 0 else b"\x08"  # type a letter, rub it out again
        drain(fd, 0.005)
        start = time.perf_counter()
        os.write(fd, key)
        if not select.select([fd], [], [], 5)[0]:
            raise SystemExit("the door did not answer a key within 5 s")
        times.append(time.perf_counter() - start)
        os.read(fd, 65536)
    return times

def scenario(name, args, env, sysop_exit):
    work = tempfile.mkdtemp(prefix="vh_bench_")
    try:
        shutil.copytree(os.path.join(source_dir, "door"), work, dirs_exist_ok=True)
        shutil.copy(os.path.join(source_dir, "tests/fixtures/dropfiles/door.sys"), work)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.execve(binary, [binary] + args, env)
        wait_for(fd, PROMPT, 15)
        drain(fd, 0.5)

        wall0, cpu0 = time.monotonic(), cpu_ns(pid)
        idle_window(fd, seconds)
        wall, cpu = time.monotonic() - wall0, (cpu_ns(pid) - cpu0) / 1e9
        calls = syscalls(pid, fd, seconds)
        lat = key_latency(fd)

        print(f"{name}:")
        print(f"  idle {wall:.1f} s at the prompt: CPU {cpu:.6f} s "
              f"({cpu * 20 / wall:.6f} s per 20 s)")
        if calls is None:
            print("  system calls: strace not installed")
        else:
            total, top = calls
            print(f"  system calls over {seconds:.0f} s: {total} "
                  f"({total / seconds:.2f} a second); most: "
                  + ", ".join(f"{n} {c}" for c, n in top))
        lat_ms = sorted(t * 1000 for t in lat)
        print(f"  key to answer over {len(lat)} keys: median {statistics.median(lat_ms):.3f} ms, "
              f"90th {lat_ms[int(len(lat_ms) * 0.9)]:.3f} ms, max {lat_ms[-1]:.3f} ms")

        # The sysop's Alt+X on the console; for the caller the line goes away.
        ended = time.monotonic()
        if sysop_exit:
            os.write(fd, b"\x1bx")
        else:
            os.kill(pid, signal.SIGTERM)
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            drain(fd, 0.05)
        print(f"  ended by {'Alt+X' if sysop_exit else 'SIGTERM'} after "
              f"{time.monotonic() - ended:.2f} s, exit status {os.waitstatus_to_exitcode(status)}")
        os.close(fd)
    finally:
        shutil.rmtree(work, ignore_errors=True)

base = {k: v for k, v in os.environ.items() if not k.startswith("VORNHALT_")}
base["TERM"] = "xterm-256color"
base["LANG"] = base.get("LANG", "C.UTF-8")
scenario("console (local mode, sysop's terminal)", [], base, True)
scenario("caller (DOOR.SYS, VORNHALT_LINE=stdio)", ["door.sys"], dict(base, VORNHALT_LINE="stdio"),
         False)
PY
