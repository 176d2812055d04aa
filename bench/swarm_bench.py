"""The swarm against HTTP only: CLIENTS norr-get downloads of one file start together; the only
mirror's uplink is capped for all of them together. Measures the time until every client has the
verified file and the bytes the mirror sent, with the swarm on and off, and with the internet
upload cap between the clients (they are loopback peers, local to each other, otherwise); then
one client alone, with and without a torrent (the swarm side must cost nothing when there are no
peers). Last, a mirror that also caps each connection (PER_CONNECTION_KIB), as many download
mirrors do: one client with HTTP only, with the torrent and no peers, and with the torrent and
one lying peer (libtorrent's Python bindings; skipped without them).

usage: swarm_bench.py NORR_GET SERVE_SH TORRENT_MAKER_DIR WORK_DIR
environment: SIZE_MIB (512), CLIENTS (8), CAP_MIB (40), PER_CONNECTION_KIB (256),
             PER_CONNECTION_SIZE_MIB (64)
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


def engine_thread_seconds(pid):
    """CPU seconds the process's engine thread used so far; None once it is gone."""
    try:
        # The session's threads, started from it, inherit its name: the engine's is the first.
        for tid in sorted(os.listdir("/proc/%d/task" % pid), key=int):
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() != "norr-engine":
                    continue
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        pass
    return None


class Client:
    """One norr-get; `done` is when it had the verified file, `engine_cpu` the CPU seconds its
    engine thread had used by then."""

    def __init__(self, args, began):
        self.began = began
        self.done = None
        self.engine_cpu = None
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        self.output = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # Sampled meanwhile too: a quick process may be gone by the time its last line is read.
        self.sampled = None
        self.sampler = threading.Thread(target=self._sample, daemon=True)
        self.sampler.start()

    def _sample(self):
        while self.proc.poll() is None and self.done is None:
            seconds = engine_thread_seconds(self.proc.pid)
            if seconds is not None:
                self.sampled = seconds
            time.sleep(0.1)

    def _read(self):
        for line in self.proc.stdout:
            self.output.append(line)
            if self.done is None and (" in " in line and "average" in line):
                self.done = time.monotonic() - self.began
                cpu = engine_thread_seconds(self.proc.pid)
                self.engine_cpu = cpu if cpu is not None else self.sampled

    def finish(self, timeout):
        deadline = time.monotonic() + timeout
        while self.done is None and self.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        rc = self.proc.wait(30)
        self.reader.join(5)
        return rc


def run_round(norr_get, link, out_dir, clients, torrent, extra=(), peers=()):
    """Starts every client at once; returns (seconds until all had the file, every exit ok,
    mean engine-thread CPU seconds per client)."""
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
            for peer in peers:
                args += ["--peer", peer]
        running.append(Client(args + list(extra) + [link, out], began))
    # Seeding clients run until every client is done; then all are told to stop.
    while any(c.done is None and c.proc.poll() is None for c in running):
        time.sleep(0.05)
    ok = all(c.done is not None for c in running)
    for c in running:
        c.rc = c.finish(60)
        ok = c.rc in (0, 130) and ok
    if not ok:
        for c in running:
            if c.done is None or c.rc not in (0, 130):
                sys.stderr.write("exit %s:\n%s" % (c.rc, "".join(c.output[-5:])))
    shutil.rmtree(out_dir, ignore_errors=True)
    cpu = [c.engine_cpu for c in running if c.engine_cpu is not None]
    return max((c.done or 0) for c in running), ok, (sum(cpu) / len(cpu) if cpu else float("nan"))


def make_file_and_torrent(work, name, size):
    www = os.path.join(work, "www")
    os.makedirs(os.path.join(www, "files"), exist_ok=True)
    path = os.path.join(www, "files", name)
    md5 = prepare_file(path, size)
    piece = piece_size_for(size)
    from torrent_maker import make_torrent
    with open(path, "rb") as f:
        data = f.read()
    torrent = os.path.join(work, name + ".torrent")
    with open(torrent, "wb") as f:
        f.write(make_torrent(lambda o, n: data[o:o + n], size, name, piece)[0])
    return www, md5, piece, torrent


def measure(rounds, proxy, norr_get, url, size, md5, out_dir):
    """Runs (name, clients, torrent, extra, peers) rounds; returns
    name: (s, served, ok, n, engine CPU s per client)."""
    link = "pdown://%s|b2=%d|h1=%s" % (url, size, md5)
    results = {}
    for name, count, torrent, extra, peers in rounds:
        before = proxy.served
        seconds, ok, cpu = run_round(norr_get, link, out_dir, count, torrent, extra, peers)
        results[name] = (seconds, proxy.served - before, ok, count, cpu)
        print("  %-22s %7.1f s  mirror %8.1f MiB  engine CPU %5.2f s%s" % (
            name, seconds, (proxy.served - before) / MIB, cpu,
            "" if ok else "  (A CLIENT FAILED)"), file=sys.stderr)
    return results


def print_table(results, size):
    print("%-24s %10s %12s %22s %18s" % ("", "all done", "mirror sent", "mirror per download",
                                         "engine CPU/client"))
    for name, (seconds, served, ok, count, cpu) in results.items():
        print("%-24s %8.1f s %8.0f MiB %18.2f x size %16.2f s%s" % (
            name, seconds, served / MIB, served / count / size, cpu, "" if ok else "  FAILED"))


def shared_cap_rounds(args, serve_sh, work, clients, cap):
    size = int(os.environ.get("SIZE_MIB", "512")) * MIB
    www, md5, piece, torrent = make_file_and_torrent(work, "big.bin", size)
    site = os.path.join(work, "site")
    nginx_port = free_port()
    subprocess.run(["sh", serve_sh, "start", www, "127.0.0.1:%d" % nginx_port, site, "0"],
                   check=True, stdout=subprocess.DEVNULL)
    proxy = RateCapProxy(nginx_port, cap)
    try:
        url = "http://127.0.0.1:%d/files/big.bin" % proxy.port
        results = measure([("swarm", clients, torrent, (), ()),
                           ("swarm, internet cap", clients, torrent, ("--no-local-peers",), ()),
                           ("http", clients, None, (), ()),
                           ("single swarm", 1, torrent, (), ()),
                           ("single http", 1, None, (), ())],
                          proxy, args, url, size, md5, os.path.join(work, "out"))
    finally:
        proxy.stop()
        subprocess.run(["sh", serve_sh, "stop", site], stdout=subprocess.DEVNULL)
    print()
    print("%d clients, %d MiB file (pieces of %d KiB), one mirror capped at %d MiB/s in total"
          % (clients, size // MIB, piece // 1024, cap // MIB))
    print_table(results, size)
    swarm_time, http_time = results["swarm"][0], results["http"][0]
    print()
    print("time, swarm / HTTP only:               %.2f  (target <= 0.25)" % (swarm_time / http_time))
    print("mirror bytes per swarm download:       %.2f x size  (target <= 0.20)"
          % (results["swarm"][1] / clients / size))
    print("same with the internet upload cap:     %.2f x size, time / HTTP only %.2f"
          % (results["swarm, internet cap"][1] / clients / size,
             results["swarm, internet cap"][0] / http_time))
    print("one client, speed swarm / HTTP:        %.2f  (target >= 0.95)"
          % (results["single http"][0] / results["single swarm"][0]))
    print("engine-thread CPU per swarm client:    %.2f s (%.2f s per GiB); HTTP only %.2f s"
          % (results["swarm"][4], results["swarm"][4] * 1024 * MIB / size, results["http"][4]))
    print("(the clients are peers on loopback, local to each other: without --no-local-peers no"
          " upload cap applies between them)")
    return all(r[2] for r in results.values())


def per_connection_rounds(args, serve_sh, work, cap):
    size = int(os.environ.get("PER_CONNECTION_SIZE_MIB", "64")) * MIB
    per_connection = int(os.environ.get("PER_CONNECTION_KIB", "256")) * 1024
    www, md5, piece, torrent = make_file_and_torrent(work, "game.bin", size)
    site = os.path.join(work, "site-per-connection")
    nginx_port = free_port()
    subprocess.run(["sh", serve_sh, "start", www, "127.0.0.1:%d" % nginx_port, site, "0"],
                   check=True, stdout=subprocess.DEVNULL)
    proxy = RateCapProxy(nginx_port, cap, per_connection)
    liar = None
    try:
        from swarm_peers import LYING_SEED_POSSIBLE, LyingSeed
        rounds = [("per-conn http", 1, None, (), ()), ("per-conn torrent", 1, torrent, (), ())]
        if LYING_SEED_POSSIBLE:
            liar = LyingSeed(torrent, os.path.join(work, "liar"))
            rounds.append(("per-conn torrent + liar", 1, torrent, (),
                           ("127.0.0.2:%d" % liar.port,)))
        url = "http://127.0.0.1:%d/files/game.bin" % proxy.port
        results = measure(rounds, proxy, args, url, size, md5, os.path.join(work, "out"))
    finally:
        if liar:
            liar.stop()
        shutil.rmtree(os.path.join(work, "liar"), ignore_errors=True)
        proxy.stop()
        subprocess.run(["sh", serve_sh, "stop", site], stdout=subprocess.DEVNULL)
    print()
    print("one client, %d MiB file (pieces of %d KiB), one mirror capped at %d KiB/s per"
          " connection" % (size // MIB, piece // 1024, per_connection // 1024))
    print_table(results, size)
    http = results["per-conn http"][0]
    print()
    print("speed with the torrent, no peers / HTTP:   %.2f  (target >= 0.95)"
          % (http / results["per-conn torrent"][0]))
    if "per-conn torrent + liar" in results:
        print("speed with one lying peer / HTTP:          %.2f  (target >= 0.77)"
              % (http / results["per-conn torrent + liar"][0]))
    else:
        print("(no lying peer: libtorrent's Python bindings are not installed)")
    return all(r[2] for r in results.values())


def main():
    norr_get, serve_sh, maker_dir, work = sys.argv[1:5]
    sys.path.insert(0, maker_dir)
    clients = int(os.environ.get("CLIENTS", "8"))
    cap = int(os.environ.get("CAP_MIB", "40")) * MIB
    ok = shared_cap_rounds(norr_get, serve_sh, work, clients, cap)
    ok = per_connection_rounds(norr_get, serve_sh, work, cap) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
