"""The café case of the swarm benchmark: CLIENTS PCs on one switch behind one router download one
file at once from a mirror on the internet side whose uplink is what one PC needs (CAP_MIB);
the PCs find each other by local discovery alone (the tracker sees them as one address), never
given each other's addresses. Prints the mirror's egress per download, with discovery on and,
as the peer measured in the same run, off (every PC on its own). Needs root for the network
namespaces; says so and stops otherwise.

usage: swarm_cafe.py NORR_GET
environment: CAFE_SIZE_MIB (64), CAFE_CLIENTS (4), CAFE_CAP_MIB (8), CAFE_RUNS (3)
"""
import hashlib
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "p2sp"))
import netns_swarm_test as cafe  # noqa: E402
from netns_lab import Lab, why_unavailable  # noqa: E402

MIB = 1024 * 1024


def one_run(size, clients, cap, discovery):
    lab = Lab()
    work = tempfile.mkdtemp(prefix="bench-cafe-")
    try:
        data = cafe.make_data(size, 7)
        md5 = hashlib.md5(data).hexdigest()
        inet = cafe.Internet(lab, work, {"setup.exe": data}, rate=cap)
        router = lab.ns("cafe")
        lab.link(inet.ns, "eth0", router, "wan", cafe.MIRROR + "/24", "203.0.113.1/24")
        lab.bridge(router, "lan", "192.168.77.1/24")
        lab.router(router, "wan")
        base = inet.start_mirror()
        tracker = "http://%s:%d/announce" % (cafe.MIRROR, cafe.TRACKER_PORT)
        raw, info_hash = cafe.make_torrent(data, "setup.exe", [tracker])
        torrent = os.path.join(work, "setup.torrent")
        with open(torrent, "wb") as f:
            f.write(raw)
        inet.start_tracker([info_hash])
        pcs = []
        for i in range(clients):
            ns = lab.ns("pc%d" % i)
            lab.link(ns, "eth0", router, "port%d" % i, "192.168.77.%d/24" % (10 + i),
                     b_bridge="lan")
            lab.route(ns, "192.168.77.1")
            pcs.append(cafe.Client(lab, ns, work, "pc%d" % i))
        link = "pdown://%s/setup.exe|b2=%d|h1=%s" % (base, size, md5)
        extra = [] if discovery else ["--no-discovery"]
        began = time.monotonic()
        for pc in pcs:
            pc.start(cafe.norr_args("--torrent", torrent, "--seed", *extra, link), "setup.exe")
        for pc in pcs:
            pc.wait_for("seeding")
        took = time.monotonic() - began
        for pc in pcs:
            pc.stop()
            if not cafe.file_is(pc.out, md5):
                raise RuntimeError("%s: the file is not right" % pc.name)
        return inet.mirror_sent(), took
    finally:
        lab.close()
        shutil.rmtree(work, True)


def main():
    cafe.NORR_GET = [sys.argv[1]]
    why = why_unavailable()
    if why:
        print("café case skipped: %s" % why)
        return 0
    size = int(os.environ.get("CAFE_SIZE_MIB", "64")) * MIB
    clients = int(os.environ.get("CAFE_CLIENTS", "4"))
    cap = int(os.environ.get("CAFE_CAP_MIB", "8")) * MIB
    runs = int(os.environ.get("CAFE_RUNS", "3"))
    print("café: %d PCs behind one router, a %d MiB file, the mirror's uplink %d MiB/s"
          % (clients, size // MIB, cap // MIB))
    print("%-28s %10s %22s %14s" % ("", "time (s)", "mirror egress/download", "copies in all"))
    for discovery in (False, True):
        for run in range(runs if discovery else 1):
            sent, took = one_run(size, clients, cap, discovery)
            label = "discovery on, run %d" % (run + 1) if discovery else "discovery off (alone)"
            print("%-28s %10.1f %22.2f %14.2f" % (label, took, sent / size / clients, sent / size),
                  flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
