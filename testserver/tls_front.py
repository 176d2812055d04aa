#!/usr/bin/env python3
"""Loopback TLS front for tests: ends TLS with a given certificate and relays the bytes to a
plain HTTP server, as an https mirror's front end does.

    python3 testserver/tls_front.py --port-file F --cert CERT --key KEY --backend PORT

Binds 127.0.0.1; stops on SIGTERM or SIGINT.
"""
import argparse
import socket
import socketserver
import ssl
import sys

from front_server import relay, serve_announcing_port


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
                relay(client, backend)

    server = Front(("127.0.0.1", args.port), Handler)
    serve_announcing_port(server, args.port_file)


if __name__ == "__main__":
    sys.exit(main())
