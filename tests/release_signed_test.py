#!/usr/bin/env python3
"""A release signed through a token, as a maker signs it and anyone checks
it, with nothing secret in the repository: a throwaway root, a code-signing
certificate whose key is imported into a SoftHSM2 token and deleted from
disk, and a timestamp authority on 127.0.0.1 made of `openssl ts -reply`
behind a small HTTP server, started and stopped here. scripts/release --sign
signs both binaries through the token, with a timestamp and a correct PE
checksum, the PIN on no command line and in no output; osslsigncode and
scripts/verify-release verify them against the root given (and only that
root), and match them to the unsigned release of the same commit, byte for
byte once the signature is attached; a byte flipped in the signed DLL's code
fails the check; a wrong PIN, a timestamp authority that does not answer and
a certificate not for code signing each end the release with a message and
no zip. Where Wine runs 32-bit programs, the signed DLL describes packages
exactly as the unsigned one under Windows XP, 7 and 10.
release_signed_test.py SOURCE OUT WINE_RUN HOST PACKAGE..."""

import http.server
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import zipfile

from checks import expect, report
from pe_image import PeImage
from windows_versions import WineVersions

SOURCE, OUT, WINE_RUN, HOST = (os.path.abspath(a) for a in sys.argv[1:5])
PACKAGES = [os.path.abspath(p) for p in sys.argv[5:]]
PKI = os.path.join(OUT, "pki")
ZIP, SYMBOLS = "Vantrel-1.0-win32.zip", "Vantrel-1.0-win32-symbols.zip"
TOKEN_MODULE = "/usr/lib/softhsm/libsofthsm2.so"

CONFIG = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = Vantrel Test Root
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[not_for_code]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[tsa_certificate]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {pki}/tsa-serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


def openssl(*args):
    subprocess.run(["openssl", *args], cwd=PKI, capture_output=True, check=True, timeout=60)


def certificate(name, subject, extensions):
    """A key and a certificate for it, issued by the root."""
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", subject)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "root.pem", "-CAkey", "root.key", "-CAcreateserial",
            "-out", f"{name}.pem", "-days", "30", "-extfile", "openssl.cnf", "-extensions", extensions)


def make_pki(pin):
    """The root, the signer's certificate with its key on a token that `pin`
    opens, one not for code signing, and the timestamp authority's, all made
    afresh in the build folder. Returns the environment that names the
    token."""
    shutil.rmtree(PKI, ignore_errors=True)
    os.makedirs(os.path.join(PKI, "tokens"))
    with open(os.path.join(PKI, "openssl.cnf"), "w") as f:
        f.write(CONFIG.format(pki=PKI))
    with open(os.path.join(PKI, "tsa-serial"), "w") as f:
        f.write("01\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.pem", "-days", "30",
            "-config", "openssl.cnf", "-extensions", "root")
    certificate("signer", "/CN=Brellwick Test Signer/O=Brellwick", "signer")
    certificate("server", "/CN=Not For Code", "not_for_code")
    certificate("tsa", "/CN=Vantrel Test Timestamps", "tsa_certificate")
    with open(os.path.join(PKI, "signer-chain.pem"), "w") as chain:
        for part in ("signer.pem", "root.pem"):
            with open(os.path.join(PKI, part)) as f:
                chain.write(f.read())
    with open(os.path.join(PKI, "softhsm2.conf"), "w") as f:
        f.write(f"directories.tokendir = {PKI}/tokens\nobjectstore.backend = file\nlog.level = ERROR\n")
    env = dict(os.environ, SOFTHSM2_CONF=os.path.join(PKI, "softhsm2.conf"))
    token = ["softhsm2-util", "--pin", pin]
    subprocess.run([*token, "--init-token", "--free", "--label", "vantrel-test", "--so-pin", secrets.token_hex(6)],
                   env=env, capture_output=True, check=True, timeout=60)
    openssl("pkcs8", "-topk8", "-nocrypt", "-in", "signer.key", "-out", "signer.p8")
    subprocess.run([*token, "--import", os.path.join(PKI, "signer.p8"), "--token", "vantrel-test", "--label", "signer",
                    "--id", "01"], env=env, capture_output=True, check=True, timeout=60)
    for key in ("signer.key", "signer.p8", "root.key"):  # only the token holds the signer's key now
        os.remove(os.path.join(PKI, key))
    return env


class TimestampAuthority(http.server.BaseHTTPRequestHandler):
    """RFC 3161 over HTTP: each request answered by `openssl ts -reply`."""

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.NamedTemporaryFile(dir=PKI) as f:
            f.write(query)
            f.flush()
            reply = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(PKI, "openssl.cnf"),
                                    "-queryfile", f.name, "-signer", os.path.join(PKI, "tsa.pem"),
                                    "-inkey", os.path.join(PKI, "tsa.key"), "-chain", os.path.join(PKI, "root.pem")],
                                   capture_output=True, timeout=30).stdout
        self.send_response(200 if reply else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def release(env, folder, sign=True, timeout=600):
    out = os.path.join(OUT, folder)
    shutil.rmtree(out, ignore_errors=True)
    args = [os.path.join(SOURCE, "scripts", "release"), *(["--sign"] if sign else []), out]
    made = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    zips = sorted(os.listdir(out)) if os.path.isdir(out) else []
    return made, out, zips


def verify(*args):
    return subprocess.run([os.path.join(SOURCE, "scripts", "verify-release"), *args], capture_output=True, text=True,
                          timeout=600)


def osslsigncode_verify(path):
    root = os.path.join(PKI, "root.pem")
    run = subprocess.run(["osslsigncode", "verify", "-CAfile", root, "-TSA-CAfile", root, "-in", path],
                         capture_output=True, text=True)
    return run.returncode == 0 and "Signature verification: ok" in run.stdout and \
        "Timestamp Server Signature verification: ok" in run.stdout, run.stdout[-600:]


def with_flipped_code_byte(signed_zip, copy):
    """A copy of the zip whose DLL has one byte of its code flipped."""
    with zipfile.ZipFile(signed_zip) as source, zipfile.ZipFile(copy, "w") as target:
        for name in source.namelist():
            data = source.read(name)
            if name == "Vantrel.dll":
                image = PeImage(data)
                code = image.sections[0][3]  # the raw data of .text
                data = data[:code + 100] + bytes([data[code + 100] ^ 0x01]) + data[code + 101:]
            target.writestr(name, data)


def main():
    os.makedirs(OUT, exist_ok=True)
    pin = secrets.token_hex(8)  # made for this run, and known to no file
    token_env = make_pki(pin)
    authority = http.server.HTTPServer(("127.0.0.1", 0), TimestampAuthority)
    threading.Thread(target=authority.serve_forever, daemon=True).start()
    # osslsigncode as the release calls it, recording its arguments.
    shim = os.path.join(OUT, "shim")
    os.makedirs(shim, exist_ok=True)
    arguments = os.path.join(shim, "arguments")
    with open(os.path.join(shim, "osslsigncode"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{arguments}"\nexec {shutil.which("osslsigncode")} "$@"\n')
    os.chmod(os.path.join(shim, "osslsigncode"), 0o755)
    signing = dict(token_env, PATH=shim + os.pathsep + os.environ["PATH"],
                   VANTREL_SIGN_CERTS=os.path.join(PKI, "signer-chain.pem"),
                   VANTREL_SIGN_KEY="pkcs11:token=vantrel-test;object=signer;type=private",
                   VANTREL_SIGN_PKCS11_MODULE=TOKEN_MODULE, VANTREL_SIGN_PIN=pin,
                   VANTREL_TIMESTAMP_URL=f"http://127.0.0.1:{authority.server_address[1]}")
    try:
        run(signing, pin)
    finally:
        authority.shutdown()
    return report()


def run(signing, pin):
    made, unsigned, zips = release(dict(os.environ), "unsigned", sign=False)
    expect("the unsigned release", made.returncode == 0 and zips == sorted([ZIP, SYMBOLS]), made.stderr[-500:])
    made, signed, zips = release(signing, "signed")
    expect("the signed release", made.returncode == 0 and zips == sorted([ZIP, SYMBOLS]), made.stdout + made.stderr[-2000:])
    if made.returncode != 0:
        return
    with open(os.path.join(OUT, "shim", "arguments")) as f:
        called = f.read()
    expect("osslsigncode signed through the token, the PIN through a descriptor",
           "-pkcs11module" in called and "/dev/fd/3" in called, called)
    expect("the PIN on no command line and in no output", pin not in called + made.stdout + made.stderr, called)
    with zipfile.ZipFile(os.path.join(signed, ZIP)) as s, zipfile.ZipFile(os.path.join(unsigned, ZIP)) as u:
        expect("the same layout", s.namelist() == u.namelist(), s.namelist())
        for name in ("README.txt", "LICENSE.txt"):
            expect(f"the same {name}", s.read(name) == u.read(name))
        for name in ("Vantrel.dll", "vantrel-describe.exe"):
            path = os.path.join(OUT, "signed-" + name)
            with open(path, "wb") as f:
                f.write(s.read(name))
            ok, said = osslsigncode_verify(path)
            expect(f"{name}: signed and timestamped, as osslsigncode verifies against the root", ok, said)
            image = PeImage(s.read(name))
            expect(f"{name}: a correct PE checksum", image.checksum == image.computed_checksum(), hex(image.checksum))
            expect(f"{name}: larger than unsigned by its signature", len(s.read(name)) > len(u.read(name)))
    with open(os.path.join(signed, SYMBOLS), "rb") as s, open(os.path.join(unsigned, SYMBOLS), "rb") as u:
        expect("the symbols zip unchanged", s.read() == u.read())

    signed_zip, unsigned_zip, root = os.path.join(signed, ZIP), os.path.join(unsigned, ZIP), os.path.join(PKI, "root.pem")
    checked = verify(signed_zip, "--unsigned", unsigned_zip, "--ca", root)
    expect("verify-release: signed, verified and this commit's build", checked.returncode == 0
           and "Brellwick Test Signer" in checked.stdout and "timestamped" in checked.stdout, checked.stdout)
    checked = verify(signed_zip, "--unsigned", unsigned_zip)
    expect("verify-release: a root that was not given is not trusted", checked.returncode == 1, checked.stdout)
    flipped = os.path.join(OUT, "flipped.zip")
    with_flipped_code_byte(signed_zip, flipped)
    checked = verify(flipped, "--unsigned", unsigned_zip, "--ca", root)
    expect("verify-release: a byte flipped in the DLL's code fails", checked.returncode == 1
           and "Vantrel.dll: differs" in checked.stdout and "does not verify" in checked.stdout, checked.stdout)
    changed = subprocess.run(["git", "-C", SOURCE, "status", "--porcelain", "--untracked-files=no"],
                             capture_output=True, text=True).stdout
    if changed:
        print("verify-release making its own unsigned release: not run, the working tree has uncommitted changes")
    else:
        checked = verify(signed_zip, "--ca", root)
        expect("verify-release: against the release it makes of this commit in a folder of its own",
               checked.returncode == 0 and "making the unsigned release of commit" in checked.stdout, checked.stdout)

    for name, env, reason in (
            ("a wrong PIN", dict(signing, VANTREL_SIGN_PIN=secrets.token_hex(8)), "PIN"),
            ("a timestamp authority that does not answer", dict(signing, VANTREL_TIMESTAMP_URL="http://127.0.0.1:9"),
             "timestamp"),
            ("a certificate not for code signing", dict(signing, VANTREL_SIGN_CERTS=os.path.join(PKI, "server.pem")),
             "not for code signing"),
            ("a missing PKCS#11 module", dict(signing, VANTREL_SIGN_PKCS11_MODULE="/nonexistent/module.so"), "module"),
            ("a PIN in the key's URI",
             dict(signing, VANTREL_SIGN_KEY=signing["VANTREL_SIGN_KEY"] + ";pin-value=" + secrets.token_hex(4)), "PIN")):
        made, _, zips = release(env, "failed")
        expect(f"{name}: the release fails with a message and no zip", made.returncode == 1 and not zips
               and reason in made.stderr and pin not in made.stdout + made.stderr, made.stderr[-1500:])
    made, _, zips = release(dict(signing, VANTREL_TIMESTAMP_URL=""), "untimestamped")
    expect("without a timestamp authority: signed, and said to carry no timestamp", made.returncode == 0
           and zips == sorted([ZIP, SYMBOLS]) and "no timestamp" in made.stderr, made.stderr[-500:])

    described_alike(unsigned, signed)


def described_alike(unsigned, signed):
    """The signed DLL describes the packages as the unsigned one, through the
    test host, under each Windows."""
    folders = []
    for kind, out in (("unsigned", unsigned), ("signed", signed)):
        folder = os.path.join(OUT, "unpacked-" + kind)
        shutil.rmtree(folder, ignore_errors=True)
        with zipfile.ZipFile(os.path.join(out, ZIP)) as archive:
            archive.extractall(folder)
        shutil.copy(HOST, folder)
        folders.append(os.path.join(folder, os.path.basename(HOST)))
    wine = WineVersions(WINE_RUN, os.path.join(OUT, "wine"))
    if not wine.runs_32_bit(folders[0]):
        return
    packages = ["Z:" + p.replace("/", "\\") for p in PACKAGES]
    for number, ver in wine.each():
        expect(f"Wine reports Windows {number}", f"Windows {number}." in ver, ver)
        runs = [wine.run(host, "describe", *packages) for host in folders]
        expect(f"the signed DLL describes as the unsigned one under Windows {number}",
               runs[0].returncode == 0 and runs[0].stdout.startswith(b"Name: ")
               and (runs[1].returncode, runs[1].stdout, runs[1].stderr) ==
               (runs[0].returncode, runs[0].stdout, runs[0].stderr), runs)
    wine.stop()


if __name__ == "__main__":
    sys.exit(main())
