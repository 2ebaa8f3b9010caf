#!/usr/bin/python3
"""A release signed through a token, as a maker signs it and anyone checks
it, with nothing secret in the repository: a throwaway root, a code-signing
certificate whose key is imported into a SoftHSM2 token and deleted from
disk, an impostor's certificate of the same name under the same root, a TLS
server certificate for the maker's own key, and a timestamp authority on
127.0.0.1 made of `openssl ts -reply` behind a small HTTP server, started and
stopped here. Everything runs in a clone of the tree as it stands (its
uncommitted changes committed there), since a signed release is of a commit.

scripts/release --sign signs both binaries through the token, with a
timestamp and a correct PE checksum; the PIN is on no command line, in no
output, in no trace (bash -x) and in the environment of no process of the
release, its own shell's included (osslsigncode and cmake stand behind shims
that record their arguments and the environment of every process of the
release's session). --sign is taken after OUT too, a relative OUT from the
current folder, a certificate file with the root first, and with no
VANTREL_SIGN_PIN the PIN is asked for on a terminal and not echoed. Usage
errors end at once with exit status 2. A wrong PIN, no PIN and no terminal, a
key of another certificate, a token or a key that is not there, a timestamp
authority that does not answer, a certificate not for code signing or
expired, a certificate file whose first certificate is a TLS server
certificate for the maker's key, an unset or missing module, a PIN in the
key's URI and uncommitted changes each end the release before the build
(cmake never runs) with one line, leaving the release already in OUT as it
was; so do a timestamp authority that fails between the two signings, and a
signing whose output would not verify (osslsigncode behind a shim that nests
another signature), after the build. The pair in OUT is replaced in one step:
killed before each step that changes OUT, OUT holds the old pair or the new.

verify-release holds the signed release to one rule: byte for byte the zip
that scripts/release writes of this commit's build with these signatures,
under the release's name, each signature holding only what the maker's
signing puts there. The maker's release is VERIFIED; every case of one table
of zips and signed files made from it (names twice, entries outside the
central directory, bytes before and after, a comment, extra fields, data
descriptors, zip64, a directory that disagrees with its local headers,
another maker's DLL in each, a nested or renamed second signature, an extra
certificate, a second signer, another version's name...) is refused with its
line; unzip, 7z and bsdtar extract each as a user would, and the lines and
what they extracted are written to attack-lines.txt in the build folder. A
toolchain that differs by one package is said so, with exit status 3; what
verify-release needs and lacks is named with exit status 4, and it installs
nothing. Where Wine runs 32-bit programs, the signed DLL describes packages
exactly as the unsigned one under Windows XP, 7 and 10.
release_signed_test.py SOURCE OUT WINE_RUN HOST PACKAGE..."""

import http.server
import os
import pty
import re
import resource
import secrets
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

from checks import expect, report
from pe_image import PeImage
from windows_versions import WineVersions

SOURCE_TREE, OUT, WINE_RUN, HOST = (os.path.abspath(a) for a in sys.argv[1:5])
PACKAGES = [os.path.abspath(p) for p in sys.argv[5:]]
SOURCE = os.path.join(OUT, "source")  # the clone that everything runs from
CANNOT_COMPARE = 3  # verify-release's exit status where the build cannot be compared here
PKI = os.path.join(OUT, "pki")
ZIP, SYMBOLS = "Vantrel-1.0-win32.zip", "Vantrel-1.0-win32-symbols.zip"
BINARIES = ("Vantrel.dll", "vantrel-describe.exe")
TOKEN_MODULE = "/usr/lib/softhsm/libsofthsm2.so"
RELEASE = os.path.join(SOURCE, "scripts", "release")
VERIFY = os.path.join(SOURCE, "scripts", "verify-release")
BOTH = sorted([ZIP, SYMBOLS])
# The lines the release says before and after its checks; any other is a failure's.
CHECKING = "scripts/release: checking the signing set-up"
LINES = []  # what attack-lines.txt gets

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
    # A TLS server certificate issued for the maker's own key, of the maker's name.
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "root.pem", "-CAkey", "root.key", "-CAcreateserial",
            "-out", "server-same-key.pem", "-days", "30", "-extfile", "openssl.cnf", "-extensions", "not_for_code")
    for name, parts in (("signer-chain.pem", ("signer.pem", "root.pem")), ("root-first.pem", ("root.pem", "signer.pem")),
                        ("impostor-chain.pem", ("impostor.pem", "root.pem")),
                        ("server-first.pem", ("server-same-key.pem", "signer.pem", "root.pem"))):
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




def git(*args, env=None, cwd=None):
    return subprocess.run(["git", *args], capture_output=True, text=True, check=True, env=env, cwd=cwd).stdout.strip()


def clone_as_it_stands():
    """A clone of the source tree with its uncommitted changes (and new
    files) committed there, so that a signed release, which is of a commit,
    tests the code as it stands. The source tree itself is not changed."""
    shutil.rmtree(SOURCE, ignore_errors=True)
    with tempfile.TemporaryDirectory() as work:
        index = os.path.join(work, "index")
        head = git("-C", SOURCE_TREE, "rev-parse", "HEAD")
        git_dir = git("-C", SOURCE_TREE, "rev-parse", "--absolute-git-dir")
        shutil.copy(os.path.join(git_dir, "index"), index)
        env = dict(os.environ, GIT_INDEX_FILE=index, GIT_AUTHOR_NAME="test", GIT_AUTHOR_EMAIL="test@localhost",
                   GIT_COMMITTER_NAME="test", GIT_COMMITTER_EMAIL="test@localhost",
                   GIT_AUTHOR_DATE=git("-C", SOURCE_TREE, "log", "-1", "--format=%cI"),
                   GIT_COMMITTER_DATE=git("-C", SOURCE_TREE, "log", "-1", "--format=%cI"))
        git("-C", SOURCE_TREE, "add", "-A", env=env)
        tree = git("-C", SOURCE_TREE, "write-tree", env=env)
        commit = git("-C", SOURCE_TREE, "commit-tree", tree, "-p", head, "-m", "the tree as it stands", env=env)
    git("clone", "--quiet", "--shared", "--no-checkout", SOURCE_TREE, SOURCE)
    git("-C", SOURCE, "checkout", "--quiet", commit)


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
    """The names in OUT that a user sees (not its hidden ones)."""
    return sorted(n for n in os.listdir(out) if not n.startswith(".")) if os.path.isdir(out) else []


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



SHIM = """#!/bin/sh
# Records its arguments, its environment and that of every process of its session.
{{ printf "%s\\n" "$@"; env; for p in $(ps -o pid= -s "$(ps -o sid= -p $$ | tr -d ' ')"); do
  tr '\\0' '\\n' < /proc/$p/environ 2>/dev/null; done; }} >> "{record}"
{run}
"""
NESTING = """if [ "$1" = sign ]; then
  out=; last=
  for a in "$@"; do [ "$last" = -out ] && out=$a; last=$a; done
  {real} "$@" || exit $?
  {real} sign -nest -h sha256 -n Vantrel -certs "{pki}/impostor-chain.pem" -key "{pki}/impostor.key" \\
    -in "$out" -out "$out.nested" >/dev/null && mv "$out.nested" "$out"
  exit
fi
exec {real} "$@"
"""


def make_shims(folder="shim", nesting=False):
    """osslsigncode and cmake as the release calls them, each recording its
    arguments and the environment of every process of the release's
    session; with nesting, osslsigncode also nests the impostor's signature
    into every file it signs."""
    shim = os.path.join(OUT, folder)
    shutil.rmtree(shim, ignore_errors=True)
    os.makedirs(shim)
    for name in ("osslsigncode", "cmake"):
        real = shutil.which(name)
        run = NESTING.format(real=real, pki=PKI) if nesting and name == "osslsigncode" else f'exec {real} "$@"'
        with open(os.path.join(shim, name), "w") as f:
            f.write(SHIM.format(record=os.path.join(OUT, "shim", name + ".record"), run=run))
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
    for name in ("osslsigncode", "cmake"):
        path = os.path.join(OUT, "shim", name + ".record")
        if os.path.exists(path):
            os.remove(path)


def snapshot(folder):
    """Every name under the folder, with the bytes and modification time of
    what it names (links followed) and where a link points."""
    files = {}
    for top, folders, names in os.walk(folder):
        for name in names + [f for f in folders if os.path.islink(os.path.join(top, f))]:
            path = os.path.join(top, name)
            link = os.readlink(path) if os.path.islink(path) else None
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    files[os.path.relpath(path, folder)] = (f.read(), os.stat(path).st_mtime_ns, link)
            else:
                files[os.path.relpath(path, folder)] = (None, None, link)
    return files


def verify(*args, env=None, bounded=False):
    """verify-release; BOUNDED: in 1 GiB of address space, as a check of a
    crafted zip must fit (its time is in .seconds)."""
    def bound():
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    started = time.monotonic()
    run = subprocess.run([VERIFY, *args], capture_output=True, text=True, timeout=900, stdin=subprocess.DEVNULL,
                         env=env, preexec_fn=bound if bounded else None)
    run.seconds = time.monotonic() - started
    return run


def osslsigncode_verify(path):
    root = os.path.join(PKI, "root.pem")
    run = subprocess.run(["osslsigncode", "verify", "-CAfile", root, "-TSA-CAfile", root, "-in", path],
                         capture_output=True, text=True)
    return run.returncode == 0, run.stdout[-600:]


def signed_and_timestamped(zip_path):
    """Whether both binaries of the zip verify, signed and timestamped, against the root."""
    results = []
    with zipfile.ZipFile(zip_path) as archive:
        for name in BINARIES:
            path = os.path.join(OUT, "checked-" + name)
            with open(path, "wb") as f:
                f.write(archive.read(name))
            results.append(osslsigncode_verify(path))
    return all(ok for ok, _ in results), [said for _, said in results]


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
    clone_as_it_stands()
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
                   VANTREL_TIMESTAMP_URL=TIMESTAMPS[0], VANTREL_SIGN_CA=os.path.join(PKI, "root.pem"))
    try:
        run(signing, pin, authority)
    finally:
        authority.shutdown()
        with open(os.path.join(OUT, "attack-lines.txt"), "w") as f:
            f.write("\n".join(LINES) + "\n")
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
    a_signing_that_would_not_verify(signing, signed)
    interrupted_replacements(signed, unsigned)
    typed_on_a_terminal(signing, pin)
    made, zips = release(dict(signing, VANTREL_TIMESTAMP_URL=""), ["--sign", "untimestamped"],
                         os.path.join(OUT, "untimestamped"))
    expect("without a timestamp authority: signed, and said to carry no timestamp", made.returncode == 0
           and zips == BOTH and "no timestamp" in made.stderr, made.stderr[-500:])
    verified(signed, unsigned)
    on_another_machine(signed, unsigned)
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
    expect("osslsigncode given exactly the code-signing certificate and its chain, not the file named",
           re.search(r"^-certs\n/\S*/signing-chain\.pem$", called, re.M)
           and not re.search(r"^-certs\n" + re.escape(signing["VANTREL_SIGN_CERTS"]) + "$", called, re.M),
           called[-2000:])
    expect("the trace covers the signing", "+ with_pin osslsigncode sign" in made.stderr, made.stderr[-2000:])
    expect("the PIN in the environment of no process of the release's session, its own shell's included, on no "
           "command line, in no output or trace",
           record("cmake") and "VANTREL_SIGN_KEY=" in record("cmake") and pin not in record("osslsigncode")
           + record("cmake") + made.stdout + made.stderr)
    expect("the release says what it builds and how long that takes",
           "building Vantrel.dll and vantrel-describe.exe" in made.stderr and "about half a minute" in made.stderr,
           made.stderr[-2000:])
    expect("the release checks its own signed zips as verify-release does",
           "checking the signed release as verify-release checks it" in made.stderr, made.stderr[-2000:])
    with zipfile.ZipFile(os.path.join(signed, ZIP)) as s, zipfile.ZipFile(os.path.join(unsigned, ZIP)) as u:
        expect("the same layout", s.namelist() == u.namelist(), s.namelist())
        for name in ("README.txt", "LICENSE.txt", "BUILDINFO.txt"):
            expect(f"the same {name}", s.read(name) == u.read(name))
        for name in BINARIES:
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
    made, _ = release(signing, ["/proc/nope"], "/proc/nope", fresh=False)
    expect("an OUT that cannot be made: one line before anything is built",
           made.returncode == 1 and made.stderr.splitlines() == [
               "scripts/release: OUT: /proc/nope cannot be made: /proc takes no new folder (No such file or directory)"]
           and not record("cmake"), made.stderr)


def failures_before_the_build(signing, pin, signed):
    """Each ends the release in one line before anything is built or signed,
    and leaves OUT, which holds a release and a file of the maker's, as it was."""
    out = os.path.join(OUT, "kept")
    shutil.rmtree(out, ignore_errors=True)
    made, _ = release(signing, ["--sign", out], out)
    expect("a signed release to keep", made.returncode == 0, made.stderr[-1000:])
    with open(os.path.join(out, "notes.txt"), "w") as f:
        f.write("the maker's own file\n")
    before = snapshot(out)
    wrong, in_uri = secrets.token_hex(8), secrets.token_hex(4)
    no_pin = {k: v for k, v in signing.items() if k != "VANTREL_SIGN_PIN"}
    no_module = {k: v for k, v in signing.items() if k != "VANTREL_SIGN_PKCS11_MODULE"}
    key = signing["VANTREL_SIGN_KEY"]
    changed = os.path.join(SOURCE, "README.md")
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
            ("a TLS server certificate for the maker's key first in the certificate file",
             dict(signing, VANTREL_SIGN_CERTS=os.path.join(PKI, "server-first.pem")),
             "holds certificates that are not of the chain of the code-signing certificate 'Brellwick Test Signer': "
             "'Brellwick Test Signer' (a TLS server certificate, for the same key as the code-signing certificate)"),
            ("an expired certificate", dict(signing, VANTREL_SIGN_CERTS=os.path.join(PKI, "expired.pem")),
             "the certificate 'Brellwick Test Signer' expired on"),
            ("a missing PKCS#11 module", dict(signing, VANTREL_SIGN_PKCS11_MODULE="/nonexistent/module.so"),
             "VANTREL_SIGN_PKCS11_MODULE: no readable file /nonexistent/module.so"),
            ("no PKCS#11 module named", no_module,
             "VANTREL_SIGN_PKCS11_MODULE is not set: name the token's PKCS#11 module, a shared library"),
            ("a PIN in the key's URI", dict(signing, VANTREL_SIGN_KEY=key + ";pin-value=" + in_uri), "holds a PIN"),
            ("uncommitted changes", signing, "the working tree has changes that are not committed")):
        clear_records()
        if name == "uncommitted changes":
            with open(changed, "a") as f:
                f.write("\nA change not committed.\n")
        try:
            made, _ = release(env, [out, "--sign"], out, fresh=False)
        finally:
            if name == "uncommitted changes":
                git("-C", SOURCE, "checkout", "--quiet", "--", "README.md")
        said = [line for line in made.stderr.splitlines() if not line.startswith(CHECKING)]
        if name.startswith("a TLS server"):
            LINES.append(f"the server-certificate release: {said}; OUT untouched: {snapshot(out) == before}")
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
           and "timestamp authority" in said[-1] and "HTTP 503" in said[-1] and record("cmake")
           and snapshot(out) == before, made.stderr[-1500:])


def a_signing_that_would_not_verify(signing, signed):
    """osslsigncode that nests another signature into what it signs: the
    release's own check refuses the signed zips in one line, and OUT keeps
    what it held."""
    out = os.path.join(OUT, "kept")
    before = snapshot(out)
    nesting = make_shims("nesting-shim", nesting=True)
    clear_records()
    made, _ = release(dict(signing, PATH=nesting + os.pathsep + os.environ["PATH"]), ["--sign", out], out,
                      fresh=False)
    said = made.stderr.splitlines()
    LINES.append(f"a signing that would not verify: {said[-1:]}; OUT untouched: {snapshot(out) == before}")
    expect("a signing whose output would not verify: one line, after the signing, OUT as it was",
           made.returncode == 1 and said and said[-1].startswith(
               "scripts/release: --sign: the signed release would not verify, so nothing was written and OUT is as "
               "it was: Vantrel.dll: its signature carries an unsigned attribute 1.3.6.1.4.1.311.2.4.1 (a nested "
               "signature, by 'Brellwick Test Signer'") and snapshot(out) == before, made.stderr[-1500:])


KILLER = """
import os, runpy, signal, sys
count, at = [0], int(sys.argv[1])
CHANGES = {"os.mkdir", "os.symlink", "os.rename", "os.remove", "os.rmdir", "os.chmod", "os.link", "shutil.rmtree"}
def hook(event, args):
    if event == "open":
        mode, flags = args[1], args[2] or 0
        if not (isinstance(mode, str) and set(mode) & set("wax+")) and not flags & (os.O_WRONLY | os.O_RDWR):
            return
    elif event not in CHANGES:
        return
    count[0] += 1
    if count[0] == at:
        os.kill(os.getpid(), signal.SIGKILL)
sys.addaudithook(hook)
sys.argv = sys.argv[2:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


def pair_in(out):
    """The bytes of the two zips that OUT shows, each None where it shows none."""
    found = []
    for name in (ZIP, SYMBOLS):
        path = os.path.join(out, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found.append(f.read())
        else:
            found.append(None)
    return tuple(found)


def interrupted_replacements(signed, unsigned):
    """The step that puts the pair into OUT, killed before each change it
    makes to OUT, in turn: OUT shows the old pair or the new one, never one
    of each; from an OUT that held the pair as regular files (as releases
    before this one left it), and from an empty one."""
    new = [os.path.join(signed, ZIP), os.path.join(signed, SYMBOLS)]
    old = [os.path.join(unsigned, ZIP), os.path.join(unsigned, SYMBOLS)]
    new_pair = tuple(open(p, "rb").read() for p in new)
    old_pair = tuple(open(p, "rb").read() for p in old)
    script = os.path.join(SOURCE, "scripts", "release_files.py")
    out = os.path.join(OUT, "interrupted")
    for start in ("a pair made by scripts/release", "a pair of regular files", "nothing"):
        kills, step = 0, 0
        while True:
            step += 1
            shutil.rmtree(out, ignore_errors=True)
            if start == "a pair made by scripts/release":
                subprocess.run([script, "replace", out, *old], check=True)
            elif start == "a pair of regular files":
                os.makedirs(out)
                for path in old:
                    shutil.copy(path, out)
            before = pair_in(out)
            run = subprocess.run(["/usr/bin/python3", "-c", KILLER, str(step), script, "replace", out, *new],
                                 capture_output=True, text=True)
            shown = pair_in(out)
            allowed = (before, new_pair)
            expect(f"replacing {start}, killed before change {step}: the old pair or the new one",
                   shown in allowed, [None if s is None else len(s) for s in shown])
            if run.returncode != -signal.SIGKILL:
                expect(f"replacing {start}: done, the new pair", run.returncode == 0 and shown == new_pair,
                       run.stderr)
                break
            kills += 1
            if step > 50:
                expect(f"replacing {start}: ends", False)
                break
        LINES.append(f"interrupted replacement from {start}: killed at each of {kills} changes, each time OUT "
                     "held a whole pair, old or new")
        expect(f"replacing {start}: killed at several points", kills >= 3, kills)
        expect("an old pair to replace", start == "nothing" or before == old_pair)


def typed_on_a_terminal(signing, pin):
    """--sign after a relative OUT, a certificate file with the root first,
    and no VANTREL_SIGN_PIN: the release asks for the PIN on the terminal."""
    env = {k: v for k, v in signing.items() if k != "VANTREL_SIGN_PIN"}
    env["VANTREL_SIGN_CERTS"] = os.path.join(PKI, "root-first.pem")
    out = os.path.join(OUT, "typed")  # scripts/release runs in OUT
    shutil.rmtree(out, ignore_errors=True)
    status, said = on_terminal([RELEASE, "typed", "--sign"], env, pin)
    zips = zips_in(out)
    ok, verified_ = signed_and_timestamped(os.path.join(out, ZIP)) if zips == BOTH else (False, [])
    expect("--sign after a relative OUT, the root first in the certificate file, the PIN typed: a signed release "
           "in the current folder's OUT", status == 0 and zips == BOTH and ok, said + "\n".join(verified_))
    expect("the PIN asked for on the terminal, and not echoed",
           "PIN for the token 'vantrel-test' (not shown)" in said and pin not in said, said)


def extracted(zip_path, folder):
    """What unzip, 7z and bsdtar, each with its default options, extract as
    each binary: {tool: {name: bytes or None}}."""
    found = {}
    for tool, command in (("unzip", ["unzip", "-q"]), ("7z", ["7z", "x"]), ("bsdtar", ["bsdtar", "-xf"])):
        if not shutil.which(command[0]):
            continue
        where = os.path.join(folder, tool)
        shutil.rmtree(where, ignore_errors=True)
        os.makedirs(where)
        subprocess.run([*command, os.path.abspath(zip_path)], cwd=where, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=120)
        found[tool] = {}
        for name in BINARIES:
            path = os.path.join(where, name)
            found[tool][name] = open(path, "rb").read() if os.path.isfile(path) else None
    return found


def verified(signed, unsigned):
    """verify-release on the maker's release, and on each case of one table."""
    sys.path.insert(0, os.path.join(SOURCE, "tests"))
    sys.path.insert(0, os.path.join(SOURCE, "scripts"))
    import release_attacks
    import release_files
    signed_zip, unsigned_zip = os.path.join(signed, ZIP), os.path.join(unsigned, ZIP)
    # The maker's certificate and its chain, as the release page gives them.
    root, maker = os.path.join(PKI, "root.pem"), os.path.join(PKI, "signer-chain.pem")
    given = ["--signer", maker, "--unsigned", unsigned_zip, "--ca", root]

    def check(zip_path, *args, bounded=False):
        checked = verify(zip_path, *args, bounded=bounded)
        said = checked.stdout + checked.stderr
        expect(f"verify-release says nothing misleading ({os.path.relpath(zip_path, OUT)} {' '.join(args)})",
               not re.search(r"Traceback|Warning| of \?", said) and all(
                   line.startswith("verify-release: ") for line in said.splitlines() if not line.startswith("Try")),
               said)
        return checked

    checked = check(signed_zip, *given)
    LINES.append(f"the control, the maker's release: exit {checked.returncode}: {checked.stdout.splitlines()[-1:]}")
    expect("verify-release: the maker's release, VERIFIED with exit status 0",
           checked.returncode == 0 and "Vantrel.dll: signed by 'Brellwick Test Signer'" in checked.stdout
           and "timestamped" in checked.stdout and f"VERIFIED: this commit's build, signed by the certificate of "
           f"{maker}" in checked.stdout and f"{SYMBOLS}: this commit's build, byte for byte" in checked.stdout
           and not checked.stderr, checked.stdout + checked.stderr)
    with zipfile.ZipFile(signed_zip) as archive:
        entries = [(i.filename, archive.read(i)) for i in archive.infolist()]
        stamp = archive.infolist()[0].date_time
    maker_binaries = dict(entries)
    for tool, binaries in extracted(signed_zip, os.path.join(OUT, "extracted", "control")).items():
        expect(f"{tool} extracts the maker's binaries from the maker's release",
               all(binaries[n] == maker_binaries[n] for n in BINARIES))

    checked = check(signed_zip, "--unsigned", unsigned_zip, "--ca", root)
    expect("verify-release without --signer: a usage error", checked.returncode == 2
           and "--signer MAKER.pem is required" in checked.stderr, checked.stderr)
    checked = check(signed_zip, "--show-signers")
    expect("verify-release --show-signers: who signed, with the whole SHA-256, and never exit status 0",
           checked.returncode == 1 and re.search(r"Vantrel.dll: signed by 'Brellwick Test Signer', certificate SHA-256 "
                                                 r"[0-9A-F]{64}, thumbprint \(SHA-1\) [0-9A-F]{40}", checked.stdout)
           and "nothing was verified" in checked.stderr, checked.stdout + checked.stderr)
    for name, args, status, wanted in (
            ("--signer naming a file with no code-signing certificate: a usage error",
             ["--signer", root, "--unsigned", unsigned_zip, "--ca", root], 2, "no certificate in"),
            ("--signer naming the maker's certificate without its chain, which the signatures carry",
             ["--signer", os.path.join(PKI, "signer.pem"), "--unsigned", unsigned_zip, "--ca", root], 1,
             "Vantrel.dll: its signature carries a certificate that is not of the maker's chain given with --signer: "
             "'Vantrel Test Root'"),
            ("--no-timestamp, where the maker's signing put one", given + ["--no-timestamp"], 1,
             "Vantrel.dll: its signature carries a timestamp, where the maker's signing puts none")):
        checked = check(signed_zip, *args)
        LINES.append(f"{name}: exit {checked.returncode}: {checked.stderr.splitlines()[:1]}")
        expect(f"verify-release: {name}: exit status {status}, with its reason", checked.returncode == status
               and wanted in checked.stderr and "VERIFIED:" not in checked.stdout, checked.stdout + checked.stderr)

    with zipfile.ZipFile(unsigned_zip) as archive:
        unsigned_binaries = {n: archive.read(n) for n in BINARIES}
    other = {n: impostor_signs(unsigned_binaries[n]) for n in BINARIES}
    nested = impostor_signs(maker_binaries["Vantrel.dll"], nest=True)
    impostor_der = subprocess.run(["openssl", "x509", "-outform", "DER", "-in", os.path.join(PKI, "impostor.pem")],
                                  capture_output=True, check=True).stdout

    def as_release(changes):
        return release_files.zip_bytes([(n, changes.get(n, d)) for n, d in entries], stamp)

    def flipped(data):
        code = PeImage(data).sections[0][3]
        return data[:code + 100] + bytes([data[code + 100] ^ 0x01]) + data[code + 101:]

    folder = os.path.join(OUT, "not-the-maker")
    shutil.rmtree(folder, ignore_errors=True)
    cases = [(name, data, ZIP, given, 1, None) for name, data in
             release_attacks.zip_cases(open(signed_zip, "rb").read(), entries, stamp, other["Vantrel.dll"])]
    cases += [
        ("a second signature nested in the DLL", as_release({"Vantrel.dll": nested}), ZIP, given, 1,
         "Vantrel.dll: its signature carries an unsigned attribute 1.3.6.1.4.1.311.2.4.1 (a nested signature, by "
         "'Brellwick Test Signer'"),
        ("a second signature nested under an unknown unsigned attribute",
         as_release({"Vantrel.dll": release_attacks.renamed_nested(nested, unsigned_binaries["Vantrel.dll"])}), ZIP,
         given, 1, "Vantrel.dll: its signature carries an unsigned attribute 1.3.6.1.4.1.311.2.4.2"),
        ("an extra certificate in the signature",
         as_release({"Vantrel.dll": release_attacks.extra_certificate(maker_binaries["Vantrel.dll"], impostor_der)}),
         ZIP, given, 1, "Vantrel.dll: its signature carries a certificate that is not of the maker's chain"),
        ("a second signer", as_release({"Vantrel.dll": release_attacks.second_signer(maker_binaries["Vantrel.dll"],
                                                                                     other["Vantrel.dll"])}),
         ZIP, given, 1, "Vantrel.dll: its signature has 2 signers"),
        ("re-signed by another maker of the same name", as_release(other), ZIP, given, 1,
         "Vantrel.dll: signed by 'Brellwick Test Signer' (certificate SHA-256 "),
        ("binaries of two signers", as_release({"vantrel-describe.exe": other["vantrel-describe.exe"]}), ZIP, given, 1,
         "vantrel-describe.exe: signed by 'Brellwick Test Signer' (certificate SHA-256 "),
        ("a byte flipped in the DLL's code", as_release({"Vantrel.dll": flipped(maker_binaries["Vantrel.dll"])}),
         ZIP, given, 1, "Vantrel.dll: its signature was not made over this file"),
        ("the unsigned release", open(unsigned_zip, "rb").read(), ZIP, given, 1, "Vantrel.dll: not signed"),
        ("a root that was not given", open(signed_zip, "rb").read(), ZIP, given[:4], 1,
         "Vantrel.dll: its signature does not verify against the roots of /etc/ssl/certs/ca-certificates.crt"),
        ("the maker's zip under another version's name", open(signed_zip, "rb").read(), "Vantrel-0.9-win32.zip",
         given, 1, "its name Vantrel-0.9-win32.zip names version 0.9; this commit's build is version 1.0"),
        ("the maker's zip under a second download's name", open(signed_zip, "rb").read(), "Vantrel-1.0-win32 (1).zip",
         given, 0, None),
        ("a changed symbols zip", open(signed_zip, "rb").read(), ZIP, given, 1,
         f"{SYMBOLS}: differs from this commit's build"),
    ]
    # Signatures and timestamps holding other bytes than the maker's signing writes.
    cases += [(name, as_release({"Vantrel.dll": binary}), ZIP, given, 1, wanted) for name, binary, wanted in
              release_attacks.signature_cases(maker_binaries["Vantrel.dll"], maker_binaries["vantrel-describe.exe"],
                                              PKI, TIMESTAMPS[0])]
    cases += [(name, as_release({"Vantrel.dll": binary}), ZIP, given, 1,
               "Vantrel.dll: its signature is not attached as osslsigncode attaches it")
              for name, binary in release_attacks.attached_otherwise(maker_binaries["Vantrel.dll"])]
    # The record of another toolchain: judged after all else, and only then said so.
    record = maker_binaries[release_files.RECORD]
    package = re.search(rb" (\S+) \(= ([^)]*)\)", record.split(b"Installed-Build-Depends:")[1])
    newer = record.replace(b"(= " + package.group(2) + b")", b"(= " + package.group(2) + b"+1)", 1)
    good = open(signed_zip, "rb").read()
    cases += [
        ("another maker's DLL, and a record of the toolchain one package newer",
         as_release({"Vantrel.dll": other["Vantrel.dll"], release_files.RECORD: newer}), ZIP, given, 1,
         "Vantrel.dll: signed by 'Brellwick Test Signer' (certificate SHA-256 "),
        ("another maker's DLL, and a record one package newer as a local entry before the zip",
         release_attacks.shifted(as_release({"Vantrel.dll": other["Vantrel.dll"]}),
                                 release_attacks.local_entry(release_files.RECORD, newer, stamp)), ZIP, given, 1,
         f"an entry {release_files.RECORD} at byte 0 that its central directory does not list"),
        ("the maker's release with a record of the toolchain one package newer",
         as_release({release_files.RECORD: newer}), ZIP, given, 3, "the build cannot be compared here"),
        ("a lone local entry of 6.5 MB before the zip, deflated zeros said to unpack to 4 GiB",
         release_attacks.bomb(stamp) + good, ZIP, given, 1, "an entry pad.bin at byte 0 that its central directory"),
        ("an end record whose directory is larger than all before it", release_attacks.directory_too_large(good), ZIP,
         given, 1, "not a zip that scripts/release writes"),
        ("5,000 empty local entries before the zip", release_attacks.local_entry("x", b"", stamp) * 5000 + good, ZIP,
         given, 1, "more than 1,000 headers, which no release holds"),
    ]
    # Names of another version or platform than this build's.
    cases += [(f"the maker's zip named {name}", good, name, given, 1, f"its name {name} names ")
              for name in ("Vantrel-2-win32.zip", "Vantrel-10-win32.zip", "Vantrel-v2-win32.zip",
                           "Vantrel-1.0-2.0-win32.zip", "Vantrel-1.0-win32-x64.zip", "Vantrel-1.0-win32-arm64.zip")]
    for number, (name, data, file_name, args, status, wanted) in enumerate(cases):
        case = os.path.join(folder, f"{number:02d}")
        os.makedirs(case)
        path = os.path.join(case, file_name)
        with open(path, "wb") as f:
            f.write(data)
        if name == "a changed symbols zip":
            symbols = bytearray(open(os.path.join(signed, SYMBOLS), "rb").read())
            symbols[100] ^= 1
            with open(os.path.join(case, SYMBOLS), "wb") as f:
                f.write(symbols)
        checked = check(path, *args, bounded=True)
        expect(f"verify-release: {name}: judged within a minute (in 1 GiB)", checked.seconds < 60, checked.seconds)
        if "private-use" in name:
            shown = check(path, "--show-signers", bounded=True)
            expect(f"verify-release --show-signers: {name}: who signed, exit status 1", shown.returncode == 1, shown)
        refusals = [line for line in checked.stderr.splitlines() if not line.endswith(":")]
        took = extracted(path, case)
        takes = ", ".join(f"{tool}: " + " ".join(
            f"{n} {'maker' if b == maker_binaries[n] else 'none' if b is None else 'OTHER'}" for n, b in found.items())
            for tool, found in took.items())
        shown = refusals[:1] if refusals else checked.stdout.splitlines()[-1:]
        LINES.append(f"{name}: exit {checked.returncode}: {shown} [extracted: {takes}]")
        if status == 0:
            expect(f"verify-release: {name}: VERIFIED, the name reported", checked.returncode == 0
                   and f"its name {file_name} is not the release's, {ZIP}" in checked.stdout,
                   checked.stdout + checked.stderr)
            continue
        if status == CANNOT_COMPARE:
            expect(f"verify-release: {name}: cannot be compared here, exit status 3, once all else is the maker's",
                   checked.returncode == 3 and wanted in checked.stderr and "Vantrel.dll: signed by 'Brellwick Test "
                   "Signer'" in checked.stdout and "VERIFIED" not in checked.stdout + checked.stderr,
                   checked.stdout + checked.stderr)
            continue
        expect(f"verify-release: {name}: NOT VERIFIED, exit status 1, with its reason",
               checked.returncode == 1 and refusals and refusals[-1] == "verify-release: NOT VERIFIED"
               and (wanted is None or wanted in checked.stderr) and "VERIFIED:" not in checked.stdout,
               checked.stdout + checked.stderr)
        other_bytes = any(b is not None and b != maker_binaries[n] for found in took.values() for n, b in found.items())
        if other_bytes:
            expect(f"{name}: an extractor takes other bytes than the maker's, and it is refused",
                   checked.returncode != 0)

    no_zip, cut, large = (os.path.join(folder, n) for n in ("no.zip", "cut.zip", "large.zip"))
    with open(no_zip, "w") as f:
        f.write("<html>Not Found</html>\n")
    with open(signed_zip, "rb") as f, open(cut, "wb") as c:
        c.write(f.read()[:50000])
    with open(large, "wb") as f:
        f.truncate((16 << 20) + 1)
    for name, path, reason in (("a file that is no zip", no_zip, "not a zip file"),
                               ("a zip cut short", cut, "a zip cut short"),
                               ("a file of 16 MiB and a byte", large, "more than any release zip holds")):
        checked = check(path, *given)
        LINES.append(f"{name}: exit {checked.returncode}: {checked.stderr.splitlines()}")
        expect(f"verify-release: {name}: one line, exit status 1", checked.returncode == 1 and not checked.stdout
               and checked.stderr.startswith(f"verify-release: {path}: ")
               and len(checked.stderr.splitlines()) == 1 and reason in checked.stderr, checked.stderr)

    checked = verify(signed_zip, "--signer", maker, "--ca", root)
    LINES.append(f"verify-release making its own unsigned release: exit {checked.returncode}: "
                 f"{checked.stdout.splitlines()[-1:]}")
    expect("verify-release: against the release it makes of this commit in a folder of its own, installing nothing",
           checked.returncode == 0 and "making the unsigned release of commit" in checked.stdout,
           checked.stdout + checked.stderr)


def on_another_machine(signed, unsigned):
    """verify-release where the toolchain differs by one package, and where
    something it needs is missing: each said so, with an exit status of its
    own, and nothing installed."""
    signed_zip, root = os.path.join(signed, ZIP), os.path.join(PKI, "root.pem")
    maker = os.path.join(PKI, "signer-chain.pem")
    shim = os.path.join(OUT, "machine-shim")
    shutil.rmtree(shim, ignore_errors=True)
    os.makedirs(shim)
    installs = os.path.join(shim, "installs.record")
    scripts = {
        "apt-get": f'#!/bin/sh\necho "apt-get $*" >> "{installs}"\nexit 1\n',
        "sudo": f'#!/bin/sh\necho "sudo $*" >> "{installs}"\nexit 1\n',
    }
    # dpkg-query with one package's version changed, its exit status kept.
    scripts["dpkg-query"] = ('#!/bin/bash\n/usr/bin/dpkg-query "$@" > "$0.out"; status=$?\n'
                             'sed "s/^binutils-mingw-w64-i686 .*/binutils-mingw-w64-i686 2.41-1/" "$0.out"\n'
                             'exit $status\n')
    for name, text in scripts.items():
        with open(os.path.join(shim, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(shim, name), 0o755)
    env = dict(os.environ, PATH=shim + os.pathsep + os.environ["PATH"])
    checked = verify(signed_zip, "--signer", maker, "--ca", root, env=env)
    LINES.append(f"a toolchain that differs by one package: exit {checked.returncode}: {checked.stderr.splitlines()}")
    expect("verify-release where one package of the toolchain differs: says which, that the build cannot be "
           "compared here, exit status 3, nothing built or installed",
           checked.returncode == 3 and "binutils-mingw-w64-i686: 2.40" in checked.stderr
           and "2.41-1 here" in checked.stderr and "the build cannot be compared here" in checked.stderr
           and "making the unsigned release" not in checked.stdout and not os.path.exists(installs),
           checked.stdout + checked.stderr)

    os.remove(os.path.join(shim, "dpkg-query"))
    with open(os.path.join(shim, "dpkg"), "w") as f:  # osslsigncode is not installed, as dpkg tells
        f.write('#!/bin/sh\n[ "$1 $2" = "-s osslsigncode" ] && exit 1\nexec /usr/bin/dpkg "$@"\n')
    os.chmod(os.path.join(shim, "dpkg"), 0o755)
    checked = verify(signed_zip, "--signer", maker, "--ca", root, env=env)
    LINES.append(f"something missing: exit {checked.returncode}: {checked.stderr.splitlines()}")
    expect("verify-release where osslsigncode is missing: names it and the command that installs it, exit status "
           "4, installs nothing", checked.returncode == 4 and "this machine lacks osslsigncode" in checked.stderr
           and "install-deps --release" in checked.stderr and not os.path.exists(installs),
           checked.stdout + checked.stderr)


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
