#!/usr/bin/env python3
"""A release signed through a token, as a maker signs it and anyone checks
it, with nothing secret in the repository: a throwaway root, a code-signing
certificate whose key is imported into a SoftHSM2 token and deleted from
disk, an impostor's certificate of the same name under the same root, and a
timestamp authority on 127.0.0.1 made of `openssl ts -reply` behind a small
HTTP server, started and stopped here.

scripts/release --sign signs both binaries through the token, with a
timestamp and a correct PE checksum; the PIN is on no command line, in no
output, in no trace (bash -x) and in the environment of nothing the release
starts (osslsigncode, cmake and python3 stand behind shims that record both).
--sign is taken after OUT too, a relative OUT from the current folder, a
certificate file with the root first, and with no VANTREL_SIGN_PIN the PIN is
asked for on a terminal and not echoed. Usage errors end at once with exit
status 2. A wrong PIN, no PIN and no terminal, a key of another certificate,
a token or a key that is not there, a timestamp authority that does not
answer, a certificate not for code signing or expired, a missing module and a
PIN in the key's URI each end the release before the build (cmake never runs) with one
line, leaving the release already in OUT as it was; so does a timestamp
authority that fails between the two signings, after the build.

osslsigncode and scripts/verify-release verify the signatures against the
root given (and only that root) and match them to the unsigned release of the
same commit, byte for byte once the signature is attached, and the symbols zip
beside it; verify-release --signer holds them to the maker's certificate.
It fails, naming the binary and the reason, for a byte flipped in the signed
DLL's code, a release re-signed by the impostor (with --signer; without it,
it says that the signer was not checked), binaries of two signers, a second
signature nested in the DLL, a changed symbols zip and an unsigned release;
a file that is no zip and a zip cut short are one line and exit status 1.
Where Wine runs 32-bit programs, the signed DLL describes packages exactly as
the unsigned one under Windows XP, 7 and 10.
release_signed_test.py SOURCE OUT WINE_RUN HOST PACKAGE..."""

import http.server
import os
import pty
import re
import secrets
import select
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


def certificate(name, subject, extensions, days="30"):
    """A key and a certificate for it, issued by the root, valid for `days`
    (0: it expires as it is made)."""
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", subject)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "root.pem", "-CAkey", "root.key", "-CAcreateserial",
            "-out", f"{name}.pem", "-days", days, "-extfile", "openssl.cnf", "-extensions", extensions)


def make_pki(pin):
    """The root, the signer's certificate with its key on a token that `pin`
    opens, one not for code signing, the timestamp authority's and the
    impostor's (its key in a file), all made afresh in the build folder.
    Returns the environment that names the token."""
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
    certificate("impostor", "/CN=Brellwick Test Signer/O=Brellwick", "signer")  # the maker's name, not the maker
    certificate("expired", "/CN=Brellwick Test Signer/O=Brellwick", "signer", days="0")
    for name, parts in (("signer-chain.pem", ("signer.pem", "root.pem")), ("root-first.pem", ("root.pem", "signer.pem")),
                        ("impostor-chain.pem", ("impostor.pem", "root.pem"))):
        with open(os.path.join(PKI, name), "w") as chain:
            for part in parts:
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
    """RFC 3161 over HTTP: each request answered by `openssl ts -reply`, as
    long as the server's `answers` (None: no end) last; then HTTP 503."""

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.server.answers is not None:
            self.server.answers -= 1
            if self.server.answers < 0:
                self.send_response(503)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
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


RELEASE = os.path.join(SOURCE, "scripts", "release")
BOTH = sorted([ZIP, SYMBOLS])
# The line the release says before its checks; any other is a failure's.
CHECKING = "scripts/release: checking the signing set-up"


def release(env, args, out, fresh=True, prefix=()):
    """scripts/release with `args`, where nothing can ask for a PIN: in a
    session of its own, with no terminal and nothing on standard input.
    Returns the run and the zips in `out`."""
    if fresh:
        shutil.rmtree(out, ignore_errors=True)
    made = subprocess.run([*prefix, RELEASE, *args], env=env, cwd=OUT, capture_output=True, text=True, timeout=900,
                          stdin=subprocess.DEVNULL, start_new_session=True)
    return made, zips_in(out)


def zips_in(out):
    return sorted(os.listdir(out)) if os.path.isdir(out) else []


def on_terminal(command, env, typed):
    """Runs `command` in the folder OUT with a pseudo-terminal of its own as
    its controlling terminal, types `typed` once it asks for a PIN, and
    returns its exit status and all it wrote there."""
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.chdir(OUT)
            os.execve(command[0], command, env)
        finally:
            os._exit(127)
    said, asked = b"", False
    while True:
        ready, _, _ = select.select([terminal], [], [], 900)
        if not ready:  # a release that waits for ever: ended, and failed below
            os.kill(pid, 9)
            break
        try:
            chunk = os.read(terminal, 4096)
        except OSError:  # the other side closed
            break
        if not chunk:
            break
        said += chunk
        if not asked and b"(not shown)" in said:
            os.write(terminal, typed.encode() + b"\n")
            asked = True
    os.close(terminal)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), said.decode(errors="replace")


def make_shims():
    """osslsigncode, cmake and python3 as the release calls them, each
    recording its arguments and environment."""
    shim = os.path.join(OUT, "shim")
    shutil.rmtree(shim, ignore_errors=True)
    os.makedirs(shim)
    for name in ("osslsigncode", "cmake", "python3"):
        with open(os.path.join(shim, name), "w") as f:
            f.write(f'#!/bin/sh\n{{ printf "%s\\n" "$@"; env; }} >> "{shim}/{name}.record"\n'
                    f'exec {shutil.which(name)} "$@"\n')
        os.chmod(os.path.join(shim, name), 0o755)
    return shim


def record(name):
    """What the shim of `name` recorded since the last clear_records()."""
    path = os.path.join(OUT, "shim", name + ".record")
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return f.read()


def clear_records():
    for name in ("osslsigncode", "cmake", "python3"):
        path = os.path.join(OUT, "shim", name + ".record")
        if os.path.exists(path):
            os.remove(path)


def snapshot(folder):
    """Every file under the folder with its bytes and modification time."""
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = (f.read(), os.stat(path).st_mtime_ns)
    return files


def verify(*args):
    return subprocess.run([os.path.join(SOURCE, "scripts", "verify-release"), *args], capture_output=True, text=True,
                          timeout=900, stdin=subprocess.DEVNULL)


def osslsigncode_verify(path):
    root = os.path.join(PKI, "root.pem")
    run = subprocess.run(["osslsigncode", "verify", "-CAfile", root, "-TSA-CAfile", root, "-in", path],
                         capture_output=True, text=True)
    return run.returncode == 0 and "Signature verification: ok" in run.stdout and \
        "Timestamp Server Signature verification: ok" in run.stdout, run.stdout[-600:]


def signed_and_timestamped(zip_path):
    """Whether both binaries of the zip verify, signed and timestamped, against the root."""
    results = []
    with zipfile.ZipFile(zip_path) as archive:
        for name in ("Vantrel.dll", "vantrel-describe.exe"):
            path = os.path.join(OUT, "checked-" + name)
            with open(path, "wb") as f:
                f.write(archive.read(name))
            results.append(osslsigncode_verify(path))
    return all(ok for ok, _ in results), [said for _, said in results]


def rewritten(source_zip, copy, change):
    """A copy of the zip whose entries pass through change(name, data); the
    symbols zip beside the source goes beside the copy."""
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    with zipfile.ZipFile(source_zip) as source, zipfile.ZipFile(copy, "w") as target:
        for info in source.infolist():
            target.writestr(info, change(info.filename, source.read(info.filename)))
    beside = source_zip[:-len(".zip")] + "-symbols.zip"
    if os.path.exists(beside):
        shutil.copy(beside, copy[:-len(".zip")] + "-symbols.zip")
    return copy


def flip_code_byte(name, data):
    """The DLL with one byte of its code flipped."""
    if name != "Vantrel.dll":
        return data
    code = PeImage(data).sections[0][3]  # the raw data of .text
    return data[:code + 100] + bytes([data[code + 100] ^ 0x01]) + data[code + 101:]


def impostor_signs(data, nest=False):
    """The binary signed by the impostor (its key is a file), timestamped;
    with nest, its signature is added to the one there."""
    work = os.path.join(OUT, "impostor-work")
    os.makedirs(work, exist_ok=True)
    unsigned, signed = os.path.join(work, "in"), os.path.join(work, "out")
    with open(unsigned, "wb") as f:
        f.write(data)
    if os.path.exists(signed):
        os.remove(signed)
    subprocess.run(["osslsigncode", "sign", *(["-nest"] if nest else []), "-h", "sha256", "-n", "Vantrel",
                    "-certs", os.path.join(PKI, "impostor-chain.pem"), "-key", os.path.join(PKI, "impostor.key"),
                    "-ts", TIMESTAMPS[0], "-in", unsigned, "-out", signed], capture_output=True, check=True, timeout=120)
    with open(signed, "rb") as f:
        return f.read()


TIMESTAMPS = []  # the timestamp authority's URL, once it runs


def main():
    os.makedirs(OUT, exist_ok=True)
    pin = secrets.token_hex(8)  # made for this run, and known to no file
    token_env = make_pki(pin)
    authority = http.server.HTTPServer(("127.0.0.1", 0), TimestampAuthority)
    authority.answers = None
    threading.Thread(target=authority.serve_forever, daemon=True).start()
    TIMESTAMPS.append(f"http://127.0.0.1:{authority.server_address[1]}")
    shim = make_shims()
    signing = dict(token_env, PATH=shim + os.pathsep + os.environ["PATH"],
                   VANTREL_SIGN_CERTS=os.path.join(PKI, "signer-chain.pem"),
                   VANTREL_SIGN_KEY="pkcs11:token=vantrel-test;object=signer;type=private",
                   VANTREL_SIGN_PKCS11_MODULE=TOKEN_MODULE, VANTREL_SIGN_PIN=pin,
                   VANTREL_TIMESTAMP_URL=TIMESTAMPS[0])
    try:
        run(signing, pin, authority)
    finally:
        authority.shutdown()
    return report()


def run(signing, pin, authority):
    unsigned = os.path.join(OUT, "unsigned")
    made, zips = release(dict(os.environ), [unsigned], unsigned)
    expect("the unsigned release", made.returncode == 0 and zips == BOTH, made.stderr[-500:])
    signed = signed_release(signing, pin, unsigned)
    if signed is None:
        return
    usage_errors(signing)
    failures_before_the_build(signing, pin, signed)
    failure_between_the_signings(signing, authority, signed)
    typed_on_a_terminal(signing, pin)
    made, zips = release(dict(signing, VANTREL_TIMESTAMP_URL=""), ["--sign", "untimestamped"],
                         os.path.join(OUT, "untimestamped"))
    expect("without a timestamp authority: signed, and said to carry no timestamp", made.returncode == 0
           and zips == BOTH and "no timestamp" in made.stderr, made.stderr[-500:])
    verified(signed, unsigned)
    described_alike(unsigned, signed)


def signed_release(signing, pin, unsigned):
    """The signed release, traced (bash -x) throughout."""
    clear_records()
    signed = os.path.join(OUT, "signed")
    made, zips = release(signing, ["--sign", signed], signed, prefix=("bash", "-x"))
    expect("the signed release", made.returncode == 0 and zips == BOTH, made.stdout + made.stderr[-2000:])
    if made.returncode != 0:
        return None
    called = record("osslsigncode")
    expect("osslsigncode signed through the token, the PIN through a descriptor",
           "-pkcs11module" in called and "/dev/fd/3" in called, called[-2000:])
    expect("the trace covers the signing", "+ with_pin osslsigncode sign" in made.stderr, made.stderr[-2000:])
    expect("the PIN on no command line, in no environment of what the release starts, in no output or trace",
           record("cmake") and record("python3") and pin not in record("osslsigncode") + record("cmake")
           + record("python3") + made.stdout + made.stderr)
    expect("the release says what it builds and how long that takes",
           "building Vantrel.dll and vantrel-describe.exe" in made.stderr and "about half a minute" in made.stderr,
           made.stderr[-2000:])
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
    return signed


def usage_errors(signing):
    """Wrong arguments end the release at once: exit status 2, one line and
    a hint, nothing built or made."""
    for args, reason in ((["--sign", "usage-a", "usage-b"], "extra operand 'usage-b'"),
                         (["usage-a", "usage-b"], "extra operand 'usage-b'"),
                         (["usage-a", "--sing"], "unrecognized option '--sing'"),
                         (["--", "-usage-a", "-usage-b"], "extra operand '-usage-b'")):
        clear_records()
        for folder in ("usage-a", "usage-b", "-usage-a"):
            shutil.rmtree(os.path.join(OUT, folder), ignore_errors=True)
        made, _ = release(signing, args, os.path.join(OUT, "usage-a"), fresh=False)
        lines = made.stderr.splitlines()
        expect(f"scripts/release {' '.join(args)}: exit status 2, one line and a hint, nothing built",
               made.returncode == 2 and len(lines) == 2 and reason in lines[0]
               and lines[1] == "Try 'scripts/release --help' for more information." and not record("cmake")
               and not any(os.path.exists(os.path.join(OUT, f)) for f in ("usage-a", "usage-b", "-usage-a")),
               made.stderr)


def failures_before_the_build(signing, pin, signed):
    """Each ends the release in one line before anything is built or signed,
    and leaves OUT, which holds a release and a file of the maker's, as it was."""
    out = os.path.join(OUT, "kept")
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(signed, out)
    with open(os.path.join(out, "notes.txt"), "w") as f:
        f.write("the maker's own file\n")
    before = snapshot(out)
    wrong, in_uri = secrets.token_hex(8), secrets.token_hex(4)
    no_pin = {k: v for k, v in signing.items() if k != "VANTREL_SIGN_PIN"}
    key = signing["VANTREL_SIGN_KEY"]
    for name, env, reason in (
            ("a wrong PIN", dict(signing, VANTREL_SIGN_PIN=wrong), "the token 'vantrel-test' refused the PIN"),
            ("no PIN and no terminal", no_pin, "VANTREL_SIGN_PIN is not set and there is no terminal"),
            ("a key of another certificate", dict(signing, VANTREL_SIGN_CERTS=os.path.join(PKI, "impostor-chain.pem")),
             "is not the key of the certificate 'Brellwick Test Signer'"),
            ("a token that is not there", dict(signing, VANTREL_SIGN_KEY=key.replace("vantrel-test", "absent")),
             "no token labelled 'absent' is present"),
            ("a key that is not on the token", dict(signing, VANTREL_SIGN_KEY=key.replace("signer", "absent")),
             "holds no private key labelled 'absent'"),
            ("a timestamp authority that does not answer", dict(signing, VANTREL_TIMESTAMP_URL="http://127.0.0.1:9"),
             "the timestamp authority http://127.0.0.1:9 (VANTREL_TIMESTAMP_URL) does not answer"),
            ("a certificate not for code signing", dict(signing, VANTREL_SIGN_CERTS=os.path.join(PKI, "server.pem")),
             "is for code signing"),
            ("an expired certificate", dict(signing, VANTREL_SIGN_CERTS=os.path.join(PKI, "expired.pem")),
             "the certificate 'Brellwick Test Signer' expired on"),
            ("a missing PKCS#11 module", dict(signing, VANTREL_SIGN_PKCS11_MODULE="/nonexistent/module.so"),
             "names no PKCS#11 module"),
            ("a PIN in the key's URI", dict(signing, VANTREL_SIGN_KEY=key + ";pin-value=" + in_uri), "holds a PIN")):
        clear_records()
        made, _ = release(env, [out, "--sign"], out, fresh=False)
        said = [line for line in made.stderr.splitlines() if not line.startswith(CHECKING)]
        expect(f"{name}: one line that says so, nothing built or signed, OUT as it was",
               made.returncode == 1 and len(said) == 1 and reason in said[0] and not record("cmake")
               and not record("osslsigncode") and snapshot(out) == before, made.stdout + made.stderr)
        expect(f"{name}: no PIN in what it says", not any(p in made.stdout + made.stderr for p in (pin, wrong, in_uri)))


def failure_between_the_signings(signing, authority, signed):
    """A timestamp authority that answers the check and the DLL's signing and
    then fails: the release ends in one line, and OUT keeps the release it
    held, not half a new one."""
    out = os.path.join(OUT, "kept")
    before = snapshot(out)
    authority.answers = 2
    clear_records()
    made, _ = release(signing, ["--sign", out], out, fresh=False)
    authority.answers = None
    said = made.stderr.splitlines()
    expect("a timestamp authority failing between the signings: one line, after the build, OUT as it was",
           made.returncode == 1 and said and "signing vantrel-describe.exe failed" in said[-1]
           and "timestamp" in said[-1] and record("cmake") and snapshot(out) == before, made.stderr[-1500:])


def typed_on_a_terminal(signing, pin):
    """--sign after a relative OUT, a certificate file with the root first,
    and no VANTREL_SIGN_PIN: the release asks for the PIN on the terminal."""
    env = {k: v for k, v in signing.items() if k != "VANTREL_SIGN_PIN"}
    env["VANTREL_SIGN_CERTS"] = os.path.join(PKI, "root-first.pem")
    out = os.path.join(OUT, "typed")  # scripts/release runs in OUT
    shutil.rmtree(out, ignore_errors=True)
    status, said = on_terminal([RELEASE, "typed", "--sign"], env, pin)
    zips = zips_in(out)
    ok, verified = signed_and_timestamped(os.path.join(out, ZIP)) if zips == BOTH else (False, [])
    expect("--sign after a relative OUT, the root first in the certificate file, the PIN typed: a signed release "
           "in the current folder's OUT", status == 0 and zips == BOTH and ok, said + "\n".join(verified))
    expect("the PIN asked for on the terminal, and not echoed",
           "PIN for the token 'vantrel-test' (not shown)" in said and pin not in said, said)


def verified(signed, unsigned):
    """verify-release on the signed release and on releases that are not the maker's."""
    signed_zip, unsigned_zip, root = os.path.join(signed, ZIP), os.path.join(unsigned, ZIP), os.path.join(PKI, "root.pem")
    maker = os.path.join(PKI, "signer.pem")

    def check(zip_path, *args):
        checked = verify(zip_path, *args, "--unsigned", unsigned_zip, "--ca", root)
        said = checked.stdout + checked.stderr
        expect(f"verify-release passes on nothing misleading ({os.path.relpath(zip_path, OUT)} {' '.join(args)})",
               not re.search(r"Traceback|Warning|checksum| of \?", said), said)
        return checked

    checked = check(signed_zip, "--signer", maker)
    expect("verify-release --signer: signed by the maker, verified and this commit's build, the symbols zip too",
           checked.returncode == 0 and "Vantrel.dll: signed by 'Brellwick Test Signer'" in checked.stdout
           and "timestamped" in checked.stdout and f"every binary is signed by the certificate of {maker}"
           in checked.stdout and "Vantrel-1.0-win32-symbols.zip: this commit's build, byte for byte" in checked.stdout,
           checked.stdout)
    checked = check(signed_zip)
    expect("verify-release without --signer: says who signed, and that it did not check that",
           checked.returncode == 0 and "signed by 'Brellwick Test Signer'" in checked.stdout
           and "who signed was not checked" in checked.stdout and "the certificate of" not in checked.stdout,
           checked.stdout)
    checked = verify(signed_zip, "--unsigned", unsigned_zip)
    expect("verify-release: a root that was not given is not trusted", checked.returncode == 1
           and "Vantrel.dll: its signature does not verify against the roots of" in checked.stdout, checked.stdout)

    with zipfile.ZipFile(unsigned_zip) as u, zipfile.ZipFile(signed_zip) as s:
        impostor = {n: impostor_signs(u.read(n)) for n in ("Vantrel.dll", "vantrel-describe.exe")}
        nested = impostor_signs(s.read("Vantrel.dll"), nest=True)
    folder = os.path.join(OUT, "not-the-maker")
    shutil.rmtree(folder, ignore_errors=True)
    resigned = rewritten(signed_zip, os.path.join(folder, "resigned", ZIP), lambda n, d: impostor.get(n, d))
    two = rewritten(signed_zip, os.path.join(folder, "two", ZIP),
                    lambda n, d: impostor[n] if n == "vantrel-describe.exe" else d)
    twice = rewritten(signed_zip, os.path.join(folder, "twice", ZIP), lambda n, d: nested if n == "Vantrel.dll" else d)
    flipped = rewritten(signed_zip, os.path.join(folder, "flipped", ZIP), flip_code_byte)
    symbols = rewritten(signed_zip, os.path.join(folder, "symbols", ZIP), lambda n, d: d)
    rewritten(os.path.join(signed, SYMBOLS), os.path.join(folder, "symbols", SYMBOLS),
              lambda n, d: d[:-1] + bytes([d[-1] ^ 1]) if n == "Vantrel.pdb" else d)
    for name, zip_path, args, status, wanted in (
            ("re-signed by another maker of the same name, with --signer", resigned, ["--signer", maker], 1,
             [f"{n}: signed by 'Brellwick Test Signer' (certificate SHA-256 " for n in ("Vantrel.dll",
                                                                                       "vantrel-describe.exe")]
             + [f"not by the certificate of {maker}", "NOT VERIFIED"]),
            ("re-signed by another maker, without --signer: verified, not said to be the maker's", resigned, [], 0,
             ["who signed was not checked"]),
            ("binaries of two signers", two, [], 1, ["the binaries have different signers", "NOT VERIFIED"]),
            ("binaries of two signers, with --signer", two, ["--signer", maker], 1,
             [f"vantrel-describe.exe: signed by 'Brellwick Test Signer'", f"not by the certificate of {maker}"]),
            ("a second signature nested in the DLL", twice, ["--signer", maker], 1, ["Vantrel.dll: carries 2 signatures"]),
            ("a byte flipped in the DLL's code", flipped, ["--signer", maker], 1,
             ["Vantrel.dll: differs from this commit's build",
              "Vantrel.dll: its signature does not verify: the file was changed after it was signed"]),
            ("a changed symbols zip", symbols, ["--signer", maker], 1,
             [f"{SYMBOLS}: differs from this commit's build: Vantrel.pdb differs", "NOT VERIFIED"]),
            ("an unsigned release", unsigned_zip, [], 1,
             ["Vantrel.dll: not signed", "vantrel-describe.exe: not signed", "NOT VERIFIED"])):
        checked = check(zip_path, *args)
        expect(f"verify-release: {name}", checked.returncode == status
               and all(w in checked.stdout for w in wanted), checked.stdout + checked.stderr)
    checked = check(resigned, "--signer", maker)
    expect("verify-release: a binary of another maker is not said to be the maker's",
           "every binary is signed by the certificate" not in checked.stdout, checked.stdout)

    no_zip, cut = os.path.join(folder, "no.zip"), os.path.join(folder, "cut.zip")
    with open(no_zip, "w") as f:
        f.write("<html>Not Found</html>\n")
    with open(signed_zip, "rb") as f, open(cut, "wb") as c:
        c.write(f.read()[:50000])
    for name, path, reason in (("a file that is no zip", no_zip, "not a zip file"),
                               ("a zip cut short", cut, "a zip cut short")):
        checked = check(path)
        expect(f"verify-release: {name}: one line, exit status 1", checked.returncode == 1 and not checked.stdout
               and checked.stderr.startswith(f"scripts/verify-release: {path}: ")
               and len(checked.stderr.splitlines()) == 1 and reason in checked.stderr, checked.stderr)

    changed = subprocess.run(["git", "-C", SOURCE, "status", "--porcelain", "--untracked-files=no"],
                             capture_output=True, text=True).stdout
    if changed:
        print("verify-release making its own unsigned release: not run, the working tree has uncommitted changes")
    else:
        checked = verify(signed_zip, "--signer", maker, "--ca", root)
        expect("verify-release: against the release it makes of this commit in a folder of its own",
               checked.returncode == 0 and "making the unsigned release of commit" in checked.stdout, checked.stdout)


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
