"""The one way the Python tests start a loopback server of theirs: the server writes its port
into a file once it listens; the test waits for that file.
"""
import os
import subprocess
import time


def start_announcing(cmd, port_file, timeout=60.0):
    """Starts cmd (which writes its port into port_file); returns the process and the port.
    A server that ends, or stays silent past the timeout, raises RuntimeError."""
    if os.path.exists(port_file):
        os.remove(port_file)
    proc = subprocess.Popen(cmd)
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(port_file):
            with open(port_file) as f:
                text = f.read().strip()
            if text:
                return proc, int(text)
        if proc.poll() is not None:
            raise RuntimeError("%s ended with %d before it listened" % (cmd[0], proc.returncode))
        time.sleep(0.05)
    proc.terminate()
    raise RuntimeError("%s did not listen within %.0f s" % (cmd[0], timeout))
