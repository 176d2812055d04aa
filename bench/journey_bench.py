#!/usr/bin/env python3
"""The program as a user meets it, timed: start-up to the start panel and to the download
window, and the download through the window against norr-get alone on the same link.

Peers measured in the same run:
- start-up: a trivial Windows program of ours that only opens a window (what Wine itself
  costs to start a process and show a window);
- download: norr-get.exe (the same engine, without the window) under the same Wine, and the
  native norr-get, on the link the configuration hands the window.
Medians of RUNS runs. Expects scripts/session.sh's environment (bench/journey.sh sets it).
"""
import argparse
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
import journey  # noqa: E402
from journey import (CONFIG_PORT, PANEL_TITLE, PROMPT_BUTTON_101, START_BUTTON, Journey,  # noqa: E402
                     download_window, log)

GUID = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1B7}"


class TimedDriver:
    """A journey_driver started before the thing it waits for, so that Wine's own start-up of
    the driver is not part of the measurement."""

    def __init__(self, j, *args, poll_ms=5):
        """`poll_ms`: how often the driver looks for the window, the figure's resolution."""
        self.out = tempfile.TemporaryFile()
        self.process = subprocess.Popen([j.wine, str(j.driver_exe)] + [str(a) for a in args]
                                        + [str(poll_ms)],
                                        stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.out)

    def wait(self, timeout):
        # A blocking wait sees the driver's end at once; Python's wait with a time-out polls
        # (every 50 ms at the most), which would be the figures' resolution.
        watchdog = threading.Timer(timeout, self.process.kill)
        watchdog.start()
        try:
            self.process.wait()
        finally:
            watchdog.cancel()
        if self.process.returncode != 0:
            raise journey.JourneyError("the driver saw no such window")
        return time.monotonic()


class UnmanagedWindows:
    """Wine's X11 driver waits up to 2 s for a window manager to map a managed window; the
    private Xvfb has none. For the start-up figures Wine is told not to hand windows to a window
    manager; afterwards the setting is as it was (the session's private display already has it,
    and bench/startup.sh runs on in that session)."""

    KEY = r"HKCU\Software\Wine\X11 Driver"

    def __init__(self, j):
        self.j = j
        self.was_set = False

    def reg(self, *args):
        return subprocess.run([self.j.wine, "reg"] + list(args), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def __enter__(self):
        self.was_set = self.reg("query", self.KEY, "/v", "Managed") == 0
        self.reg("add", self.KEY, "/v", "Managed", "/d", "N", "/f")

    def __exit__(self, *exc):
        if not self.was_set:
            self.reg("delete", self.KEY, "/v", "Managed", "/f")


def time_to_windows(j, game):
    """Seconds from process start to the start panel on screen and to the download window."""
    j.clean_program_state(game)
    panel = TimedDriver(j, "wait", PANEL_TITLE, 60000)
    window = TimedDriver(j, "wait", download_window(game), 90000)
    time.sleep(1.5)  # both drivers are up and polling
    started = time.monotonic()
    j.start_program(game)
    to_panel = panel.wait(60) - started
    to_window = window.wait(90) - started
    j.kill_program(game)
    return to_panel, to_window


def time_to_plain_window(j):
    """The same for a program that does nothing but open a window."""
    seen = TimedDriver(j, "wait", "class=NorrDemoSetup", 30000)
    time.sleep(1.5)
    started = time.monotonic()
    process = subprocess.Popen([j.wine, str(j.installer_standin)], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = seen.wait(30) - started
    process.wait(timeout=30)
    return shown


def window_download(j, game):
    """Seconds from the Start click to the install prompt (the file verified)."""
    j.clean_program_state(game)
    process = j.start_program(game)
    window = download_window(game)
    j.wait_window(window, 90)
    # Looked for as often as before: the looking costs the download beside it.
    prompt = TimedDriver(j, "wait", "title=DownloadFinished", 3600 * 1000, poll_ms=100)
    time.sleep(1.0)
    started = time.monotonic()
    j.click(window, START_BUTTON)
    seconds = prompt.wait(3600) - started - 0.6  # the click itself waits 0.6 s after pressing
    j.verify_download(game)
    j.click("title=DownloadFinished", PROMPT_BUTTON_101)
    journey.quit_through_prompt(j, game, process)
    return seconds


def engine_download(j, game, link, windows):
    """Seconds norr-get takes for the same link (checked against the published MD5)."""
    out = j.work / "norr-get-out" / game.installer.name
    out.parent.mkdir(parents=True, exist_ok=True)
    for leftover in out.parent.glob("*"):
        leftover.unlink()
    if windows:
        command = [j.wine, str(j.win / "p2sp" / "norr-get.exe"), link, "Z:" + str(out).replace("/", "\\")]
    else:
        command = [str(j.build / "dist" / "norr-get"), link, str(out)]
    started = time.monotonic()
    with tempfile.TemporaryFile() as sink:
        code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=sink, stderr=sink).returncode
    seconds = time.monotonic() - started
    if code != 0 or journey.md5_hex(out) != game.md5:
        raise journey.JourneyError(f"norr-get failed ({code}) on {link}")
    out.unlink()
    return seconds


def median(values):
    return statistics.median(values)


def download_rows(j, game, link, runs, rows, setting):
    for run in range(runs):
        log(f"{setting}: run {run + 1} of {runs}")
        for name, measure in (("window download", lambda: window_download(j, game)),
                              ("norr-get.exe (Wine)", lambda: engine_download(j, game, link, True)),
                              ("norr-get (native)", lambda: engine_download(j, game, link, False))):
            rows.setdefault((setting, name), []).append(measure())


def print_downloads(rows, setting, mib):
    ours = median(rows[(setting, "window download")])
    print(f"  download, {setting} (Start to the install prompt, against norr-get alone)")
    for name in ("window download", "norr-get.exe (Wine)", "norr-get (native)"):
        value = median(rows[(setting, name)])
        print(f"    {name:<22} {value:8.2f} s  {mib / value:7.1f} MiB/s")
    ratio = median(rows[(setting, "norr-get.exe (Wine)")]) / ours
    print(f"    speed ratio window / norr-get.exe (same engine, same Wine): {ratio:.2f}")
    return ratio


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--work", default=str(ROOT / "build" / "bench-journey"))
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=3, help="runs of each download")
    parser.add_argument("--startup-runs", type=int, default=9,
                        help="runs of the start-up (a few seconds each; a busy machine scatters them)")
    parser.add_argument("--rate", default="4m", help="nginx limit_rate per connection, first mirror")
    parser.add_argument("--slow-rate", default="1m", help="the same for the second mirror")
    args = parser.parse_args()

    j = Journey(args.work)
    j.reset()
    size = args.size_mib * 1048576
    installer = j.make_installer("NorrBenchSetup.exe", size)
    mirrors = [f"http://127.0.0.1:{CONFIG_PORT}/files/", f"http://127.0.0.1:{CONFIG_PORT + 1}/files/"]
    demo = f"the demo's mirrors ({args.rate} and {args.slow_rate} per connection)"
    unlimited = "unlimited mirrors"
    rows = {}
    game = None
    try:
        game = j.publish(GUID, 4321, "bench", "基准", installer, mirrors)
        document = (j.site_dir / "Interface" / "getToolsDataApi" / "guid" / GUID).read_text(
            encoding="utf-16")
        link = next(line.split("=", 1)[1].strip() for line in document.splitlines()
                    if line.startswith("GameDownloadLink="))
        # The configuration over https, as the program asks for it by default.
        sites = [j.start_config_site(args.rate, "demo"),
                 j.start_site(CONFIG_PORT + 1, args.slow_rate, "demo")]
        with UnmanagedWindows(j):
            for run in range(args.startup_runs):
                log(f"start-up: run {run + 1} of {args.startup_runs}")
                rows.setdefault("plain window", []).append(time_to_plain_window(j))
                panel, window = time_to_windows(j, game)
                rows.setdefault("start panel", []).append(panel)
                rows.setdefault("download window", []).append(window)
        download_rows(j, game, link, args.runs, rows, demo)
        for state in sites:
            j.stop_site(state)
        j.start_config_site("0", "unlimited")
        j.start_site(CONFIG_PORT + 1, "0", "unlimited")
        download_rows(j, game, link, args.runs, rows, unlimited)
    finally:
        j.stop_all()
        if game:
            j.clean_program_state(game)

    print(f"journey benchmark: {args.size_mib} MiB installer from two nginx mirrors on 127.0.0.1, "
          f"medians of {args.startup_runs} start-ups and {args.runs} downloads")
    print("  start-up (process start to the window on screen; Wine hands no window to a window "
          "manager)")
    plain = median(rows["plain window"])
    targets = {"start panel": 1.5, "download window": 3.0}
    for name in ("plain window", "start panel", "download window"):
        value = median(rows[name])
        target = f", target <= {targets[name]:.1f}" if name in targets else ""
        print(f"    {name:<22} {value * 1000:8.0f} ms   {value / plain:5.2f} x the plain window"
              f" ({(value - plain) * 1000:+.0f} ms{target})")
    ratio = print_downloads(rows, demo, size / 1048576)
    print_downloads(rows, unlimited, size / 1048576)
    print(f"  the window against the engine alone, {demo}: {ratio:.2f} (target >= 0.95); "
          "unlimited loopback shows the fixed costs (the window polls once a second and checks "
          "the file before it asks to install)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
