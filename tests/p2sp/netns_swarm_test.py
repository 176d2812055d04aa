"""norr-get in small networks made of network namespaces on this machine: an internet café
(four PCs on one switch behind one router; the mirror and the publisher's tracker on the
internet side), two homes behind masquerading routers, and peers of other BitTorrent software
(Debian's transmission-daemon and qbittorrent-nox) found through Debian's opentracker. Skipped
where namespaces cannot be made (not root, or a kernel that refuses them).

usage: netns_swarm_test.py NORR_GET [--wine]
--wine: NORR_GET is the Windows build. Wine's sockets are made by its wineserver, so each PC
that runs it gets a copy of the test prefix and a wineserver of its own started in its
namespace. In the café one PC runs it (the others the native build beside it, when there is
one); in the case of the other clients ours does. The two homes are left out. Wine makes a
Windows UDP socket bound to an interface's address a socket bound to every address on that
device, which the loopback one on the same port keeps from binding: the engine's UDP socket on
the café's network moves to the next port, while peers are told the TCP port.
"""
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testserver"))
from netns_lab import Lab, wait_for_file, why_unavailable  # noqa: E402
from torrent_maker import bencode  # noqa: E402
import unittest_outcome  # noqa: E402

NORR_GET = None  # the command, a list
WINE = False
NATIVE_NORR_GET = None  # with WINE: the native build beside it, for the café's other PCs
PIECE = 256 * 1024
MIRROR = "203.0.113.10"
TRACKER_PORT = 6969  # a fresh namespace: every port is free there
PEER_PORT = 20581
WAIT = 120  # a generous limit on each wait: the machine may be busy


def make_data(size, seed):
    return random.Random(seed).randbytes(size)


def make_torrent(data, name, trackers):
    pieces = b"".join(hashlib.sha1(data[i:i + PIECE]).digest()
                      for i in range(0, len(data), PIECE))
    info = {"name": name, "length": len(data), "piece length": PIECE, "pieces": pieces}
    meta = {"info": info}
    if trackers:
        meta["announce"] = trackers[0]
        meta["announce-list"] = [[t] for t in trackers]
    return bencode(meta), hashlib.sha1(bencode(info)).hexdigest()


def md5_of_file(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def file_is(path, md5):
    return os.path.isfile(path) and md5_of_file(path) == md5


class Internet:
    """The internet side: a namespace with the mirror (its uplink capped) and opentracker."""

    def __init__(self, lab, work, files, rate, bridge=False):
        self.lab, self.work = lab, work
        self.ns = lab.ns("inet")
        if bridge:
            lab.bridge(self.ns, "br0", MIRROR + "/24")
        root = os.path.join(work, "mirror")
        os.makedirs(root)
        for name, data in files.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        self.port_file = os.path.join(work, "mirror.port")
        self.count_file = os.path.join(work, "mirror.sent")
        self.rate = rate
        self.root = root
        self.mirror = None
        self.tracker = None

    def start_mirror(self):
        self.mirror = self.lab.start(self.ns, [sys.executable, os.path.join(HERE, "netns_mirror.py"),
                                               self.root, str(self.rate), self.port_file,
                                               self.count_file],
                                     log=os.path.join(self.work, "mirror.log"))
        self.mirror_port = int(wait_for_file(self.port_file, self.mirror))
        return "http://%s:%d" % (MIRROR, self.mirror_port)

    def mirror_sent(self):
        """Stops the mirror; what it sent in all."""
        self.mirror.terminate()
        self.mirror.wait(WAIT)
        return int(wait_for_file(self.count_file))

    def start_tracker(self, info_hashes):
        """Debian's opentracker, for these torrents only (its build takes a whitelist)."""
        if not shutil.which("opentracker"):
            raise unittest.SkipTest("opentracker is not installed")
        jail = os.path.join(self.work, "tracker")
        os.makedirs(jail)
        os.chmod(self.work, 0o755)
        os.chmod(jail, 0o755)
        with open(os.path.join(jail, "whitelist"), "w") as f:
            f.write("".join(h + "\n" for h in info_hashes))
        os.chmod(os.path.join(jail, "whitelist"), 0o644)
        self.tracker = self.lab.start(self.ns, ["opentracker", "-i", MIRROR, "-p", str(TRACKER_PORT),
                                                "-P", str(TRACKER_PORT), "-d", jail, "-u", "nobody",
                                                "-w", "/whitelist"],
                                      log=os.path.join(self.work, "tracker.log"))
        self.wait_listening(TRACKER_PORT, self.tracker)
        return "http://%s:%d/announce" % (MIRROR, TRACKER_PORT)

    def seeds_known(self, info_hash):
        """How many seeds of the torrent the tracker has heard of (its scrape, asked from inside
        the internet's namespace)."""
        url = "http://%s:%d/scrape?info_hash=%s" % (MIRROR, TRACKER_PORT,
                                                    urllib.parse.quote(bytes.fromhex(info_hash)))
        asked = subprocess.run(["ip", "netns", "exec", self.ns, sys.executable, "-c",
                                "import sys, urllib.request; "
                                "sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], "
                                "timeout=10).read())", url], capture_output=True)
        complete = re.search(rb"8:completei(\d+)e", asked.stdout)
        return int(complete.group(1)) if complete else 0

    def wait_listening(self, port, proc):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            listening = subprocess.run(["ip", "netns", "exec", self.ns, "ss", "-Hltn",
                                        "sport = :%d" % port], capture_output=True, text=True)
            if listening.stdout.strip():
                return
            if proc.poll() is not None:
                raise RuntimeError("%s ended with %d" % (proc.args, proc.returncode))
            time.sleep(0.05)
        raise RuntimeError("nothing listens on port %d" % port)


class Client:
    """One norr-get in a namespace of its own; its output and engine log in its folder."""

    def __init__(self, lab, ns, work, name):
        self.lab, self.ns, self.name = lab, ns, name
        self.dir = os.path.join(work, name)
        self.logs = os.path.join(self.dir, "log")
        self.tmp = os.path.join(self.dir, "tmp")
        for d in (self.logs, self.tmp):
            os.makedirs(d)
        self.output_log = os.path.join(self.dir, "output.txt")
        self.proc = None

    def start(self, args, output, wine=None):
        """wine: run the Windows build (None: as the run is)."""
        self.out = os.path.join(self.dir, output)
        env = dict(os.environ, TMPDIR=self.tmp)
        command = NORR_GET
        if wine is None:
            wine = WINE
        if WINE and not wine:
            command = [NATIVE_NORR_GET]
        elif wine:
            env.update(WineInNamespace(self.lab, self.ns, self.dir).env)
            command = [env["WINELOADER"], NORR_GET[0]]
        self.proc = self.lab.start(self.ns, [*command, "--log", self.logs, *args, self.out],
                                   env=env, log=self.output_log)

    def printed(self):
        with open(self.output_log, errors="replace") as f:
            return f.read()

    def engine_log(self):
        path = os.path.join(self.logs, "NorrP2SP.log")
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as f:
            return f.read()

    def wait_for(self, text):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if text in self.printed():
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError("%s: no %r; it printed:\n%s" % (self.name, text, self.printed()))

    def stop(self):
        """Ctrl+C; the exit code."""
        self.proc.send_signal(signal.SIGINT)
        return self.proc.wait(WAIT)

    def peers(self):
        """(address, how) of each peer connection the engine logged."""
        return re.findall(r"swarm: peer ([\d.]+):\d+ (tried|came in) over (uTP|TCP)",
                          self.engine_log())


class Transmission:
    """Debian's transmission-daemon in a namespace of its own: it adds the torrents put in its
    watch folder and seeds what its download folder already holds."""

    def __init__(self, lab, ns, work, name, address):
        self.dir = os.path.join(work, name)
        self.downloads = os.path.join(self.dir, "downloads")
        watch = os.path.join(self.dir, "watch")
        for d in (self.downloads, watch):
            os.makedirs(d)
        self.watch = watch
        self.proc = lab.start(ns, ["transmission-daemon", "-f", "-g", os.path.join(self.dir, "config"),
                                   "-w", self.downloads, "-c", watch, "--no-incomplete-dir",
                                   "-P", str(PEER_PORT), "-i", address, "-r", "127.0.0.1",
                                   "-O", "-Y", "-M", "-GSR", "--log-error"],
                              log=os.path.join(self.dir, "daemon.log"))

    def add(self, torrent):
        shutil.copy(torrent, os.path.join(self.watch, os.path.basename(torrent)))


class Qbittorrent:
    """Debian's qbittorrent-nox in a namespace of its own, with a profile of its own."""

    def __init__(self, lab, ns, work, name, torrent, seeding):
        self.dir = os.path.join(work, name)
        self.downloads = os.path.join(self.dir, "downloads")
        config = os.path.join(self.dir, "profile", "qBittorrent", "config")
        for d in (self.downloads, config):
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(config, "qBittorrent.conf"), "w") as f:
            f.write("[LegalNotice]\nAccepted=true\n\n[BitTorrent]\n"
                    "Session\\Port=%d\nSession\\DHTEnabled=false\nSession\\LSDEnabled=false\n"
                    "Session\\PeXEnabled=false\nSession\\DefaultSavePath=%s\n\n[Preferences]\n"
                    "Connection\\PortRangeMin=%d\nConnection\\UPnP=false\n"
                    "Downloads\\SavePath=%s\nWebUI\\Port=8080\nWebUI\\Address=127.0.0.1\n"
                    % (PEER_PORT, self.downloads, PEER_PORT, self.downloads))
        self.torrent = torrent
        args = ["qbittorrent-nox", "--profile=" + os.path.join(self.dir, "profile"),
                "--webui-port=8080", "--save-path=" + self.downloads]
        if seeding:
            args.append("--skip-hash-check")
        env = dict(os.environ, HOME=self.dir, XDG_CONFIG_HOME=os.path.join(self.dir, "xdg"))
        self.proc = lab.start(ns, args + [torrent], env=env, log=os.path.join(self.dir, "log.txt"))


def forwarded_from(lab, router, source):
    """Bytes the router let in from source (its counting rule)."""
    listed = lab.exec(router, "iptables", "-L", "FORWARD", "-v", "-x", "-n").stdout
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 8 and fields[-2] == source:
            return int(fields[1])
    raise AssertionError("no counting rule for %s in:\n%s" % (source, listed))


def pe_machine(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    offset = int.from_bytes(head[60:64], "little")
    return int.from_bytes(head[offset + 4:offset + 6], "little")


def test_prefix():
    """The test prefix of the build NORR_GET is in (build/<arch tree>/p2sp/norr-get.exe)."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(NORR_GET[0]))))
    bits = "64" if pe_machine(NORR_GET[0]) == 0x8664 else "32"
    return os.path.join(build, "wineprefix" + bits), bits


class WineInNamespace:
    """A copy of the test prefix with its own wineserver, started inside the namespace: Wine
    makes its sockets in the wineserver, so the server must be where the network is."""

    def __init__(self, lab, ns, work):
        prefix, bits = test_prefix()
        self.prefix = os.path.join(work, "prefix")
        subprocess.run(["cp", "-a", prefix, self.prefix], check=True)
        loader = "/usr/lib/wine/wine64" if bits == "64" else "/usr/lib/wine/wine"
        server = "/usr/lib/wine/wineserver"
        if not os.path.exists(server):
            server = shutil.which("wineserver")
        self.env = {"WINEPREFIX": self.prefix, "WINEARCH": "win64" if bits == "64" else "win32",
                    "WINELOADER": loader, "WINESERVER": server, "WINEDEBUG": "-all"}
        env = dict(os.environ, **self.env)
        lab.exec_env(ns, env, server, "-p")
        lab.on_close(lambda: subprocess.run(["ip", "netns", "exec", ns, server, "-k"], env=env,
                                            capture_output=True))


def norr_args(*extra):
    return ["--listen", "0.0.0.0:%d" % PEER_PORT, "--dht-bootstrap", "none", *extra]


class Networks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = why_unavailable()
        if why:
            raise unittest.SkipTest(why)
        if WINE and not os.path.exists(os.path.join(test_prefix()[0], ".norr-ready")):
            raise unittest.SkipTest("no test prefix at %s (scripts/wine-prefix.sh makes it)"
                                    % test_prefix()[0])

    def setUp(self):
        self.lab = Lab()
        self.addCleanup(self.lab.close)
        self.work = tempfile.mkdtemp(prefix="netns-swarm-")
        if not os.environ.get("NETNS_KEEP"):
            self.addCleanup(shutil.rmtree, self.work, True)

    def torrent_file(self, data, name, trackers):
        raw, info_hash = make_torrent(data, name, trackers)
        path = os.path.join(self.work, "%s-%s.torrent" % (name, info_hash[:8]))
        with open(path, "wb") as f:
            f.write(raw)
        return path, info_hash

    # ---- the café ---------------------------------------------------------------------

    def test_cafe_pcs_find_each_other_and_the_mirror_sends_the_file_about_once(self):
        """Four PCs behind one router download one file at once from a mirror whose uplink is
        what one PC needs. They find each other by local discovery alone (the tracker sees them
        all as the router's address), trade at LAN speed, and the mirror sends little more
        than one copy."""
        size, clients = 64 * 1024 * 1024, 4
        data = make_data(size, 1)
        md5 = hashlib.md5(data).hexdigest()
        inet = Internet(self.lab, self.work, {"setup.exe": data}, rate=8 * 1024 * 1024)
        router = self.lab.ns("cafe")
        self.lab.link(inet.ns, "eth0", router, "wan", MIRROR + "/24", "203.0.113.1/24")
        self.lab.bridge(router, "lan", "192.168.77.1/24")
        self.lab.router(router, "wan")
        base = inet.start_mirror()
        tracker_url = "http://%s:%d/announce" % (MIRROR, TRACKER_PORT)
        torrent, info_hash = self.torrent_file(data, "setup.exe", [tracker_url])
        inet.start_tracker([info_hash])
        pcs = []
        for i in range(clients):
            ns = self.lab.ns("pc%d" % i)
            self.lab.link(ns, "eth0", router, "port%d" % i, "192.168.77.%d/24" % (10 + i),
                          b_bridge="lan")
            self.lab.route(ns, "192.168.77.1")
            pcs.append(Client(self.lab, ns, self.work, "pc%d" % i))
        link = "pdown://%s/setup.exe|b2=%d|h1=%s" % (base, size, md5)
        for i, pc in enumerate(pcs):
            pc.start(norr_args("--torrent", torrent, "--seed", link), "setup.exe",
                     wine=WINE and (i == 0 or not NATIVE_NORR_GET))
        for pc in pcs:
            pc.wait_for("seeding")
        for pc in pcs:
            self.assertEqual(pc.stop(), 0, pc.printed())
            self.assertTrue(file_is(pc.out, md5), pc.name)
        sent = inet.mirror_sent()
        print("café: the mirror sent %.2f copies of the file for %d PCs" % (sent / size, clients),
              file=sys.stderr)
        # Natively 1.04 to 1.14 copies, with every core busy too. A PC under Wine starts later
        # and is reached only over TCP once the others' uTP attempts timed out (its UDP port is
        # not the one it announces; see --wine above): 1.09 to 1.32 copies, so the bound there
        # only says that the swarm saved half. bench/swarm.sh prints the figure.
        self.assertLessEqual(sent, (2 if WINE else 1.3) * size)
        for pc in pcs:
            local = {address for address, _, _ in pc.peers() if address.startswith("192.168.77.")}
            self.assertTrue(local, "%s found no PC of the café:\n%s" % (pc.name, pc.engine_log()))

    # ---- two homes --------------------------------------------------------------------

    def test_two_homes_behind_masquerading_routers(self):
        """Two PCs, each behind its own router that masquerades and lets nothing in unasked,
        download one file at once from a capped mirror and find each other through the
        tracker; then again with a third PC on the internet side downloading beside them, which
        both can reach and which can broker hole punching between them. What the homes exchange
        directly is counted by their routers and said; every file must be right."""
        for office in (False, True):
            with self.subTest(office=office):
                lab = Lab()
                self.addCleanup(lab.close)
                work = tempfile.mkdtemp(prefix="netns-homes-", dir=self.work)
                # Told of each other by the seed, the homes connect over uTP from both sides
                # at once and each router lets the other's attempt in; whether that happens
                # before the seed has sent everything is a race, so the share is said, not
                # asserted (0 in one sanitizer run of many on a busy machine).
                self.two_homes(lab, work, office)
                lab.close()

    def two_homes(self, lab, work, office):
        """Each home's share of the file that came straight from the other home."""
        size = 8 * 1024 * 1024
        data = make_data(size, 2)
        md5 = hashlib.md5(data).hexdigest()
        inet = Internet(lab, work, {"setup.exe": data}, rate=1024 * 1024, bridge=True)
        wans = ["203.0.113.2", "203.0.113.3"]
        homes = []
        for i, name in enumerate(("home1", "home2")):
            router = lab.ns(name)
            lab.link(router, "wan", inet.ns, "wan%d" % i, wans[i] + "/24", b_bridge="br0")
            lab.link(router, "lan", lab.ns(name + "-pc"), "eth0", "192.168.1.1/24",
                     "192.168.1.10/24")
            lab.router(router, "wan")
            # Counts what comes in from the other home (a rule without a target only counts).
            lab.exec(router, "iptables", "-I", "FORWARD", "1", "-i", "wan", "-s", wans[1 - i])
            pc_ns = "%s-%s-pc" % (lab.tag, name)
            lab.route(pc_ns, "192.168.1.1")
            homes.append((Client(lab, pc_ns, work, name), router))
        clients = [home for home, _ in homes]
        base = inet.start_mirror()
        tracker_url = "http://%s:%d/announce" % (MIRROR, TRACKER_PORT)
        raw, info_hash = make_torrent(data, "setup.exe", [tracker_url])
        torrent = os.path.join(work, "setup.torrent")
        with open(torrent, "wb") as f:
            f.write(raw)
        inet.start_tracker([info_hash])
        link = "pdown://%s/setup.exe|b2=%d|h1=%s" % (base, size, md5)
        if office:
            # Seeding already, as a publisher's engine beside its mirror would be: the homes
            # hear of it from the tracker at once.
            ns = lab.ns("office")
            lab.link(ns, "eth0", inet.ns, "office", "203.0.113.30/24", b_bridge="br0")
            seed = Client(lab, ns, work, "office")
            seed.start(norr_args("--torrent", torrent, "--seed", link), "setup.exe")
            seed.wait_for("seeding")
            clients.append(seed)
        for home, _ in homes:
            home.start(norr_args("--torrent", torrent, "--seed", link), "setup.exe")
        for home, _ in homes:
            home.wait_for("seeding")
        for client in clients:
            self.assertEqual(client.stop(), 0, client.printed())
            self.assertTrue(file_is(client.out, md5), client.name)
        sent = inet.mirror_sent()
        shares = [forwarded_from(lab, router, wans[1 - i]) / size
                  for i, (_, router) in enumerate(homes)]
        # How the homes' connections to each other came about: tried by both at once (the
        # hole punching a third peer arranges), or one side's attempt let in.
        ways = sorted({"%s %s over %s" % (home.name, how, kind) for home, _ in homes
                       for address, how, kind in home.peers() if address in wans})
        print("two homes%s: %s of the file came straight from the other home (%s); the "
              "mirror sent %.2f copies in all" % (" and a seed outside" if office else "",
                                            " and ".join("%.0f%%" % (100 * s) for s in shares),
                                            ", ".join(ways) or "no connection between them",
                                            sent / size), file=sys.stderr)
        return shares

    # ---- other BitTorrent software ----------------------------------------------------

    def wait_until(self, what, done, procs=()):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if done():
                return
            for proc in procs:
                if proc.poll() is not None:
                    self.fail("%s ended with %d while waiting for %s" % (proc.args[0],
                                                                       proc.returncode, what))
            time.sleep(0.2)
        self.fail("no %s within %d s" % (what, WAIT))

    def test_transmission_and_qbittorrent_seed_to_us_and_download_from_us(self):
        """Our engine finds seeds of transmission-daemon and qbittorrent-nox through the
        tracker alone (no peer given, no discovery; the mirror is dead) and saves the file under
        a name of the user's own; once they are gone, fresh ones of each download it from us."""
        for tool in ("transmission-daemon", "qbittorrent-nox"):
            if not shutil.which(tool):
                self.skipTest("%s is not installed" % tool)
        size = 6 * 1024 * 1024 + 4321
        data = make_data(size, 3)
        md5 = hashlib.md5(data).hexdigest()
        inet = Internet(self.lab, self.work, {}, rate=1, bridge=True)
        hosts = {}
        for i, name in enumerate(("ours", "tseed", "qseed", "tleech", "qleech")):
            ns = self.lab.ns(name)
            address = "203.0.113.%d" % (20 + i)
            self.lab.link(ns, "eth0", inet.ns, "h%d" % i, address + "/24", b_bridge="br0")
            hosts[name] = (ns, address)
        tracker_url = "http://%s:%d/announce" % (MIRROR, TRACKER_PORT)
        torrent, info_hash = self.torrent_file(data, "setup.exe", [tracker_url])
        inet.start_tracker([info_hash])

        tseed = Transmission(self.lab, hosts["tseed"][0], self.work, "tseed", hosts["tseed"][1])
        with open(os.path.join(tseed.downloads, "setup.exe"), "wb") as f:
            f.write(data)
        tseed.add(torrent)
        qdir = os.path.join(self.work, "qseed", "downloads")
        os.makedirs(qdir)
        with open(os.path.join(qdir, "setup.exe"), "wb") as f:
            f.write(data)
        qseed = Qbittorrent(self.lab, hosts["qseed"][0], self.work, "qseed", torrent, True)
        # Ours asks the tracker once at its start, and its dead mirror leaves it 30 s.
        self.wait_until("both seeds at the tracker", lambda: inet.seeds_known(info_hash) >= 2,
                        [tseed.proc, qseed.proc])

        ours = Client(self.lab, hosts["ours"][0], self.work, "ours-client")
        dead = "pdown://http://%s:1/setup.exe|b2=%d|h1=%s" % (MIRROR, size, md5)
        ours.start(["--torrent", torrent, "--seed", "--no-discovery", "--listen",
                    "0.0.0.0:%d" % PEER_PORT, dead], "mine.exe")
        ours.wait_for("seeding")
        self.assertTrue(file_is(ours.out, md5))
        seeds = {a for a, _, _ in ours.peers()}
        self.assertTrue({hosts["tseed"][1], hosts["qseed"][1]} & seeds, ours.engine_log())

        for proc in (tseed.proc, qseed.proc):
            proc.terminate()
            proc.wait(WAIT)
        tleech = Transmission(self.lab, hosts["tleech"][0], self.work, "tleech",
                              hosts["tleech"][1])
        tleech.add(torrent)
        qleech = Qbittorrent(self.lab, hosts["qleech"][0], self.work, "qleech", torrent, False)
        for name, client in (("transmission-daemon", tleech), ("qbittorrent-nox", qleech)):
            path = os.path.join(client.downloads, "setup.exe")
            self.wait_until("whole file at %s's" % name, lambda: file_is(path, md5),
                            [client.proc, ours.proc])
        self.assertEqual(ours.stop(), 0, ours.printed())
        came = {a for a, h, _ in ours.peers() if h == "came in"} | {a for a, h, _ in ours.peers()}
        print("other clients: ours got the file from %s; %s connected to ours for it" %
              (", ".join(sorted(seeds & {hosts["tseed"][1], hosts["qseed"][1]})),
               ", ".join(sorted(came & {hosts["tleech"][1], hosts["qleech"][1]}))),
              file=sys.stderr)


if __name__ == "__main__":
    NORR_GET = [sys.argv[1]]
    del sys.argv[1:2]
    if sys.argv[1:2] == ["--wine"]:
        WINE = True
        del sys.argv[1:2]
        build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(NORR_GET[0]))))
        native = os.path.join(build, "host", "p2sp", "norr-get")
        NATIVE_NORR_GET = native if os.access(native, os.X_OK) else None
        del Networks.test_two_homes_behind_masquerading_routers  # the engine's logic, not Wine's
    unittest_outcome.main(verbosity=2)
