"""norr-get in a swarm on loopback: the mirrors as web seeds, a mirror serving bad bytes, seeds
that lead nowhere, and peers of our own and of an independent client (aria2c) exchanging the
file. Discovery is off; peers find each other by address.

usage: swarm_test.py NORR_GET TESTSERVER_SCRIPT [--via LAUNCHER]
(LAUNCHER runs NORR_GET: Wine, for the Windows build)
"""
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from swarm_fixture import FaultServer, free_port, md5_of, use_server_script

NORR_GET = SERVER_SCRIPT = None  # NORR_GET: the command, a list
SIZE = 4 * 1024 * 1024 + 1234
PIECE = 256 * 1024
BLOCK = 16 * 1024
DEAD_MIRROR = "http://127.0.0.1:1/setup.exe"
LOOPBACK = ["--no-discovery", "--listen", "127.0.0.1:0"]


class Swarm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        generated = use_server_script(SERVER_SCRIPT)
        from torrent_maker import make_torrent
        cls.make_torrent = staticmethod(make_torrent)
        cls.data = generated(0, SIZE)
        cls.md5 = hashlib.md5(cls.data).hexdigest()
        cls.server = FaultServer(SERVER_SCRIPT, cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)
        self.out = os.path.join(self.dir, "setup.exe")
        self.server.get("/_ctl/reset")
        self.procs = []

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait(10)
            proc.stdout.close()

    def mirror(self, server=None):
        return (server or self.server).base + "/_gen/%d" % SIZE

    def torrent_file(self, web_seeds=(), size=SIZE):
        raw, self.info_hash = self.make_torrent(lambda o, n: self.data[o:o + n] if size == SIZE
                                                else bytes(n), size, "setup.exe", PIECE, web_seeds)
        path = os.path.join(self.dir, "setup-%d.torrent" % len(os.listdir(self.dir)))
        with open(path, "wb") as f:
            f.write(raw)
        return path

    def norr_get(self, *args, timeout=120):
        return subprocess.run([*NORR_GET, *args], capture_output=True, text=True, timeout=timeout)

    def start(self, args, **kw):
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, **kw)
        self.procs.append(proc)
        return proc

    def wait_for_line(self, proc, text, timeout=90):
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            line = proc.stdout.readline()
            if not line:
                break
            seen.append(line)
            if text in line:
                return
        self.fail("no %r from %s; it printed:\n%s" % (text, proc.args, "".join(seen)))

    def assertDownloaded(self, path):
        self.assertTrue(os.path.exists(path), "%s is missing" % path)
        self.assertEqual(md5_of(path), self.md5)
        self.assertEqual([p for p in os.listdir(os.path.dirname(path)) if ".P2P" in p], [])

    # ---- the mirrors as web seeds ---------------------------------------------------------

    def test_torrent_with_one_mirror_completes_from_the_swarm_side(self):
        link = "pdown://%s|b2=%d|h1=%s" % (self.mirror(), SIZE, self.md5)
        r = self.norr_get("--torrent", self.torrent_file(), *LOOPBACK, link, self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertDownloaded(self.out)
        # A torrent file is read before any mirror is asked: the swarm side fetched every byte,
        # in the torrent's blocks (a piece's rest may be asked for on its own).
        served = self.server.requests("/_gen/%d" % SIZE)
        self.assertTrue(served)
        self.assertEqual(served, self.server.swarm_requests("/_gen/%d" % SIZE))
        for r in served:
            first = int(r["headers"]["Range"].split("=")[1].split("-")[0])
            self.assertEqual(first % BLOCK, 0, r["headers"]["Range"])

    def test_torrent_from_a_url_takes_over_from_the_mirrors(self):
        mirror = FaultServer(SERVER_SCRIPT, self.tmp.name, rate=1500000)
        try:
            torrent = os.path.relpath(self.torrent_file(), self.tmp.name)
            link = "pdown://%s|b2=%d" % (self.mirror(mirror), SIZE)
            r = self.norr_get("--torrent", mirror.base + "/" + torrent, *LOOPBACK, link, self.out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertDownloaded(self.out)
            served = mirror.requests("/_gen/%d" % SIZE)
            swarm = mirror.swarm_requests("/_gen/%d" % SIZE)
            self.assertTrue(swarm, "the swarm side never fetched")
            # The mirrors start at once and hand over when the torrent is in: none after that.
            plain_after = [q for q in served if q not in swarm and q["seq"] > swarm[0]["seq"]]
            self.assertEqual(plain_after, [])
        finally:
            mirror.stop()

    def test_mirror_with_bad_bytes_is_banned_and_its_piece_comes_from_another(self):
        # A range of several pieces, so that the fast bad mirror surely serves one of them.
        bad_begin, bad_end = PIECE * 3 + 5, PIECE * 9 + 9
        bad = FaultServer(SERVER_SCRIPT, self.dir, corrupt="%d-%d" % (bad_begin, bad_end))
        # The good mirror is slow, so the bad one serves the broken piece first.
        slow = FaultServer(SERVER_SCRIPT, self.dir, rate=400000)
        try:
            link = "pdown://%s|%s" % (self.mirror(bad), self.mirror(slow))
            r = self.norr_get("--torrent", self.torrent_file(), *LOOPBACK, link, self.out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertDownloaded(self.out)
            self.assertIn("127.0.0.1:%d: served a piece that failed its check" % bad.port, r.stderr)
            refetched = []
            for q in slow.requests():
                first, last = q["headers"]["Range"].split("=")[1].split("-")
                if int(first) <= bad_end and int(last) >= bad_begin:
                    refetched.append(q)
            self.assertTrue(refetched, "the broken piece was not fetched from the good mirror")
        finally:
            bad.stop()
            slow.stop()

    def test_without_a_usable_torrent_the_mirrors_serve_as_before(self):
        cases = [
            ("no seed", []),
            ("torrent missing", ["--torrent", self.server.base + "/_torrent/missing"]),
            ("not a torrent", ["--torrent", self.server.base + "/_ok/x.torrent"]),
            ("another file's torrent", ["--torrent", self.torrent_file(size=SIZE + 1)]),
            ("seed server down", ["--torrent", "http://127.0.0.1:1/setup.torrent"]),
            ("magnet without peers",
             ["--torrent", "magnet:?xt=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88a"]),
        ]
        for name, seed in cases:
            with self.subTest(name):
                self.server.get("/_ctl/reset")
                out = os.path.join(tempfile.mkdtemp(dir=self.dir), "setup.exe")
                r = self.norr_get(*seed, *LOOPBACK, "pdown://%s|b2=%d" % (self.mirror(), SIZE), out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertDownloaded(out)
                self.assertEqual(self.server.swarm_requests(), [])
                self.assertGreater(len(self.server.requests("/_gen/%d" % SIZE)), 1)

    def test_web_seed_the_swarm_side_refuses_still_serves_over_http(self):
        # The swarm side refuses a web seed on this machine whose URL has a query (a request
        # forgery guard). That says nothing against the mirror: once the swarm's patience is
        # out, it serves the HTTP side.
        link = "pdown://%s?from=link|b2=%d|h1=%s" % (self.mirror(), SIZE, self.md5)
        r = self.norr_get("--torrent", self.torrent_file(), *LOOPBACK, link, self.out,
                          timeout=180)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertDownloaded(self.out)
        self.assertEqual(self.server.swarm_requests(), [])
        self.assertTrue(self.server.requests("/_gen/%d" % SIZE))

    # ---- peers ------------------------------------------------------------------------------

    @unittest.skipUnless(shutil.which("aria2c"), "aria2c is not installed")
    def test_our_peers_and_aria2c_exchange_the_file(self):
        torrent = self.torrent_file()  # no web seeds: every byte below comes from a peer
        seed_dir = os.path.join(self.dir, "aria2-seed")
        os.mkdir(seed_dir)
        with open(os.path.join(seed_dir, "setup.exe"), "wb") as f:
            f.write(self.data)
        aria2 = ["aria2c", "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false",
                 "--summary-interval=0", "--console-log-level=warn", "--file-allocation=none"]
        seed_port, a_port, aria_port = free_port(), free_port(), free_port()
        aria_seed = self.start(aria2 + ["--listen-port=%d" % seed_port, "--check-integrity=true",
                                        "--seed-ratio=0.0", "-d", seed_dir, torrent])

        # Our peer A: its only mirror is dead, so it downloads from aria2c, then keeps seeding.
        a_out = os.path.join(self.dir, "a", "setup.exe")
        os.mkdir(os.path.dirname(a_out))
        peer_a = self.start([*NORR_GET, "--torrent", torrent, "--seed", "--no-discovery",
                             "--listen", "127.0.0.1:%d" % a_port,
                             "--peer", "127.0.0.1:%d" % seed_port, DEAD_MIRROR, a_out])
        self.wait_for_line(peer_a, "seeding")
        self.assertDownloaded(a_out)
        aria_seed.terminate()
        aria_seed.wait(10)

        # aria2c downloads with nobody but our peers to get it from: A, and B, which itself
        # downloads from A.
        aria_dir = os.path.join(self.dir, "aria2-leech")
        aria_leech = self.start(aria2 + ["--listen-port=%d" % aria_port, "--seed-time=0",
                                         "-d", aria_dir, torrent])
        b_out = os.path.join(self.dir, "b", "setup.exe")
        os.mkdir(os.path.dirname(b_out))
        peer_b = self.start([*NORR_GET, "--torrent", torrent, "--seed", *LOOPBACK,
                             "--peer", "127.0.0.1:%d" % a_port,
                             "--peer", "127.0.0.1:%d" % aria_port, DEAD_MIRROR, b_out])
        self.wait_for_line(peer_b, "seeding")
        self.assertDownloaded(b_out)
        self.assertEqual(aria_leech.wait(90), 0, aria_leech.stdout.read())
        self.assertEqual(md5_of(os.path.join(aria_dir, "setup.exe")), self.md5)
        for peer in (peer_a, peer_b):
            peer.send_signal(signal.SIGINT)
            self.assertEqual(peer.wait(20), 0)

    def test_magnet_link_gets_its_torrent_from_a_peer(self):
        # A has the torrent and the file; B has only the magnet link and a dead mirror, so the
        # torrent and every byte must come from A.
        torrent = self.torrent_file()
        a_port = free_port()
        a_out = os.path.join(self.dir, "a", "setup.exe")
        os.mkdir(os.path.dirname(a_out))
        peer_a = self.start([*NORR_GET, "--torrent", torrent, "--seed", "--no-discovery",
                             "--listen", "127.0.0.1:%d" % a_port,
                             "pdown://%s|b2=%d" % (self.mirror(), SIZE), a_out])
        self.wait_for_line(peer_a, "seeding")
        magnet = "magnet:?xt=urn:btih:%s&dn=setup.exe" % self.info_hash
        r = self.norr_get("--torrent", magnet, *LOOPBACK, "--peer", "127.0.0.1:%d" % a_port,
                          "pdown://%s|b2=%d" % (DEAD_MIRROR, SIZE), self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertDownloaded(self.out)
        peer_a.send_signal(signal.SIGINT)
        self.assertEqual(peer_a.wait(20), 0)


if __name__ == "__main__":
    NORR_GET, SERVER_SCRIPT = [sys.argv[1]], sys.argv[2]
    del sys.argv[1:3]
    if sys.argv[1:2] == ["--via"]:
        NORR_GET.insert(0, sys.argv[2])
        del sys.argv[1:3]
    unittest.main(verbosity=2)
