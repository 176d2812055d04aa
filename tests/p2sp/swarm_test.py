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
import urllib.parse

from swarm_fixture import FaultServer, prepare_served_file, free_port, md5_of, use_server_script

NORR_GET = SERVER_SCRIPT = None  # NORR_GET: the command, a list
SIZE = 4 * 1024 * 1024 + 1234
DEAD_URL = "http://127.0.0.1:1/setup.exe"
# With its size: a torrent proves itself by the size and the name.
DEAD_MIRROR = "pdown://%s|b2=%d" % (DEAD_URL, SIZE)
PIECE = 256 * 1024
BLOCK = 16 * 1024
LOOPBACK = ["--no-discovery", "--listen", "127.0.0.1:0"]


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testserver"))
from swarm_peers import LYING_SEED_POSSIBLE, Leecher, LyingSeed  # noqa: E402
from torrent_maker import bencode  # noqa: E402
import unittest_outcome  # noqa: E402


def pad_file_torrent(size, piece):
    """A torrent whose only file is a pad file (all zeros, attribute "p")."""
    pieces = b"".join(hashlib.sha1(bytes(min(piece, size - i))).digest()
                      for i in range(0, size, piece))
    info = {"name": "setup.exe", "piece length": piece, "pieces": pieces,
            "files": [{"length": size, "path": ["setup.exe"], "attr": "p"}]}
    return bencode({"info": info})


class Swarm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prepare_served_file(cls, SERVER_SCRIPT, SIZE)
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

    # ---- the mirrors feeding the swarm ------------------------------------------------------

    def log_of(self, log_dir):
        with open(os.path.join(log_dir, "NorrP2SP.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_torrent_with_one_mirror_keeps_its_connections_and_checks_every_piece(self):
        log_dir = tempfile.mkdtemp(dir=self.dir)
        link = "pdown://%s|b2=%d|h1=%s" % (self.mirror(), SIZE, self.md5)
        r = self.norr_get("--torrent", self.torrent_file(), *LOOPBACK, "--log", log_dir, link,
                          self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertDownloaded(self.out)
        self.assertIn("joined the swarm", self.log_of(log_dir))
        # The torrent is in before any mirror is asked: every request is for whole pieces, from
        # the HTTP side with its several connections, none from the swarm side.
        served = self.server.requests("/_gen/%d" % SIZE)
        self.assertEqual(self.server.swarm_requests("/_gen/%d" % SIZE), [])
        self.assertGreater(len({q["conn"] for q in served}), 1)
        for q in served:
            first, last = (int(x) for x in q["headers"]["Range"].split("=")[1].split("-"))
            self.assertEqual(first % PIECE, 0, q["headers"]["Range"])
            self.assertTrue((last + 1) % PIECE == 0 or last + 1 == SIZE, q["headers"]["Range"])

    def test_torrent_from_a_url_joins_while_the_mirrors_serve(self):
        mirror = FaultServer(SERVER_SCRIPT, self.tmp.name, rate=300000)
        log_dir = tempfile.mkdtemp(dir=self.dir)
        try:
            torrent = os.path.relpath(self.torrent_file(), self.tmp.name)
            link = "pdown://%s|b2=%d" % (self.mirror(mirror), SIZE)
            r = self.norr_get("--torrent", mirror.base + "/" + torrent, *LOOPBACK, "--log", log_dir,
                              link, self.out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertDownloaded(self.out)
            self.assertIn("joined the swarm", self.log_of(log_dir))
        finally:
            mirror.stop()

    def test_torrent_behind_redirects_through_https(self):
        """The torrent's own fetch checks each hop as the mirrors' requests do."""
        from real_networks_test import TestCa, TlsFront
        ca = TestCa(self.dir)
        front = TlsFront(self.dir, ca, self.server)
        # Slow enough that the torrent's fetch ends before the mirror does.
        mirror = FaultServer(SERVER_SCRIPT, self.dir, rate=300000)
        try:
            quote = lambda url: urllib.parse.quote(url, safe="")
            torrent = "/_torrent/%d" % SIZE
            # (name, the torrent's URL, joins the swarm)
            cases = (("http to https to http", self.server.base + torrent + "?redirect=" +
                      quote(front.url + torrent + "?redirect=" + quote(self.server.base + torrent)),
                      False),
                     ("http to https", self.server.base + torrent + "?redirect=" +
                      quote(front.url + torrent), True))
            for name, url, joins in cases:
                with self.subTest(name):
                    self.server.get("/_ctl/reset")
                    log_dir = tempfile.mkdtemp(dir=self.dir)
                    out = os.path.join(tempfile.mkdtemp(dir=self.dir), "setup.exe")
                    r = self.norr_get("--torrent", url, "--ca-certificate", ca.ca, *LOOPBACK,
                                      "--log", log_dir, "pdown://%s|b2=%d" % (self.mirror(mirror), SIZE),
                                      out)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertDownloaded(out)
                    log = self.log_of(log_dir)
                    if joins:
                        self.assertIn("joined the swarm", log)
                    else:
                        self.assertIn("redirected from https to plain http", log)
                        self.assertNotIn("joined the swarm", log)
                        self.assertEqual([q for q in self.server.requests(torrent)
                                          if not q.get("query")], [])
        finally:
            mirror.stop()
            front.stop()

    def test_mirror_with_bad_bytes_is_given_up_and_its_pieces_come_from_another(self):
        bad = FaultServer(SERVER_SCRIPT, self.dir, corrupt="0-%d" % SIZE)
        # The good mirror is slow, so the bad one serves several pieces.
        slow = FaultServer(SERVER_SCRIPT, self.dir, rate=400000)
        try:
            link = "pdown://%s|%s" % (self.mirror(bad), self.mirror(slow))
            r = self.norr_get("--torrent", self.torrent_file(), *LOOPBACK, link, self.out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertDownloaded(self.out)
            self.assertIn("127.0.0.1:%d: served bytes that failed the torrent's check" % bad.port,
                          r.stderr)
        finally:
            bad.stop()
            slow.stop()

    def test_stale_torrent_of_the_same_size_leaves_the_swarm_and_blames_no_mirror(self):
        # Same size and name, other content (a torrent cached from an earlier release): its
        # pieces fail from both mirrors and pass from none.
        stale = os.path.join(self.dir, "stale.torrent")
        with open(stale, "wb") as f:
            f.write(self.make_torrent(lambda o, n: bytes(n), SIZE, "setup.exe", PIECE)[0])
        other = FaultServer(SERVER_SCRIPT, self.dir, rate=800000)
        log_dir = tempfile.mkdtemp(dir=self.dir)
        try:
            self.server.get("/_ctl/defaults?rate=800000")
            link = "pdown://%s|%s|b2=%d|h1=%s" % (self.mirror(), self.mirror(other), SIZE, self.md5)
            r = self.norr_get("--torrent", stale, *LOOPBACK, "--log", log_dir, link, self.out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertDownloaded(self.out)
            self.assertNotIn("failed the torrent's check; not used again", r.stderr)
            self.assertIn("is not for this file", self.log_of(log_dir))
        finally:
            self.server.get("/_ctl/defaults?rate=")
            other.stop()

    def test_torrents_that_do_not_prove_the_file_are_refused(self):
        # A single pad file would complete without any check; another name at the same size is
        # a stale torrent.
        pad = os.path.join(self.dir, "pad.torrent")
        with open(pad, "wb") as f:
            f.write(pad_file_torrent(SIZE, PIECE))
        renamed = os.path.join(self.dir, "renamed.torrent")
        with open(renamed, "wb") as f:
            f.write(self.make_torrent(lambda o, n: self.data[o:o + n], SIZE, "other.exe", PIECE)[0])
        for name, torrent in (("one pad file", pad), ("another name", renamed)):
            with self.subTest(name):
                log_dir = tempfile.mkdtemp(dir=self.dir)
                out = os.path.join(tempfile.mkdtemp(dir=self.dir), "setup.exe")
                r = self.norr_get("--torrent", torrent, *LOOPBACK, "--log", log_dir,
                                  "pdown://%s|b2=%d" % (self.mirror(), SIZE), out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertDownloaded(out)
                log = self.log_of(log_dir)
                self.assertIn("is not for this file", log)
                self.assertNotIn("joined the swarm", log)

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

    def test_web_seed_the_swarm_side_refuses_is_logged_and_the_mirror_still_serves(self):
        # The torrent names the mirror as its web seed with a query; the swarm side refuses such
        # a web seed on this machine (a request forgery guard). That says nothing against the
        # mirror, which serves over HTTP.
        log_dir = tempfile.mkdtemp(dir=self.dir)
        seed_url = self.mirror() + "?from=torrent"
        link = "pdown://%s|b2=%d|h1=%s" % (self.mirror(), SIZE, self.md5)
        r = self.norr_get("--torrent", self.torrent_file(web_seeds=[seed_url]), *LOOPBACK,
                          "--log", log_dir, link, self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertDownloaded(self.out)
        self.assertEqual(self.server.swarm_requests(), [])
        self.assertTrue(self.server.requests("/_gen/%d" % SIZE))
        self.assertNotIn("failed its check", self.log_of(log_dir))

    # ---- hostile peers ------------------------------------------------------------------------

    @unittest.skipUnless(LYING_SEED_POSSIBLE, "libtorrent's Python bindings are not installed")
    def test_lying_seed_is_banned_on_every_port_and_the_mirror_keeps_serving(self):
        torrent = self.torrent_file()
        # Two listeners of one liar, on an address of their own (the mirror is on 127.0.0.1).
        liars = [LyingSeed(torrent, os.path.join(self.dir, "liar%d" % i))
                 for i in range(2)]
        log_dir = tempfile.mkdtemp(dir=self.dir)
        self.server.get("/_ctl/defaults?rate=60000")  # slow enough for the liar to be heard
        try:
            peers = []
            for liar in liars:
                peers += ["--peer", "127.0.0.2:%d" % liar.port]
            link = "pdown://%s|b2=%d|h1=%s" % (self.mirror(), SIZE, self.md5)
            r = self.norr_get("--torrent", torrent, *LOOPBACK, *peers, "--log", log_dir, link,
                              self.out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertDownloaded(self.out)
            log = self.log_of(log_dir)
            self.assertIn("peer 127.0.0.2 sent bad data: banned", log)
            # The mirror served on throughout: the liar's pieces never let it rest.
            self.assertNotIn("the mirrors fetch only what no peer has", log)
            self.assertGreaterEqual(sum(int(q["headers"]["Range"].split("-")[1]) + 1 -
                                        int(q["headers"]["Range"].split("=")[1].split("-")[0])
                                        for q in self.server.requests("/_gen/%d" % SIZE)), SIZE)
        finally:
            self.server.get("/_ctl/defaults?rate=")
            for liar in liars:
                liar.stop()

    @unittest.skipUnless(LYING_SEED_POSSIBLE, "libtorrent's Python bindings are not installed")
    def test_corrupting_mirror_bytes_never_reach_the_file_or_a_peer(self):
        # The torrent comes late, so the hand-over finds bad bytes written already; after it,
        # the bad mirror's pieces are checked before the swarm sees them. A peer downloading
        # from us throughout must never get a piece that fails.
        torrent = self.torrent_file()
        bad = FaultServer(SERVER_SCRIPT, self.dir, corrupt="%d-%d" % (PIECE * 2, PIECE * 12),
                          rate=150000)
        good = FaultServer(SERVER_SCRIPT, self.dir, rate=150000)
        leecher = Leecher(torrent, os.path.join(self.dir, "leecher"))
        try:
            port = free_port()
            torrent_url = good.base + "/" + os.path.relpath(torrent, self.dir) + "?delay_ms=1500"
            link = "pdown://%s|%s|b2=%d|h1=%s" % (self.mirror(bad), self.mirror(good), SIZE,
                                                 self.md5)
            ours = self.start([*NORR_GET, "--torrent", torrent_url, "--seed", "--no-discovery",
                               "--listen", "127.0.0.1:%d" % port, link, self.out])
            deadline = time.monotonic() + 120
            while not leecher.poll().is_seeding and time.monotonic() < deadline:
                leecher.connect(port)
                time.sleep(0.5)
            self.assertTrue(leecher.poll().is_seeding, "the peer did not get the file from us")
            self.assertEqual(leecher.bad_pieces, 0)
            self.assertEqual(md5_of(leecher.path), self.md5)
            # The peer may be done before our own file is checked and in place: Ctrl+C before
            # that is an interrupted download (130), and rightly so.
            self.wait_for_line(ours, "seeding")
            ours.send_signal(signal.SIGINT)
            self.assertEqual(ours.wait(60), 0)
            self.assertDownloaded(self.out)
        finally:
            leecher.stop()
            bad.stop()
            good.stop()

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
        aria_seed.wait(60)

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
            self.assertEqual(peer.wait(60), 0)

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
                          DEAD_MIRROR, self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertDownloaded(self.out)
        peer_a.send_signal(signal.SIGINT)
        self.assertEqual(peer_a.wait(60), 0)


if __name__ == "__main__":
    NORR_GET, SERVER_SCRIPT = [sys.argv[1]], sys.argv[2]
    del sys.argv[1:3]
    if sys.argv[1:2] == ["--via"]:
        NORR_GET.insert(0, sys.argv[2])
        del sys.argv[1:3]
    unittest_outcome.main(verbosity=2)
