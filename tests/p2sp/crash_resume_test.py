"""Kills norr-get with SIGKILL at random moments of one download, restarts it each time, and
checks after every kill that each byte the progress map claims is the source's byte, and at
the end that the file is complete and right.

usage: crash_resume_test.py NORR_GET TESTSERVER_SCRIPT [--swarm] [--via LAUNCHER]
    --swarm: the download runs in a swarm (a torrent with the mirror as its web seed)
    --via: LAUNCHER runs NORR_GET (Wine, for the Windows build)
Each kill comes at a random moment after the run's first request reached the mirror: however
long the program takes to start, it is killed while it downloads.
"""
import hashlib
import os
import random
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from swarm_fixture import FaultServer, use_server_script

KILLS = 20
SIZE = 8 * 1024 * 1024 + 4321
SLOT = 64 * 1024


def read_map(path):
    """Newest intact slot of a progress map: (size, [(begin, end)]) or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return None
    best = None
    for off in (0, SLOT):
        slot = data[off:off + SLOT]
        try:
            magic, version, seq, size, piece = struct.unpack_from("<IIQQI", slot, 0)
            if magic != 0x4D32504E or version != 1:
                continue
            pos = 28
            for _ in range(3):
                (n,) = struct.unpack_from("<H", slot, pos)
                pos += 2 + n
            (count,) = struct.unpack_from("<I", slot, pos)
            pos += 4
            ranges = [struct.unpack_from("<QQ", slot, pos + 16 * i) for i in range(count)]
            pos += 16 * count
            (crc,) = struct.unpack_from("<I", slot, pos)
        except struct.error:
            continue
        if zlib.crc32(slot[:pos]) != crc:
            continue
        if best is None or seq > best[0]:
            best = (seq, size, ranges)
    return None if best is None else best[1:]


def main():
    norr_get, server_script = [sys.argv[1]], sys.argv[2]
    options = sys.argv[3:]
    swarm = "--swarm" in options
    if "--via" in options:
        norr_get.insert(0, options[options.index("--via") + 1])
    generated = use_server_script(server_script)
    expected = generated(0, SIZE)
    rng = random.Random(int(os.environ.get("NORR_CRASH_SEED", time.time())))

    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "setup.exe")
        if swarm:
            # Eight connections feeding the swarm, trickled by the server so that the kills land
            # before, during and after each run's hand-over to the swarm and mid-way. A piece
            # counts only once whole and checked (what a run holds half is lost with it): small
            # pieces, and runs long enough that some pass a checkpoint after whole pieces.
            server = FaultServer(server_script, tmp, rate=40000)
            longest_run = 4.0
            from torrent_maker import make_torrent
            torrent = os.path.join(tmp, "setup.torrent")
            with open(torrent, "wb") as f:
                f.write(make_torrent(lambda o, n: expected[o:o + n], SIZE, "setup.exe",
                                     64 * 1024)[0])
            url = server.base + "/_gen/%d" % SIZE
            cmd = [*norr_get, "--torrent", torrent, "--no-discovery", "--listen", "127.0.0.1:0",
                   url, out]
        else:
            server = FaultServer(server_script, tmp, rate=60000)
            longest_run = 1.5
            url = server.base + "/_gen/%d" % SIZE
            cmd = [*norr_get, "-n", "8", url, out]
        try:
            claimed_max = 0
            kills = 0
            for kill in range(KILLS):
                asked = len(server.requests())
                proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 30
                while (len(server.requests()) == asked and proc.poll() is None
                       and time.monotonic() < deadline):
                    time.sleep(0.05)
                time.sleep(rng.uniform(0.02, longest_run))
                if proc.poll() is not None:
                    break  # finished before this kill
                proc.send_signal(signal.SIGKILL)
                proc.wait()
                kills += 1
                state = read_map(out + ".P2P.map")
                if state and state[0]:
                    size, ranges = state
                    assert size == SIZE, "map claims size %d" % size
                    with open(out + ".P2P", "rb") as f:
                        for begin, end in ranges:
                            f.seek(begin)
                            assert f.read(end - begin) == expected[begin:end], \
                                "kill %d: map claims bytes %d-%d that are wrong" % (kill, begin, end)
                    claimed_max = max(claimed_max, sum(e - b for b, e in ranges))
                assert not os.path.exists(out), "a partial file was presented as complete"
            print("killed %d times; at most %d bytes were claimed at a kill" % (kills, claimed_max))
            assert kills == KILLS, "the download ended before the %dth kill" % (kills + 1)
            # The trickle only placed the kills: the last run resumes at full speed.
            server.get("/_ctl/defaults?rate=")
            rc = subprocess.run(cmd, stdout=subprocess.DEVNULL, timeout=120).returncode
            assert rc == 0, "final run exit code %d" % rc
            with open(out, "rb") as f:
                got = hashlib.md5(f.read()).hexdigest()
            assert got == hashlib.md5(expected).hexdigest(), "final file differs"
            assert claimed_max > 0, "no progress survived any kill"
            print("final file is right")
        finally:
            server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
