#!/usr/bin/env python3
"""norr-publish --signer with the real osslsigncode and openssl: installers signed by the test
certificates of tests/support/test_pki.py are published or refused as the program would start
or refuse them, and a refusal writes nothing.

usage: publish_signer_cli_test.py NORR_PUBLISH TEST_PKI_PY WORK_DIR
Exits 77 (skipped) without osslsigncode, openssl or a MinGW compiler to make the programs.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import unittest_outcome  # noqa: E402

ARGS = {}
GUID = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"
NAME = "Norr Test Publisher"
TOOLS = ("osslsigncode", "openssl", "x86_64-w64-mingw32-gcc", "x86_64-w64-mingw32-windres")

VERSION_RC = """#include <windows.h>
VS_VERSION_INFO VERSIONINFO
 FILEVERSION 1,0,0,0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "080404b0"
    BEGIN
      VALUE "FileDescription", "%s"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x804, 1200
  END
END
""" % ("#" * 128)


def run(*cmd, **kwargs):
    return subprocess.run(cmd, check=True, capture_output=True, **kwargs)


class SignerCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = ARGS["work"]
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        cls.work = work
        cls.pki = os.path.join(work, "pki")
        pki_tool = ARGS["pki"]
        run(sys.executable, pki_tool, "make", cls.pki)
        source = os.path.join(work, "setup.c")
        with open(source, "w") as f:
            f.write("int main(void) { return 0; }\n")
        rc = os.path.join(work, "program.rc")
        with open(rc, "w") as f:
            f.write(VERSION_RC)
        run("x86_64-w64-mingw32-windres", rc, "-O", "coff", "-o", rc + ".res")
        cls.program = os.path.join(work, "NorrDownloader.exe")
        run("x86_64-w64-mingw32-gcc", "-s", "-o", cls.program, source, rc + ".res")
        unsigned = os.path.join(work, "unsigned", "Setup.exe")
        os.makedirs(os.path.dirname(unsigned))
        run("x86_64-w64-mingw32-gcc", "-s", "-o", unsigned, source)
        cls.installers = {"unsigned": unsigned}
        for who in ("publisher", "other", "impostor"):
            cls.installers[who] = cls.signed(who, lambda out, who=who: run(
                sys.executable, pki_tool, "sign", cls.pki, who, unsigned, out))
        cls.installers["tampered"] = cls.signed("tampered", lambda out: (
            shutil.copy(cls.installers["publisher"], out), run(sys.executable, pki_tool, "tamper", out)))
        # A certificate of one's own making, trusted by no root: only its thumbprint can name it.
        key, cert = os.path.join(work, "self.key"), os.path.join(work, "self.pem")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
            "-days", "30", "-subj", "/CN=" + NAME, "-addext", "extendedKeyUsage=codeSigning")
        cls.installers["self-made"] = cls.signed("self-made", lambda out: run(
            "osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-in", unsigned, "-out", out))
        der = run("openssl", "x509", "-in", cert, "-outform", "DER").stdout
        cls.self_made = hashlib.sha256(der).hexdigest()

    @classmethod
    def signed(cls, who, make):
        out = os.path.join(cls.work, who, "Setup.exe")
        os.makedirs(os.path.dirname(out))
        make(out)
        return out

    def thumbprint(self, who):
        with open(os.path.join(self.pki, who + ".sha256")) as f:
            return f.read().strip()

    def publish(self, installer, *options):
        out = os.path.join(self.work, "out")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        result = subprocess.run(
            [ARGS["publish"], "--guid", GUID, "--game-number", "7", "--channel", "web",
             "--game-name", "Demo", "--installer", self.installers[installer],
             "--mirror", "http://127.0.0.1/files/", "--program", self.program, "--out", out,
             *options], capture_output=True, text=True)
        return result, out

    def test_the_named_signer_is_published(self):
        ca = os.path.join(self.pki, "ca.pem")
        colons = ":".join(self.thumbprint("publisher")[i:i + 2] for i in range(0, 64, 2)).upper()
        cases = [
            ("name, the test root given", "publisher", ["--signer", NAME, "--signer-ca", ca]),
            ("thumbprint, no root needed", "publisher", ["--signer", self.thumbprint("publisher")]),
            ("thumbprint as viewers show it", "publisher", ["--signer", colons]),
            ("a self-made certificate by thumbprint", "self-made", ["--signer", self.self_made]),
        ]
        for what, installer, options in cases:
            with self.subTest(what):
                result, out = self.publish(installer, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.installers[installer], "rb") as f:
                    sha256 = hashlib.sha256(f.read()).hexdigest()
                with open(os.path.join(out, "Interface", "getToolsDataApi", "guid", GUID), "rb") as f:
                    document = f.read().decode("utf-16")
                self.assertIn("\r\nGameSha256=%s\r\n" % sha256, document)
                self.assertTrue(os.path.exists(os.path.join(out, "files", "Setup.exe")))

    def test_anything_else_is_refused_and_nothing_written(self):
        ca = os.path.join(self.pki, "ca.pem")
        publisher = self.thumbprint("publisher")
        cases = [
            ("unsigned", "unsigned", ["--signer", NAME, "--signer-ca", ca], "it is not signed"),
            ("unsigned, by thumbprint", "unsigned", ["--signer", publisher], "it is not signed"),
            ("another signer", "other", ["--signer", NAME, "--signer-ca", ca],
             'signed by "Someone Else Games" (sha256 %s)' % self.thumbprint("other")),
            ("another signer, by thumbprint", "other", ["--signer", publisher], "Someone Else Games"),
            ("the name from a rogue root", "impostor", ["--signer", NAME, "--signer-ca", ca],
             "not vouched for"),
            ("the name, no root trusts it", "publisher", ["--signer", NAME],
             "not vouched for by the system's certificate authorities"),
            ("a self-made certificate by name", "self-made", ["--signer", NAME], "not vouched for"),
            ("changed after signing", "tampered", ["--signer", NAME, "--signer-ca", ca], "broken"),
            ("changed after signing, by thumbprint", "tampered", ["--signer", publisher], "broken"),
            ("roots that are not there", "publisher", ["--signer", NAME, "--signer-ca", ca + ".missing"],
             "is not a readable file"),
        ]
        for what, installer, options, message in cases:
            with self.subTest(what):
                result, out = self.publish(installer, *options)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertIn("nothing was written", result.stderr)
                self.assertEqual(os.listdir(out), [])

    def test_a_missing_osslsigncode_is_named(self):
        env = dict(os.environ, PATH=os.path.join(self.work, "empty-path"))
        out = os.path.join(self.work, "out")
        shutil.rmtree(out, ignore_errors=True)
        result = subprocess.run(
            [ARGS["publish"], "--guid", GUID, "--game-number", "7", "--channel", "web",
             "--game-name", "Demo", "--installer", self.installers["publisher"],
             "--mirror", "http://127.0.0.1/files/", "--program", self.program, "--out", out,
             "--signer", NAME], capture_output=True, text=True, env=env)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("apt-get install osslsigncode", result.stderr)
        self.assertFalse(os.path.exists(out))


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print("skipped: no " + ", ".join(missing))
        return unittest_outcome.SKIPPED
    ARGS.update(publish=os.path.abspath(sys.argv[1]), pki=os.path.abspath(sys.argv[2]),
                work=os.path.abspath(sys.argv[3]))
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    return unittest_outcome.exit_code(program.result)


if __name__ == "__main__":
    sys.exit(main())
