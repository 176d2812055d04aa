"""The swarm against HTTP only: CLIENTS norr-get downloads of one file start together; the only
mirror's uplink is capped for all of them together. Measures the time until every client has the
verified file and the bytes the mirror sent, with the swarm on and off; then one client alone,
with and without a torrent (the swarm side must cost nothing when there are no peers).

usage: swarm_bench.py NORR_GET SERVE_SH TORRENT_MAKER_DIR WORK_DIR
environment: SIZE_MIB (512), CLIENTS (8), CAP_MIB (40)
"""
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

from rate_cap_proxy import RateCapProxy

MIB = 1024 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def piece_size_for(size):
    """The publisher's rule: a power of two, 256 KiB to 16 MiB, about 2000 pieces at most."""
    piece = 256 * 1024
    while piece < 16 * MIB and size / piece > 2000:
        piece *= 2
    return piece


def prepare_file(path, size):
    if not (os.path.exists(path) and os.path.getsize(path) == size):
        print("generating a %d MiB file..." % (size // MIB), file=sys.stderr)
        with open(path + ".tmp", "wb") as f:
            left = size
            while left:
                n = min(left, 16 * MIB)
                f.write(os.urandom(n))
                left -= n
        os.replace(path + ".tmp", path)
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(8 * MIB), b""):
            h.update(block)
    return h.hexdigest()


class Client:
    """One norr-get; `done` is when it had the verified file."""

    def __init__(self, args, began):
        self.began = began
        self.done = None
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        self.output = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.output.append(line)
            if self.done is None and (" in " in line and "average" in line):
                self.done = time.monotonic() - self.began

    def finish(self, timeout):
        deadline = time.monotonic() + timeout
        while self.done is None and self.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        rc = self.proc.wait(30)
        self.reader.join(5)
        return rc


def run_round(norr_get, link, out_dir, clients, torrent):
    """Starts every client at once; returns (seconds until all had the file, every exit ok)."""
    shutil.rmtree(out_dir, ignore_errors=True)
    ports = [free_port() for _ in range(clients)]
    began = time.monotonic()
    running = []
    for i in range(clients):
        out = os.path.join(out_dir, str(i), "big.bin")
        os.makedirs(os.path.dirname(out))
        args = [norr_get]
        if torrent:
            args += ["--torrent", torrent, "--seed", "--no-discovery",
                     "--listen", "127.0.0.1:%d" % ports[i]]
            for j in range(clients):  # a full mesh, whoever is up first
                if j != i:
                    args += ["--peer", "127.0.0.1:%d" % ports[j]]
        running.append(Client(args + [link, out], began))
    # Seeding clients run until every client is done; then all are told to stop.
    while any(c.done is None and c.proc.poll() is None for c in running):
        time.sleep(0.05)
    ok = all(c.done is not None for c in running)
    for c in running:
        ok = c.finish(60) in (0, 130) and ok
    if not ok:
        for c in running:
            if c.done is None:
                sys.stderr.write("".join(c.output[-5:]))
    shutil.rmtree(out_dir, ignore_errors=True)
    return max((c.done or 0) for c in running), ok


def main():
    norr_get, serve_sh, maker_dir, work = sys.argv[1:5]
    sys.path.insert(0, maker_dir)
    from torrent_maker import make_torrent
    size = int(os.environ.get("SIZE_MIB", "512")) * MIB
    clients = int(os.environ.get("CLIENTS", "8"))
    cap = int(os.environ.get("CAP_MIB", "40")) * MIB

    www = os.path.join(work, "www")
    os.makedirs(os.path.join(www, "files"), exist_ok=True)
    path = os.path.join(www, "files", "big.bin")
    md5 = prepare_file(path, size)
    piece = piece_size_for(size)
    with open(path, "rb") as f:
        data = f.read()
    torrent = os.path.join(work, "big.torrent")
    with open(torrent, "wb") as f:
        f.write(make_torrent(lambda o, n: data[o:o + n], size, "big.bin", piece)[0])
    del data

    site = os.path.join(work, "site")
    nginx_port = free_port()
    subprocess.run(["sh", serve_sh, "start", www, "127.0.0.1:%d" % nginx_port, site, "0"],
                   check=True, stdout=subprocess.DEVNULL)
    proxy = RateCapProxy(nginx_port, cap)
    try:
        url = "http://127.0.0.1:%d/files/big.bin" % proxy.port
        link = "pdown://%s|b2=%d|h1=%s" % (url, size, md5)
        out_dir = os.path.join(work, "out")
        results = {}
        for name, count, with_torrent in (("swarm", clients, True), ("http", clients, False),
                                          ("single swarm", 1, True), ("single http", 1, False)):
            before = proxy.served
            seconds, ok = run_round(norr_get, link, out_dir, count, torrent if with_torrent else None)
            results[name] = (seconds, proxy.served - before, ok, count)
            print("  %-13s %7.1f s  mirror %8.1f MiB%s" % (
                name, seconds, (proxy.served - before) / MIB, "" if ok else "  (A CLIENT FAILED)"),
                file=sys.stderr)
    finally:
        proxy.stop()
        subprocess.run(["sh", serve_sh, "stop", site], stdout=subprocess.DEVNULL)

    print()
    print("%d clients, %d MiB file (pieces of %d KiB), one mirror capped at %d MiB/s in total"
          % (clients, size // MIB, piece // 1024, cap // MIB))
    print("%-14s %10s %12s %22s" % ("", "all done", "mirror sent", "mirror per download"))
    for name, (seconds, served, ok, count) in results.items():
        print("%-14s %8.1f s %8.0f MiB %18.2f x size%s" % (
            name, seconds, served / MIB, served / count / size, "" if ok else "  FAILED"))
    swarm_time, http_time = results["swarm"][0], results["http"][0]
    per_download = results["swarm"][1] / clients / size
    single = results["single http"][0] / results["single swarm"][0]
    print()
    print("time, swarm / HTTP only:            %.2f  (target <= 0.50)" % (swarm_time / http_time))
    print("mirror bytes per swarm download:    %.2f x size  (target <= 0.35)" % per_download)
    print("one client, speed swarm / HTTP:     %.2f  (target >= 0.95)" % single)
    print("(the clients are peers on loopback, a local network to them: no upload cap applies"
          " between them)")
    return 0 if all(r[2] for r in results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
