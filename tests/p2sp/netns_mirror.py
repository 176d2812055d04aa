"""A download mirror with one uplink: serves the files of a directory (with Range) on every
address of its network namespace, all its connections together at most RATE bytes per second,
and counts what it sent. The count is written to COUNT_FILE whole when the mirror stops
(SIGTERM), and the port to PORT_FILE once it listens. Each request's client and range go to
standard output.

usage: netns_mirror.py ROOT RATE PORT_FILE COUNT_FILE
"""
import http.server
import os
import re
import signal
import sys
import threading
import time


class Uplink:
    """At most `rate` bytes per second over every connection; a tenth of a second saved up."""

    def __init__(self, rate):
        self.rate = float(rate)
        self.sent = 0
        self._tokens = 0.0
        self._last = time.monotonic()
        self._lock = threading.Lock()

    def take(self, count):
        while True:
            with self._lock:
                now = time.monotonic()
                self._tokens = min(self._tokens + (now - self._last) * self.rate, self.rate / 10)
                self._last = now
                if self._tokens >= count:
                    self._tokens -= count
                    self.sent += count
                    return
                wait = (count - self._tokens) / self.rate
            time.sleep(wait)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = uplink = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = os.path.join(self.root, os.path.basename(self.path.split("?")[0]))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        size = os.path.getsize(path)
        first, last = 0, size - 1
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if match:
            first = int(match.group(1))
            last = min(int(match.group(2)), size - 1) if match.group(2) else size - 1
            if first > last:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        print("%s %d-%d" % (self.client_address[0], first, last), flush=True)
        self.send_response(206 if match else 200)
        if match:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        self.send_header("Content-Length", str(last + 1 - first))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        chunk = max(1024, min(65536, int(self.uplink.rate / 20)))
        with open(path, "rb") as f:
            f.seek(first)
            left = last + 1 - first
            while left:
                data = f.read(min(chunk, left))
                self.uplink.take(len(data))
                self.wfile.write(data)
                left -= len(data)


def main():
    root, rate, port_file, count_file = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    Handler.root = root
    Handler.uplink = Uplink(rate)
    server = http.server.ThreadingHTTPServer(("0.0.0.0", 0), Handler)
    server.daemon_threads = True

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".tmp", port_file)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        with open(count_file + ".tmp", "w") as f:
            f.write("%d\n" % Handler.uplink.sent)
        os.replace(count_file + ".tmp", count_file)


if __name__ == "__main__":
    main()
