"""norr-get's swarm side where it touches files and peers: where the swarm's bytes land (a save
folder at a drive root, on a share, a path past 260 characters, under Wine), one host on many ports, a v2-only torrent, the finished
file changed while it is seeded, a peer that fetches from us across our finish, and a peer
banned for a bad block coming back from another port. Each case
ends with the right file and exit 0 (or a clear message), never with wrong bytes reported done.
Peers of the test's own are libtorrent's Python bindings (Debian's python3-libtorrent).

usage: swarm_storage_cases_test.py NORR_GET TESTSERVER_SCRIPT [--via LAUNCHER]
(LAUNCHER runs NORR_GET: Wine, for the Windows build)
"""
import hashlib
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from swarm_fixture import FaultServer, prepare_served_file, free_port, md5_of, use_server_script

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testserver"))
import unittest_outcome  # noqa: E402
from swarm_peers import ClaimingPeer, Leecher, Seed  # noqa: E402

try:
    import libtorrent as lt
except ImportError:
    lt = None

NORR_GET = SERVER_SCRIPT = None  # NORR_GET: the command, a list
UNDER_WINE = False
SIZE = 4 * 1024 * 1024 + 1234
PIECE = 256 * 1024
LOOPBACK = ["--no-discovery", "--listen", "127.0.0.1:0"]
DEAD = "http://127.0.0.1:1/setup.exe"
LIMIT = 90  # seconds any one wait may take on a busy machine


def wait_until(what, check, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("no %s within %d s" % (what, limit))


def answers_handshake(address, port, info_hash):
    """Connects from address (any port) to ours and says who it is: True when our handshake
    comes back, False when the connection is closed instead."""
    with socket.socket() as s:
        s.bind((address, 0))
        s.settimeout(LIMIT)
        s.connect(("127.0.0.1", port))
        s.sendall(handshake(info_hash, b"-XX0001-" + os.urandom(6).hex().encode()))
        got = b""
        while len(got) < 68:
            try:
                chunk = s.recv(4096)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                return False
            got += chunk
        return True


def spoilt_in_every_piece(data):
    """data with one block of each piece zeroed: a liar's copy that fails every piece."""
    spoilt = bytearray(data)
    for at in range(PIECE // 2, len(spoilt), PIECE):
        spoilt[at:at + 16 * 1024] = bytes(len(spoilt[at:at + 16 * 1024]))
    return bytes(spoilt)


def merkle_levels(leaves):
    """Every level of a SHA-256 tree over leaves padded with zero hashes, the leaves first."""
    count = 1
    while count < len(leaves):
        count *= 2
    levels = [leaves + [bytes(32)] * (count - len(leaves))]
    while len(levels[-1]) > 1:
        level = levels[-1]
        levels.append([hashlib.sha256(level[i] + level[i + 1]).digest()
                       for i in range(0, len(level), 2)])
    return levels


def v2_only_torrent(data, name, piece):
    """A single-file BitTorrent v2 torrent without any v1 part (no "pieces")."""
    from torrent_maker import bencode
    block = 16 * 1024
    leaves = [hashlib.sha256(data[i:i + block]).digest() for i in range(0, len(data), block)]
    levels = merkle_levels(leaves + [bytes(32)] * max(0, piece // block - len(leaves)))
    layer = levels[(piece // block).bit_length() - 1][:(len(data) + piece - 1) // piece]
    root = levels[-1][0]
    info = {"name": name, "piece length": piece, "meta version": 2,
            "file tree": {name: {"": {"length": len(data), "pieces root": root}}}}
    return bencode({"info": info, "piece layers": {root: b"".join(layer)}})


def wine_prefix_of(program):
    """The prefix the launcher runs program in (the project's, by the program's architecture)."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    return subprocess.run(
        ["bash", "-c", 'source "$1/scripts/lib.sh"; source "$1/scripts/wine-env.sh"; '
         'wine_env "$(pe_arch "$2")"; echo "$WINEPREFIX"', "-", root, program],
        capture_output=True, text=True, check=True).stdout.strip()


def handshake(info_hash, peer_id):
    return (b"\x13BitTorrent protocol" + bytes(8) + bytes.fromhex(info_hash) + peer_id)


class StorageCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if lt is None:
            raise unittest.SkipTest("libtorrent's Python bindings are not installed")
        prepare_served_file(cls, SERVER_SCRIPT, SIZE)
        cls.server = FaultServer(SERVER_SCRIPT, cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)
        self.server.get("/_ctl/reset")
        self.procs = []
        self.cleanups = []

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait(30)
        for cleanup in reversed(self.cleanups):
            cleanup()

    def mirror(self):
        return self.server.base + "/_gen/%d" % SIZE

    def torrent(self, name="setup.torrent"):
        raw, self.info_hash = self.make_torrent(lambda o, n: self.data[o:o + n], SIZE, "setup.exe",
                                                PIECE)
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(raw)
        return path

    def start(self, *args):
        log = open(os.path.join(self.dir, "out-%d.txt" % len(self.procs)), "w+")
        self.cleanups.append(log.close)
        proc = subprocess.Popen([*NORR_GET, *args], stdout=log, stderr=subprocess.STDOUT, text=True)
        proc.output = log.name
        self.procs.append(proc)
        return proc

    def output_of(self, proc):
        with open(proc.output, encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_dir(self):
        path = tempfile.mkdtemp(dir=self.dir)
        return path

    def log_of(self, log_dir):
        path = os.path.join(log_dir, "NorrP2SP.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def ended(self, proc, limit=LIMIT):
        try:
            return proc.wait(limit)
        except subprocess.TimeoutExpired:
            self.fail("norr-get did not end within %d s:\n%s" % (limit, self.output_of(proc)))

    def assertRightFile(self, path):
        self.assertTrue(os.path.exists(path), "%s is missing" % path)
        self.assertEqual(md5_of(path), self.md5, "wrong bytes reported as done")

    # ---- the table ----------------------------------------------------------------------------

    def test_storage_and_peer_cases(self):
        rows = [("a v2-only torrent", self.v2_only_torrent),
                ("one host on many ports", self.one_host_on_many_ports),
                ("the finished file changes while seeded", self.finished_file_changes),
                ("a peer fetching from us across our finish", self.peer_across_the_finish),
                ("a peer whose block spoilt a piece, from another port", self.banned_address)]
        if UNDER_WINE:
            rows[0:0] = [("a save folder at a drive root", self.drive_root),
                         ("a save folder on a share", self.share),
                         ("a save path past 260 characters", self.long_path)]
        for name, row in rows:
            with self.subTest(name):
                self.setUp_row()
                row()

    def setUp_row(self):
        self.server.get("/_ctl/reset")
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)

    # Every piece comes from a peer and the link names no MD5: only where the swarm writes
    # decides the file. Libtorrent must not read "Y:" as the drive's current folder.
    def drive_root(self):
        prefix = wine_prefix_of(NORR_GET[-1])
        if not os.path.isdir(os.path.join(prefix, "dosdevices")):
            self.fail("the Wine prefix %s has no dosdevices" % prefix)
        folder = tempfile.mkdtemp(dir=self.dir)
        letter = next(l for l in "yxwvutsrqpon"
                      if not os.path.lexists(os.path.join(prefix, "dosdevices", l + ":")))
        link = os.path.join(prefix, "dosdevices", letter + ":")
        os.symlink(folder, link)
        self.cleanups.append(lambda: os.remove(link))
        self.from_a_peer_only(letter.upper() + ":\\setup.exe", os.path.join(folder, "setup.exe"))

    # "\\server\share\setup.exe": the share's root keeps its separator, and nothing is written
    # under the current folder instead (Wine finds the share under dosdevices/unc).
    def share(self):
        prefix = wine_prefix_of(NORR_GET[-1])
        folder = tempfile.mkdtemp(dir=self.dir)
        server = os.path.join(prefix, "dosdevices", "unc", "norrtest%d" % os.getpid())
        os.makedirs(server)
        self.cleanups.append(lambda: shutil.rmtree(server, ignore_errors=True))
        os.symlink(folder, os.path.join(server, "share"))
        self.from_a_peer_only("\\\\norrtest%d\\share\\setup.exe" % os.getpid(),
                              os.path.join(folder, "setup.exe"))

    # A folder tree deeper than MAX_PATH, named with the "\\?\" prefix that Windows needs for it.
    def long_path(self):
        folder = os.path.join(self.dir, *["d%03d-%s" % (i, "x" * 40) for i in range(7)])
        os.makedirs(folder)
        windows = "Z:" + folder.replace("/", "\\")  # the prefix's drive for "/"
        self.assertGreater(len(windows), 260, windows)
        self.from_a_peer_only("\\\\?\\" + windows + "\\setup.exe", os.path.join(folder, "setup.exe"))

    # Every piece comes from a seed (the only mirror is dead) and the link names no MD5: only
    # where the swarm writes decides what is at `real`.
    def from_a_peer_only(self, save_path, real):
        seed = Seed(self.torrent(), os.path.join(self.dir, "seed"), self.data)
        proc = self.start("--torrent", os.path.join(self.dir, "setup.torrent"), *LOOPBACK,
                          "--peer", seed.endpoint, "pdown://%s|b2=%d" % (DEAD, SIZE), save_path)
        self.assertEqual(self.ended(proc), 0, self.output_of(proc))
        self.assertRightFile(real)

    # Refused with a message that says why; the mirror serves the file alone.
    def v2_only_torrent(self):
        torrent = os.path.join(self.dir, "v2.torrent")
        with open(torrent, "wb") as f:
            f.write(v2_only_torrent(self.data, "setup.exe", PIECE))
        log_dir = self.log_dir()
        out = os.path.join(self.dir, "setup.exe")
        proc = self.start("--torrent", torrent, *LOOPBACK, "--log", log_dir,
                          "pdown://%s|b2=%d" % (self.mirror(), SIZE), out)
        self.assertEqual(self.ended(proc), 0, self.output_of(proc))
        self.assertRightFile(out)
        log = self.log_of(log_dir)
        self.assertIn("v2-only torrent", log)
        self.assertNotIn("joined the swarm", log)

    # A host that connects from port after port keeps a bounded share of the connections; the
    # download goes on and ends right.
    def one_host_on_many_ports(self):
        torrent = self.torrent()
        port = free_port()
        log_dir = self.log_dir()
        out = os.path.join(self.dir, "setup.exe")
        # The mirror's answers are held back until the test is done with its connections.
        self.server.get("/_ctl/defaults?hold=many-ports")
        self.cleanups.append(lambda: self.server.get("/_ctl/defaults?hold="))
        proc = self.start("--torrent", torrent, "--no-discovery", "--listen", "127.0.0.1:%d" % port,
                          "--log", log_dir, "pdown://%s|b2=%d|h1=%s" % (self.mirror(), SIZE, self.md5),
                          out)
        wait_until("the swarm joined", lambda: "joined the swarm" in self.log_of(log_dir))
        sockets, accepted, refused = [], 0, 0
        try:
            for i in range(40):
                s = socket.socket()
                s.bind(("127.0.0.5", 0))
                s.connect(("127.0.0.1", port))
                s.sendall(handshake(self.info_hash, b"-XX0001-" + b"%012d" % i))
                sockets.append(s)
            # Each connection ends up answered with our handshake, or closed.
            pending = {s: b"" for s in sockets}
            deadline = time.monotonic() + LIMIT
            while pending and time.monotonic() < deadline:
                ready, _, _ = select.select(list(pending), [], [], 1)
                for s in ready:
                    try:
                        chunk = s.recv(4096)
                    except ConnectionResetError:
                        chunk = b""
                    if not chunk:
                        refused += 1
                        del pending[s]
                        continue
                    pending[s] += chunk
                    if len(pending[s]) >= 68:
                        accepted += 1
                        del pending[s]
            self.assertEqual(pending, {}, "connections neither answered nor closed")
            self.assertGreater(accepted, 0)
            self.assertLessEqual(accepted, 16, "one host holds %d connections" % accepted)
        finally:
            for s in sockets:
                s.close()
        self.server.get("/_ctl/defaults?hold=")
        self.server.get("/_ctl/release?name=many-ports")
        self.assertEqual(self.ended(proc), 0, self.output_of(proc))
        self.assertRightFile(out)

    # The user's file is never written again: the change ends the seeding, and it stays.
    def finished_file_changes(self):
        torrent = self.torrent()
        port = free_port()
        log_dir = self.log_dir()
        out = os.path.join(self.dir, "setup.exe")
        proc = self.start("--torrent", torrent, "--seed", "--no-discovery", "--listen",
                          "127.0.0.1:%d" % port, "--log", log_dir,
                          "pdown://%s|b2=%d" % (self.mirror(), SIZE), out)
        wait_until("seeding", lambda: "seeding the finished file" in self.log_of(log_dir))
        self.assertRightFile(out)
        changed = bytearray(self.data)
        changed[:PIECE] = bytes(PIECE)
        with open(out + ".new", "wb") as f:
            f.write(changed)
        os.replace(out + ".new", out)
        # A peer asks for every piece of the changed file meanwhile.
        leecher = Leecher(torrent, os.path.join(self.dir, "leecher"))
        leecher.handle.connect_peer(("127.0.0.1", port))
        wait_until("the end of the seeding",
                   lambda: "the finished file changed: seeding ended" in self.log_of(log_dir))
        proc.send_signal(signal.SIGINT)
        self.assertEqual(self.ended(proc), 0, self.output_of(proc))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), bytes(changed), "the user's file was rewritten")

    # The peer that got its pieces from us keeps its connection when we finish and gets the
    # rest from the finished file.
    def peer_across_the_finish(self):
        torrent = self.torrent()
        port = free_port()
        log_dir = self.log_dir()
        out = os.path.join(self.dir, "setup.exe")
        # Held until the peer is connected: everything it gets comes through us.
        self.server.get("/_ctl/defaults?hold=across")
        self.cleanups.append(lambda: self.server.get("/_ctl/defaults?hold="))
        proc = self.start("--torrent", torrent, "--seed", "--no-discovery", "--listen",
                          "127.0.0.1:%d" % port, "--log", log_dir,
                          "pdown://%s|b2=%d" % (self.mirror(), SIZE), out)
        wait_until("the swarm joined", lambda: "joined the swarm" in self.log_of(log_dir))
        leecher = Leecher(torrent, os.path.join(self.dir, "leecher"))
        # Slower than the mirror, so that most of the file is still to come when we finish.
        leecher.handle.set_download_limit(SIZE // 8)
        leecher.handle.connect_peer(("127.0.0.1", port))
        wait_until("the peer connected", lambda: leecher.poll().num_peers > 0)
        self.server.get("/_ctl/defaults?hold=")
        self.server.get("/_ctl/release?name=across")
        wait_until("our finish", lambda: "seeding the finished file" in self.log_of(log_dir))
        self.assertLess(leecher.poll().progress, 0.9, "the peer was done before we finished")
        wait_until("the peer's whole file", lambda: leecher.poll().is_seeding and leecher.finished)
        self.assertEqual(leecher.disconnects, [], "the peer was dropped")
        self.assertEqual(leecher.bad_pieces, 0)
        self.assertEqual(md5_of(leecher.path), self.md5)
        proc.send_signal(signal.SIGINT)
        self.assertEqual(self.ended(proc), 0, self.output_of(proc))
        self.assertRightFile(out)

    # A peer whose bad block made a piece fail is banned by its address: from any other port
    # it is refused at once, while others are still answered; the mirror serves the file.
    def banned_address(self):
        torrent = self.torrent()
        liar = ClaimingPeer(torrent, os.path.join(self.dir, "liar"), spoilt_in_every_piece(self.data),
                            "127.0.0.6")
        port = free_port()
        log_dir = self.log_dir()
        out = os.path.join(self.dir, "setup.exe")
        # Held until the ban is tested: the liar is heard before the mirror has served.
        self.server.get("/_ctl/defaults?hold=banned")
        self.cleanups.append(lambda: self.server.get("/_ctl/defaults?hold="))
        proc = self.start("--torrent", torrent, "--no-discovery", "--listen", "127.0.0.1:%d" % port,
                          "--peer", liar.endpoint, "--log", log_dir,
                          "pdown://%s|b2=%d|h1=%s" % (self.mirror(), SIZE, self.md5), out)
        wait_until("the ban", lambda: "peer 127.0.0.6 sent bad data: banned" in self.log_of(log_dir))
        self.assertTrue(answers_handshake("127.0.0.5", port, self.info_hash), "no peer is answered")
        self.assertFalse(answers_handshake("127.0.0.6", port, self.info_hash),
                         "the banned address came back from another port")
        self.server.get("/_ctl/defaults?hold=")
        self.server.get("/_ctl/release?name=banned")
        self.assertEqual(self.ended(proc), 0, self.output_of(proc))
        self.assertRightFile(out)


if __name__ == "__main__":
    NORR_GET, SERVER_SCRIPT = [sys.argv[1]], sys.argv[2]
    del sys.argv[1:3]
    if sys.argv[1:2] == ["--via"]:
        NORR_GET.insert(0, sys.argv[2])
        UNDER_WINE = True
        del sys.argv[1:3]
    unittest_outcome.main(verbosity=2)
