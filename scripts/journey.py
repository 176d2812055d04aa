#!/usr/bin/env python3
"""The product's main job seen from outside, shared by the demo and the journey tests.

A game is published with norr-publish, served by the publisher's nginx site (the
configuration on the program's built-in service https://127.0.0.1:18443, with a certificate of
the journey's own test CA trusted in the Wine prefix; the installer from mirrors on :18080 and
:18081, the statistics on :18080),
and a stamped copy of the program runs under Wine. The program is driven as a user would:
its windows are found and clicked with synthesised mouse input (journey_driver.exe), the
screen is photographed, and what it leaves behind (the installer, the state file, the
requests the servers saw) is checked.

Expects the environment of scripts/session.sh (DISPLAY, WINELOADER, WINEPREFIX,
WINESERVER).
"""
import hashlib
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
import test_pki  # noqa: E402

CONFIG_PORT = 18080  # the site of the configuration: plain http for mirrors and statistics
TLS_PORT = CONFIG_PORT + 363  # its https listener: the program's built-in configuration service
MD5_WINDOW = 52428800

# Where things are in the windows of the program (client coordinates).
START_BUTTON = (520 + 67, 359 + 20)
CONTINUE_BUTTON = START_BUTTON
PROMPT_BUTTON_102 = (222 + 40, 158 + 14)
PROMPT_BUTTON_101 = (311 + 40, 158 + 14)
CLOSE_BUTTON = (643 + 9, 26 + 10)


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


def served_folder(work):
    """Where the sites' folders and states live. Started as root, the site's workers run as an
    unprivileged account that must reach them, and a checkout in a private home folder (/root)
    is out of its reach: the temporary folder, one per work folder, is not."""
    if os.geteuid() != 0:
        return work
    key = hashlib.sha1(str(work.resolve()).encode()).hexdigest()[:12]
    return Path(tempfile.gettempdir()) / f"norr-sites-{key}"


class JourneyError(Exception):
    pass


def md5_hex(path, offset=0, length=None):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        f.seek(offset)
        remaining = length
        while True:
            chunk = f.read(1 << 20 if remaining is None else min(1 << 20, remaining))
            if not chunk:
                break
            digest.update(chunk)
            if remaining is not None:
                remaining -= len(chunk)
                if remaining == 0:
                    break
    return digest.hexdigest()


def open_connections(ports):
    """Client connections the servers on these loopback ports still hold (established, or
    closed by the client and not yet by the server)."""
    held = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except FileNotFoundError:
            continue
        for row in rows:
            fields = row.split()
            local_port = int(fields[1].rsplit(":", 1)[1], 16)
            if local_port in ports and fields[3] in ("01", "08"):  # ESTABLISHED, CLOSE_WAIT
                held += 1
    return held


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Game:
    """One published game: its identity, installer and where the stamped copy is."""

    def __init__(self, guid, number, channel, name, installer, program, size):
        self.guid = guid
        self.number = number
        self.channel = channel
        self.name = name
        self.installer = installer
        self.program = program
        self.size = size
        self.md5 = md5_hex(installer)
        self.title = f"Norr游戏下载器-{name}专版"


class Journey:
    def __init__(self, work, build=None, arch=None, program=None, win_build=None):
        self.build = Path(build or ROOT / "build")
        self.arch = arch or os.environ.get("NORR_TEST_ARCH") or self._probe_arch()
        win = self.win = Path(win_build or self.build / ("win32" if self.arch == "i686" else "win64"))
        self.program = Path(program or (self.build / "dist" / "NorrDownloader.exe" if self.arch == "i686"
                                        else self.build / "dist" / "x86_64" / "NorrDownloader.exe"))
        self.publish_tool = self.build / "dist" / "norr-publish"
        self.driver_exe = win / "tests" / "journey" / "journey_driver.exe"
        self.installer_standin = win / "tests" / "journey" / "demo_setup.exe"
        self.work = Path(work)
        self.served = served_folder(self.work)
        self.site_dir = self.served / "site"
        self.screens = self.work / "screens"
        self.sites = []
        self.site_ports = {}
        self.trusted_roots = []  # registry keys of the roots this journey trusted
        self.processes = []
        self.wine = os.environ.get("WINELOADER", "wine")
        self.prefix = Path(os.environ.get("WINEPREFIX", str(self.build / "wineprefix32")))

    @staticmethod
    def _probe_arch():
        out = subprocess.run(["bash", "-c", f"source '{ROOT}/scripts/lib.sh'; test_arch"],
                             capture_output=True, text=True)
        return out.stdout.strip() or "i686"

    # ---- set-up -------------------------------------------------------------------------

    def reset(self):
        if self.work.exists():
            # Sites an interrupted earlier run left behind would hold the ports.
            shutil.rmtree(self.work)
        if self.served.exists():
            for state in self.served.glob("nginx-*"):
                self.stop_site(state)
            shutil.rmtree(self.served)
        self.screens.mkdir(parents=True)
        self.site_dir.mkdir(parents=True)
        self.served.chmod(0o755)

    def make_installer(self, name, size):
        """The demo game's installer padded with deterministic bytes to `size`."""
        path = self.work / "input" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(self.installer_standin, path)
        rng = random.Random(size)
        with open(path, "ab") as f:
            remaining = size - path.stat().st_size
            block = bytes(rng.getrandbits(8) for _ in range(1 << 16))
            while remaining > 0:
                f.write(block[:min(remaining, len(block))])
                remaining -= len(block)
        return path

    def publish(self, guid, number, channel, name, installer, mirrors, extra=()):
        program_out = self.work / "programs" / f"NorrDownloader_{number}.exe"
        args = [str(self.publish_tool), "--guid", guid, "--game-number", str(number),
                "--channel", channel, "--game-name", name, "--installer", str(installer),
                "--program", str(self.program), "--out", str(self.site_dir),
                "--program-out", str(program_out)]
        for mirror in mirrors:
            args += ["--mirror", mirror]
        args += list(extra)
        result = subprocess.run(args, capture_output=True, text=True)
        if result.returncode != 0:
            raise JourneyError(f"norr-publish failed: {result.stderr.strip()}")
        log("published: " + " | ".join(result.stdout.strip().splitlines()))
        return Game(guid, number, channel, name, installer, program_out, installer.stat().st_size)

    def start_site(self, port, rate="0", label="", tls=None):
        """One nginx site on loopback; `label` keeps the logs of a later start of the same
        port apart; `tls` = (certificate, key, port) adds an https listener."""
        state = self.served / f"nginx-{port}{'-' + label if label else ''}"
        https = [] if tls is None else ["--tls-cert", str(tls[0]), "--tls-key", str(tls[1]),
                                        "--tls-listen", f"127.0.0.1:{tls[2]}"]
        subprocess.run(["sh", str(ROOT / "tools" / "publish" / "serve.sh"), "start",
                        str(self.site_dir), f"127.0.0.1:{port}", str(state), rate, *https],
                       check=True, stdout=subprocess.DEVNULL)
        self.sites.append(state)
        self.site_ports[state] = {port} if tls is None else {port, tls[2]}
        return state

    def start_config_site(self, rate="0", label=""):
        """The site on CONFIG_PORT with the configuration service over https on TLS_PORT, its
        certificate from the journey's own test CA, trusted in the prefix while it runs."""
        pki = self.work / "pki"
        if not self.trusted_roots:
            test_pki.make(str(pki))
            self.trusted_roots.append(self.trust_root(test_pki.der(str(pki), "ca")))
        return self.start_site(CONFIG_PORT, rate, label,
                               tls=(pki / "server.pem", pki / "server.key", TLS_PORT))

    def wait_idle(self, states=None, timeout=120):
        """Until the sites hold no client connection. nginx logs a request when it ends; the
        requests of a client that is gone end once nginx notices: after this their log is
        whole. (A client still running may hold its connections open.)"""
        ports = set()
        for state in self.sites if states is None else states:
            ports |= self.site_ports.get(state, set())
        self.wait_for("the sites to end their connections", lambda: open_connections(ports) == 0,
                      timeout)

    def stop_site(self, state):
        subprocess.run(["sh", str(ROOT / "tools" / "publish" / "serve.sh"), "stop", str(state)],
                       check=False)
        if state in self.sites:
            self.sites.remove(state)

    def site_bytes_sent(self, state, path_part, agent=lambda user_agent: True):
        """Body bytes nginx sent for requests whose path contains `path_part` (and whose user
        agent `agent` accepts)."""
        total = 0
        log_file = state / "access.log"
        if not log_file.exists():
            return 0
        for line in log_file.read_text(errors="replace").splitlines():
            parts = line.split('"')
            if len(parts) < 6 or path_part not in parts[1] or not agent(parts[5]):
                continue
            fields = parts[2].split()
            if len(fields) >= 2 and fields[1].isdigit():
                total += int(fields[1])
        return total

    @staticmethod
    def statistics_link(game_guid):
        """The publisher's own site records the statistics requests (its stats.log)."""
        return f"http://127.0.0.1:{CONFIG_PORT}/stats/{game_guid}"

    def stats_log_lines(self):
        """The statistics requests the running sites logged: (time, client, uri, status)."""
        lines = []
        for state in self.sites:
            log_file = state / "stats.log"
            if log_file.exists():
                lines += [line.split("\t") for line in log_file.read_text(errors="replace").splitlines()]
        return [fields for fields in lines if len(fields) == 4]

    # ---- the program --------------------------------------------------------------------

    def clean_program_state(self, game):
        """Forgets earlier runs of this build: state file, partial and finished downloads (in
        the folder the state file names and in the default one)."""
        target = self.downloaded_file(game, must_exist=False)
        folders = {self.prefix / "drive_c" / "Norrdownloads"}
        if target:
            folders.add(target.parent)
        for folder in folders:
            for f in folder.glob(game.installer.name + "*"):
                f.unlink()
        for temp in self.temp_dirs():
            for f in temp.glob(game.guid + "*"):
                f.unlink()

    def trust_root(self, der):
        """A CA among the prefix user's trusted roots, as the certificate manager puts it
        there (a serialized element under its SHA-1 thumbprint); returns its registry key."""
        blob = struct.pack("<III", 32, 1, len(der)) + der  # 32: the certificate itself
        key = ("HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\"
               + hashlib.sha1(der).hexdigest().upper())
        self.import_registry(f"[{key}]", '"Blob"=hex:' + ",".join("%02x" % b for b in blob))
        return key

    def untrust_root(self, key):
        self.import_registry(f"[-{key}]")

    def import_registry(self, *lines):
        path = self.work / "settings.reg"
        with open(path, "w", newline="\r\n") as f:
            f.write("REGEDIT4\n\n" + "\n".join(lines) + "\n")
        reg = self.prefix / "drive_c" / "windows" / "system32" / "reg.exe"
        subprocess.run([self.wine, str(reg), "import", "Z:" + str(path).replace("/", "\\")],
                       check=True, capture_output=True, timeout=120)

    def start_program(self, game, env=None):
        process = subprocess.Popen([self.wine, str(game.program)], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=None if env is None else {**os.environ, **env})
        self.processes.append(process)
        log(f"started {game.program.name} (pid {process.pid})")
        return process

    def wait_exit(self, process, timeout):
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise JourneyError(f"the program (pid {process.pid}) did not end within {timeout} s")

    def kill_program(self, game):
        """Ends the program the hard way (no clean exit), as a crash or power loss would."""
        self.kill_program_name(game.program.name)

    def kill_program_name(self, image_name):
        subprocess.run([self.wine, "taskkill", "/F", "/IM", image_name],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for process in self.processes:
            if process.poll() is None:
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass

    def driver(self, *args, check=True):
        # Files, not pipes: a Wine process may hand its pipes on to services it starts, and
        # waiting for their end would wait for those.
        import tempfile
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run([self.wine, str(self.driver_exe)] + [str(a) for a in args],
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err).returncode
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(args, code, out.read().decode(errors="replace"),
                                                 err.read().decode(errors="replace"))
        if check and result.returncode != 0:
            raise JourneyError(f"journey_driver {' '.join(map(str, args))}: {result.stderr.strip()}")
        return result

    def wait_window(self, selector, timeout=30):
        self.driver("wait", selector, int(timeout * 1000))

    def window_gone(self, selector, timeout=30):
        self.driver("gone", selector, int(timeout * 1000))

    def has_window(self, selector):
        return self.driver("wait", selector, 0, check=False).returncode == 0

    def click(self, selector, point):
        self.driver("click", selector, point[0], point[1])

    def snap(self, selector, name, timeout):
        """The screen the moment a window appears (windows that stay only briefly)."""
        bmp = self.screens / f"{name}.bmp"
        windows_path = "Z:" + str(bmp).replace("/", "\\")
        if self.driver("snap", selector, int(timeout * 1000), windows_path, check=False).returncode != 0:
            log(f"no {selector} seen for {name}")
            return None
        png = self.screens / f"{name}.png"
        subprocess.run(["convert", str(bmp), str(png)], check=False)
        bmp.unlink(missing_ok=True)
        log(f"screenshot {png}")
        return png

    def screenshot(self, name):
        path = self.screens / f"{name}.png"
        subprocess.run(["import", "-window", "root", str(path)], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        log(f"screenshot {path}")
        return path

    # ---- what the program left behind ---------------------------------------------------

    def temp_dirs(self):
        users = self.prefix / "drive_c" / "users"
        dirs = []
        for user in users.glob("*"):
            for sub in ("Temp", "AppData/Local/Temp"):
                if (user / sub).is_dir():
                    dirs.append(user / sub)
        return dirs

    def state_value(self, game, key):
        """The key's value in the program's state file; None while the file lacks it. The
        program rewrites the file whole for each key: only lines already ended count."""
        for temp in self.temp_dirs():
            path = temp / f"{game.guid}.tmp.cfg"
            if path.exists():
                raw = path.read_bytes()
                wide = raw[:2] in (b"\xff\xfe", b"\xfe\xff")
                text = raw.decode("utf-16", errors="replace") if wide else raw.decode("latin-1")
                for line in text.split("\n")[:-1]:
                    if line.lower().startswith(key.lower() + "="):
                        return line.split("=", 1)[1].strip()
        return None

    def unix_path(self, windows_path):
        drive = windows_path[0].lower()
        rest = windows_path[2:].replace("\\", "/").lstrip("/")
        link = self.prefix / "dosdevices" / f"{drive}:"
        return (link.resolve() / rest) if link.exists() else None

    def downloaded_file(self, game, must_exist=True):
        directory = self.state_value(game, "Dir")
        if not directory and must_exist:
            directory = self.wait_for("the state file to name the save directory",
                                      lambda: self.state_value(game, "Dir"), 60)
        if not directory:
            if must_exist:
                raise JourneyError("the state file names no save directory")
            return None
        path = self.unix_path(directory.rstrip("\\") + "\\" + game.installer.name)
        if must_exist and (path is None or not path.exists()):
            raise JourneyError(f"no downloaded file at {directory}")
        return path

    def wait_for(self, what, condition, timeout, interval=0.25):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(interval)
        raise JourneyError(f"timed out after {timeout} s waiting for {what}")

    def verify_download(self, game):
        path = self.downloaded_file(game)
        size = path.stat().st_size
        if size != game.size:
            raise JourneyError(f"downloaded size {size}, published {game.size}")
        digest = md5_hex(path)
        if digest != game.md5:
            raise JourneyError(f"downloaded MD5 {digest}, published {game.md5}")
        return path

    # ---- teardown -----------------------------------------------------------------------

    def stop_all(self):
        for process in self.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
        for state in list(self.sites):
            self.stop_site(state)
        while self.trusted_roots:
            self.untrust_root(self.trusted_roots.pop())
        # A copy in the temporary folder serves only while the sites run: runs from other
        # checkouts would otherwise leave theirs behind.
        if self.served != self.work and self.served.exists():
            shutil.rmtree(self.served, ignore_errors=True)


# ---- journeys -------------------------------------------------------------------------------

PANEL_TITLE = "title=Norr游戏下载器-专版"


def download_window(game):
    return f"class={game.guid}"


def press_start_and_wait_for_install_prompt(j, game, timeout, screenshot_at=None):
    """Start on the download window, then the install prompt at the end. Returns seconds."""
    window = download_window(game)
    j.wait_window(window, 60)
    started = time.time()
    j.click(window, START_BUTTON)
    if screenshot_at is not None:
        time.sleep(screenshot_at)
        j.screenshot("3-downloading")
    j.wait_window("title=DownloadFinished", timeout)
    return time.time() - started


def quit_through_prompt(j, game, process):
    """The close button, then the quit prompt's quit button: the program ends with code 0."""
    window = download_window(game)
    # A prompt answered a moment ago may still hold the window.
    j.wait_for("the download window to take input",
               lambda: "enabled=1" in j.driver("state", window).stdout, 60)
    j.click(window, CLOSE_BUTTON)
    j.wait_window("class~CQuitPromptDlg", 20)
    j.screenshot("6-quit-prompt")
    j.click("class~CQuitPromptDlg", PROMPT_BUTTON_101)
    return j.wait_exit(process, 30)


def full_journey(j, game, download_timeout=300, headless=True):
    """Start panel → download window → Start → download → install prompt → installer runs →
    quit. Returns a summary dictionary."""
    process = j.start_program(game)
    j.snap(PANEL_TITLE, "1-start-panel", 15)
    j.wait_window(download_window(game), 90)
    j.screenshot("2-download-window")
    if headless:
        seconds = press_start_and_wait_for_install_prompt(j, game, download_timeout, screenshot_at=3)
    else:
        log("press 开始下载 in the window")
        started = time.time()
        j.wait_window("title=DownloadFinished", download_timeout + 600)
        seconds = time.time() - started
    j.screenshot("4-install-prompt")
    target = j.verify_download(game)
    if headless:
        j.click("title=DownloadFinished", PROMPT_BUTTON_102)
    marker = Path(str(target) + ".ran")
    j.wait_for("the installer to run", marker.exists, 60)
    j.screenshot("5-installer-ran")
    rc = quit_through_prompt(j, game, process) if headless else j.wait_exit(process, 3600)
    return {"target": target, "seconds": seconds, "exit_code": rc}


def requests_by_action(j, game):
    """Statistics requests the sites logged, counted by action ("pixel" for the pixel), once
    the program has ended."""
    j.wait_idle()
    counts = {}
    for _, _, uri, _ in j.stats_log_lines():
        path, _, query = uri.partition("?")
        action = "pixel" if path.startswith("/static/") else "?"
        for part in query.split("&"):
            if part.startswith("action="):
                action = part[len("action="):]
        counts[action] = counts.get(action, 0) + 1
    return counts


DEMO_GUID = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"


def demo(args):
    j = Journey(args.work)
    j.reset()
    headless = args.headless
    size = args.size
    installer = j.make_installer("NorrDemoSetup.exe", size)
    stats_link = j.statistics_link(DEMO_GUID)
    mirrors = [f"http://127.0.0.1:{CONFIG_PORT}/files/", f"http://127.0.0.1:{CONFIG_PORT + 1}/files/"]
    try:
        game = j.publish(DEMO_GUID, 1234, "demo", "示例游戏", installer, mirrors,
                         ["--new-version", "1.2.0.1027", "--statistics-link", stats_link,
                          "--promotion-title", "示例游戏官方网站：新手礼包免费领取！",
                          "--promotion-link", f"http://127.0.0.1:{CONFIG_PORT}/",
                          "--torrent"])
        sites = [j.start_config_site(args.rate), j.start_site(CONFIG_PORT + 1, args.slow_rate)]
        log(f"sites: configuration on https :{TLS_PORT}, mirror on :{CONFIG_PORT} "
            f"(limit {args.rate}/connection), mirror on :{CONFIG_PORT + 1} "
            f"(limit {args.slow_rate}/connection)")
        j.clean_program_state(game)
        result = full_journey(j, game, download_timeout=args.timeout, headless=headless)
        counts = requests_by_action(j, game)
        # The torrent names the mirrors as web seeds: the engine's swarm side fetches from them.
        # Its agent comes with the first request of a connection only; the HTTP side's with all.
        swarm_bytes = sum(j.site_bytes_sent(s, "/files/" + installer.name,
                                            lambda agent: agent != "NorrP2SP/1.0") for s in sites)
    finally:
        j.stop_all()
    seconds = result["seconds"]
    print("demo summary")
    print(f"  game            {game.name} ({game.guid}_{game.number}_{game.channel})")
    print(f"  installer       {result['target']}")
    print(f"  size            {game.size} bytes (published {game.size})")
    print(f"  MD5             {game.md5} (matches)")
    print(f"  time            {seconds:.1f} s from Start to the install prompt")
    print(f"  average speed   {game.size / max(seconds, 0.001) / 1048576:.1f} MiB/s")
    print(f"  swarm side      {swarm_bytes / 1048576:.1f} MiB through the torrent's web seeds")
    print(f"  installer ran   yes ({result['target'].name}.ran)")
    print(f"  exit code       {result['exit_code']}")
    print("  statistics      " + (", ".join(f"{k}: {v}" for k, v in sorted(counts.items())) or "none"))
    print(f"  screenshots     {j.screens}")
    return 0 if result["exit_code"] == 0 else 1


def main():
    import argparse
    parser = argparse.ArgumentParser(description=__doc__)
    sub = parser.add_subparsers(dest="command", required=True)
    d = sub.add_parser("demo", help="publish a demo game and download it with the program")
    d.add_argument("--work", default=str(ROOT / "build" / "demo"))
    d.add_argument("--size", type=int, default=268435456)
    d.add_argument("--rate", default="4m", help="nginx limit_rate of the first mirror")
    d.add_argument("--slow-rate", default="1m", help="nginx limit_rate of the second mirror")
    d.add_argument("--timeout", type=int, default=600)
    d.add_argument("--headless", action="store_true", help="press Start and answer the prompts")
    args = parser.parse_args()
    # An interrupted demo still stops its servers and the program.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        return demo(args)
    except JourneyError as error:
        log(f"journey failed: {error}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
