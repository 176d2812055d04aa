"""Checks that each fault mode of the loopback server misbehaves as documented."""
import hashlib
import http.client
import json
import os
import socket
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "testserver", "norr_testserver.py")
sys.path.insert(0, os.path.dirname(SERVER))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from norr_testserver import generated_bytes  # noqa: E402
from server_start import start_announcing  # noqa: E402
import unittest_outcome  # noqa: E402

DATA = bytes(range(256)) * 400  # 102400 bytes


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = os.path.join(cls.tmp.name, "root")
        ini = os.path.join(cls.tmp.name, "ini")
        os.makedirs(root)
        os.makedirs(ini)
        with open(os.path.join(root, "f.bin"), "wb") as f:
            f.write(DATA)
        with open(os.path.join(ini, "ABC-1.ini"), "w") as f:
            f.write("[GameConfig]\nGameName=x\n")
        port_file = os.path.join(cls.tmp.name, "port")
        cls.proc, cls.port = start_announcing([sys.executable, SERVER, "--port", "0", "--port-file",
                                               port_file, "--root", root, "--ini-dir", ini],
                                              port_file)

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(60)
        cls.tmp.cleanup()

    def setUp(self):
        self.get("/_ctl/reset")

    def get(self, target, headers=None, method="GET"):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        conn.request(method, target, headers=headers or {})
        resp = conn.getresponse()
        try:
            body = resp.read()
        except http.client.IncompleteRead as e:
            body = e.partial
        conn.close()
        return resp, body

    def raw(self, target, headers="", body_bytes=None):
        """Raw socket exchange: returns (head, body) read until the server closes, or until
        body_bytes of body have come (a server that then stalls)."""
        s = socket.create_connection(("127.0.0.1", self.port), timeout=60)
        s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n%s\r\n" % (target, headers)).encode())
        data = b""
        while body_bytes is None or len(data.partition(b"\r\n\r\n")[2]) < body_bytes:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        head, _, body = data.partition(b"\r\n\r\n")
        return head.decode(), body

    def test_ranges_and_validators(self):
        cases = [
            ("bytes=0-9", 206, DATA[0:10], "bytes 0-9/102400"),
            ("bytes=102390-", 206, DATA[102390:], "bytes 102390-102399/102400"),
            ("bytes=-5", 206, DATA[-5:], "bytes 102395-102399/102400"),
        ]
        for rng, status, body, cr in cases:
            resp, got = self.get("/f.bin", {"Range": rng})
            self.assertEqual((resp.status, got, resp.getheader("Content-Range")), (status, body, cr))
        resp, got = self.get("/f.bin", {"Range": "bytes=999999-"})
        self.assertEqual(resp.status, 416)
        etag = resp.getheader("ETag")
        resp, _ = self.get("/f.bin")
        etag = resp.getheader("ETag")
        resp, got = self.get("/f.bin", {"Range": "bytes=5-9", "If-Range": etag})
        self.assertEqual((resp.status, got), (206, DATA[5:10]))
        resp, got = self.get("/f.bin", {"Range": "bytes=5-9", "If-Range": '"other"'})
        self.assertEqual((resp.status, got), (200, DATA))

    def test_range_faults(self):
        resp, got = self.get("/f.bin?norange=1", {"Range": "bytes=5-9"})
        self.assertEqual((resp.status, got), (200, DATA))
        resp, got = self.get("/f.bin?short206=3", {"Range": "bytes=5-9"})
        self.assertEqual((resp.status, got, resp.getheader("Content-Range")),
                         (206, DATA[5:8], "bytes 5-7/102400"))
        resp, got = self.get("/f.bin?range_shift=2", {"Range": "bytes=5-9"})
        self.assertEqual((resp.status, got, resp.getheader("Content-Range")),
                         (206, DATA[7:10], "bytes 7-9/102400"))

    def test_status_and_fail_first(self):
        resp, got = self.get("/f.bin?status=503&retry_after=2&fail_first=1")
        self.assertEqual((resp.status, resp.getheader("Retry-After")), (503, "2"))
        self.assertIn(b"error page", got)
        resp, got = self.get("/f.bin?status=503&retry_after=2&fail_first=1")
        self.assertEqual((resp.status, got), (200, DATA))
        head, body = self.raw("/f.bin?cut=10&faults_first=1")
        self.assertEqual(body, DATA[:10])
        head, body = self.raw("/f.bin?cut=10&faults_first=1")
        self.assertEqual(body, DATA)
        self.assertEqual(self.get("/missing")[0].status, 404)
        self.assertEqual(self.get("/../etc/passwd")[0].status, 404)

    def test_body_faults(self):
        head, body = self.raw("/f.bin?nolength=1")
        self.assertNotIn("Content-Length", head)
        self.assertEqual(body, DATA)
        head, body = self.raw("/f.bin?cut=1000")
        self.assertIn("Content-Length: 102400", head)
        self.assertEqual(body, DATA[:1000])
        head, body = self.raw("/f.bin?cut_at=3000", "Range: bytes=1000-\r\n")
        self.assertEqual(body, DATA[1000:3000])
        head, body = self.raw("/f.bin?length=0x10&close=1")
        self.assertIn("Content-Length: 0x10", head)
        head, body = self.raw("/f.bin?stall_after=100", body_bytes=100)
        self.assertEqual(body, DATA[:100])
        began = time.monotonic()
        head, body = self.raw("/f.bin?rate=20000&cut=10000")
        self.assertGreater(time.monotonic() - began, 0.35)
        self.assertEqual(body, DATA[:10000])
        head, body = self.raw("/f.bin?chunked=1&close=1")
        self.assertIn("Transfer-Encoding: chunked", head)

    def test_mutate_changes_bytes_and_validators(self):
        resp, before = self.get("/_gen/70000")
        self.assertEqual(before, generated_bytes(0, 70000))
        self.get("/_ctl/mutate?path=/_gen/70000")
        resp2, after = self.get("/_gen/70000")
        self.assertNotEqual(resp.getheader("ETag"), resp2.getheader("ETag"))
        self.assertNotEqual(resp.getheader("Last-Modified"), resp2.getheader("Last-Modified"))
        self.assertTrue(all(a != b for a, b in zip(before, after)))
        _, md5 = self.get("/_ctl/md5?path=/_gen/70000")
        self.assertEqual(md5.decode().strip(), hashlib.md5(after).hexdigest())

    def test_defaults_and_request_log(self):
        self.get("/_ctl/defaults?status=500")
        self.assertEqual(self.get("/f.bin")[0].status, 500)
        self.get("/_ctl/defaults?status=")
        self.assertEqual(self.get("/f.bin?a=1", {"X-Test": "yes"})[0].status, 200)
        _, log = self.get("/_ctl/requests?path=/f.bin")
        log = json.loads(log)
        self.assertEqual([r["seq"] for r in log], [1, 2])
        self.assertEqual((log[1]["query"], log[1]["headers"]["X-Test"]), ("a=1", "yes"))
        _, text = self.get("/_ctl/requests.txt")
        self.assertEqual(text.decode().splitlines()[1], "2 GET /f.bin?a=1 -")
        self.assertEqual(self.get("/_ctl/count")[1], b"2\n")

    def test_hold_until_released_or_reset(self):
        for name, let_go in (("g1", "/_ctl/release?name=g1"), ("g2", "/_ctl/reset")):
            with self.subTest(let_go=let_go):
                answers = []
                held = threading.Thread(
                    target=lambda: answers.append(self.get("/f.bin?hold=" + name)[0].status))
                held.start()
                deadline = time.monotonic() + 60
                while b"hold=" + name.encode() not in self.get("/_ctl/requests.txt")[1]:
                    self.assertLess(time.monotonic(), deadline, "the held request never came")
                    time.sleep(0.05)
                self.assertTrue(held.is_alive(), "answered before it was let go")
                self.get(let_go)
                held.join(60)
                self.assertEqual(answers, [200])
        self.get("/_ctl/release?name=g3")
        self.assertEqual(self.get("/f.bin?hold=g3")[0].status, 200, "a released name holds nothing")

    def test_config_service(self):
        resp, body = self.get("/Interface/getToolsDataApi/guid/ABC-1")
        self.assertEqual((resp.status, body), (200, b"[GameConfig]\nGameName=x\n"))
        self.assertEqual(self.get("/Interface/getToolsDataApi/guid/NOPE")[0].status, 404)
        self.assertEqual(self.get("/Interface/getToolsDataApi/guid/..%2Fini")[0].status, 404)


if __name__ == "__main__":
    unittest_outcome.main()
