#!/usr/bin/env python3
"""Certificates the tests make for themselves: a test root CA and a rogue one nobody trusts,
code-signing certificates (our publisher, another publisher of the same CA, an impostor with
our publisher's name from the rogue CA) and TLS server certificates (for 127.0.0.1, for
another host name, and one from the rogue CA). Programs are signed with osslsigncode.

usage: test_pki.py make DIR                       make the set (kept when already there)
       test_pki.py sign DIR WHO IN.exe OUT.exe    sign a copy (WHO: publisher, other, impostor)
       test_pki.py tamper FILE                    change one byte of the signed image
"""
import hashlib
import os
import shutil
import subprocess
import sys

ROOTS = {"ca": "Norr Test Root CA", "rogue-ca": "Norr Rogue CA"}
SIGNING = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n" \
          "extendedKeyUsage=codeSigning\n"
SERVER = "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n"
# name: (common name, issuer, extensions)
LEAVES = {
    "publisher": ("Norr Test Publisher", "ca", SIGNING),
    "other": ("Someone Else Games", "ca", SIGNING),
    "impostor": ("Norr Test Publisher", "rogue-ca", SIGNING),
    # Wine matches an address against DNS names only; Windows against the IP entry.
    "server": ("127.0.0.1", "ca", SERVER % "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost"),
    "wrong-host": ("elsewhere.example", "ca", SERVER % "DNS:elsewhere.example"),
    "rogue-server": ("127.0.0.1", "rogue-ca", SERVER % "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost"),
}
DAYS = "3650"


def run(*cmd):
    subprocess.run(cmd, check=True, capture_output=True)


def path(directory, name, suffix):
    return os.path.join(directory, name + suffix)


def make(directory):
    """Makes the whole set once; a set already there is kept. Builds run several signings at
    once: each makes its set aside and the first to move it into place wins."""
    if os.path.exists(path(directory, "ready", "")):
        return directory
    if os.path.isdir(directory):
        shutil.rmtree(directory, ignore_errors=True)  # a set left half made
    aside = "%s.%d" % (directory, os.getpid())
    shutil.rmtree(aside, ignore_errors=True)
    os.makedirs(aside)
    make_set(aside)
    try:
        os.rename(aside, directory)
    except OSError:
        shutil.rmtree(aside, ignore_errors=True)
    return directory


def make_set(directory):
    for name, subject in ROOTS.items():
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
            "-keyout", path(directory, name, ".key"), "-out", path(directory, name, ".pem"),
            "-days", DAYS, "-subj", "/CN=" + subject,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, (subject, issuer, extensions) in LEAVES.items():
        ext = path(directory, name, ".ext")
        with open(ext, "w") as f:
            f.write(extensions)
        csr = path(directory, name, ".csr")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout",
            path(directory, name, ".key"), "-out", csr, "-subj", "/CN=" + subject)
        run("openssl", "x509", "-req", "-in", csr, "-CA", path(directory, issuer, ".pem"),
            "-CAkey", path(directory, issuer, ".key"), "-set_serial",
            str(int.from_bytes(os.urandom(8), "big")), "-out", path(directory, name, ".pem"),
            "-days", DAYS, "-extfile", ext)
    for name in list(ROOTS) + list(LEAVES):
        with open(path(directory, name, ".sha256"), "w") as f:
            f.write(hashlib.sha256(der(directory, name)).hexdigest() + "\n")
    with open(path(directory, "ready", ""), "w") as f:
        f.write("ok\n")


def der(directory, name):
    """The certificate in DER form (what the Windows stores hold)."""
    return subprocess.run(["openssl", "x509", "-in", path(directory, name, ".pem"),
                           "-outform", "DER"], check=True, capture_output=True).stdout


def thumbprint(directory, name):
    with open(path(directory, name, ".sha256")) as f:
        return f.read().strip()


def sign(directory, who, source, target):
    """A signed copy of a program, the issuing CA's certificate carried in the signature."""
    issuer = LEAVES[who][1]
    if os.path.exists(target):
        os.remove(target)
    run("osslsigncode", "sign", "-certs", path(directory, who, ".pem"),
        "-ac", path(directory, issuer, ".pem"), "-key", path(directory, who, ".key"),
        "-h", "sha256", "-n", "Norr test program", "-in", source, "-out", target)


def tamper(target):
    """One byte of the code changed after signing: the signature stays, its digest breaks."""
    with open(target, "r+b") as f:
        f.seek(0x3C)
        pe = int.from_bytes(f.read(4), "little")
        # the first section's data starts at the first file alignment after the headers
        f.seek(pe + 0x54)
        headers = int.from_bytes(f.read(4), "little")
        f.seek(headers + 16)
        byte = f.read(1)
        f.seek(headers + 16)
        f.write(bytes([byte[0] ^ 0xFF]))


def main(argv):
    if len(argv) == 3 and argv[1] == "make":
        make(argv[2])
    elif len(argv) == 6 and argv[1] == "sign":
        make(argv[2])
        sign(argv[2], argv[3], argv[4], argv[5])
    elif len(argv) == 3 and argv[1] == "tamper":
        tamper(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
