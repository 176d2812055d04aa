"""Small networks on this machine for the swarm's network tests: network namespaces as PCs,
routers and "the internet", joined by veth pairs and bridges, routers that masquerade and drop
what nobody inside asked for, as home routers do. Everything is made by the test and removed
by close(), by atexit, by SIGTERM, and at the next start (namespaces of a test process that
is gone).

Addresses: the internet side uses 203.0.113.0/24 (a documentation range, so peers there count
as internet peers); homes and the café use 192.168.x.0/24.
"""
import atexit
import os
import re
import signal
import subprocess
import time

PREFIX = "nlab"


def _ip(*args, check=True):
    return subprocess.run(["ip", *args], capture_output=True, text=True, check=check)


def why_unavailable():
    """Why namespaces cannot be made here, or None when they can."""
    if os.geteuid() != 0:
        return "network namespaces need root"
    for tool in ("ip", "iptables"):
        if subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode:
            return "%s is not installed" % tool
    name = "%s-probe-%d" % (PREFIX, os.getpid())
    made = _ip("netns", "add", name, check=False)
    if made.returncode:
        return "the kernel refuses network namespaces: " + made.stderr.strip()
    try:
        nat = subprocess.run(["ip", "netns", "exec", name, "iptables", "-t", "nat", "-L", "-n"],
                             capture_output=True, text=True)
        if nat.returncode:
            return "iptables cannot masquerade in a namespace: " + nat.stderr.strip()
    finally:
        _ip("netns", "del", name, check=False)
    return None


def remove_stale():
    """Namespaces that earlier test processes left (killed before they could clean up)."""
    listed = _ip("netns", "list", check=False).stdout
    for name in re.findall(r"^(%s-\S+)" % PREFIX, listed, re.M):
        match = re.match(r"%s-(?:probe-)?(\d+)" % PREFIX, name)
        if match and not os.path.exists("/proc/" + match.group(1)):
            _kill_inside(name)
            _ip("netns", "del", name, check=False)


def _kill_inside(ns):
    pids = _ip("netns", "pids", ns, check=False).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass


class Lab:
    def __init__(self):
        remove_stale()
        self.tag = "%s-%d-%d" % (PREFIX, os.getpid(), id(self) % 10000)
        self.namespaces = []
        self.procs = []
        self.closers = []
        atexit.register(self.close)
        self._old_term = signal.signal(signal.SIGTERM, self._on_term)

    def _on_term(self, signum, frame):
        self.close()
        raise SystemExit(143)

    def ns(self, name):
        full = "%s-%s" % (self.tag, name)
        _ip("netns", "add", full)
        self.namespaces.append(full)
        self.exec(full, "ip", "link", "set", "lo", "up")
        return full

    def exec(self, ns, *args):
        return subprocess.run(["ip", "netns", "exec", ns, *args], check=True,
                              capture_output=True, text=True)

    def exec_env(self, ns, env, *args):
        """Runs a command that may leave a daemon behind: the daemon keeps no pipe of ours."""
        return subprocess.run(["ip", "netns", "exec", ns, *args], check=True, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)

    def bridge(self, ns, name="br0", address=None):
        self.exec(ns, "ip", "link", "add", name, "type", "bridge")
        # No IGMP snooping: local discovery's multicast reaches every port at once.
        self.exec(ns, "ip", "link", "set", name, "type", "bridge", "mcast_snooping", "0")
        self.exec(ns, "ip", "link", "set", name, "up")
        if address:
            self.exec(ns, "ip", "addr", "add", address, "dev", name)
        return name

    def link(self, a, a_name, b, b_name, a_address=None, b_address=None, b_bridge=None):
        """A veth pair from namespace a (a_name) to namespace b (b_name, on b_bridge if given)."""
        _ip("link", "add", a_name, "netns", a, "type", "veth", "peer", "name", b_name,
            "netns", b)
        for ns, name, address in ((a, a_name, a_address), (b, b_name, b_address)):
            if address:
                self.exec(ns, "ip", "addr", "add", address, "dev", name)
            self.exec(ns, "ip", "link", "set", name, "up")
        if b_bridge:
            self.exec(b, "ip", "link", "set", b_name, "master", b_bridge)

    def route(self, ns, via):
        self.exec(ns, "ip", "route", "add", "default", "via", via)

    def router(self, ns, wan, lan_address=None):
        """Forwards, masquerades out of wan and lets in from wan only what was asked for, to
        the network behind it and to itself. (A packet it took for itself would leave a
        connection entry behind, and its reverse would then be masqueraded from another
        port: what one home's uTP knocked would spoil the other's hole punching.)"""
        self.exec(ns, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        self.exec(ns, "iptables", "-t", "nat", "-A", "POSTROUTING", "-o", wan, "-j",
                  "MASQUERADE")
        for chain in ("FORWARD", "INPUT"):
            self.exec(ns, "iptables", "-A", chain, "-i", wan, "-m", "conntrack", "--ctstate",
                      "ESTABLISHED,RELATED", "-j", "ACCEPT")
            self.exec(ns, "iptables", "-A", chain, "-i", wan, "-j", "DROP")

    def start(self, ns, args, env=None, log=None, **kw):
        out = open(log, "w") if log else subprocess.DEVNULL
        proc = subprocess.Popen(["ip", "netns", "exec", ns, *args], env=env, stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **kw)
        if log:
            out.close()
        self.procs.append(proc)
        return proc

    def on_close(self, fn):
        """fn runs first at close (stops what a process left running in a namespace)."""
        self.closers.append(fn)

    def close(self):
        closers, self.closers = self.closers, []
        for fn in closers:
            fn()
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
        for proc in self.procs:
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(10)
        self.procs = []
        for ns in reversed(self.namespaces):
            _kill_inside(ns)
            _ip("netns", "del", ns, check=False)
        self.namespaces = []


def wait_for_file(path, proc=None, timeout=60):
    """The text of a file another process writes whole; raises when it does not come."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read().strip()
            if text:
                return text
        if proc is not None and proc.poll() is not None:
            raise RuntimeError("%s ended with %d before writing %s" %
                               (proc.args, proc.returncode, path))
        time.sleep(0.05)
    raise RuntimeError("%s did not appear within %d s" % (path, timeout))
