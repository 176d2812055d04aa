#!/usr/bin/python3
"""The publisher's nginx site as serve.sh starts it: what it serves and how, what it never
serves, the statistics endpoints and their log, https, and the start/stop/reopen life cycle.

usage: site_test.py SERVE_SH WORK_DIR    (as root, the checks of the workers' account run too)
"""
import hashlib
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import unittest_outcome  # noqa: E402

SERVE = WORK = None
IS_ROOT = os.geteuid() == 0
GUID = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"
DOC_PATH = "/Interface/getToolsDataApi/guid/" + GUID
# Characters the shell, sed and nginx's own syntax each treat specially.
ODD_NAME = "my site & more | pipes 'quoted' $HOME"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_site(root):
    """A folder as norr-publish leaves it, with what a publish in progress and an editor leave
    beside it."""
    files = {
        "files/Setup.exe": os.urandom(300000),
        "files/Setup.exe.torrent": b"d8:announce0:e",
        DOC_PATH[1:]: b"\xff\xfe[\x00",
        "NorrDownloader_7.exe": b"MZ" + os.urandom(1000),
        # never served:
        "private.txt": b"secret",
        "files/Next.exe.publish-tmp": b"half",
        "files/Setup.exe.tmp": b"half",
        "files/.Setup.exe.swp": b"editor",
        DOC_PATH[1:] + ".publish-tmp": b"half",
        "NorrDownloader_8.exe.publish-tmp": b"half",
        ".htpasswd": b"user:pw",
        ".git/config": b"[core]",
        "files/.hidden/Setup.exe": b"hidden",
        # what norr-publish stages, keeps and links for the torrent before a release is live
        "files/Next.exe.4242-9f3a.publish-tmp": b"half",
        "files/Setup.exe.4242-9f3a.publish-old": b"old release",
        "files/Next.exe.4242-9f3a.publish-tmp.view.publish-tmp/Next.exe": b"not live yet",
        DOC_PATH[1:] + ".4242-9f3a.publish-old": b"old document",
        ".norr-publish.lock": b"",
    }
    for name, data in files.items():
        write(os.path.join(root, name), data)
    # Symlinks leading out of the site folder, to a file and to a folder.
    os.symlink("/etc/passwd", os.path.join(root, "files", "passwd.exe"))
    os.symlink("/etc", os.path.join(root, "files", "etc"))
    os.symlink("/etc/passwd", os.path.join(root, "NorrDownloader_9.exe"))
    return files


def serve(*args, env=None):
    return subprocess.run(["sh", SERVE, *args], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, **(env or {})))


def start(root, state, port, *extra, env=None):
    result = serve("start", root, "127.0.0.1:%d" % port, state, *extra, env=env)
    if result.returncode != 0:
        raise AssertionError("serve.sh start failed: " + result.stdout + result.stderr)
    return result


def master_pid(state):
    with open(os.path.join(state, "nginx.pid")) as f:
        return int(f.read())


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def request(port, method, path, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        conn.request(method, path, headers=headers or {})
        response = conn.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        conn.close()


def read_when(path, ready, timeout=60.0):
    """The file's text once `ready` accepts it (nginx writes a log line after the answer)."""
    deadline = time.time() + timeout
    while True:
        text = ""
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                text = f.read()
        if ready(text) or time.time() > deadline:
            return text
        time.sleep(0.05)


def make_certificate(folder):
    os.makedirs(folder, exist_ok=True)
    cert, key = os.path.join(folder, "site.pem"), os.path.join(folder, "site.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    return cert, key


class ServedSite(unittest.TestCase):
    """One site, over http and https, whose folder and state folder have awkward names."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(WORK, "served")
        cls.root = os.path.join(cls.dir, ODD_NAME)
        cls.state = os.path.join(cls.dir, "state " + ODD_NAME)
        cls.files = make_site(cls.root)
        cls.cert, cls.key = make_certificate(os.path.join(cls.dir, "tls"))
        cls.port, cls.tls_port = free_port(), free_port()
        # Options after the positional arguments, as the usage line shows them.
        start(cls.root, cls.state, cls.port, "--tls-cert", cls.cert, "--tls-key", cls.key,
              "--tls-listen", "127.0.0.1:%d" % cls.tls_port)

    @classmethod
    def tearDownClass(cls):
        serve("stop", cls.state)

    def get(self, path, method="GET", headers=None):
        return request(self.port, method, path, headers)

    def test_documents_installers_and_torrents(self):
        status, headers, body = self.get(DOC_PATH)
        self.assertEqual((status, body), (200, self.files[DOC_PATH[1:]]))
        self.assertEqual(headers["Content-Type"], "text/plain")
        self.assertEqual(headers["Cache-Control"], "no-cache")
        self.assertEqual(self.get("/Interface/getToolsDataApi/guid/{00000000-0000-0000-0000-000000000000}")[0], 404)

        installer = self.files["files/Setup.exe"]
        status, headers, body = self.get("/files/Setup.exe")
        self.assertEqual((status, hashlib.md5(body).digest()), (200, hashlib.md5(installer).digest()))
        self.assertEqual(headers["Content-Type"], "application/octet-stream")
        self.assertEqual(headers["Cache-Control"], "public, max-age=86400")
        self.assertIn("ETag", headers)
        self.assertIn("Last-Modified", headers)
        # A resumed download: the range, and If-Range with the ETag keeps it a range.
        status, _, body = self.get("/files/Setup.exe", headers={"Range": "bytes=1000-1999",
                                                                "If-Range": headers["ETag"]})
        self.assertEqual((status, body), (206, installer[1000:2000]))

        status, headers, body = self.get("/files/Setup.exe.torrent")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/x-bittorrent"))
        self.assertEqual(headers["Cache-Control"], "public, max-age=86400")

        status, headers, body = self.get("/NorrDownloader_7.exe")
        self.assertEqual((status, body), (200, self.files["NorrDownloader_7.exe"]))
        self.assertEqual(headers["Content-Type"], "application/octet-stream")

    def test_nothing_else_is_served(self):
        for path in ["/private.txt", "/files/../private.txt", "/files/%2e%2e/private.txt",
                     "/files/Next.exe.publish-tmp", "/files/Setup.exe.tmp",
                     "/files/.Setup.exe.swp", "/files/%2ESetup.exe.swp", DOC_PATH + ".publish-tmp",
                     "/NorrDownloader_8.exe.publish-tmp", "/.htpasswd", "/.git/config",
                     "/files/.hidden/Setup.exe", "/files/", "/",
                     "/files/Next.exe.4242-9f3a.publish-tmp", "/files/Setup.exe.4242-9f3a.publish-old",
                     "/files/Next.exe.4242-9f3a.publish-tmp.view.publish-tmp/Next.exe",
                     DOC_PATH + ".4242-9f3a.publish-old", "/.norr-publish.lock",
                     "/files/passwd.exe", "/files/etc/passwd", "/NorrDownloader_9.exe"]:
            for method in ("GET", "HEAD"):
                with self.subTest(path=path, method=method):
                    status, _, body = self.get(path, method)
                    self.assertEqual(status, 404)
                    self.assertNotIn(b"secret", body)
                    self.assertNotIn(b"root:", body)
                    self.assertNotIn(b"release", body)
                    self.assertNotIn(b"live yet", body)

    def test_only_get_and_head(self):
        status, headers, body = self.get("/files/Setup.exe", "HEAD")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(headers["Content-Length"], str(len(self.files["files/Setup.exe"])))
        for method in ("POST", "PUT", "DELETE", "OPTIONS", "PATCH", "PROPFIND"):
            for path in ("/files/Setup.exe", DOC_PATH, "/stats/game?action=start"):
                with self.subTest(method=method, path=path):
                    status, headers, _ = self.get(path, method)
                    self.assertEqual(status, 405)
                    self.assertEqual(headers.get("Allow"), "GET, HEAD")

    def test_many_ranges_get_no_multipart_answer(self):
        status, headers, body = self.get("/files/Setup.exe",
                                         headers={"Range": "bytes=0-9,100-109,200-209"})
        self.assertIn(status, (200, 206, 416))
        self.assertNotIn("multipart", headers.get("Content-Type", ""))
        if status == 200:
            self.assertEqual(body, self.files["files/Setup.exe"])

    def test_https_serves_the_same_site(self):
        base = "https://127.0.0.1:%d" % self.tls_port
        result = subprocess.run(["curl", "-sS", "-g", "--cacert", self.cert, "-D", "-",
                                 base + "/files/Setup.exe", "-o", os.path.join(self.dir, "got")],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Cache-Control: public, max-age=86400", result.stdout)
        with open(os.path.join(self.dir, "got"), "rb") as f:
            self.assertEqual(f.read(), self.files["files/Setup.exe"])
        result = subprocess.run(["curl", "-sS", "-g", "--cacert", self.cert, base + DOC_PATH],
                                capture_output=True, timeout=60)
        self.assertEqual(result.stdout, self.files[DOC_PATH[1:]])
        # Plain http still answers beside it.
        self.assertEqual(self.get(DOC_PATH)[0], 200)

    def test_statistics_answered_and_logged_apart(self):
        cases = [("GET", "/stats/star?action=setupbox&uuid=ab%20c&t=1", 204, b""),
                 ("HEAD", "/stats/star?action=dlsuccess", 204, b""),
                 ("GET", "/stats/other/deeper.tmp?action=start", 204, b""),
                 ("GET", "/static/a/161.3002.gif", 200, None)]
        for method, path, want_status, want_body in cases:
            with self.subTest(path=path):
                status, headers, body = self.get(path, method)
                self.assertEqual(status, want_status)
                if want_body is None:
                    self.assertEqual(headers["Content-Type"], "image/gif")
                    self.assertTrue(body.startswith(b"GIF89a") and len(body) < 100)
                else:
                    self.assertEqual(body, want_body)
        want = [(path, str(status)) for _, path, status, _ in cases]
        stats_log = os.path.join(self.state, "stats.log")
        text = read_when(stats_log, lambda t: all(p in t for p, _ in want))
        lines = [line.split("\t") for line in text.splitlines()]
        self.assertEqual([(f[2], f[3]) for f in lines[-len(want):]], want, text)
        for fields in lines[-len(want):]:
            self.assertEqual(len(fields), 4)
            self.assertRegex(fields[0], r"^\d{10}\.\d{3}$")
            self.assertAlmostEqual(float(fields[0]), time.time(), delta=30)
            self.assertEqual(fields[1], "127.0.0.1")
        # Not in the access log (a request after them lands there once they would have).
        self.get("/files/Setup.exe?after-statistics")
        access = read_when(os.path.join(self.state, "access.log"), lambda t: "after-statistics" in t)
        self.assertIn("after-statistics", access)
        for _, path, _, _ in cases:
            self.assertNotIn(path, access)

    @unittest.skipUnless(IS_ROOT, "the workers' account is set only when started as root")
    def test_workers_run_as_the_site_account(self):
        uids = subprocess.run(["ps", "-o", "uid=", "--ppid", str(master_pid(self.state))],
                              capture_output=True, text=True).stdout.split()
        site_uid = subprocess.run(["id", "-u", "norr-site"], capture_output=True,
                                  text=True).stdout.strip()
        self.assertTrue(uids)
        self.assertNotEqual(site_uid, "0")
        self.assertEqual(set(uids), {site_uid})


def status_lines(data):
    # (the pixel's body ends without a newline: the next answer follows on its line)
    return re.findall(rb"HTTP/1\.1 (\d{3}) ", data)


def pipelined(port, paths, source="127.0.0.1"):
    """Every path in one connection without waiting for answers; the statuses that came back
    before the site closed it."""
    with socket.create_connection(("127.0.0.1", port), timeout=60,
                                  source_address=(source, 0)) as s:
        # (the last asks to close: the answers end there, not at the keep-alive time-out)
        s.sendall(b"".join(b"GET %s HTTP/1.1\r\nHost: x\r\n%s\r\n"
                           % (p.encode(), b"Connection: close\r\n" if i == len(paths) - 1 else b"")
                           for i, p in enumerate(paths)))
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return status_lines(data)
            data += chunk


class Flood(unittest.TestCase):
    """5 000 pipelined requests of one address on the statistics endpoints: a burst reaches the
    log, the rest gets 429 and leaves no line anywhere."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(WORK, "flood")
        cls.root = os.path.join(cls.dir, "site")
        cls.state = os.path.join(cls.dir, "state")
        make_site(cls.root)
        cls.port = free_port()
        start(cls.root, cls.state, cls.port)

    @classmethod
    def tearDownClass(cls):
        serve("stop", cls.state)

    def test_a_flood_is_cut_by_the_rate_limit(self):
        padding = "p" * 1500
        began = time.time()
        statuses = []
        for connection in range(50):
            paths = ["/stats/g?action=setupbox&from=1&mid=flood%d-%d&pad=%s" % (connection, i, padding)
                     if i % 2 else "/static/a/161.3002.gif?flood" for i in range(100)]
            answered = pipelined(self.port, paths)
            # A connection carries a bounded number of requests; the rest are never read.
            self.assertLessEqual(len(answered), 100)
            statuses += answered
        elapsed = time.time() - began
        passed = statuses.count(b"204") + statuses.count(b"200")
        self.assertEqual(passed + statuses.count(b"429"), len(statuses))
        self.assertGreater(statuses.count(b"429"), 0)
        # The burst and the rate over the time it took (rounded up), no more.
        bound = 100 + 10 * (int(elapsed) + 2)
        self.assertGreaterEqual(passed, 100)
        self.assertLessEqual(passed, bound)
        # Another address is not limited by this one: its line comes after every flood line.
        self.assertEqual(pipelined(self.port, ["/stats/g?action=marker"], "127.0.0.2"), [b"204"])
        stats_log = os.path.join(self.state, "stats.log")
        text = read_when(stats_log, lambda t: "action=marker" in t)
        self.assertIn("action=marker", text)
        logged = [line for line in text.splitlines() if "flood" in line]
        self.assertEqual(len(logged), passed)
        self.assertFalse([line for line in logged if line.endswith("\t429")])
        with open(os.path.join(self.state, "error.log"), errors="replace") as f:
            self.assertNotIn("limiting requests", f.read())

    def test_oversized_requests_are_refused_unlogged(self):
        # (from an address of its own: the flood may have spent 127.0.0.1's share)
        self.assertIn(pipelined(self.port, ["/stats/g?action=setupbox&pad=" + "x" * 9000], "127.0.0.3"),
                      ([b"400"], [b"414"]))
        self.assertEqual(pipelined(self.port, ["/stats/g?action=after-oversized"], "127.0.0.3"), [b"204"])
        text = read_when(os.path.join(self.state, "stats.log"), lambda t: "after-oversized" in t)
        self.assertNotIn("x" * 9000, text)


class LifeCycle(unittest.TestCase):
    """start, stop and reopen, each against the master of its own state folder only."""

    def setUp(self):
        self.dir = os.path.join(WORK, self.id().rsplit(".", 1)[1])
        shutil.rmtree(self.dir, ignore_errors=True)
        self.root = os.path.join(self.dir, "site")
        make_site(self.root)
        self.state = os.path.join(self.dir, "state")
        self.port = free_port()
        self.addCleanup(serve, "stop", self.state)

    def bystander(self):
        """A process that is not nginx, whose pid a stale pid file may name. It notes every
        signal it takes in its log, one line each; the realtime signal of `signals_so_far`
        comes after any ordinary one sent before it."""
        log = os.path.join(self.dir, "bystander.log")
        script = ("import os, signal, sys\n"
                  "log = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_APPEND)\n"
                  "def note(number, frame):\n"
                  "    os.write(log, b'%d\\n' % number)\n"
                  "for number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1,\n"
                  "               signal.SIGUSR2, signal.SIGTERM, signal.SIGWINCH, signal.SIGRTMIN):\n"
                  "    signal.signal(number, note)\n"
                  "os.write(log, b'ready\\n')\n"
                  "while True:\n"
                  "    signal.pause()\n")
        sleeper = subprocess.Popen([sys.executable, "-c", script, log])
        self.addCleanup(sleeper.wait)
        self.addCleanup(sleeper.kill)
        self.bystander_log = log
        read_when(log, lambda text: "ready\n" in text)
        return sleeper

    def signals_so_far(self, sleeper):
        """The signals the bystander took before now, as it noted them."""
        os.kill(sleeper.pid, signal.SIGRTMIN)
        marker = "%d\n" % signal.SIGRTMIN
        lines = read_when(self.bystander_log, lambda text: marker in text).splitlines()
        with open(self.bystander_log, "w"):
            pass  # emptied for the next question
        return [line for line in lines if line not in ("ready", str(int(signal.SIGRTMIN)))]

    def test_a_stale_pid_file_signals_nothing(self):
        start(self.root, self.state, self.port)
        self.assertEqual(serve("stop", self.state).returncode, 0)
        sleeper = self.bystander()
        pid_file = os.path.join(self.state, "nginx.pid")
        for command in (["stop", self.state], ["reopen", self.state],
                        ["start", self.root, "127.0.0.1:%d" % self.port, self.state]):
            with self.subTest(command=command[0]):
                write(pid_file, b"%d\n" % sleeper.pid)
                result = serve(*command)
                self.assertEqual(self.signals_so_far(sleeper), [],
                                 "serve.sh %s signalled the bystander" % command[0])
                self.assertTrue(alive(sleeper.pid), "serve.sh %s ended the bystander" % command[0])
                self.assertEqual(result.returncode, 1 if command[0] == "reopen" else 0, result.stderr)
        self.assertNotEqual(master_pid(self.state), sleeper.pid)
        self.assertEqual(request(self.port, "GET", DOC_PATH)[0], 200)

    def test_start_replaces_and_stop_waits_for_the_master(self):
        start(self.root, self.state, self.port)
        first = master_pid(self.state)
        start(self.root, self.state, self.port, "0")
        second = master_pid(self.state)
        self.assertFalse(alive(first))
        # A restart nginx refuses (no certificate in the file) leaves the running site be.
        garbage = os.path.join(self.dir, "garbage.pem")
        write(garbage, b"not a certificate")
        result = serve("start", self.root, "127.0.0.1:%d" % self.port, self.state,
                       "--tls-cert", garbage, "--tls-key", garbage)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(master_pid(self.state), second)
        self.assertEqual(request(self.port, "GET", DOC_PATH)[0], 200)
        # A master that does not exit in time: said so, non-zero, the pid file kept.
        os.kill(second, signal.SIGSTOP)
        self.addCleanup(lambda: alive(second) and os.kill(second, signal.SIGCONT))
        result = serve("stop", self.state, env={"STOP_TIMEOUT": "1"})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("did not exit", result.stderr)
        self.assertEqual(master_pid(self.state), second)
        os.kill(second, signal.SIGCONT)
        self.assertEqual(serve("stop", self.state).returncode, 0)
        self.assertFalse(alive(second))
        self.assertFalse(os.path.exists(os.path.join(self.state, "nginx.pid")))

    LOGS = ["access.log", "stats.log"]

    def log_before_moving(self):
        request(self.port, "GET", "/files/Setup.exe?before")
        request(self.port, "GET", "/stats/g?action=before")
        for name in self.LOGS:
            read_when(os.path.join(self.state, name), lambda t: "before" in t)

    def assert_new_logs_get_the_requests(self):
        # The workers reopen a moment after the master: ask until a request lands in new logs.
        deadline = time.time() + 60
        for attempt in range(100000):
            request(self.port, "GET", "/files/Setup.exe?after%d" % attempt)
            request(self.port, "GET", "/stats/g?action=after%d" % attempt)
            new = [read_when(os.path.join(self.state, name), lambda t: "after" in t, 0.1)
                   for name in self.LOGS]
            if all("after" in text for text in new) or time.time() > deadline:
                break
        for name, text in zip(self.LOGS, new):
            self.assertIn("after", text, name)
            self.assertNotIn("before", text, name)

    def test_reopen_starts_new_logs_after_a_move(self):
        start(self.root, self.state, self.port)
        self.log_before_moving()
        for name in self.LOGS:
            os.rename(os.path.join(self.state, name), os.path.join(self.state, name + ".1"))
        self.assertEqual(serve("reopen", self.state).returncode, 0)
        self.assert_new_logs_get_the_requests()
        # As root, nginx gave the new logs to the workers' account: still the site's own.
        again = serve("reopen", self.state)
        self.assertEqual(again.returncode, 0, again.stderr)
        restart = serve("start", self.root, "127.0.0.1:%d" % self.port, self.state)
        self.assertEqual(restart.returncode, 0, restart.stderr)

    @unittest.skipUnless(shutil.which("logrotate"), "logrotate is not installed")
    def test_the_logrotate_snippet_rotates_and_reopens(self):
        start(self.root, self.state, self.port)
        self.log_before_moving()
        lib, snippets = os.path.join(self.dir, "lib"), os.path.join(self.dir, "logrotate.d")
        result = serve("install-logrotate", self.state,
                       env={"NORR_SITE_LIB": lib, "LOGROTATE_DIR": snippets})
        if not IS_ROOT:
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("needs root", result.stderr)
            self.skipTest("logrotate's snippet is installed by root")
        self.assertEqual(result.returncode, 0, result.stderr)
        [conf] = [os.path.join(snippets, name) for name in os.listdir(snippets)]
        with open(conf) as f:
            snippet = f.read()
        # What it runs is the installed copy, root's own, not the checkout's.
        self.assertIn(os.path.join(lib, "serve.sh") + " reopen " + self.state, snippet)
        self.assertNotIn(os.path.dirname(SERVE), snippet)
        self.assertIn("maxsize", snippet)
        installed = os.stat(os.path.join(lib, "serve.sh"))
        self.assertEqual((installed.st_uid, installed.st_mode & 0o022), (0, 0))
        result = subprocess.run(["logrotate", "-f", "-s", os.path.join(self.dir, "logrotate.status"),
                                 conf], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in self.LOGS:
            with open(os.path.join(self.state, name + ".1")) as f:
                self.assertIn("before", f.read())
        self.assert_new_logs_get_the_requests()

    def test_bad_input_starts_nothing(self):
        cert, key = make_certificate(os.path.join(self.dir, "tls"))
        cases = {
            "rate": [self.root, "127.0.0.1:%d" % self.port, self.state, "1m; evil"],
            "listen": [self.root, "127.0.0.1:%d ssl; evil" % self.port, self.state],
            "no folder": [os.path.join(self.dir, "missing"), "127.0.0.1:%d" % self.port, self.state],
            "cert without key": [self.root, "127.0.0.1:%d" % self.port, self.state, "--tls-cert", cert],
            "listen without cert": [self.root, "127.0.0.1:%d" % self.port, self.state,
                                    "--tls-listen", "127.0.0.1:1"],
        }
        for case, args in cases.items():
            with self.subTest(case=case):
                result = serve("start", *args)
                self.assertNotEqual(result.returncode, 0)
                self.assertTrue(result.stderr.strip())
                self.assertFalse(os.path.exists(os.path.join(self.state, "nginx.pid")))

    @unittest.skipUnless(IS_ROOT, "only root's nginx writes where another account aims it")
    def test_a_state_folder_or_log_another_account_could_aim_is_refused(self):
        target = os.path.join(self.dir, "root-owned.conf")
        write(target, b"root's own file\n")
        os.chmod(target, 0o600)
        real = os.path.join(self.dir, "real-state")
        stranger = 65534

        def symlinked_state():
            os.makedirs(real, exist_ok=True)
            os.symlink(real, self.state)

        def strangers_state():
            os.makedirs(self.state)
            os.chown(self.state, stranger, stranger)

        def open_state():
            os.makedirs(self.state)
            os.chmod(self.state, 0o777)

        def log_symlink():
            os.makedirs(self.state)
            os.symlink(target, os.path.join(self.state, "stats.log"))

        def strangers_log():
            os.makedirs(self.state)
            write(os.path.join(self.state, "stats.log"), b"")
            os.chown(os.path.join(self.state, "stats.log"), stranger, stranger)

        cases = {"state symlink": (symlinked_state, "is a symlink"),
                 "state of another account": (strangers_state, "belongs to"),
                 "state writable by all": (open_state, "writable by other accounts"),
                 "log symlink": (log_symlink, "stats.log is a symlink"),
                 "log of another account": (strangers_log, "stats.log belongs to")}
        for case, (prepare, message) in cases.items():
            with self.subTest(case=case):
                if os.path.islink(self.state):
                    os.unlink(self.state)
                shutil.rmtree(self.state, ignore_errors=True)
                prepare()
                result = serve("start", self.root, "127.0.0.1:%d" % self.port, self.state)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertIn("refused", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.state, "nginx.pid")))
                with self.assertRaises(OSError):
                    request(self.port, "GET", DOC_PATH)
        if os.path.islink(self.state):
            os.unlink(self.state)
        shutil.rmtree(self.state, ignore_errors=True)

        # A log swapped for a symlink while the site runs: reopen refuses, nothing is signalled.
        start(self.root, self.state, self.port)
        self.log_before_moving()
        stats_log = os.path.join(self.state, "stats.log")
        os.rename(stats_log, stats_log + ".1")
        os.symlink(target, stats_log)
        result = serve("reopen", self.state)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("stats.log is a symlink", result.stderr)
        self.assertEqual(request(self.port, "GET", "/stats/g?action=after-refusal")[0], 204)
        read_when(stats_log + ".1", lambda t: "after-refusal" in t)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"root's own file\n")
        self.assertEqual((os.stat(target).st_uid, os.stat(target).st_mode & 0o777), (0, 0o600))

    @unittest.skipUnless(IS_ROOT, "only root chooses the workers' account")
    def test_a_folder_the_workers_cannot_read_is_refused(self):
        closed = os.path.join(self.dir, "closed")
        make_site(os.path.join(closed, "site"))
        os.chmod(closed, 0o700)  # as a site under /root would be
        private_installer = os.path.join(self.root, "files", "Setup.exe")
        cases = {
            "folder": ([os.path.join(closed, "site"), self.state], {}, "not readable by the account norr-site"),
            "file": ([self.root, self.state], {}, "files/Setup.exe"),
            "state": ([self.root, os.path.join(closed, "state")], {}, "state folder"),
            "root account": ([self.root, self.state], {"SITE_USER": "root"}, "never run as root"),
        }
        for case, ((root, state), env, message) in cases.items():
            with self.subTest(case=case):
                os.chmod(private_installer, 0o600 if case == "file" else 0o644)
                result = serve("start", root, "127.0.0.1:%d" % self.port, state, env=env)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(state, "nginx.pid")))
                with self.assertRaises(OSError):
                    request(self.port, "GET", DOC_PATH)


if __name__ == "__main__":
    SERVE = os.path.abspath(sys.argv[1])
    shutil.rmtree(sys.argv[2], ignore_errors=True)
    # Started as root, the workers run as an unprivileged account: the served folders go where
    # it reaches them wherever the build tree is (a checkout under /root is out of its reach).
    WORK = tempfile.mkdtemp(prefix="norr-site-test.")
    os.chmod(WORK, 0o755)
    try:
        outcome = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(unittest_outcome.exit_code(outcome.result))
