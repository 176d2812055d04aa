"""norr-get against servers that behave as the real ones do: a load balancer over two nginx
nodes whose copies of the file differ only in their times, a file replaced between two runs,
an https mirror with a certificate of a test CA (over HTTP and as a web seed), and a proxy that
alone reaches the mirror.

usage: real_networks_test.py NORR_GET TESTSERVER_SCRIPT [--via LAUNCHER]
(LAUNCHER runs NORR_GET: Wine, for the Windows build; the proxy then comes from the Wine
prefix's Internet settings)
"""
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import urllib.parse
import unittest

from nginx_fixture import NginxScratchCase, nginx_head, start_nginx, stop_nginx  # noqa: E402
from swarm_fixture import FaultServer, dead_port, free_port, md5_of, use_server_script  # puts tests/support on the path
from server_start import start_announcing  # noqa: E402
import unittest_outcome  # noqa: E402

NORR_GET = SERVER_SCRIPT = None  # NORR_GET: the command, a list
VIA_WINE = False
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SERVE = os.path.join(ROOT, "tools", "publish", "serve.sh")
SIZE = 8 * 1024 * 1024 + 4321
# nginx's combined log: "... "GET /files/x HTTP/1.1" 206 1048576 ..."
ACCESS_LINE = re.compile(r'"(\w+) (\S+) [^"]*" (\d{3}) (\d+)')


def write_random(path, size, mtime=None):
    with open(path + ".tmp", "wb") as f:
        f.write(os.urandom(size))
    os.replace(path + ".tmp", path)
    if mtime:
        os.utime(path, (mtime, mtime))


def start_server(cmd, port_file):
    """Starts a test server that writes its port into port_file; returns it and the port."""
    return start_announcing(cmd, port_file)


def recorded_progress(map_path):
    from crash_resume_test import read_map
    state = read_map(map_path)
    return bool(state and any(end > begin for begin, end in state[1]))


class Node:
    """The publisher's nginx site serving `www` (installers under /files/)."""

    def __init__(self, tmp, name, www, rate="0"):
        self.state = os.path.join(tmp, "site-" + name)
        self.port = free_port()
        subprocess.run(["sh", SERVE, "start", www, "127.0.0.1:%d" % self.port, self.state, rate],
                       check=True, capture_output=True)
        self.url = "http://127.0.0.1:%d" % self.port

    def body_bytes(self):
        """Body bytes this node sent, as its access log counts them."""
        total = 0
        log = os.path.join(self.state, "access.log")
        if os.path.exists(log):
            with open(log, errors="replace") as lines:
                for line in lines:
                    m = ACCESS_LINE.search(line)
                    if m:
                        total += int(m.group(4))
        return total

    def user_agents(self):
        """The user agent of each request in the access log ("-" where none was sent: the
        swarm side sends its own with the first request of a connection only)."""
        log = os.path.join(self.state, "access.log")
        if not os.path.exists(log):
            return []
        with open(log, errors="replace") as lines:
            return [line.rstrip().rsplit('"', 2)[-2] for line in lines if ACCESS_LINE.search(line)]

    def stop(self):
        subprocess.run(["sh", SERVE, "stop", self.state], capture_output=True)


class Balancer:
    """nginx as a round-robin load balancer over nodes, each request to the next node, as a
    CDN's edge or a mirror's front end passes them on."""

    def __init__(self, tmp, nodes):
        self.state = os.path.join(tmp, "balancer")
        self.port = free_port()
        upstream = "".join("server 127.0.0.1:%d;" % n.port for n in nodes)
        head, temp = nginx_head(self.state)
        start_nginx(self.state, head + """http { access_log off; %s
  upstream nodes { %s keepalive 16; }
  server { listen 127.0.0.1:%d;
    location / { proxy_pass http://nodes; proxy_http_version 1.1;
                 proxy_set_header Connection ""; proxy_buffering off; } } }
""" % (temp, upstream, self.port))
        self.url = "http://127.0.0.1:%d" % self.port

    def stop(self):
        stop_nginx(self.state)


class Proxy:
    """The loopback proxy; `mirror.test` reaches 127.0.0.1 only through it."""

    def __init__(self, tmp, auth=None, name="proxy"):
        """auth: ("basic", "digest" or "ntlm", user, password) the proxy demands."""
        self.log = os.path.join(tmp, name + ".log")
        port_file = os.path.join(tmp, name + ".port")
        script = os.path.join(ROOT, "testserver", "http_proxy.py")
        demand = ["--auth", auth[0], "--user", auth[1], "--password", auth[2]] if auth else []
        self.proc, self.port = start_server(
            [sys.executable, script, "--port-file", port_file, "--log", self.log,
             "--map", "mirror.test=127.0.0.1", *demand], port_file)
        self.url = "http://127.0.0.1:%d" % self.port

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(60)


class TestCa:
    """A certificate authority of the test's own and a certificate it signed for 127.0.0.1."""

    def __init__(self, tmp):
        self.dir = os.path.join(tmp, "ca")
        os.makedirs(self.dir)
        self.ca = os.path.join(self.dir, "ca.pem")
        self.cert = os.path.join(self.dir, "server.pem")
        self.key = os.path.join(self.dir, "server.key")
        ca_key = os.path.join(self.dir, "ca.key")
        csr = os.path.join(self.dir, "server.csr")
        ext = os.path.join(self.dir, "ext.cnf")
        with open(ext, "w") as f:
            # Schannel (the Windows build) matches an address only against DNS names.
            f.write("subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\n"
                    "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        openssl = ["openssl"]
        self.run(openssl + ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
                            "-out", self.ca, "-days", "2", "-subj", "/CN=Norr Test CA",
                            "-addext", "basicConstraints=critical,CA:TRUE",
                            "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        self.run(openssl + ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
                            "-out", csr, "-subj", "/CN=127.0.0.1"])
        self.run(openssl + ["x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", ca_key,
                            "-CAcreateserial", "-out", self.cert, "-days", "2", "-extfile", ext])

    @staticmethod
    def run(cmd):
        subprocess.run(cmd, check=True, capture_output=True)

    def der(self):
        return subprocess.run(["openssl", "x509", "-in", self.ca, "-outform", "DER"],
                              check=True, capture_output=True).stdout


class TlsFront:
    """https on 127.0.0.1 in front of a plain node, with the test CA's certificate."""

    def __init__(self, tmp, ca, node):
        port_file = os.path.join(tmp, "tls.port")
        script = os.path.join(ROOT, "testserver", "tls_front.py")
        self.proc, self.port = start_server(
            [sys.executable, script, "--port-file", port_file, "--cert", ca.cert,
             "--key", ca.key, "--backend", str(node.port)], port_file)
        self.url = "https://127.0.0.1:%d" % self.port

    def stop(self):
        self.proc.terminate()
        self.proc.wait(60)


class WineInternetSettings:
    """The Wine prefix's Internet settings and trusted roots (what the user's programs follow),
    changed for the length of a test and put back after. Each change is one registry import:
    every start of reg.exe costs seconds under Wine."""

    SETTINGS = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
    ROOTS = r"HKEY_CURRENT_USER\Software\Microsoft\SystemCertificates\Root\Certificates"

    def __init__(self, launcher, program, tmp):
        with open(program, "rb") as f:
            header = f.read(4096)
        pe = struct.unpack_from("<I", header, 60)[0]
        machine = struct.unpack_from("<H", header, pe + 4)[0]
        prefix = "wineprefix64" if machine == 0x8664 else "wineprefix32"
        self.reg = os.path.join(ROOT, "build", prefix, "drive_c", "windows", "system32", "reg.exe")
        self.launcher = launcher
        self.file = os.path.join(tmp, "settings.reg")

    def apply(self, *lines):
        with open(self.file, "w", newline="\r\n") as f:
            f.write("REGEDIT4\n\n" + "\n".join(lines) + "\n")
        windows_path = "Z:" + self.file.replace("/", "\\")
        r = subprocess.run([self.launcher, self.reg, "import", windows_path],
                           capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, r.stdout + r.stderr

    def set_proxy(self, server, bypass):
        self.apply("[%s]" % self.SETTINGS, '"ProxyEnable"=dword:00000001',
                   '"ProxyServer"="%s"' % server, '"ProxyOverride"="%s"' % bypass)

    def clear_proxy(self):
        self.apply("[%s]" % self.SETTINGS, '"ProxyEnable"=dword:00000000',
                   '"ProxyServer"=-', '"ProxyOverride"=-')

    def set_script(self, url):
        """An automatic configuration script, as the Internet options store it: the connection
        settings' binary record (a version, a counter, the flags: direct and script, then the
        lengths and texts of the proxy, its bypass list and the script's address)."""
        text = url.encode("ascii")
        blob = (struct.pack("<IIIII", 0x46, 1, 0x1 | 0x4, 0, 0) + struct.pack("<I", len(text)) +
                text + bytes(32))
        self.apply("[%s\\Connections]" % self.SETTINGS,
                   '"DefaultConnectionSettings"=hex:' + ",".join("%02x" % b for b in blob))

    def clear_script(self):
        self.apply("[%s\\Connections]" % self.SETTINGS, '"DefaultConnectionSettings"=-')

    def trust(self, der):
        """Puts a certificate among the user's trusted roots, as the certificate manager
        does: a serialized element holding it, under its SHA-1 thumbprint."""
        blob = struct.pack("<III", 32, 1, len(der)) + der  # 32: the certificate itself
        key = "%s\\%s" % (self.ROOTS, hashlib.sha1(der).hexdigest().upper())
        self.apply("[%s]" % key, '"Blob"=hex:' + ",".join("%02x" % b for b in blob))
        return key

    def untrust(self, key):
        self.apply("[-%s]" % key)


class RealNetworks(NginxScratchCase):
    def norr_get(self, *args, env=None, timeout=180, via=()):
        return subprocess.run([*via, *NORR_GET, *args], capture_output=True, text=True,
                              timeout=timeout, env=env)

    def www(self, name, size, mtime=None):
        www = os.path.join(self.tmp, name)
        os.makedirs(os.path.join(www, "files"))
        write_random(os.path.join(www, "files", "setup.exe"), size, mtime)
        return www

    def node(self, name, www, rate="0"):
        node = Node(self.tmp, name, www, rate)
        self.cleanups.append(node.stop)
        return node

    def test_balanced_nodes_whose_copies_differ_in_time(self):
        www_a = self.www("www-a", SIZE, mtime=1500000000)
        www_b = os.path.join(self.tmp, "www-b")
        os.makedirs(os.path.join(www_b, "files"))
        shutil.copyfile(os.path.join(www_a, "files", "setup.exe"),
                        os.path.join(www_b, "files", "setup.exe"))  # copied without its time
        nodes = [self.node("a", www_a), self.node("b", www_b)]
        balancer = Balancer(self.tmp, nodes)
        self.cleanups.append(balancer.stop)
        r = self.norr_get("-n", "8", balancer.url + "/files/setup.exe", self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(md5_of(self.out), md5_of(os.path.join(www_a, "files", "setup.exe")))
        served = [n.body_bytes() for n in nodes]
        print("served by the nodes: %s for %d bytes" % (served, SIZE))
        self.assertTrue(all(served), "both nodes served: %s" % served)
        self.assertLess(sum(served), SIZE * 1.10, "the file is fetched about once: %s" % served)

    def test_file_replaced_between_runs(self):
        # (name, size of the new file): another size, and the same size with other bytes.
        for name, new_size in (("another size", SIZE + 777), ("same size", SIZE)):
            with self.subTest(name):
                www = self.www("www-" + name.replace(" ", "-"), SIZE)
                node = self.node(name.replace(" ", "-"), www, rate="512k")
                url = node.url + "/files/setup.exe"
                first = subprocess.Popen([*NORR_GET, "-n", "4", url, self.out],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                # Stopped once its progress map claims some bytes: a checkpoint of progress.
                deadline = time.time() + 60
                while not recorded_progress(self.out + ".P2P.map"):
                    self.assertLess(time.time(), deadline, "no progress recorded")
                    self.assertIsNone(first.poll(), "the first run ended before it recorded any")
                    time.sleep(0.05)
                first.send_signal(signal.SIGINT)
                first.communicate(timeout=60)
                self.assertTrue(os.path.exists(self.out + ".P2P"), "the first run left its bytes")
                installer = os.path.join(www, "files", "setup.exe")
                write_random(installer, new_size)
                node.stop()
                node = self.node(name.replace(" ", "-") + "-fast", www)
                r = self.norr_get("-n", "4", node.url + "/files/setup.exe", self.out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.getsize(self.out), new_size)
                self.assertEqual(md5_of(self.out), md5_of(installer), "nothing of the old file")
                os.remove(self.out)

    def https_mirror(self, name):
        """An nginx node behind a TLS front with a certificate of a fresh test CA; returns
        the node's files folder, the node, the CA and the installer's https URL."""
        www = self.www("www", SIZE)
        node = self.node(name, www)
        ca = TestCa(self.tmp)
        front = TlsFront(self.tmp, ca, node)
        self.cleanups.append(front.stop)
        return www, node, ca, front.url + "/files/setup.exe"

    def trust_in_wine(self, ca):
        """The test CA among the Wine prefix's trusted roots for this test."""
        settings = WineInternetSettings(NORR_GET[0], NORR_GET[1], self.tmp)
        key = settings.trust(ca.der())
        self.cleanups.append(lambda: settings.untrust(key))

    def test_https_mirror_with_a_certificate_of_a_test_ca(self):
        www, _, ca, url = self.https_mirror("behind-tls")
        want = md5_of(os.path.join(www, "files", "setup.exe"))
        if VIA_WINE:
            # Wine's TLS provider accepts any certificate, so only the way in is shown here:
            # the test CA trusted as a user trusts one, the download over https.
            self.trust_in_wine(ca)
            trusted = self.norr_get(url, self.out)
        else:
            untrusted = self.norr_get("--backoff-ms", "50", "--max-failures", "2", url, self.out)
            self.assertEqual(untrusted.returncode, 3, "a certificate nobody trusts is refused: %s"
                             % untrusted.stderr)
            trusted = self.norr_get("--ca-certificate", ca.ca, url, self.out)
        self.assertEqual(trusted.returncode, 0, trusted.stderr)
        self.assertEqual(md5_of(self.out), want)

    def fault_server_behind_tls(self):
        """The fault server, a TLS front of the test's own CA before it, and the arguments
        that make norr-get trust that CA (under Wine the prefix trusts it instead)."""
        faults = FaultServer(SERVER_SCRIPT, self.tmp)
        self.cleanups.append(faults.stop)
        ca = TestCa(self.tmp)
        front = TlsFront(self.tmp, ca, faults)
        self.cleanups.append(front.stop)
        if VIA_WINE:
            self.trust_in_wine(ca)
            return faults, front, []
        return faults, front, ["--ca-certificate", ca.ca]

    def test_https_mirror_redirecting_to_plain_http_is_not_followed(self):
        faults, front, trust = self.fault_server_behind_tls()
        path = "/_gen/%d/setup.exe" % SIZE
        plain = faults.base + path
        for target, refused in ((plain, True), (front.url + path, False)):
            faults.get("/_ctl/reset")
            r = self.norr_get(*trust, "--backoff-ms", "50", "--max-failures", "2",
                              front.url + path + "?redirect=" + target, self.out)
            plain_gets = [q for q in faults.requests(path) if not q.get("query")]
            if refused:
                self.assertNotEqual(r.returncode, 0, "an https source led on to http")
                self.assertEqual(plain_gets, [], "nothing asked over plain http")
            else:
                self.assertEqual(r.returncode, 0, "https to https is followed: %s" % r.stderr)

    def test_redirect_chains_through_https(self):
        """Each hop is checked: an https step never leads on to plain http, however the
        chain began."""
        faults, front, trust = self.fault_server_behind_tls()
        path = "/_gen/%d/setup.exe" % SIZE
        quote = lambda url: urllib.parse.quote(url, safe="")
        # (name, the chain's first URL, refused)
        cases = (("http to https to http",
                  faults.base + path + "?redirect=" +
                  quote(front.url + path + "?redirect=" + quote(faults.base + path)), True),
                 ("http to https", faults.base + path + "?redirect=" + quote(front.url + path),
                  False))
        for name, url, refused in cases:
            with self.subTest(name):
                faults.get("/_ctl/reset")
                r = self.norr_get(*trust, "--backoff-ms", "50", "--max-failures", "2", url,
                                  self.out)
                plain_gets = [q for q in faults.requests(path) if not q.get("query")]
                if refused:
                    self.assertEqual(r.returncode, 3, r.stderr)
                    self.assertIn("redirected from https to plain http", r.stderr)
                    self.assertEqual(plain_gets, [], "nothing asked over plain http after https")
                    self.assertFalse(os.path.exists(self.out))
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(os.path.getsize(self.out), SIZE)
                    os.remove(self.out)

    def test_redirect_to_a_host_only_a_proxy_reaches(self):
        """The proxy is chosen again for the URL a redirect leads to: the first host is
        reached directly, the second only through the proxy."""
        www = self.www("www", SIZE)
        node = self.node("redirected-behind-proxy", www)
        faults = FaultServer(SERVER_SCRIPT, self.tmp)
        self.cleanups.append(faults.stop)
        proxy = Proxy(self.tmp)
        self.cleanups.append(proxy.stop)
        target = "http://mirror.test:%d/files/setup.exe" % node.port
        url = faults.base + "/_gen/%d/setup.exe?redirect=%s" % (
            SIZE, urllib.parse.quote(target, safe=""))
        if VIA_WINE:
            settings = WineInternetSettings(NORR_GET[0], NORR_GET[1], self.tmp)
            self.cleanups.append(settings.clear_proxy)
            settings.set_proxy("127.0.0.1:%d" % proxy.port, "127.0.0.1")
            r = self.norr_get(url, self.out)
        else:
            env = dict(os.environ, http_proxy=proxy.url, no_proxy="127.0.0.1")
            env.pop("NO_PROXY", None)
            r = self.norr_get(url, self.out, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(md5_of(self.out), md5_of(os.path.join(www, "files", "setup.exe")))
        self.assertTrue(faults.requests("/_gen/%d/setup.exe" % SIZE), "the first host was asked")
        asked = proxy.requests()
        self.assertTrue(asked, "the proxy saw no request")
        for line in asked:
            self.assertTrue(line.startswith("GET %s " % target), line)

    def test_https_mirror_as_a_web_seed(self):
        www, node, ca, url = self.https_mirror("seed-behind-tls")
        with open(os.path.join(www, "files", "setup.exe"), "rb") as f:
            data = f.read()
        raw, _ = make_torrent(lambda o, n: data[o:o + n], SIZE, "setup.exe", 256 * 1024, [url])
        torrent = os.path.join(self.tmp, "setup.torrent")
        with open(torrent, "wb") as f:
            f.write(raw)
        if VIA_WINE:  # the swarm side reads the system's roots, as the HTTP side does
            self.trust_in_wine(ca)
            trust = []
        else:
            trust = ["--ca-certificate", ca.ca]
        # The link's own mirror is dead: every byte comes from the torrent's web seed, over https.
        link = "pdown://http://127.0.0.1:1/setup.exe|b2=%d" % SIZE
        r = self.norr_get(*trust, "--torrent", torrent, "--no-discovery", "--listen",
                          "127.0.0.1:0", link, self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(md5_of(self.out), hashlib.md5(data).hexdigest())
        agents = node.user_agents()
        self.assertTrue(any("swarm" in a for a in agents), agents)

    def test_proxy_that_alone_reaches_the_mirror(self):
        www = self.www("www", SIZE)
        node = self.node("behind-proxy", www)
        proxy = Proxy(self.tmp)
        self.cleanups.append(proxy.stop)
        url = "http://mirror.test:%d/files/setup.exe" % node.port
        if VIA_WINE:
            settings = WineInternetSettings(NORR_GET[0], NORR_GET[1], self.tmp)
            self.cleanups.append(settings.clear_proxy)
            settings.set_proxy("127.0.0.1:%d" % proxy.port, "<local>")
            r = self.norr_get(url, self.out)
        else:
            env = dict(os.environ, http_proxy=proxy.url)
            env.pop("no_proxy", None)
            env.pop("NO_PROXY", None)
            r = self.norr_get(url, self.out, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(md5_of(self.out), md5_of(os.path.join(www, "files", "setup.exe")))
        asked = proxy.requests()
        self.assertTrue(asked, "the proxy saw no request")
        for line in asked:
            self.assertTrue(line.startswith("GET %s " % url), line)


    def test_proxy_demanding_credentials(self):
        """Basic, Digest and NTLM, from the credentials in the proxy's URL; wrong ones are told
        as the proxy's refusal, not as the mirror's."""
        www = self.www("www", SIZE)
        node = self.node("behind-auth-proxy", www)
        url = "http://mirror.test:%d/files/setup.exe" % node.port
        want = md5_of(os.path.join(www, "files", "setup.exe"))
        # libcurl with Schannel takes Digest and NTLM from SSPI: Wine has no Digest package,
        # and its NTLM package runs Samba's ntlm_auth.
        for scheme in ("basic", "ntlm") if VIA_WINE else ("basic", "digest", "ntlm"):
            with self.subTest(scheme):
                if VIA_WINE and scheme == "ntlm" and not shutil.which("ntlm_auth"):
                    self.skipTest("Wine's NTLM needs ntlm_auth (Debian's winbind)")
                proxy = Proxy(self.tmp, (scheme, "norr", "s3cret pass"), name="proxy-" + scheme)
                self.cleanups.append(proxy.stop)
                good = "http://norr:s3cret%%20pass@127.0.0.1:%d" % proxy.port
                r = self.norr_get("--proxy", good, url, self.out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(md5_of(self.out), want)
                served = [l for l in proxy.requests() if not l.endswith(" refused")]
                self.assertTrue(served and all(l.endswith(" " + scheme) for l in served), served)
                os.remove(self.out)
                bad = "http://norr:wrong@127.0.0.1:%d" % proxy.port
                r = self.norr_get("--backoff-ms", "50", "--max-failures", "1", "--proxy", bad,
                                  url, self.out)
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertIn("the proxy 127.0.0.1:%d refused with HTTP 407" % proxy.port,
                              r.stderr)
                self.assertNotIn("wrong", r.stderr, "no password in what is told")
                self.assertFalse(os.path.exists(self.out))


    def test_a_dead_proxy_is_passed_over_for_the_next_and_direct(self):
        www = self.www("www", SIZE)
        node = self.node("behind-proxies", www)
        want = md5_of(os.path.join(www, "files", "setup.exe"))
        proxy = Proxy(self.tmp)
        self.cleanups.append(proxy.stop)
        dead = "127.0.0.1:%d" % dead_port(self.cleanups)
        only_through_proxy = "http://mirror.test:%d/files/setup.exe" % node.port
        cases = [
            ("to the next proxy", ["--proxy", "http://%s;http://127.0.0.1:%d" % (dead, proxy.port)],
             only_through_proxy, "trying the proxy 127.0.0.1:%d" % proxy.port),
            ("to a direct connection", ["--proxy", "PROXY %s; DIRECT" % dead],
             node.url + "/files/setup.exe", "connecting directly"),
        ]
        for name, args, url, said in cases:
            with self.subTest(name):
                r = self.norr_get("--max-failures", "1", *args, url, self.out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(md5_of(self.out), want)
                self.assertIn("the proxy %s cannot be reached" % dead, r.stderr)
                self.assertIn(said, r.stderr)
                os.remove(self.out)

    def test_an_unknown_host_fails_at_once_with_its_reason(self):
        """Looked up in a network of its own, whose only interface (loopback) is down: the
        lookup ends at once whatever the machine's resolver, and asks no server outside."""
        isolated = ["unshare", "--map-current-user", "--net"]  # as oneself, for Wine's prefix
        if subprocess.run([*isolated, "true"], capture_output=True).returncode != 0:
            self.skipTest("no network namespace can be made here")
        r = self.norr_get("--backoff-ms", "20", "http://mirror.invalid/setup.exe", self.out,
                          via=isolated)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("mirror.invalid: host name not found", r.stderr)
        self.assertLessEqual(r.stderr.count("retrying"), 1, "at most one retry: " + r.stderr)
        self.assertFalse(os.path.exists(self.out + ".P2P"))

    def test_a_script_whose_first_proxy_is_dead(self):
        """The Internet options name a script whose answer begins with a dead proxy: the
        download goes on past it. Windows hands back the script's whole list, so the next
        proxy carries it; Wine's resolver hands back the first proxy alone, so a direct
        connection does."""
        www = self.www("www", SIZE)
        node = self.node("behind-script", www)
        proxy = Proxy(self.tmp)
        self.cleanups.append(proxy.stop)
        dead = "127.0.0.1:%d" % dead_port(self.cleanups)
        with open(os.path.join(www, "files", "proxy.pac"), "w") as f:
            f.write('function FindProxyForURL(url, host) {\n'
                    '  return "PROXY %s; PROXY 127.0.0.1:%d; DIRECT";\n}\n' % (dead, proxy.port))
        settings = WineInternetSettings(NORR_GET[0], NORR_GET[1], self.tmp)
        self.cleanups.append(settings.clear_script)
        settings.set_script(node.url + "/files/proxy.pac")
        r = self.norr_get("--max-failures", "1", node.url + "/files/setup.exe", self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(md5_of(os.path.join(www, "files", "setup.exe")), md5_of(self.out))
        self.assertIn("the proxy %s cannot be reached" % dead, r.stderr)
        through_next = "trying the proxy 127.0.0.1:%d" % proxy.port in r.stderr
        print("after the dead proxy:", "the next one" if through_next else "a direct connection")
        self.assertTrue(through_next or "connecting directly" in r.stderr, r.stderr)
        if through_next:
            asked = proxy.requests()
            self.assertTrue(asked, "the next proxy saw no request")
            for line in asked:
                self.assertTrue(line.startswith("GET %s/files/setup.exe " % node.url), line)


# The engine's own logic, tested natively: the run under Wine leaves these out.
NATIVE_ONLY = ("test_balanced_nodes_whose_copies_differ_in_time", "test_file_replaced_between_runs")
# What only the system's settings decide: the native build has no automatic configuration.
WINE_ONLY = ("test_a_script_whose_first_proxy_is_dead",)


def load_tests(loader, tests, pattern):
    left_out = NATIVE_ONLY if VIA_WINE else WINE_ONLY
    kept = unittest.TestSuite()
    for suite in tests:
        for case in suite:
            if case._testMethodName not in left_out:
                kept.addTest(case)
    return kept


if __name__ == "__main__":
    NORR_GET, SERVER_SCRIPT = [sys.argv[1]], sys.argv[2]
    use_server_script(SERVER_SCRIPT)
    from torrent_maker import make_torrent
    del sys.argv[1:3]
    if sys.argv[1:2] == ["--via"]:
        NORR_GET.insert(0, sys.argv[2])
        VIA_WINE = True
        del sys.argv[1:3]
    unittest_outcome.main(verbosity=2)
