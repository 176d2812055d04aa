#!/usr/bin/env python3
"""Loopback TLS front for tests: ends TLS with a given certificate and relays the bytes to a
plain HTTP server, as an https mirror's front end does.

    python3 testserver/tls_front.py --port-file F --cert CERT --key KEY --backend PORT

Binds 127.0.0.1; stops on SIGTERM or SIGINT.
"""
import argparse
import os
import select
import signal
import socket
import socketserver
import ssl
import sys


class Front(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--backend", type=int, required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            try:
                client = context.wrap_socket(self.request, server_side=True)
            except (OSError, ssl.SSLError):
                return  # a client that does not trust us leaves during the handshake
            with client, socket.create_connection(("127.0.0.1", args.backend)) as backend:
                # Bytes the TLS layer has already decrypted are not seen by select.
                while client.pending():
                    backend.sendall(client.recv(client.pending()))
                relay_tls(client, backend)

    server = Front(("127.0.0.1", args.port), Handler)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    with open(args.port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


def relay_tls(client, backend):
    """Like relay, draining what the TLS layer holds after every read."""
    sockets = [client, backend]
    while True:
        readable, _, _ = select.select(sockets, [], [], 60)
        if not readable:
            return
        for s in readable:
            try:
                data = s.recv(65536)
                if s is client:
                    while client.pending():
                        data += client.recv(client.pending())
            except (OSError, ssl.SSLError):
                return
            if not data:
                return
            try:
                (backend if s is client else client).sendall(data)
            except (OSError, ssl.SSLError):
                return


if __name__ == "__main__":
    sys.exit(main())
