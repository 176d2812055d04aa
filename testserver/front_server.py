"""What the test servers that stand in front of others (a proxy, a TLS front) share: serving
on loopback until a signal, telling their port through a file, and copying bytes both ways."""
import os
import select
import signal


def serve_announcing_port(server, port_file):
    """Writes the bound port into port_file (whole or not at all), then serves until SIGTERM
    or SIGINT."""
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


def relay(a, b):
    """Until either side closes or both stay quiet for a minute. A TLS socket may hold
    decrypted bytes that select does not see: they are taken along with each read."""
    sockets = [a, b]
    while True:
        readable, _, _ = select.select(sockets, [], [], 60)
        if not readable:
            return
        for s in readable:
            try:
                data = s.recv(65536)
                pending = getattr(s, "pending", None)
                while data and pending and pending():
                    data += s.recv(pending())
            except OSError:  # ssl.SSLError is one too
                return
            if not data:
                return
            try:
                (b if s is a else a).sendall(data)
            except OSError:
                return
