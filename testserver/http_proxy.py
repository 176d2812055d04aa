#!/usr/bin/env python3
"""Loopback HTTP proxy for tests: forwards absolute-URI requests and tunnels CONNECT, and logs
every request it is asked for, one line each: "METHOD TARGET RANGE".

    python3 testserver/http_proxy.py --port 0 --port-file F --log FILE [--map HOST=IP]...
                                     [--auth basic|digest|ntlm --user U --password P]

--map makes a host name (one the machine cannot resolve) reach an address, so a test can name
a mirror that only the proxy reaches. --auth asks every request for credentials (407 with
Proxy-Authenticate) and serves only those that give them; the log line then ends with the
scheme the request authenticated with, or "refused" (NTLM's first step, which only asks for
the challenge, is not logged). Binds 127.0.0.1; stops on SIGTERM or
SIGINT.
"""
import argparse
import base64
import hashlib
import os
import re
import socket
import socketserver
import sys
import threading
from urllib.parse import urlsplit

from front_server import relay, serve_announcing_port
import ntlm


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, log_path, host_map, auth=None):
        super().__init__(address, Handler)
        self.log_path = log_path
        self.host_map = host_map
        self.log_lock = threading.Lock()
        self.auth = auth  # (scheme, user, password) or None
        self.nonce = os.urandom(8).hex()

    def record(self, method, target, rng, authenticated=None):
        with self.log_lock, open(self.log_path, "a") as log:
            log.write("%s %s %s%s\n" % (method, target, rng or "-",
                                        " " + authenticated if authenticated else ""))

    def challenge(self):
        scheme = self.auth[0]
        if scheme == "basic":
            return 'Basic realm="norr-test"'
        if scheme == "ntlm":
            return "NTLM"
        return 'Digest realm="norr-test", nonce="%s", qop="auth", algorithm=MD5' % self.nonce

    def authenticated(self, method, headers):
        """The scheme the request proved its credentials with, or None."""
        scheme, user, password = self.auth
        given = next((l.split(":", 1)[1].strip() for l in headers
                      if l.lower().startswith("proxy-authorization:")), "")
        kind, _, value = given.partition(" ")
        if scheme == "basic" and kind.lower() == "basic":
            want = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
            return "basic" if value.strip() == want else None
        if scheme == "digest" and kind.lower() == "digest":
            fields = {k: a or b for k, a, b in
                      re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', value)}
            md5 = lambda text: hashlib.md5(text.encode()).hexdigest()
            ha1 = md5("%s:norr-test:%s" % (user, password))
            ha2 = md5("%s:%s" % (method, fields.get("uri", "")))
            want = md5(":".join([ha1, self.nonce, fields.get("nc", ""), fields.get("cnonce", ""),
                                 "auth", ha2]))
            ok = fields.get("username") == user and fields.get("response") == want
            return "digest" if ok else None
        return None

    @staticmethod
    def ntlm_token(headers):
        """The NTLM message a request carries, or b""."""
        given = next((l.split(":", 1)[1].strip() for l in headers
                      if l.lower().startswith("proxy-authorization:")), "")
        kind, _, value = given.partition(" ")
        if kind.lower() != "ntlm":
            return b""
        try:
            return base64.b64decode(value.strip(), validate=True)
        except ValueError:
            return b""

    def resolve(self, host):
        return self.host_map.get(host.lower(), host)


def read_head(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
        if len(data) > 1 << 20:
            return None, b""
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        # One request per connection: the server is asked to close after its answer, so the
        # client sees "Connection: close" and never reuses a connection the proxy ends. NTLM's
        # handshake alone takes two requests on the connection it authenticates.
        client = self.request
        challenge = None
        while True:
            head, rest = read_head(client)
            if head is None:
                return
            lines = head.split("\r\n")
            parts = lines[0].split(" ")
            if len(parts) != 3:
                return
            method, target, _ = parts
            headers = [l for l in lines[1:] if l]
            rng = next((l.split(":", 1)[1].strip() for l in headers
                        if l.lower().startswith("range:")), None)
            if not self.server.auth:
                self.server.record(method, target, rng)
                break
            if self.server.auth[0] == "ntlm":
                token = self.server.ntlm_token(headers)
                if ntlm.message_type(token) == 1:
                    challenge = os.urandom(8)
                    offer = base64.b64encode(ntlm.challenge_message(challenge)).decode()
                    client.sendall(("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                    "Proxy-Authenticate: NTLM %s\r\nContent-Length: 0\r\n\r\n"
                                    % offer).encode("latin-1"))
                    continue
                _, user, password = self.server.auth
                proven = challenge and ntlm.authenticates(token, challenge, user, password)
                scheme = "ntlm" if proven else None
            else:
                scheme = self.server.authenticated(method, headers)
            self.server.record(method, target, rng, scheme or "refused")
            if not scheme:
                refusal = "HTTP/1.1 407 Proxy Authentication Required\r\n" \
                          "Proxy-Authenticate: %s\r\nContent-Length: 0\r\n" \
                          "Connection: close\r\n\r\n" % self.server.challenge()
                client.sendall(refusal.encode("latin-1"))
                return
            break
        if method == "CONNECT":
            self.tunnel(client, target, rest)
        else:
            self.forward(client, method, target, headers, rest)

    def connect(self, host, port):
        return socket.create_connection((self.server.resolve(host), port), timeout=30)

    def tunnel(self, client, target, rest):
        host, _, port = target.rpartition(":")
        try:
            upstream = self.connect(host, int(port))
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if rest:
            upstream.sendall(rest)
        with upstream:
            relay(client, upstream)

    def forward(self, client, method, target, headers, body):
        """One request to its server on a connection of its own; the answer streamed back."""
        url = urlsplit(target)
        if url.scheme != "http" or not url.hostname:
            client.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return
        path = url.path or "/"
        if url.query:
            path += "?" + url.query
        kept = [h for h in headers if not h.lower().startswith(("proxy-", "connection:"))]
        request = "%s %s HTTP/1.1\r\n%s\r\nConnection: close\r\n\r\n" % (
            method, path, "\r\n".join(kept))
        try:
            upstream = self.connect(url.hostname, url.port or 80)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        with upstream:
            upstream.sendall(request.encode("latin-1") + body)
            while True:
                try:
                    data = upstream.recv(65536)
                except OSError:
                    break
                if not data:
                    break
                try:
                    client.sendall(data)
                except OSError:
                    break


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--map", action="append", default=[])
    parser.add_argument("--auth", choices=["basic", "digest", "ntlm"])
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    args = parser.parse_args()
    host_map = {}
    for entry in args.map:
        host, _, ip = entry.partition("=")
        host_map[host.lower()] = ip
    auth = (args.auth, args.user, args.password) if args.auth else None
    server = Proxy(("127.0.0.1", args.port), args.log, host_map, auth)
    serve_announcing_port(server, args.port_file)


if __name__ == "__main__":
    sys.exit(main())
