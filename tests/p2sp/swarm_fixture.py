"""What the swarm tests share: the fault server on a free port, torrents of its generated
files, free ports and file hashes.
"""
import hashlib
import json
import os
import socket
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from server_start import start_announcing  # noqa: E402

SERVER_DIR = None


def use_server_script(script):
    """Makes the fault server's modules importable; returns generated_bytes."""
    global SERVER_DIR
    SERVER_DIR = os.path.dirname(os.path.abspath(script))
    if SERVER_DIR not in sys.path:
        sys.path.insert(0, SERVER_DIR)
    from norr_testserver import generated_bytes
    return generated_bytes


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dead_port(cleanups):
    """A port nobody answers on for as long as the test runs: bound and never listening, so a
    connection is refused, and no server of a test beside it can take the port meanwhile."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    cleanups.append(s.close)
    return s.getsockname()[1]


def md5_of(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def prepare_served_file(cls, script, size):
    """A swarm test class's scratch folder (cls.tmp), torrent maker (cls.make_torrent) and the
    bytes the fault server serves (cls.data, cls.md5)."""
    cls.tmp = tempfile.TemporaryDirectory()
    generated = use_server_script(script)
    from torrent_maker import make_torrent
    cls.make_torrent = staticmethod(make_torrent)
    cls.data = generated(0, size)
    cls.md5 = hashlib.md5(cls.data).hexdigest()


class FaultServer:
    """The fault server on a free port, serving root; faults as defaults keep URLs plain."""

    def __init__(self, script, root, **defaults):
        port_file = os.path.join(root, ".port-%d-%d" % (os.getpid(), id(self)))
        self.proc, self.port = start_announcing(
            [sys.executable, script, "--port", "0", "--port-file", port_file, "--root", root],
            port_file)
        self.base = "http://127.0.0.1:%d" % self.port
        if defaults:
            self.get("/_ctl/defaults?" + "&".join("%s=%s" % kv for kv in defaults.items()))

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=60) as r:
            return r.read()

    def requests(self, path=None):
        return json.loads(self.get("/_ctl/requests" + ("?path=" + path if path else "")))

    def swarm_requests(self, path=None):
        """Requests of the swarm side: its user agent comes with the first request of each of
        its connections only."""
        requests = self.requests(path)
        conns = {r["conn"] for r in requests if "swarm" in r["headers"].get("User-Agent", "")}
        return [r for r in requests if r["conn"] in conns]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(60)
