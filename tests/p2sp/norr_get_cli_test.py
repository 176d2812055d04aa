"""norr-get as a user meets it: what it prints to a pipe and to a terminal, how it says why a
download cannot work or failed, what it leaves behind, its options and its exit codes.

usage: norr_get_cli_test.py NORR_GET TESTSERVER_SCRIPT
"""
import errno
import hashlib
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from swarm_fixture import FaultServer, use_server_script  # puts tests/support on the path
import unittest_outcome  # noqa: E402

NORR_GET = SERVER_SCRIPT = None
SIZE = 600000
FAST_FAILURE = ["--backoff-ms", "50", "--max-failures", "3"]


def leftovers(out):
    return [p for p in (out, out + ".P2P", out + ".P2P.map") if os.path.exists(p)]


class NorrGetCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        generated_bytes = use_server_script(SERVER_SCRIPT)
        cls.server = FaultServer(SERVER_SCRIPT, cls.tmp.name)
        cls.port = cls.server.port
        data = generated_bytes(0, SIZE)
        cls.md5 = hashlib.md5(data).hexdigest()
        cls.sha256 = hashlib.sha256(data).hexdigest()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)
        self.out = os.path.join(self.dir, "setup.exe")

    def url(self, query=""):
        return "http://127.0.0.1:%d/_gen/%d%s" % (self.port, SIZE, query)

    def named_url(self, name, query=""):
        """The generated file under a last path segment of our choosing (as written in a URL)."""
        return "http://127.0.0.1:%d/_gen/%d/%s%s" % (self.port, SIZE, name, query)

    def run_piped(self, *args, cwd=None, env=None):
        """env: variables to set; any proxy of the caller's environment is left out."""
        environment = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        environment.update(env or {})
        return subprocess.run([NORR_GET, *args], capture_output=True, text=True, timeout=120,
                              cwd=cwd, env=environment)

    def run_on_terminal(self, *args):
        """Runs with stdout on a pseudo-terminal; returns (exit code, what it printed)."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([NORR_GET, *args], stdout=slave, stderr=subprocess.DEVNULL,
                                cwd=self.dir)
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

    def new_dir(self):
        return tempfile.mkdtemp(dir=self.dir)

    def assertComplete(self, path):
        with open(path, "rb") as f:
            self.assertEqual(hashlib.md5(f.read()).hexdigest(), self.md5, path)
        self.assertEqual(leftovers(path), [path])

    def everything_under(self, top):
        return sorted(os.path.join(d, n) for d, dirs, files in os.walk(top) for n in dirs + files)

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

    # ---- the command line -----------------------------------------------------------------

    def test_help_and_version_print_to_stdout_and_succeed(self):
        for args, expected in [(["--help"], "usage: norr-get"), (["-h"], "usage: norr-get"),
                               (["--version"], "norr-get 1.0"),
                               (["--help", self.url(), self.out], "usage: norr-get")]:
            with self.subTest(args=args):
                result = self.run_piped(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(expected, result.stdout)
                self.assertEqual(result.stderr, "")
        self.assertEqual(leftovers(self.out), [], "--help downloads nothing")
        usage = self.run_piped("--help").stdout
        for option in ["-o", "-d", "--overwrite", "--checksum", "-q", "--limit-rate", "--proxy",
                       "--torrent"]:
            self.assertIn(" %s" % option, usage)

    def test_command_line_errors_say_why_in_one_line_and_exit_2_touching_nothing(self):
        url = self.url()
        cases = [
            ("unknown option", ["--bogus", url, "out"], "--bogus"),
            ("unknown short option", ["-x", url, "out"], "-x"),
            ("missing value", [url, "-o"], "-o"),
            ("flag given a value", ["--quiet=yes", url, "out"], "--quiet"),
            ("not a number", ["-n", "many", url, "out"], "-n"),
            ("no connections", ["-n", "0", url, "out"], "-n"),
            ("too many connections", ["-n", "17", url, "out"], "-n"),
            ("too many arguments", [url, "out", "more"], "more"),
            ("no link", [], "LINK"),
            ("-o and OUTPUT", ["-o", "a.exe", url, "b.exe"], "-o"),
            ("empty OUTPUT", [url, ""], "OUTPUT"),
            ("rate zero", ["--limit-rate", "0", url, "out"], "--limit-rate"),
            ("rate not a number", ["--limit-rate", "fast", url, "out"], "--limit-rate"),
            ("rate of an unknown unit", ["--limit-rate", "1T", url, "out"], "--limit-rate"),
            ("rate of less than a byte", ["--limit-rate", "0.5", url, "out"], "--limit-rate"),
            ("rate over 4 GiB/s", ["--limit-rate", "4097M", url, "out"], "--limit-rate"),
            ("checksum without algorithm", ["--checksum", self.md5, url, "out"], "--checksum"),
            ("checksum of an unknown algorithm", ["--checksum", "crc32=0badc0de", url, "out"],
             "--checksum"),
            ("md5 of the wrong length", ["--checksum", "md5=" + self.md5[:-1], url, "out"],
             "--checksum"),
            ("md5 not in hex", ["--checksum", "md5=" + "g" * 32, url, "out"], "--checksum"),
            ("sha-256 given an md5", ["--checksum", "sha-256=" + self.md5, url, "out"],
             "--checksum"),
            ("empty proxy", ["--proxy", "", url, "out"], "--proxy"),
            ("-o to standard output", ["-o", "-", url], "standard output"),
            ("OUTPUT to standard output", [url, "-"], "standard output"),
            ("attached value out of range", ["-n17", url, "out"], "-n"),
        ]
        for name, args, named in cases:
            with self.subTest(name):
                cwd = self.new_dir()
                result = self.run_piped(*args, cwd=cwd)
                self.assertEqual(result.returncode, 2, result.stderr)
                # One line, as curl says it, not the whole help.
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(named, result.stderr)
                self.assertIn("see norr-get --help", result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(cwd), [])

    def test_double_dash_ends_the_options(self):
        cwd = self.new_dir()
        result = self.run_piped("--", self.url(), "-x", cwd=cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertComplete(os.path.join(cwd, "-x"))

        result = self.run_piped("--", "--version", cwd=cwd)
        self.assertEqual(result.returncode, 2, "taken as a link, not as an option")
        self.assertIn("not a link", result.stderr)
        self.assertEqual(result.stdout, "")

    # ---- where the file goes ----------------------------------------------------------------

    def test_without_output_the_file_is_named_after_the_url(self):
        cases = [
            ("plain name", self.named_url("setup.exe"), "setup.exe"),
            ("percent-encoded name", self.named_url("My%20Game%20%28v2%29.exe"),
             "My Game (v2).exe"),
            ("query and fragment left out", self.named_url("data.bin", "?rate=9999999#top"),
             "data.bin"),
            ("first mirror of a link",
             "pdown://%s|%s|b2=%d" % (self.named_url("first.exe"), self.named_url("second.exe"),
                                      SIZE), "first.exe"),
        ]
        for name, link, expected in cases:
            with self.subTest(name):
                cwd = self.new_dir()
                result = self.run_piped(link, cwd=cwd)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.listdir(cwd), [expected])
                self.assertComplete(os.path.join(cwd, expected))
                self.assertIn(expected, result.stdout.splitlines()[0], "says where it saves")

    def test_names_that_would_leave_the_directory_are_refused(self):
        base = "http://127.0.0.1:%d" % self.port
        cases = [
            ("parent by encoded slashes", self.named_url("..%2F..%2Fx")),
            ("parent by encoded backslashes", self.named_url("..%5C..%5Cx")),
            ("encoded dot-dot", self.named_url("%2E%2E")),
            ("dot", self.named_url(".")),
            ("absolute after decoding", self.named_url("%2Ftmp%2Fx")),
            ("control character", self.named_url("x%0Ay")),
            ("NUL byte", self.named_url("x%00y")),
            ("drive colon", self.named_url("C%3Ax")),
            ("a device on Windows", self.named_url("nul.txt")),
            ("URL ending in a slash", self.named_url("")),
            ("URL without a path", base),
        ]
        cwd = os.path.join(self.dir, "a", "b")
        os.makedirs(cwd)
        before = self.everything_under(self.tmp.name)
        for name, link in cases:
            with self.subTest(name):
                result = self.run_piped(link, cwd=cwd)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("-o FILE", result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.everything_under(self.tmp.name), before)
        result = self.run_piped("-o", "x", self.named_url("..%2F..%2Fx"), cwd=cwd)
        self.assertEqual(result.returncode, 0, "-o names the file instead: " + result.stderr)
        self.assertComplete(os.path.join(cwd, "x"))

    def test_directory_and_output_options_choose_the_path(self):
        target = os.path.join(self.dir, "target")
        os.mkdir(target)
        cases = [
            ("-d", ["-d", target, self.named_url("a.exe")], "a.exe"),
            ("--directory=", ["--directory=" + target, self.named_url("b.exe")], "b.exe"),
            ("-o absolute", ["-o", os.path.join(target, "c.exe"), self.url()], "c.exe"),
            ("--output= relative to -d", ["-d", target, "--output=d.exe", self.url()], "d.exe"),
            ("OUTPUT relative to -d", ["-d", target + "/", self.url(), "e.exe"], "e.exe"),
            ("-d created with its parents", ["-d", os.path.join(target, "new", "sub"),
                                             self.named_url("f.exe")], "new/sub/f.exe"),
            ("-n with its value attached", ["-n4", "-d", target, self.url(), "g.exe"], "g.exe"),
        ]
        cwd = self.new_dir()
        for name, args, expected in cases:
            with self.subTest(name):
                result = self.run_piped(*args, cwd=cwd)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertComplete(os.path.join(target, expected))
        self.assertEqual(os.listdir(cwd), [], "nothing lands in the working directory")

    def test_paths_that_cannot_be_used_are_refused_at_once(self):
        existing_dir = self.new_dir()
        a_file = os.path.join(self.dir, "a-file")
        with open(a_file, "w") as f:
            f.write("x")
        cases = [
            ("-d naming a file", ["-d", a_file, self.url()], "not a directory", 2),
            ("-d that cannot be created", ["-d", os.path.join(a_file, "sub"), self.url()],
             "cannot create the directory: " + os.strerror(errno.ENOTDIR), 4),
            ("OUTPUT is a directory", ["--overwrite", self.url(), existing_dir], "directory", 2),
        ]
        for name, args, said, code in cases:
            with self.subTest(name):
                before = self.everything_under(self.dir)
                result = self.run_piped(*args, cwd=self.dir)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(self.everything_under(self.dir), before)

    def test_an_existing_file_is_replaced_only_with_overwrite(self):
        with open(self.out, "wb") as f:
            f.write(b"the user's own file")
        result = self.run_piped(self.url(), self.out)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("already exists", result.stderr)
        self.assertIn("--overwrite", result.stderr)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), b"the user's own file")
        self.assertEqual(leftovers(self.out), [self.out])

        result = self.run_piped("--overwrite", self.url(), self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertComplete(self.out)

    # ---- checks and options passed to the engine ---------------------------------------------

    def test_checksum_is_checked_after_the_download(self):
        wrong_md5 = "0" * 32
        wrong_sha256 = "f" * 64
        cases = [
            ("md5", "md5=" + self.md5, 0),
            ("md5 in capitals", "MD5=" + self.md5.upper(), 0),
            ("sha-256", "sha-256=" + self.sha256, 0),
            ("sha-256 in capitals", "SHA-256=" + self.sha256.upper(), 0),
            ("wrong md5", "md5=" + wrong_md5, 5),
            ("wrong sha-256", "sha-256=" + wrong_sha256, 5),
        ]
        for name, checksum, code in cases:
            with self.subTest(name):
                out = os.path.join(self.new_dir(), "setup.exe")
                result = self.run_piped("--checksum", checksum, self.url(), out)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertComplete(out)  # a mismatch leaves the file, and says so
                if code:
                    expected = checksum.split("=")[1]
                    actual = self.md5 if expected == wrong_md5 else self.sha256
                    self.assertIn("expected " + expected, result.stderr)
                    self.assertIn("actual   " + actual, result.stderr)
                    self.assertIn("left in place", result.stderr)

    def test_quiet_prints_no_progress_but_still_tells_errors(self):
        result = self.run_piped("-q", self.url(), self.out)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertComplete(self.out)

        code, printed = self.run_on_terminal("--quiet", self.named_url("quiet.exe"))
        self.assertEqual((code, printed), (0, ""), "not even the bar or the name on a terminal")
        self.assertComplete(os.path.join(self.dir, "quiet.exe"))

        out = os.path.join(self.new_dir(), "setup.exe")
        result = self.run_piped("-q", *FAST_FAILURE, "http://127.0.0.1:1/setup.exe", out)
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stdout, "")
        self.assertIn("connection refused", result.stderr.lower())

    def test_rate_limit_and_proxy_reach_the_engine(self):
        dead_proxy = "http://127.0.0.1:1"
        proxy_env = {"http_proxy": dead_proxy}
        cases = [
            ("rate in MiB", ["--limit-rate", "100M"], {}, 0),
            ("rate of 4 GiB", ["--limit-rate=4096M"], {}, 0),
            ("rate in bytes", ["--limit-rate", "250000"], {}, 0),
            ("rate with a fraction", ["--limit-rate", "1.5M"], {}, 0),
            ("rate in GiB", ["--limit-rate", "1G"], {}, 0),
            ("environment's proxy", [*FAST_FAILURE], proxy_env, 3),
            ("direct past the environment's", ["--proxy", "direct"], proxy_env, 0),
            ("DIRECT in capitals", ["--proxy=DIRECT"], proxy_env, 0),
            ("proxy given", [*FAST_FAILURE, "--proxy", dead_proxy], {}, 3),
        ]
        for name, args, env, code in cases:
            with self.subTest(name):
                out = os.path.join(self.new_dir(), "setup.exe")
                result = self.run_piped(*args, self.url(), out, env=env)
                self.assertEqual(result.returncode, code, result.stderr)
                if code:
                    self.assertEqual(leftovers(out), [])
                else:
                    self.assertComplete(out)

    # ---- signals --------------------------------------------------------------------------

    def wait_for_recorded_progress(self, proc, out):
        """Until the progress map claims some bytes: only then is there anything to keep."""
        from crash_resume_test import read_map
        for _ in range(600):
            self.assertIsNone(proc.poll(), "ended before any progress was recorded")
            state = read_map(out + ".P2P.map")
            if state and any(end > begin for begin, end in state[1]):
                return
            time.sleep(0.05)
        self.fail("no progress recorded")

    def test_signals_stop_with_their_own_codes_and_keep_the_partial(self):
        url = self.url("?rate=100000")  # one connection: about 6 s
        for sig, code in [(signal.SIGINT, 130), (signal.SIGTERM, 143)]:
            with self.subTest(signal=sig.name):
                out = os.path.join(self.new_dir(), "setup.exe")
                proc = subprocess.Popen([NORR_GET, "-n", "1", url, out],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
                try:
                    self.wait_for_recorded_progress(proc, out)
                    proc.send_signal(sig)
                    stderr = proc.communicate(timeout=60)[1]
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(proc.returncode, code, stderr)
                self.assertIn("interrupted; run again to resume", stderr)
                self.assertEqual(leftovers(out), [out + ".P2P", out + ".P2P.map"])

                # A file at the output beside our partial (an --overwrite cut short) does not
                # stop the resume, which replaces it.
                with open(out, "wb") as f:
                    f.write(b"older file")
                result = self.run_piped(url, out)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertComplete(out)


if __name__ == "__main__":
    # Absolute: some cases run it from another working directory.
    NORR_GET, SERVER_SCRIPT = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest_outcome.main(argv=sys.argv[:1], verbosity=2)
