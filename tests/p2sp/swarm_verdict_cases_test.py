"""norr-get with a torrent whose sources disagree: corrupting mirrors, stale torrents (with and
without seeds of the old release), a magnet meant for another task's file, a mirror that
ignores Range. Each row ends with the right file and exit 0, or with a clear error, within a
bounded time; never with wrong bytes reported as done.

usage: swarm_verdict_cases_test.py NORR_GET TESTSERVER_SCRIPT [--via LAUNCHER]
(LAUNCHER runs NORR_GET: Wine, for the Windows build)
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from swarm_fixture import FaultServer, prepare_served_file, md5_of, use_server_script

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testserver"))
from swarm_peers import LYING_SEED_POSSIBLE, Seed  # noqa: E402
import unittest_outcome  # noqa: E402

NORR_GET = SERVER_SCRIPT = None  # NORR_GET: the command, a list
SIZE = 4 * 1024 * 1024 + 1234
PIECE = 256 * 1024
LOOPBACK = ["--no-discovery", "--listen", "127.0.0.1:0"]
BOUND_S = 120  # what a row may take at most, on a busy machine too
DEAD = "http://127.0.0.1:1/setup.exe"

# What a mirror does: fault-server defaults (None: nothing listens).
MIRRORS = {
    "good": {},
    "corrupt": {"corrupt": "0-%d" % SIZE},
    "slow": {"rate": 100000},
    "dead": None,
    "norange": {"norange": 1, "rate": 2000000},
}
OK, ERROR = "the right file", "a clear error"

# (case, row, mirrors, torrent, seed of, link's MD5, link's size, expected)
#   torrent: "right" (the mirrors' file), "stale" (same name and size, an older release that
#   matches the mirrors' file in its first quarter only); seed of: which release a peer seeds.
ROWS = [
    (1, "corrupting mirror, the other down", ("corrupt", "dead"), "right", None, False, True, ERROR),
    (1, "corrupting mirror, the other down, MD5", ("corrupt", "dead"), "right", None, True, True, ERROR),
    (1, "corrupting mirror, the other slow", ("corrupt", "slow"), "right", None, False, True, OK),
    (2, "stale torrent, no peers", ("good", "good"), "stale", None, False, True, OK),
    (2, "stale torrent, no peers, MD5", ("good", "good"), "stale", None, True, True, OK),
    # (The mirrors are slow: the old release's peer is done first.)
    (3, "stale torrent, old release seeded", ("slow", "slow"), "stale", "old", False, True, OK),
    (3, "stale torrent, old release seeded, MD5", ("slow", "slow"), "stale", "old", True, True, OK),
    (10, "mirror ignoring Range, size unknown", ("norange",), "right", None, False, False, OK),
    (10, "mirror ignoring Range, size known", ("norange",), "right", None, False, True, OK),
]


def old_release(data):
    """Another release of the file at the same size: its first quarter unchanged."""
    keep = len(data) // 4 // PIECE * PIECE
    return data[:keep] + bytes(b ^ 0x5A for b in data[keep:])


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class SwarmVerdictCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prepare_served_file(cls, SERVER_SCRIPT, SIZE)
        cls.old = old_release(cls.data)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)
        self.cleanups = []

    def tearDown(self):
        for stop in reversed(self.cleanups):
            stop()

    def server(self, **defaults):
        server = FaultServer(SERVER_SCRIPT, self.dir, **defaults)
        self.cleanups.append(server.stop)
        return server

    def torrent(self, data, name="setup.exe"):
        raw, info_hash = self.make_torrent(lambda o, n: data[o:o + n], len(data), name, PIECE)
        path = os.path.join(self.dir, "t%d.torrent" % len(os.listdir(self.dir)))
        with open(path, "wb") as f:
            f.write(raw)
        return path, info_hash

    def seed(self, torrent, data):
        seed = Seed(torrent, tempfile.mkdtemp(dir=self.dir) + "/seed", data)
        self.cleanups.append(seed.stop)
        return seed

    def run_bounded(self, args):
        began = time.monotonic()
        try:
            r = subprocess.run([*NORR_GET, *args], capture_output=True, text=True, timeout=BOUND_S)
        except subprocess.TimeoutExpired as e:
            self.fail("still running after %d s; it printed:\n%s" % (BOUND_S, e.stderr))
        return r, time.monotonic() - began

    def assertOutcome(self, expected, r, out):
        leftovers = [p for p in os.listdir(os.path.dirname(out)) if p.endswith(".P2P")]
        if expected == OK:
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(md5_of(out), self.md5, "wrong bytes reported as done")
            self.assertEqual(leftovers, [])
        else:
            self.assertIn(r.returncode, (3, 4), r.stderr)
            self.assertFalse(os.path.exists(out), "a file is at the save path after a failure")
            self.assertTrue(r.stderr.strip(), "the failure is not told")

    def test_rows(self):
        for case, row, mirrors, torrent_of, seed_of, with_md5, with_size, expected in ROWS:
            with self.subTest("case %d: %s" % (case, row)):
                print("case %d: %s" % (case, row), file=sys.stderr)
                if seed_of and not LYING_SEED_POSSIBLE:
                    self.skipTest("libtorrent's Python bindings are not installed")
                try:
                    self.run_row(mirrors, torrent_of, seed_of, with_md5, with_size, expected)
                finally:
                    self.tearDown()
                    self.cleanups = []

    def run_row(self, mirrors, torrent_of, seed_of, with_md5, with_size, expected):
        servers, urls = {}, []
        for kind in mirrors:
            if MIRRORS[kind] is None:
                urls.append(DEAD)
                continue
            servers[kind] = self.server(**MIRRORS[kind])
            urls.append(servers[kind].base + "/_gen/%d" % SIZE)
        stale = torrent_of == "stale"
        torrent, _ = self.torrent(self.old if stale else self.data)
        peers = []
        if seed_of:
            seed = self.seed(torrent, self.old if seed_of == "old" else self.data)
            peers = ["--peer", "%s:%d" % (seed.address, seed.port)]
        link = "pdown://" + "|".join(urls)
        if with_size:
            link += "|b2=%d" % SIZE
        if with_md5:
            link += "|h1=" + self.md5
        log_dir = tempfile.mkdtemp(dir=self.dir)
        out = os.path.join(tempfile.mkdtemp(dir=self.dir), "setup.exe")
        r, took = self.run_bounded(["--torrent", torrent, *LOOPBACK, *peers, "--log", log_dir,
                                    link, out])
        print("  exit %d after %.1f s" % (r.returncode, took), file=sys.stderr)
        self.assertOutcome(expected, r, out)
        log = read_text(os.path.join(log_dir, "NorrP2SP.log"))
        self.assertIn("joined the swarm", log)
        if "corrupt" in servers:
            # A bounded detour: not the file over and over from the mirror that spoils it.
            spans = [q["headers"]["Range"].split("=")[1].split("-")
                     for q in servers["corrupt"].requests()]
            served = sum(int(last) + 1 - int(first) for first, last in spans)
            self.assertLess(served, 4 * SIZE)
        if "norange" in servers:
            # The stream fed the pieces as they came; nothing waited for the swarm to give up.
            self.assertNotIn("the mirrors go on alone", log)
        if stale and expected == OK:
            # The mirrors were right: none of them is blamed.
            self.assertNotIn("failed the torrent's check; not used again", log)

    @unittest.skipUnless(LYING_SEED_POSSIBLE, "libtorrent's Python bindings are not installed")
    def test_case_5_a_magnet_serves_only_the_file_it_names(self):
        """The seed (engine option 3, --torrent) is the game's magnet; a task for another file
        (the game hall's installer) whose size is not known yet must not take it up."""
        hall_size = SIZE // 2 + 77
        server = self.server()
        torrent, info_hash = self.torrent(self.data)
        seed = self.seed(torrent, self.data)
        magnet = "magnet:?xt=urn:btih:%s&dn=setup.exe" % info_hash
        log_dir = tempfile.mkdtemp(dir=self.dir)
        out = os.path.join(tempfile.mkdtemp(dir=self.dir), "hall.exe")
        # The hall's mirror answers only once the magnet's torrent was judged: its size is
        # unknown until then.
        link = server.base + "/_gen/%d/hall.exe?hold=hall" % hall_size
        proc = subprocess.Popen([*NORR_GET, "--torrent", magnet, *LOOPBACK,
                                 "--peer", "%s:%d" % (seed.address, seed.port), "--log", log_dir,
                                 link, out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        try:
            deadline = time.monotonic() + 60
            log = ""
            while time.monotonic() < deadline and proc.poll() is None:
                log = read_text(os.path.join(log_dir, "NorrP2SP.log"))
                if "joined the swarm" in log or "is not for this file" in log:
                    break
                time.sleep(0.05)
            server.get("/_ctl/release?name=hall")
            _, err = proc.communicate(timeout=BOUND_S)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertIn("is not for this file", log)
        self.assertEqual(proc.returncode, 0, err)
        from norr_testserver import generated_bytes
        self.assertEqual(md5_of(out), hashlib.md5(generated_bytes(0, hall_size)).hexdigest())


if __name__ == "__main__":
    NORR_GET, SERVER_SCRIPT = [sys.argv[1]], sys.argv[2]
    del sys.argv[1:3]
    if sys.argv[1:2] == ["--via"]:
        NORR_GET.insert(0, sys.argv[2])
        del sys.argv[1:3]
    unittest_outcome.main(verbosity=2)
