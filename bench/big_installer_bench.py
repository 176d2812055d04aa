#!/usr/bin/env python3
"""An installer of many GiB through the real window: how long from the last byte to the install
prompt, and how long the window ever takes to answer (while it downloads, checks and asks, and
when the program starts again over the complete file).

Peer measured in the same run: one read of the file by md5sum and by sha256sum (the floor of any
check that reads the file once). Expects scripts/session.sh's environment
(bench/big_installer.sh sets it).
"""
import argparse
import re
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
sys.path.insert(0, str(ROOT / "bench"))
import journey  # noqa: E402
from journey import CONFIG_PORT, PROMPT_BUTTON_101, START_BUTTON, Journey, download_window, log  # noqa: E402
from journey_bench import TimedDriver, UnmanagedWindows  # noqa: E402

GUID = "{5A1C0E7F-2B3D-4C5E-8F90-1A2B3C4D5E6F}"
PROMPT = "title=DownloadFinished"
NEVER = "title=NorrBenchNoSuchWindow"


def seconds_of(command):
    started = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def probe_result(driver):
    """worst answer time (ms) and the tick at which the awaited window appeared."""
    driver.process.wait()
    driver.out.seek(0)
    text = driver.out.read().decode(errors="replace")
    match = re.search(r"worst_ms=(\d+) asked=(\d+) until_tick=(\d+)", text)
    if not match:
        raise journey.JourneyError("the probe printed nothing: " + text.strip())
    return int(match.group(1)), int(match.group(3))


def last_byte_tick(log_file):
    """The engine's clock when every byte of the file was in (its log line)."""
    tick = None
    for line in log_file.read_text(errors="replace").splitlines():
        match = re.match(r"\[(\d+)\] task \d+: checking the file from byte", line)
        if match:
            tick = int(match.group(1))
    if tick is None:
        raise journey.JourneyError(f"no 'checking the file' line in {log_file}")
    return tick


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--work", default=str(ROOT / "build" / "bench-big-installer"))
    parser.add_argument("--size-gib", type=float, default=5.0)
    args = parser.parse_args()

    j = Journey(args.work)
    j.reset()
    size = int(args.size_gib * (1 << 30))
    log(f"making a {args.size_gib} GiB installer")
    installer = j.make_installer("NorrBigSetup.exe", size)
    engine_log_dir = j.prefix / "drive_c" / "log"
    engine_log_dir.mkdir(parents=True, exist_ok=True)
    engine_log = engine_log_dir / "NorrP2SP.log"
    game = None
    try:
        game = j.publish(GUID, 4322, "bench", "大型安装包", installer,
                         [f"http://127.0.0.1:{CONFIG_PORT}/files/"])
        j.start_config_site("0", "unlimited")
        subprocess.run(["cat", str(installer)], check=True, stdout=subprocess.DEVNULL)  # cached
        md5sum = seconds_of(["md5sum", str(installer)])
        sha256sum = seconds_of(["sha256sum", str(installer)])

        j.clean_program_state(game)
        if engine_log.exists():
            engine_log.unlink()
        with UnmanagedWindows(j):
            process = j.start_program(game)
            window = download_window(game)
            j.wait_window(window, 90)
            probe = TimedDriver(j, "probe", window, PROMPT, 3600 * 1000)
            time.sleep(1.0)
            started = time.monotonic()
            j.click(window, START_BUTTON)
            worst_download, prompt_tick = probe_result(probe)
            download_seconds = time.monotonic() - started
            tail = (prompt_tick - last_byte_tick(engine_log)) / 1000.0
            j.verify_download(game)
            j.click(PROMPT, PROMPT_BUTTON_101)
            journey.quit_through_prompt(j, game, process)

            # Again, over the complete file: the window must come as fast as over an empty
            # folder and answer while the file is checked behind it.
            shown = TimedDriver(j, "wait", window, 120000)
            time.sleep(1.5)
            started = time.monotonic()
            process = j.start_program(game)
            to_window = shown.wait(120) - started
            probe = TimedDriver(j, "probe", window, NEVER, int((2 * sha256sum + 10) * 1000))
            worst_restart, _ = probe_result(probe)
            j.kill_program(game)
    finally:
        j.stop_all()
        if game:
            j.clean_program_state(game)

    floor = sha256sum
    print(f"big installer benchmark: {args.size_gib} GiB from nginx on 127.0.0.1 through the window")
    print(f"  download, Start to the install prompt     {download_seconds:8.1f} s "
          f"({size / 1048576 / download_seconds:.0f} MiB/s)")
    print(f"  last byte to the install prompt           {tail:8.2f} s")
    print(f"  one read of the file: md5sum {md5sum:.2f} s, sha256sum {sha256sum:.2f} s")
    print(f"  ratio last byte to prompt / sha256sum     {tail / floor:8.2f}   (target <= 1.5)")
    print(f"  worst answer of the window, download+check {worst_download:6d} ms (target < 100)")
    print(f"  restart over the complete file: window after {to_window * 1000:.0f} ms, "
          f"worst answer {worst_restart} ms (target < 100)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
