#!/bin/sh
# The door's peak memory with a very large PLAYER.FIL.
#
#   bench/player_file_rss.sh [build-dir] [mebibytes]
#
# Writes a PLAYER.FIL of about the given size (default 1024) of ordinary records in a
# scratch copy of door/, and runs the real door on a pseudo-terminal twice, as a
# DOOR.SYS call with VORNHALT_LINE=stdio:
#   damaged   the file ends in a torn record; a new caller gets the damaged notice
#   save      the caller's record is the last one; the caller quits, which saves
# For each it reports the door's peak resident memory (time(1)'s %M) and the wall
# time. Needs twice the size in free disk space.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
mebibytes=${2:-1024}
exec python3 - "$here" "$build/vornhalt" "$mebibytes" <<'PY'
import os, select, shutil, subprocess, sys, tempfile, time

source_dir, binary, mebibytes = sys.argv[1], sys.argv[2], int(sys.argv[3])

def record(name):
    return (name + "\r\nAlias\r\n 700 \r\n 100 \r\n 0 \r\n 25 \r\n 15 \r\n 10 \r\n").encode()

def write_file(path, size, last):
    with open(path, "wb") as f:
        written, i, chunk = 0, 0, []
        while written < size:
            r = record("Fighter %d" % i)
            chunk.append(r)
            written += len(r)
            i += 1
            if len(chunk) == 100000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk) + last)

def run(work, steps):
    master, slave = os.openpty()
    env = dict(os.environ, VORNHALT_LINE="stdio", TERM="xterm")
    start = time.time()
    # Through time(1): a child forked from this script would count the script's own
    # pages in its peak before the exec.
    report = os.path.join(work, "rss.txt")
    door = subprocess.Popen(["/usr/bin/time", "-o", report, "-f", "%M", binary, "door.sys"], cwd=work, stdin=slave, stdout=slave,
                            stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    os.close(slave)
    seen = b""
    for expect, keys in steps:
        while expect not in seen and door.poll() is None:
            ready, _, _ = select.select([master], [], [], 0.5)
            if ready:
                try:
                    seen += os.read(master, 65536)
                except OSError:
                    break
        time.sleep(0.3)
        for k in keys:
            os.write(master, bytes([k]))
            time.sleep(0.2)
    door.wait()
    os.close(master)
    with open(report) as f:
        return int(f.read().split()[-1]) / 1024, time.time() - start

size = mebibytes << 20
work = tempfile.mkdtemp(prefix="vh-rss-")
try:
    for entry in os.listdir(os.path.join(source_dir, "door")):
        shutil.copy(os.path.join(source_dir, "door", entry), work)
    # The caller is JANE DOE, with ANSI.
    shutil.copy(os.path.join(source_dir, "tests/fixtures/dropfiles/door.sys"), work)
    player = os.path.join(work, "PLAYER.FIL")
    write_file(player, size, b"Torn\r\nOne\r\n 5 \r\n")
    peak, secs = run(work, [(b"DAMAGED", b"\r")])
    print("damaged  %6d MiB file  peak RSS %8.1f MiB  %6.1f s" % (mebibytes, peak, secs))
    write_file(player, size, record("Jane Doe"))
    peak, secs = run(work, [(b"Press", b"\r"), (b"[15;31H", b"\r"), (b"instructions?", b"6\r"),
                            (b"Main menu", b"q"), (b"Press Any Key", b"\r")])
    print("save     %6d MiB file  peak RSS %8.1f MiB  %6.1f s" % (mebibytes, peak, secs))
finally:
    shutil.rmtree(work)
PY
