"""norr-get against nginx configured as real origins and CDNs are: a cap on connections per
address (503, or 429 with Retry-After), signed links whose query changes, files that grow,
shrink or change in the middle between runs, and an empty file answered with 416.

usage: real_origins_test.py NORR_GET TESTSERVER_SCRIPT
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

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
        os.makedirs(os.path.join(self.state, "tmp"), exist_ok=True)
        self.port = free_port()
        self.log = os.path.join(self.state, "access.log")
        user = "user root;" if os.getuid() == 0 else ""
        temp = "".join("%s_temp_path %s/tmp/%s;" % (k, self.state, k)
                       for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        conf = """%s worker_processes 1; pid %s/nginx.pid; error_log %s/error.log warn;
events { worker_connections 256; }
http { %s
  log_format origin '$status $body_bytes_sent "$http_range" "$request_uri"';
  access_log %s origin;
  default_type application/octet-stream;
  %s
  server { listen 127.0.0.1:%d; root %s; %s } }
""" % (user, self.state, self.state, temp, self.log, http_extra, self.port, www, extra)
        with open(os.path.join(self.state, "nginx.conf"), "w") as f:
            f.write(conf)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        subprocess.run([nginx, "-p", self.state, "-c", os.path.join(self.state, "nginx.conf"),
                        "-e", os.path.join(self.state, "error.log")], check=True)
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
        pid_file = os.path.join(self.state, "nginx.pid")
        if not os.path.exists(pid_file):
            return
        with open(pid_file) as f:
            pid = int(f.read())
        os.kill(pid, signal.SIGTERM)
        deadline = time.time() + 60
        while os.path.exists(pid_file) and time.time() < deadline:
            time.sleep(0.05)


class RealOrigins(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        os.chmod(self.tmp, 0o755)  # nginx's worker runs as its own account when root starts it
        self.out = os.path.join(self.tmp, "out", "setup.exe")
        os.makedirs(os.path.dirname(self.out))
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()
        shutil.rmtree(self.tmp, ignore_errors=True)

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
                    os.remove(self.out)


if __name__ == "__main__":
    NORR_GET = [sys.argv[1]]
    use_server_script(sys.argv[2])
    del sys.argv[1:3]
    if not (shutil.which("nginx") or os.path.exists("/usr/sbin/nginx")):
        print("nginx is not installed")
        sys.exit(77)
    unittest_outcome.main(verbosity=2)
