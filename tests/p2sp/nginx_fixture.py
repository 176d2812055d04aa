"""nginx as the engine tests run it: a state folder of its own, the configuration a test
writes, started on a free loopback port and stopped once its master has gone; and the scratch
folder of a case that runs it."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest


def nginx_head(state):
    """The lines before the http block, and the http block's temporary paths, for `state`."""
    os.makedirs(os.path.join(state, "tmp"), exist_ok=True)
    user = "user root;" if os.getuid() == 0 else ""
    temp = "".join("%s_temp_path %s/tmp/%s;" % (k, state, k)
                   for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    head = """%s worker_processes 1; pid %s/nginx.pid; error_log %s/error.log warn;
events { worker_connections 256; }
""" % (user, state, state)
    return head, temp


def start_nginx(state, conf):
    """Writes `conf` into `state` and starts nginx on it."""
    with open(os.path.join(state, "nginx.conf"), "w") as f:
        f.write(conf)
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    subprocess.run([nginx, "-p", state, "-c", os.path.join(state, "nginx.conf"),
                    "-e", os.path.join(state, "error.log")], check=True)


def stop_nginx(state):
    """Stops the nginx of `state` and waits (a minute at most) for its master to go."""
    pid_file = os.path.join(state, "nginx.pid")
    if not os.path.exists(pid_file):
        return
    with open(pid_file) as f:
        pid = int(f.read())
    os.kill(pid, signal.SIGTERM)
    deadline = time.time() + 60
    while os.path.exists(pid_file) and time.time() < deadline:
        time.sleep(0.05)


class NginxScratchCase(unittest.TestCase):
    """A case with a scratch folder nginx's workers can read, an output path in it, and
    clean-ups run last first."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        os.chmod(self.tmp, 0o755)  # the workers run as their own account when root starts nginx
        self.out = os.path.join(self.tmp, "out", "setup.exe")
        os.makedirs(os.path.dirname(self.out))
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()
        shutil.rmtree(self.tmp, ignore_errors=True)
