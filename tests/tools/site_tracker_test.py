#!/usr/bin/python3
"""The publisher's site with its tracker (serve.sh --tracker-listen, Debian's opentracker): it
serves the swarms of the torrents norr-publish put on the site, as they are published and
removed, over http and udp, and nothing for any other info hash; start, stop, reload, and the
account it runs as.

usage: site_tracker_test.py SERVE_SH NORR_PUBLISH PROGRAM WORK_DIR
"""
import hashlib
import http.client
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import site_test  # noqa: E402
import unittest_outcome  # noqa: E402
from site_test import alive, free_port, read_when, request, serve  # noqa: E402

PUBLISH = PROGRAM = None
IS_ROOT = os.geteuid() == 0
GUID = "{6B29FC40-CA47-1067-B31D-00DD010662DA}"
WHITELIST = ".norr-tracker-whitelist"


def bdecode(data, i=0):
    """(value, end); dictionaries also carry the byte span of each value under (key, "span")."""
    c = data[i:i + 1]
    if c == b"i":
        end = data.index(b"e", i)
        return int(data[i + 1:end]), end + 1
    if c == b"l":
        items, i = [], i + 1
        while data[i:i + 1] != b"e":
            item, i = bdecode(data, i)
            items.append(item)
        return items, i + 1
    if c == b"d":
        items, i = {}, i + 1
        while data[i:i + 1] != b"e":
            key, i = bdecode(data, i)
            start = i
            items[key], i = bdecode(data, i)
            items[(key, "span")] = (start, i)
        return items, i + 1
    colon = data.index(b":", i)
    length = int(data[i:colon])
    return data[colon + 1:colon + 1 + length], colon + 1 + length


def torrent_facts(path):
    """The announce URLs by tier and the info hashes clients announce the torrent under."""
    with open(path, "rb") as f:
        data = f.read()
    torrent, _ = bdecode(data)
    start, end = torrent[(b"info", "span")]
    info = data[start:end]
    hashes = [hashlib.sha1(info).digest()]
    if torrent[b"info"].get(b"meta version") == 2:
        hashes.append(hashlib.sha256(info).digest()[:20])
    tiers = [[url.decode() for url in tier] for tier in torrent.get(b"announce-list", [])]
    return tiers, hashes


def compact_peers(blob):
    return sorted((socket.inet_ntoa(blob[i:i + 4]), struct.unpack(">H", blob[i + 4:i + 6])[0])
                  for i in range(0, len(blob) - 5, 6))


def http_announce(port, info_hash, peer_port):
    """(failure reason or None, peers) of one announce of a downloader on 127.0.0.1:peer_port."""
    query = urllib.parse.urlencode({"info_hash": info_hash, "peer_id": b"-NT0001-%012d" % peer_port,
                                    "port": peer_port, "uploaded": 0, "downloaded": 0, "left": 1000,
                                    "event": "started", "compact": 1, "numwant": 50},
                                   quote_via=urllib.parse.quote)  # (a space is %20 to trackers, never "+")
    status, _, body = request(port, "GET", "/announce?" + query)
    answer, _ = bdecode(body)
    if b"failure reason" in answer:
        return answer[b"failure reason"].decode(), compact_peers(answer.get(b"peers", b""))
    return None, compact_peers(answer[b"peers"])


def udp_announce(port, info_hash, peer_port):
    """(whole answer, peers) of one announce over udp: a refused hash gets a bare header."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(60)
        s.connect(("127.0.0.1", port))
        transaction = random.getrandbits(32)
        s.send(struct.pack(">QII", 0x41727101980, 0, transaction))
        action, got, connection = struct.unpack(">IIQ", s.recv(2048)[:16])
        assert (action, got) == (0, transaction)
        transaction = random.getrandbits(32)
        s.send(struct.pack(">QII20s20sQQQIIIiH", connection, 1, transaction, info_hash,
                           b"-NT0001-%012d" % peer_port, 0, 1000, 0, 2, 0, 0, 50, peer_port))
        answer = s.recv(2048)
        action, got = struct.unpack(">II", answer[:8])
        assert (action, got) == (1, transaction), answer
        return len(answer) >= 20, compact_peers(answer[20:])


def until(ready, what, state, timeout=60.0):
    """Waits for the tracker to come round (it rereads its whitelist a moment after the signal)."""
    deadline = time.time() + timeout
    while not ready():
        if time.time() > deadline:
            with open(os.path.join(state, "tracker.log"), errors="replace") as f:
                raise AssertionError("no %s within %ds; the tracker's log:\n%s" % (what, timeout, f.read()))
        time.sleep(0.05)


def pid_in(state, name):
    try:
        with open(os.path.join(state, name)) as f:
            return int(f.read())
    except FileNotFoundError:
        return None


def status_fields(pid):
    with open("/proc/%d/status" % pid) as f:
        return dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)


class TrackerSite(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(site_test.WORK, self.id().rsplit(".", 1)[1])
        shutil.rmtree(self.dir, ignore_errors=True)
        self.root = os.path.join(self.dir, "site")
        os.makedirs(os.path.join(self.root, "files"))
        self.state = os.path.join(self.dir, "state")
        self.port, self.tracker_port = free_port(), free_port()
        self.listen = "127.0.0.1:%d" % self.tracker_port
        self.addCleanup(serve, "stop", self.state)

    def start(self, *extra, **kwargs):
        result = serve("start", self.root, "127.0.0.1:%d" % self.port, self.state,
                       "--tracker-listen", self.listen, *extra, **kwargs)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result

    def publish(self, name, size, *extra):
        installer = os.path.join(self.dir, name)
        with open(installer, "wb") as f:
            f.write(os.urandom(size))
        result = subprocess.run(
            [PUBLISH, "--guid", GUID, "--game-number", "7", "--channel", "c", "--game-name", "G",
             "--installer", installer, "--program", PROGRAM,
             "--mirror", "http://127.0.0.1:%d/files/" % self.port, "--out", self.root, "--torrent",
             "--site-tracker", self.listen, *extra], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return torrent_facts(os.path.join(self.root, "files", name + ".torrent"))

    def served(self, info_hash):
        return http_announce(self.tracker_port, info_hash, 1)[0] is None

    def assert_refused(self, info_hash):
        reason, peers = http_announce(self.tracker_port, info_hash, 40001)
        self.assertIn("not authorized", reason or "")
        self.assertEqual(peers, [])
        whole, peers = udp_announce(self.tracker_port, info_hash, 40002)
        self.assertEqual((whole, peers), (False, []))

    def test_the_swarms_of_published_torrents_only(self):
        self.start()
        unknown = os.urandom(20)
        self.assert_refused(unknown)

        tiers, hashes = self.publish("Setup1.exe", 600000)
        self.assertEqual(tiers[0], ["udp://%s/announce" % self.listen, "http://%s/announce" % self.listen])
        for info_hash in hashes:
            until(lambda: self.served(info_hash), "announce answered for the published torrent", self.state)
            # Two downloaders, one over each protocol, find each other.
            for first, second in ((http_announce, udp_announce), (udp_announce, http_announce)):
                with self.subTest(hash=info_hash.hex(), first=first.__name__):
                    a, b = random.randrange(20000, 30000), random.randrange(30000, 40000)
                    first(self.tracker_port, info_hash, a)
                    answer, peers = second(self.tracker_port, info_hash, b)
                    self.assertIn(answer, (None, True))
                    self.assertIn(("127.0.0.1", a), peers)
        self.assert_refused(unknown)

        # A new release with --remove-old: its swarm comes, the old one goes.
        _, new_hashes = self.publish("Setup2.exe", 500000, "--remove-old")
        for info_hash in new_hashes:
            until(lambda: self.served(info_hash), "the new torrent's swarm", self.state)
        for info_hash in hashes:
            until(lambda: not self.served(info_hash), "the removed torrent's swarm refused", self.state)
            self.assert_refused(info_hash)

    def test_reload_rereads_the_whitelist_and_keeps_both_servers(self):
        # A whitelist edited behind a link: the watcher sees no change in the site folder.
        lists = os.path.join(self.root, "lists")
        os.makedirs(lists)
        listed = os.urandom(20)
        with open(os.path.join(lists, "whitelist"), "w") as f:
            f.write("# by hand\n")
        os.chmod(os.path.join(lists, "whitelist"), 0o644)
        os.symlink("lists/whitelist", os.path.join(self.root, WHITELIST))
        self.start()
        self.assert_refused(listed)
        master, tracker = pid_in(self.state, "nginx.pid"), pid_in(self.state, "tracker.pid")
        with open(os.path.join(lists, "whitelist"), "a") as f:
            f.write(listed.hex() + "\n")
        result = serve("reload", self.state)
        self.assertEqual(result.returncode, 0, result.stderr)
        until(lambda: self.served(listed), "the reloaded whitelist in force", self.state)
        self.assertEqual((pid_in(self.state, "nginx.pid"), pid_in(self.state, "tracker.pid")), (master, tracker))
        self.assertEqual(request(self.port, "GET", "/files/nothing")[0], 404)

    def test_stop_and_a_restart_without_the_tracker_end_it(self):
        self.start()
        first = [pid_in(self.state, name) for name in ("tracker.pid", "watcher.pid")]
        self.assertTrue(all(alive(pid) for pid in first))
        # Restarted without --tracker-listen: nginx serves, the tracker and its watcher are gone.
        result = serve("start", self.root, "127.0.0.1:%d" % self.port, self.state)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse([pid for pid in first if alive(pid)])
        with self.assertRaises(OSError):
            http_announce(self.tracker_port, os.urandom(20), 1)
        self.assertEqual(request(self.port, "GET", "/files/nothing")[0], 404)

        self.start()
        second = [pid_in(self.state, name) for name in ("tracker.pid", "watcher.pid", "nginx.pid")]
        self.assertEqual(serve("stop", self.state).returncode, 0)
        self.assertFalse([pid for pid in second if alive(pid)])
        for name in ("tracker.pid", "watcher.pid", "nginx.pid"):
            self.assertFalse(os.path.exists(os.path.join(self.state, name)), name)
        with self.assertRaises(OSError):
            http_announce(self.tracker_port, os.urandom(20), 1)

    def test_runs_as_the_site_account_confined_to_the_site_folder(self):
        # Started by a root that has supplementary groups, root's among them: none of them stays.
        kwargs = {"extra_groups": [0, 4]} if IS_ROOT else {}
        result = subprocess.run(["sh", site_test.SERVE, "start", self.root, "127.0.0.1:%d" % self.port,
                                 self.state, "--tracker-listen", self.listen],
                                capture_output=True, text=True, timeout=120, **kwargs)
        self.assertEqual(result.returncode, 0, result.stderr)
        account = subprocess.run(["id", "-u", "norr-site"], capture_output=True, text=True).stdout.strip()
        want_uid = account if IS_ROOT else str(os.getuid())
        tracker, watcher = pid_in(self.state, "tracker.pid"), pid_in(self.state, "watcher.pid")
        watchers = subprocess.run(["ps", "-o", "pid=", "--sid", str(watcher)], capture_output=True,
                                  text=True).stdout.split()
        self.assertGreaterEqual(len(watchers), 2)  # the shell and inotifywait at least
        for pid in [tracker] + [int(p) for p in watchers]:
            fields = status_fields(pid)
            with self.subTest(process=fields["Name"]):
                self.assertEqual(set(fields["Uid"].split()), {want_uid})
                if IS_ROOT:
                    self.assertNotEqual(want_uid, "0")
                    self.assertNotIn("0", fields["Groups"].split())
                    self.assertNotIn("4", fields["Groups"].split())
        if IS_ROOT:
            self.assertEqual(os.readlink("/proc/%d/root" % tracker), os.path.realpath(self.root))

    def test_bad_tracker_addresses_start_nothing(self):
        for listen in ["6969", "localhost:6969", "[::1]:6969", "127.0.0.1", "127.0.0.1:0",
                       "127.0.0.1:65536", "127.0.0.256:6969", "127.0.0.1:6969 evil", "127.0.0.1:6969;x"]:
            with self.subTest(listen=listen):
                result = serve("start", self.root, "127.0.0.1:%d" % self.port, self.state,
                               "--tracker-listen", listen)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("--tracker-listen", result.stderr)
                for name in ("nginx.pid", "tracker.pid", "watcher.pid"):
                    self.assertFalse(os.path.exists(os.path.join(self.state, name)), name)

    def test_a_taken_port_is_said_and_the_site_serves_on(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", self.tracker_port))
            taken.listen()
            result = serve("start", self.root, "127.0.0.1:%d" % self.port, self.state,
                           "--tracker-listen", self.listen)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("the tracker did not start on " + self.listen, result.stderr)
        self.assertEqual(request(self.port, "GET", "/files/nothing")[0], 404)
        self.assertFalse(os.path.exists(os.path.join(self.state, "tracker.pid")))
        self.assertEqual(serve("stop", self.state).returncode, 0)

    def test_stale_pid_files_signal_nothing(self):
        self.start()
        self.assertEqual(serve("stop", self.state).returncode, 0)
        sleeper = site_test.LifeCycle.bystander(self)
        cases = [(name, command) for name in ("tracker.pid", "watcher.pid")
                 for command in (["stop", self.state], ["reload", self.state])]
        for name, command in cases:
            with self.subTest(pid_file=name, command=command[0]):
                # reload needs a running nginx to get as far as the tracker
                if command[0] == "reload":
                    self.assertEqual(serve("start", self.root, "127.0.0.1:%d" % self.port,
                                           self.state).returncode, 0)
                site_test.write(os.path.join(self.state, name), b"%d\n" % sleeper.pid)
                serve(*command)
                self.assertEqual(site_test.LifeCycle.signals_so_far(self, sleeper), [])
                self.assertTrue(alive(sleeper.pid))

    @unittest.skipUnless(IS_ROOT, "only root's shell writes where a symlink aims it")
    def test_tracker_files_that_are_symlinks_are_refused(self):
        target = os.path.join(self.dir, "root-owned.conf")
        for name in ("tracker.log", "tracker.pid", "tracker.conf", "watcher.pid"):
            with self.subTest(name=name):
                site_test.write(target, b"root's own file\n")
                shutil.rmtree(self.state, ignore_errors=True)
                os.makedirs(self.state)
                os.symlink(target, os.path.join(self.state, name))
                result = serve("start", self.root, "127.0.0.1:%d" % self.port, self.state,
                               "--tracker-listen", self.listen)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(name + " is a symlink; refused", result.stderr)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"root's own file\n")
                self.assertFalse(os.path.exists(os.path.join(self.state, "nginx.pid")))

    @unittest.skipUnless(shutil.which("logrotate"), "logrotate is not installed")
    def test_logrotate_empties_the_tracker_log_in_place(self):
        self.start()
        log = os.path.join(self.state, "tracker.log")
        self.publish("Setup1.exe", 300000)
        read_when(log, lambda t: "rereads it" in t)
        lib, snippets = os.path.join(self.dir, "lib"), os.path.join(self.dir, "logrotate.d")
        result = serve("install-logrotate", self.state, env={"NORR_SITE_LIB": lib, "LOGROTATE_DIR": snippets})
        if not IS_ROOT:
            self.skipTest("logrotate's snippet is installed by root")
        self.assertEqual(result.returncode, 0, result.stderr)
        [conf] = [os.path.join(snippets, name) for name in os.listdir(snippets)]
        result = subprocess.run(["logrotate", "-f", "-s", os.path.join(self.dir, "logrotate.status"), conf],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log + ".1") as f:
            self.assertIn("rereads it", f.read())
        # The watcher writes on into the emptied log, from its start.
        self.publish("Setup2.exe", 300000)
        text = read_when(log, lambda t: "rereads it" in t)
        self.assertIn("rereads it", text)
        self.assertFalse(text.startswith("\0"), "the watcher wrote at its old offset")


if __name__ == "__main__":
    site_test.SERVE, PUBLISH, PROGRAM = (os.path.abspath(arg) for arg in sys.argv[1:4])
    shutil.rmtree(sys.argv[4], ignore_errors=True)
    for tool in ("opentracker", "inotifywait"):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/bin:/usr/sbin"):
            print("skipped: %s is not installed (scripts/deps.sh installs it)" % tool)
            sys.exit(unittest_outcome.SKIPPED)
    if not os.path.isfile(PROGRAM):
        print("skipped: no %s to stamp (scripts/build.sh makes it)" % PROGRAM)
        sys.exit(unittest_outcome.SKIPPED)
    # As root the tracker and nginx's workers run as an unprivileged account: the site goes
    # where it reaches it wherever the build tree is.
    site_test.WORK = tempfile.mkdtemp(prefix="norr-site-tracker-test.")
    os.chmod(site_test.WORK, 0o755)
    try:
        outcome = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False)
    finally:
        shutil.rmtree(site_test.WORK, ignore_errors=True)
    sys.exit(unittest_outcome.exit_code(outcome.result))
