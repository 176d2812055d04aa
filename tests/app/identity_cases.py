#!/usr/bin/env python3
"""Build identity read by real stamped programs under Wine.

Stamps copies of the identity probe (a program built with the program's own version block and
identity code) with norr-stamp, runs each under Wine and checks what it read; fixture programs
with damaged version blocks cover the failure stages.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import unittest_outcome  # noqa: E402

ARGS = None
GUID = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"


def run_probe(program, target=None):
    cmd = [ARGS.runner, program] + ([winpath(target)] if target else [])
    out = subprocess.run(cmd, capture_output=True, timeout=120, check=True).stdout.decode("utf-8")
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def stamp(program, text):
    return subprocess.run([ARGS.stamp, program, text], capture_output=True, timeout=60)


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


class StampedProgramTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="identity-", dir=ARGS.workdir)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def copy_probe(self, name="probe.exe"):
        path = os.path.join(self.dir, name)
        shutil.copy(ARGS.probe, path)
        return path

    def test_stamps_are_read_through_the_version_api(self):
        cases = [
            # stamp, guid, game, channel, present
            (GUID + "_1234_chan_nel_x", GUID, "1234", "chan_nel_x", "1"),
            ("G_7_" + "c" * 124, "G", "7", "c" * 124, "1"),  # exactly 128 characters
            ("_1234_chan", "", "", "", "1"),
            ("G_1234", "G", "", "", "0"),
            ("plain description", "", "", "", "1"),
            ("{A}_12_渠道_一", "{A}", "12", "渠道_一", "1"),
        ]
        for text, guid, game, channel, present in cases:
            with self.subTest(stamp=text):
                probe = self.copy_probe()
                result = stamp(probe, text)
                self.assertEqual(result.returncode, 0, result.stderr)
                got = run_probe(probe)
                self.assertEqual((got["guid"], got["game"], got["channel"], got["present"]),
                                 (guid, game, channel, present))
                self.assertEqual(got["errortag"], "0E0")
                self.assertEqual(got["checksum"], "ok")

    def test_unstamped_program_has_no_identity(self):
        got = run_probe(self.copy_probe())
        self.assertEqual((got["guid"], got["present"], got["errortag"]), ("", "0", "0E0"))

    def test_version_is_the_file_version_not_the_product_version(self):
        got = run_probe(self.copy_probe())
        self.assertEqual(got["version"], ARGS.file_version)
        self.assertNotEqual(ARGS.file_version, ARGS.product_version)
        got = run_probe(self.copy_probe(), os.path.join(ARGS.fixtures, "plain_version.exe"))
        self.assertEqual(got["version"], "3.4.5.6")  # its product version is 9.9.9.9

    def test_too_long_stamp_is_refused_and_file_unchanged(self):
        probe = self.copy_probe()
        stamp(probe, GUID + "_1_first")
        before = md5(probe)
        result = stamp(probe, "G_1_" + "x" * 125)  # 129 characters
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"at most 128", result.stderr)
        self.assertEqual(md5(probe), before)
        self.assertEqual(run_probe(probe)["channel"], "first")

    def test_print_shows_the_stamp(self):
        probe = self.copy_probe()
        stamp(probe, GUID + "_1234_chan_nel_x")
        out = subprocess.run([ARGS.stamp, "--print", probe], capture_output=True, check=True)
        self.assertEqual(out.stdout.decode().splitlines()[0], GUID + "_1234_chan_nel_x")

    def test_product_build_takes_a_stamp(self):
        if not ARGS.product or not os.path.exists(ARGS.product):
            self.skipTest("no 32-bit product build given")
        copy = os.path.join(self.dir, "NorrDownloader.exe")
        shutil.copy(ARGS.product, copy)
        self.assertEqual(stamp(copy, GUID + "_1234_chan_nel_x").returncode, 0)
        out = subprocess.run([ARGS.stamp, "--print", copy], capture_output=True, check=True)
        self.assertEqual(out.stdout.decode().splitlines()[0], GUID + "_1234_chan_nel_x")

    def test_damaged_version_blocks_give_their_stage(self):
        cases = [
            ("no_version.exe", 1),
            ("no_translation.exe", 2),
            ("other_translation.exe", 3),
            ("short_translation.exe", 4),
        ]
        probe = self.copy_probe()
        for fixture, stage in cases:
            with self.subTest(fixture=fixture):
                got = run_probe(probe, os.path.join(ARGS.fixtures, fixture))
                self.assertEqual((got["guid"], got["present"]), ("", "0"))
                self.assertRegex(got["errortag"], r"^-?\d+E%d$" % stage)
        got = run_probe(probe, os.path.join(self.dir, "missing.exe"))
        self.assertRegex(got["errortag"], r"^[1-9]\d*E1$")

    def test_description_longer_than_128_is_cut_before_the_split(self):
        got = run_probe(self.copy_probe(), os.path.join(ARGS.fixtures, "long_description.exe"))
        self.assertEqual(got["channel"], "x" * 124)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("probe", "stamp", "runner", "fixtures", "workdir", "file-version",
                 "product-version"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--product")
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.workdir, exist_ok=True)
    unittest_outcome.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
