"""norr-get against nginx configured as real origins and CDNs are: a cap on connections per
address (503, or 429 with Retry-After), signed links whose query changes, files that grow,
shrink or change in the middle between runs, and an empty file answered with 416.

usage: real_origins_test.py NORR_GET TESTSERVER_SCRIPT
"""
import os
import re
import socket
import threading
import shutil
import signal
import subprocess
import sys
import time
import unittest

from nginx_fixture import NginxScratchCase, nginx_head, start_nginx, stop_nginx  # noqa: E402
from swarm_fixture import free_port, md5_of, use_server_script  # puts tests/support on the path
import unittest_outcome  # noqa: E402

NORR_GET = None
SIZE = 8 * 1024 * 1024 + 4321
# The access log format below: status, body bytes, the request's Range header.
ACCESS_LINE = re.compile(r'^(\d{3}) (\d+) "([^"]*)" "([^"]*)"$')


def write_random(path, size):
    with open(path + ".tmp", "wb") as f:
        f.write(os.urandom(size))
    os.replace(path + ".tmp", path)


class Origin:
    """nginx serving `www` on a free loopback port, with `extra` in its server block (a cap,
    a rate) and `http_extra` in its http block (the zone a cap counts in)."""

    def __init__(self, tmp, name, www, extra="", http_extra=""):
        self.state = os.path.join(tmp, "nginx-" + name)
        self.port = free_port()
        self.log = os.path.join(self.state, "access.log")
        head, temp = nginx_head(self.state)
        start_nginx(self.state, head + """http { %s
  log_format origin '$status $body_bytes_sent "$http_range" "$request_uri"';
  access_log %s origin;
  default_type application/octet-stream;
  %s
  server { listen 127.0.0.1:%d; root %s; %s } }
""" % (temp, self.log, http_extra, self.port, www, extra))
        self.url = "http://127.0.0.1:%d" % self.port

    def answers(self):
        """(status, body bytes, range, uri) of every request the log has a whole line of."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, errors="replace") as f:
            text = f.read()
        lines = text.split("\n")[:-1]  # the last one may be half written
        out = []
        for line in lines:
            m = ACCESS_LINE.match(line)
            if m:
                out.append((int(m.group(1)), int(m.group(2)), m.group(3), m.group(4)))
        return out

    def stop(self):
        stop_nginx(self.state)


class AuthenticatingProxy:
    """A proxy that answers every request, CONNECT too, with 407."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.url = "http://127.0.0.1:%d" % self.sock.getsockname()[1]
        self.asked = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                data = b""
                while b"\r\n\r\n" not in data:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                self.asked += 1
                conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"office\"\r\n"
                             b"Content-Length: 0\r\nConnection: close\r\n\r\n")

    def stop(self):
        self.sock.close()


def held_ranges(map_path):
    from crash_resume_test import read_map
    state = read_map(map_path)
    return state[1] if state else []


def slow_while(flag):
    """nginx configuration: answers trickle while the file `flag` exists (a first run to
    interrupt, at the same URL as the run after it)."""
    return "location / { if (-f %s) { set $limit_rate 256k; } }" % flag


class RealOrigins(NginxScratchCase):
    def fresh_output(self):
        """No output file nor partial download of an earlier case."""
        for suffix in ("", ".P2P", ".P2P.map"):
            if os.path.exists(self.out + suffix):
                os.remove(self.out + suffix)

    def norr_get(self, *args, timeout=180):
        return subprocess.run([*NORR_GET, *args], capture_output=True, text=True, timeout=timeout)

    def www(self, name, size):
        www = os.path.join(self.tmp, name)
        os.makedirs(www)
        os.chmod(www, 0o755)
        write_random(os.path.join(www, "setup.exe"), size)
        return www

    def origin(self, name, www, extra="", http_extra=""):
        origin = Origin(self.tmp, name, www, extra, http_extra)
        self.cleanups.append(origin.stop)
        return origin

    def test_a_cap_on_connections_per_address(self):
        # (name, the cap's answer and headers); each with the default connections and with 16.
        caps = (("503", "limit_conn_status 503;"),
                ("429 with Retry-After", "limit_conn_status 429; add_header Retry-After 1 always;"))
        for name, answer in caps:
            for connections in ("8", "16"):
                with self.subTest(name, connections=connections):
                    self.fresh_output()
                    tag = "cap-%s-%s" % (name.split()[0], connections)
                    www = self.www("www-" + tag, SIZE)
                    # Slow connections, so that they overlap and meet the cap.
                    origin = self.origin(tag, www, "limit_conn per_address 2; limit_rate 2m; " + answer,
                                         "limit_conn_zone $binary_remote_addr zone=per_address:1m;")
                    r = self.norr_get("-n", connections, "--max-failures", "3",
                                      origin.url + "/setup.exe", self.out)
                    answers = origin.answers()
                    refused = [a for a in answers if a[0] == int(name[:3])]
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(md5_of(self.out), md5_of(os.path.join(www, "setup.exe")))
                    self.assertTrue(refused, "the cap was met: %s" % answers)
                    served = sum(a[1] for a in answers if a[0] in (200, 206))
                    self.assertLess(served, SIZE * 1.05, "the file fetched about once")
                    self.assertNotIn("retrying", r.stderr, "a cap is no failure of the source")

    def slow_origin(self, name, www):
        """An origin that trickles until its first run was interrupted."""
        flag = os.path.join(self.tmp, "slow-" + name)
        open(flag, "w").close()
        return self.origin(name, www, slow_while(flag)), flag

    def interrupted_run(self, url, fraction, flag):
        """norr-get on url, interrupted once its progress map claims `fraction` of the file;
        returns the ranges it claims. The origin is fast after it."""
        first = subprocess.Popen([*NORR_GET, "-n", "4", url, self.out],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while sum(e - b for b, e in held_ranges(self.out + ".P2P.map")) < SIZE * fraction:
            self.assertLess(time.time(), deadline, "not enough progress recorded")
            self.assertIsNone(first.poll(), "the first run ended before it was interrupted")
            time.sleep(0.05)
        first.send_signal(signal.SIGINT)
        first.communicate(timeout=60)
        self.assertEqual(first.returncode, 130)
        os.remove(flag)
        return held_ranges(self.out + ".P2P.map")

    def test_a_resigned_link_resumes(self):
        www = self.www("www-signed", SIZE)
        origin, flag = self.slow_origin("signed", www)
        self.interrupted_run(origin.url + "/setup.exe?sign=0a1b&t=1700000000", 0.3, flag)
        first = sum(a[1] for a in origin.answers())
        r = self.norr_get("-n", "4", origin.url + "/setup.exe?sign=9f8e&t=1700003600", self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(md5_of(self.out), md5_of(os.path.join(www, "setup.exe")))
        served = sum(a[1] for a in origin.answers())
        print("served %d bytes (%d in the first run) for %d" % (served, first, SIZE))
        self.assertLess(served, SIZE * 1.15, "the bytes of the first run were kept")

    def test_a_balancer_whose_nodes_name_the_file_differently_resumes(self):
        from real_networks_test import Balancer
        www_a = self.www("www-node-a", SIZE)
        installer = os.path.join(www_a, "setup.exe")
        os.utime(installer, (1500000000, 1500000000))
        www_b = os.path.join(self.tmp, "www-node-b")
        os.makedirs(www_b)
        shutil.copyfile(installer, os.path.join(www_b, "setup.exe"))  # another time, another ETag
        flag = os.path.join(self.tmp, "slow-nodes")
        open(flag, "w").close()
        nodes = [self.origin("node-" + n, w, slow_while(flag)) for n, w in (("a", www_a), ("b", www_b))]
        balancer = Balancer(self.tmp, nodes)
        self.cleanups.append(balancer.stop)
        url = balancer.url + "/setup.exe"
        self.interrupted_run(url, 0.3, flag)
        r = self.norr_get("-n", "4", url, self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(md5_of(self.out), md5_of(installer))
        served = [sum(a[1] for a in n.answers() if a[0] in (200, 206)) for n in nodes]
        print("served by the nodes: %s for %d" % (served, SIZE))
        self.assertTrue(all(served), "both nodes served: %s" % served)
        self.assertLess(sum(served), SIZE * 1.15, "the bytes of the first run were kept")

    def test_file_changed_between_runs(self):
        def grown(path, held):
            write_random(path, SIZE + 1024 * 1024 + 777)

        def shrunk(path, held):  # below the bytes held: its samples meet 416
            write_random(path, SIZE // 8)

        def emptied(path, held):
            write_random(path, 0)

        def changed_in_the_middle(path, held):
            # The same size, the same bytes but for a span amid the held ones.
            total = sum(e - b for b, e in held)
            at, skipped = total // 2, 0
            for b, e in held:
                if at < skipped + e - b:
                    offset = b + at - skipped
                    break
                skipped += e - b
            with open(path, "r+b") as f:
                f.seek(max(0, offset - 256 * 1024))
                f.write(os.urandom(512 * 1024))

        def changed_where_no_sample_looks(path, held):
            # One byte between the spans a resume compares: the origin's validators tell.
            first_begin, first_end = held[0]
            offset = first_begin + min(first_end - first_begin, SIZE // 40) - 1
            stat = os.stat(path)
            with open(path, "r+b") as f:
                f.seek(offset)
                byte = f.read(1)
                f.seek(offset)
                f.write(bytes([byte[0] ^ 0xFF]))
            os.utime(path, (stat.st_atime, stat.st_mtime + 10))

        for change in (grown, shrunk, emptied, changed_in_the_middle, changed_where_no_sample_looks):
            with self.subTest(change.__name__):
                self.fresh_output()
                www = self.www("www-" + change.__name__, SIZE)
                origin, flag = self.slow_origin(change.__name__, www)
                held = self.interrupted_run(origin.url + "/setup.exe", 0.3, flag)
                installer = os.path.join(www, "setup.exe")
                change(installer, held)
                r = self.norr_get("-n", "4", origin.url + "/setup.exe", self.out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.getsize(self.out), os.path.getsize(installer))
                self.assertEqual(md5_of(self.out), md5_of(installer), "nothing of the old file")

    def test_an_empty_file_answered_with_416(self):
        # As object stores answer a range of an empty object.
        www = self.www("www-empty", 0)
        origin = self.origin("empty", www, """location = /setup.exe {
            add_header Content-Range "bytes */0" always;
            if ($http_range) { return 416; } }""")
        r = self.norr_get(origin.url + "/setup.exe", self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(self.out), 0)
        self.assertIn(416, [a[0] for a in origin.answers()], "the server answered as an object store")

    def test_a_web_page_for_a_file_is_not_saved_as_it(self):
        # A portal's or error page with 200, as a captive portal or a broken CDN node sends it,
        # beside a mirror that serves the file.
        www = self.www("www-page", SIZE)
        with open(os.path.join(www, "setup.exe.html"), "w") as f:
            f.write("<html><body>Please log in to the network first.</body></html>\n")
        portal = self.origin("portal", www, """location / { default_type text/html;
            try_files /setup.exe.html =404; }""")
        good = self.origin("good", www)
        installer = os.path.join(www, "setup.exe")
        alone = self.norr_get(portal.url + "/setup.exe", self.out)
        self.assertEqual(alone.returncode, 3, alone.stderr)
        self.assertIn("web page", alone.stderr)
        self.assertFalse(os.path.exists(self.out))
        link = "pdown://%s/setup.exe|%s/setup.exe" % (portal.url, good.url)
        beside = self.norr_get(link, self.out)
        self.assertEqual(beside.returncode, 0, beside.stderr)
        self.assertEqual(md5_of(self.out), md5_of(installer))

    def test_a_mirror_serving_other_bytes_is_found_by_the_md5(self):
        www = self.www("www-good", SIZE)
        installer = os.path.join(www, "setup.exe")
        bad_www = self.www("www-bad", SIZE)  # the same name and size, other bytes
        good, bad = self.origin("good", www), self.origin("bad", bad_www)
        link = "pdown://%s/setup.exe|%s/setup.exe|h1=%s" % (good.url, bad.url, md5_of(installer))
        r = self.norr_get("-n", "8", link, self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(md5_of(self.out), md5_of(installer))
        served = [sum(a[1] for a in o.answers() if a[0] in (200, 206)) for o in (good, bad)]
        print("served by the good and the bad mirror: %s for %d" % (served, SIZE))
        self.assertTrue(served[1], "the bad mirror served some of the file")
        self.assertLess(sum(served), SIZE * 3, "the bad mirror's bytes, not the file, fetched again")

    def test_the_first_answer_does_not_decide_the_size(self):
        # A node with a stale, shorter copy is asked first (it comes first in the link).
        www = self.www("www-sized", SIZE)
        installer = os.path.join(www, "setup.exe")
        stale_www = os.path.join(self.tmp, "www-stale")
        os.makedirs(stale_www)
        with open(installer, "rb") as f, open(os.path.join(stale_www, "setup.exe"), "wb") as out:
            out.write(f.read(SIZE // 2))
        stale = self.origin("stale", stale_www)
        good = [self.origin("good-%d" % i, www) for i in range(2)]
        # (name, the link): the others agreeing, and the link's own size.
        links = (("two mirrors agree", "pdown://%s/setup.exe|%s/setup.exe|%s/setup.exe"
                  % (stale.url, good[0].url, good[1].url)),
                 ("the link's size", "pdown://%s/setup.exe|%s/setup.exe|b2=%d"
                  % (stale.url, good[0].url, SIZE)))
        for name, link in links:
            with self.subTest(name):
                self.fresh_output()
                r = self.norr_get("-n", "4", link, self.out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.getsize(self.out), SIZE)
                self.assertEqual(md5_of(self.out), md5_of(installer))
                self.assertTrue(any(a[0] in (200, 206) for a in stale.answers()),
                                "the stale node was asked")

    def test_permanent_errors_fail_at_once_with_their_reason(self):
        from real_networks_test import TestCa, TlsFront
        www = self.www("www-permanent", 1000)
        origin = self.origin("permanent", www, """
            location = /loop { return 302 /loop; }
            location = /ftp { return 302 ftp://127.0.0.1/setup.exe; }""")
        ca = TestCa(self.tmp)
        tls = TlsFront(self.tmp, ca, origin)
        self.cleanups.append(tls.stop)
        proxy = AuthenticatingProxy()
        self.cleanups.append(proxy.stop)
        # (name, norr-get's arguments, what its error says)
        cases = (("a certificate nobody trusts", [tls.url + "/setup.exe"], "certificate"),
                 ("a redirect loop", [origin.url + "/loop"], "too many redirects"),
                 ("a redirect to ftp", [origin.url + "/ftp"], "not http or https"),
                 ("a proxy that wants credentials",
                  ["--proxy", proxy.url, tls.url + "/setup.exe"], "407"))
        for name, args, reason in cases:
            with self.subTest(name):
                # Quick retries: the number of tries tells, not the time they took.
                r = self.norr_get("--backoff-ms", "20", *args, self.out)
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertIn(reason, r.stderr.lower())
                self.assertLessEqual(r.stderr.count("retrying"), 1, "at most one retry: " + r.stderr)
                self.assertFalse(os.path.exists(self.out + ".P2P"))


if __name__ == "__main__":
    NORR_GET = [sys.argv[1]]
    use_server_script(sys.argv[2])
    del sys.argv[1:3]
    if not (shutil.which("nginx") or os.path.exists("/usr/sbin/nginx")):
        print("nginx is not installed")
        sys.exit(77)
    unittest_outcome.main(verbosity=2)
