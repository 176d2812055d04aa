#!/usr/bin/env python3
"""The real program under Wine, served by the publisher's nginx site, driven as a user would.

Each case publishes its own game (its own GUID, so no state of one case reaches another) into
its own work folder under the build tree, where the screenshots stay for looking at.
The program's configuration service is fixed (https://127.0.0.1:18443, with a certificate of
the journey's own test CA trusted in the prefix): the cases run one at a time.

usage: journey_test.py WORK_DIR [unittest arguments]
"""
import socket
import sqlite3
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import journey  # noqa: E402
import test_pki  # noqa: E402
import unittest_outcome  # noqa: E402
from journey import (CONFIG_PORT, CONTINUE_BUTTON, PANEL_TITLE, PROMPT_BUTTON_101,  # noqa: E402
                     PROMPT_BUTTON_102, START_BUTTON, Journey, download_window, log)

WORK = None
SIZE = 48 * 1048576
CONFIG_SITE = f"http://127.0.0.1:{CONFIG_PORT}/files/"
SECOND_SITE = f"http://127.0.0.1:{CONFIG_PORT + 1}/files/"
INSTALL_PROMPT = "title=DownloadFinished"


class JourneyCase(unittest.TestCase):
    """One published game and its servers; everything is stopped after the case."""

    guid = None
    number = None
    game = None

    def setUp(self):
        self.j = Journey(Path(WORK) / self._testMethodName)
        self.j.reset()
        self.installer = self.j.make_installer(f"JourneySetup{self.number}.exe", SIZE)

    def tearDown(self):
        self.j.kill_program_name(f"NorrDownloader_{self.number}.exe")
        self.j.stop_all()
        # The downloads live in the shared Wine prefix: they are not left to pile up there.
        if self.game:
            self.j.clean_program_state(self.game)

    def publish(self, mirrors=(CONFIG_SITE, SECOND_SITE), extra=()):
        game = self.j.publish(self.guid, self.number, "journey", f"旅程{self.number}",
                              self.installer, list(mirrors), list(extra))
        self.j.clean_program_state(game)
        self.game = game
        return game

    def start_sites(self, rate="0", label=""):
        return [self.j.start_config_site(rate, label), self.j.start_site(CONFIG_PORT + 1, rate, label)]

    def open_download_window(self, game):
        process = self.j.start_program(game)
        self.j.wait_window(download_window(game), 90)
        return process

    def finish_download(self, game, button=START_BUTTON, timeout=240):
        self.j.click(download_window(game), button)
        self.j.wait_window(INSTALL_PROMPT, timeout)
        return self.j.verify_download(game)

    def bytes_logged(self, sites, game):
        """Installer bytes the sites logged so far (a request is logged once it ended)."""
        return sum(self.j.site_bytes_sent(state, "/files/" + game.installer.name) for state in sites)

    def bytes_sent(self, sites, game):
        """Installer bytes the sites sent; asked once the program has gone."""
        self.j.wait_idle(sites)
        return self.bytes_logged(sites, game)


class FullJourneyTest(JourneyCase):
    guid = "{6A1B2C3D-0001-4E5F-8A9B-0C1D2E3F4A51}"
    number = 5101

    def test_start_panel_download_install_quit(self):
        game = self.publish(extra=["--statistics-link", self.j.statistics_link(self.guid)])
        sites = self.start_sites()
        result = journey.full_journey(self.j, game, download_timeout=240)
        self.assertEqual(result["exit_code"], 0)
        counts = journey.requests_by_action(self.j, game)
        self.assertEqual(counts.get("dlsuccess"), 1, counts)
        self.publisher_report_counts_the_download(sites)

    def publisher_report_counts_the_download(self, sites):
        """The site's statistics log, read by the publisher's norr-stats, twice."""
        stats_tool = self.j.build / "dist" / "norr-stats"
        if not stats_tool.exists():
            self.skipTest("no norr-stats in this build")
        db, report = self.j.work / "stats.sqlite", self.j.work / "report"
        logs = [arg for state in sites for arg in ("--log", str(state / "stats.log"))]
        for _ in range(2):  # a second run over the same logs adds nothing
            subprocess.run([str(stats_tool), "--db", str(db), *logs, "--report", str(report)],
                           check=True, capture_output=True)
        with sqlite3.connect(db) as connection:
            finished = connection.execute(
                "SELECT count(*), min(size_kib) FROM requests WHERE kind = 'dlsuccess' AND game = ?",
                (self.guid,)).fetchone()
        self.assertEqual(finished, (1, SIZE // 1024))
        self.assertTrue((report / "index.html").exists())


class ResumeAfterKillTest(JourneyCase):
    guid = "{6A1B2C3D-0002-4E5F-8A9B-0C1D2E3F4A52}"
    number = 5102

    def test_killed_mid_download_resumes_behind_continue(self):
        game = self.publish()
        # 8 connections at 256 KiB/s each: about 24 s for the whole file. Killed once the sites
        # logged a third of it (each request lasts a few seconds, so more is under way).
        first_sites = self.start_sites("256k", "slow")
        self.open_download_window(game)
        self.j.click(download_window(game), START_BUTTON)
        self.j.wait_for("a third of the file to be served",
                        lambda: self.bytes_logged(first_sites, game) >= SIZE // 3, 240, interval=0.1)
        self.j.screenshot("1-before-kill")
        self.j.kill_program(game)
        sent_before = self.bytes_sent(first_sites, game)
        for state in first_sites:
            self.j.stop_site(state)
        log(f"{sent_before} bytes sent before the kill")
        self.assertGreater(sent_before, SIZE // 5, "the kill came before the download got going")
        self.assertLess(sent_before, SIZE * 9 // 10, "the kill came after the download ended")

        second_sites = self.start_sites("0", "fast")
        process = self.open_download_window(game)
        self.j.screenshot("2-continue-offered")
        self.finish_download(game, CONTINUE_BUTTON)
        self.j.screenshot("3-finished")
        self.j.click(INSTALL_PROMPT, PROMPT_BUTTON_101)
        self.assertEqual(journey.quit_through_prompt(self.j, game, process), 0)
        sent_after = self.bytes_sent(second_sites, game)
        log(f"{sent_after} bytes sent after the restart")
        # What was kept is not fetched again; a crash may cost the last checkpoint's worth.
        self.assertLess(sent_after, SIZE - sent_before // 2)


class SecondCopyTest(JourneyCase):
    guid = "{6A1B2C3D-0003-4E5F-8A9B-0C1D2E3F4A53}"
    number = 5103

    def test_second_copy_brings_the_first_to_front_and_exits(self):
        game = self.publish()
        self.start_sites("256k")
        first = self.open_download_window(game)
        window = download_window(game)
        self.j.click(window, START_BUTTON)
        self.j.wait_for("the download to start", lambda: self.j.state_value(game, "Dir"), 60)
        self.j.driver("minimize", window)
        self.j.wait_for("the window to be minimized",
                        lambda: "iconic=1" in self.j.driver("state", window).stdout, 10)
        second = self.j.start_program(game)
        self.assertEqual(self.j.wait_exit(second, 60), 0)
        self.j.wait_for("the first window to come back",
                        lambda: "iconic=0" in self.j.driver("state", window).stdout, 10)
        self.j.screenshot("1-first-in-front")
        self.assertIsNone(first.poll(), "the first copy ended")


class ConfigurationDownAtStartTest(JourneyCase):
    guid = "{6A1B2C3D-0004-4E5F-8A9B-0C1D2E3F4A54}"
    number = 5104

    def test_failure_prompt_then_retry_once_it_is_back(self):
        game = self.publish()
        self.j.start_program(game)
        failure = "class~CInitialFailedDlg"
        self.j.wait_window(failure, 120)
        self.j.screenshot("1-failure-prompt")
        self.start_sites()
        self.j.click(failure, PROMPT_BUTTON_102)
        self.j.wait_window(download_window(game), 90)
        self.j.screenshot("2-download-window")
        self.finish_download(game)


class HttpsServiceTest(JourneyCase):
    """The configuration service and the mirror over https, with certificates of the test's
    own CA among the prefix's trusted roots. The program is the test build that takes its
    service from NORR_TEST_CONFIG_SERVICE (a build for https has it built in)."""

    guid = "{6A1B2C3D-0010-4E5F-8A9B-0C1D2E3F4A60}"
    number = 5110
    TLS_PORT = CONFIG_PORT + 363

    def setUp(self):
        super().setUp()
        self.j.program = self.j.win / "tests" / "app" / "program_probe.exe"
        self.pki = test_pki.make(str(self.j.work / "pki"))
        self.addCleanup(self.j.untrust_root, self.j.trust_root(test_pki.der(self.pki, "ca")))
        self.service = {"NORR_TEST_CONFIG_SERVICE": f"https://127.0.0.1:{self.TLS_PORT}"}

    def https_site(self, certificate):
        tls = (f"{self.pki}/{certificate}.pem", f"{self.pki}/{certificate}.key", self.TLS_PORT)
        return self.j.start_site(CONFIG_PORT, label=certificate, tls=tls)

    def requests_logged(self, site):
        """What the site logged; asked once the program has gone."""
        self.j.wait_idle([site])
        log_file = site / "access.log"
        return log_file.read_text(errors="replace").splitlines() if log_file.exists() else []

    def test_journey_over_https_completes(self):
        game = self.publish(mirrors=(f"https://127.0.0.1:{self.TLS_PORT}/files/",))
        site = self.https_site("server")
        process = self.j.start_program(game, env=self.service)
        self.j.wait_window(download_window(game), 90)
        self.j.screenshot("1-download-window")
        self.finish_download(game)
        self.j.click(INSTALL_PROMPT, PROMPT_BUTTON_101)
        self.assertEqual(journey.quit_through_prompt(self.j, game, process), 0)
        requests = self.requests_logged(site)
        self.assertTrue(any("/Interface/getToolsDataApi/guid/" in line for line in requests))
        self.assertFalse([line for line in requests if '" 400 ' in line],
                         "a plain http request reached the https port")

    def test_certificate_not_for_this_service_gives_the_failure_prompt(self):
        game = self.publish(mirrors=(f"https://127.0.0.1:{self.TLS_PORT}/files/",))
        # Another host's certificate from the trusted CA; ours from a CA nobody trusts.
        for certificate in ("wrong-host", "rogue-server"):
            with self.subTest(certificate=certificate):
                site = self.https_site(certificate)
                self.j.start_program(game, env=self.service)
                self.j.wait_window("class~CInitialFailedDlg", 120)
                self.j.screenshot(f"failure-prompt-{certificate}")
                self.assertFalse(self.j.has_window(download_window(game)))
                self.j.kill_program(game)
                self.assertEqual(self.requests_logged(site), [],
                                 "a request went out past the refused certificate, or over http")
                self.j.stop_site(site)


class OutdatedProgramTest(JourneyCase):
    guid = "{6A1B2C3D-0005-4E5F-8A9B-0C1D2E3F4A55}"
    number = 5105

    def test_newer_version_published_shows_the_outdated_prompt(self):
        game = self.publish(extra=["--new-version", "9.9.9.9",
                                   "--new-version-link", f"http://127.0.0.1:{CONFIG_PORT}/new"])
        self.start_sites()
        process = self.j.start_program(game)
        outdated = "class~COlderVersionDlg"
        self.j.wait_window(outdated, 90)
        self.j.screenshot("1-outdated-prompt")
        self.assertFalse(self.j.has_window(download_window(game)))
        self.j.click(outdated, PROMPT_BUTTON_101)
        self.assertEqual(self.j.wait_exit(process, 30), 0)


class DeadMirrorTest(JourneyCase):
    guid = "{6A1B2C3D-0006-4E5F-8A9B-0C1D2E3F4A56}"
    number = 5106

    def test_download_completes_from_the_live_mirror(self):
        # Bound, never listening: refused, and no server beside this test can take the port.
        held = socket.socket()
        held.bind(("127.0.0.1", 0))
        self.addCleanup(held.close)
        dead = f"http://127.0.0.1:{held.getsockname()[1]}/files/"
        for order in ((dead, CONFIG_SITE), (CONFIG_SITE, dead)):
            with self.subTest(mirrors=order):
                game = self.publish(mirrors=order)
                sites = [self.j.start_config_site()]
                process = self.open_download_window(game)
                self.finish_download(game)
                self.j.click(INSTALL_PROMPT, PROMPT_BUTTON_101)
                self.assertEqual(journey.quit_through_prompt(self.j, game, process), 0)
                for state in sites:
                    self.j.stop_site(state)


if __name__ == "__main__":
    WORK = sys.argv.pop(1)
    unittest_outcome.main(verbosity=2)
