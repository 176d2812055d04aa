"""norr-get as a user meets it: what it prints to a pipe and to a terminal, how it says why a
download cannot work or failed, and what it leaves behind.

usage: norr_get_cli_test.py NORR_GET TESTSERVER_SCRIPT
"""
import hashlib
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

NORR_GET = SERVER_SCRIPT = None
SIZE = 600000
FAST_FAILURE = ["--backoff-ms", "50", "--max-failures", "3"]


def leftovers(out):
    return [p for p in (out, out + ".P2P", out + ".P2P.map") if os.path.exists(p)]


class NorrGetCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        port_file = os.path.join(cls.tmp.name, "port")
        cls.server = subprocess.Popen([sys.executable, SERVER_SCRIPT, "--port", "0",
                                       "--port-file", port_file, "--root", cls.tmp.name])
        for _ in range(200):
            if os.path.exists(port_file) and open(port_file).read().strip():
                break
            time.sleep(0.05)
        cls.port = int(open(port_file).read())
        sys.path.insert(0, os.path.dirname(os.path.abspath(SERVER_SCRIPT)))
        from norr_testserver import generated_bytes
        cls.md5 = hashlib.md5(generated_bytes(0, SIZE)).hexdigest()

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(10)
        cls.tmp.cleanup()

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)
        self.out = os.path.join(self.dir, "setup.exe")

    def url(self, query=""):
        return "http://127.0.0.1:%d/_gen/%d%s" % (self.port, SIZE, query)

    def run_piped(self, *args):
        return subprocess.run([NORR_GET, *args], capture_output=True, text=True, timeout=120)

    def run_on_terminal(self, *args):
        """Runs with stdout on a pseudo-terminal; returns (exit code, what it printed)."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([NORR_GET, *args], stdout=slave, stderr=subprocess.DEVNULL)
        os.close(slave)
        printed = b""
        while True:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                printed += chunk
            elif proc.poll() is not None:
                break
        os.close(master)
        return proc.wait(60), printed.decode("utf-8", "replace")

    def test_unusable_links_are_refused_at_once_saying_why(self):
        cases = [
            ("ftp://127.0.0.1/setup.exe", "ftp://"),
            ("pdown://b2=5|h1=0123456789abcdef0123456789abcdef", "no http"),
            ("setup.exe", "setup.exe"),
        ]
        for link, named in cases:
            with self.subTest(link=link):
                began = time.monotonic()
                result = self.run_piped(*FAST_FAILURE, link, self.out)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(named, result.stderr)
                self.assertIn("http", result.stderr)
                self.assertEqual(result.stdout, "", "nothing was tried, so no progress")
                self.assertLess(time.monotonic() - began, 5, "refused without trying")
                self.assertEqual(leftovers(self.out), [])

    def test_failing_sources_are_named_with_their_error_and_nothing_is_left(self):
        result = self.run_piped(*FAST_FAILURE, "http://127.0.0.1:1/setup.exe", self.out)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("127.0.0.1:1: connection refused", result.stderr.lower())
        self.assertIn("retrying in", result.stderr)
        self.assertLessEqual(len(result.stdout.splitlines()), 2,
                             "off a terminal, no line per poll:\n" + result.stdout)
        self.assertEqual(leftovers(self.out), [], "nothing to resume, nothing left")

        link = "pdown://%s|%s" % (self.url("?status=404"), self.url("?status=500"))
        result = self.run_piped(*FAST_FAILURE, link, self.out)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("HTTP 404", result.stderr)
        self.assertIn("HTTP 500", result.stderr)
        self.assertEqual(leftovers(self.out), [])

    def test_piped_output_is_sparse_and_ends_with_time_and_average_speed(self):
        result = self.run_piped("-n", "1", self.url("?rate=200000"), self.out)  # about 3 s
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertLessEqual(len(lines), 3, "a line every few seconds at most:\n" + result.stdout)
        self.assertIn("%d/%d bytes" % (SIZE, SIZE), lines[-1])
        self.assertIn("average", lines[-1])
        self.assertNotIn("ETA", lines[-1])
        with open(self.out, "rb") as f:
            self.assertEqual(hashlib.md5(f.read()).hexdigest(), self.md5)
        self.assertEqual(leftovers(self.out), [self.out])

    def test_terminal_line_ends_with_time_and_average_speed(self):
        code, printed = self.run_on_terminal(self.url(), self.out)
        self.assertEqual(code, 0, printed)
        last = printed.replace("\r\n", "\n").split("\r")[-1].strip()
        self.assertIn("100.0%", last)
        self.assertIn("average", last)
        self.assertNotIn("ETA", last)


if __name__ == "__main__":
    NORR_GET, SERVER_SCRIPT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
