#!/usr/bin/python3
"""The checks that scripts/release --sign makes before it builds anything, so
that a signing that would fail fails at once, with its cause in one line:

  release_signing.py certificate CERTS
      the signing certificate of CERTS (PEM, or PKCS#7): the one certificate
      that is no CA and carries the Code Signing extended key usage, wherever
      it stands in the file, valid now, with every other certificate of the
      file one of those that issued it; prints its subject
  release_signing.py chain CERTS OUT
      writes into OUT (PEM) exactly the signing certificate and the
      certificates of CERTS that issued it, in that order: what osslsigncode
      puts into each signature
  release_signing.py token MODULE URI
      that MODULE loads as a PKCS#11 module and shows the token that URI
      names; prints 'label=' and, when the token asks for a PIN, 'pin=' with
      'needed', or 'final' when one more wrong PIN locks it
  release_signing.py key MODULE URI CERTS [PIN_SOURCE]
      logs in with the PIN read from descriptor 3 (PIN_SOURCE says where the
      user gave it), finds the private key that URI names and signs a test
      digest with it, which the signing certificate's public key must verify
  release_signing.py keyfile KEY CERTS [PIN_SOURCE]
      the same for a PEM key file; prints 'pin=needed' for an encrypted one
      when descriptor 3 is not open
  release_signing.py timestamp URL
      that the RFC 3161 timestamp authority at URL grants a timestamp to a
      request

Each failure is one line on standard error and exit status 1. The PIN is read
from descriptor 3 only, never from the arguments or the environment, and is
written nowhere. Certificates are read with asn1crypto, the token is reached
with PyKCS11 and signatures are checked with cryptography: Debian's
python3-asn1crypto, python3-pykcs11 and python3-cryptography, which
scripts/install-deps installs.

verify-release reads certificates with the same functions."""

import datetime
import hashlib
import os
import re
import secrets
import sys
import urllib.error
import urllib.parse
import urllib.request

try:
    from asn1crypto import cms, pem, tsp, x509
    from cryptography import x509 as crypto_x509
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
    from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature
except ImportError as e:  # named by the caller, with the command that installs it
    MISSING = e.name
else:
    MISSING = None

PROGRAM = "scripts/release"
LIBRARIES = {"asn1crypto": "python3-asn1crypto", "cryptography": "python3-cryptography",
             "PyKCS11": "python3-pykcs11"}


class Refused(Exception):
    """A check that failed; its text is the cause, in the user's terms."""


def missing_library(name):
    """What to say when Debian's library NAME cannot be imported."""
    package = LIBRARIES.get(name, name)
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        return (f"Debian's {package} is not seen by {sys.executable}: run this with Debian's Python, "
                f"/usr/bin/python3 (as its first line does)")
    return f"Debian's {package} is missing: install it with: {sudo()}apt-get install {package}"


def sudo():
    return "" if os.geteuid() == 0 else "sudo "


# Certificates ----------------------------------------------------------------


class Certificate:
    """One X.509 certificate."""

    def __init__(self, der):
        self.der = der
        self.x509 = x509.Certificate.load(der)
        subject = self.x509.subject.native
        self.name = subject.get("common_name") or self.x509.subject.human_friendly
        self.fingerprint = hashlib.sha256(der).hexdigest().upper()
        self.thumbprint = hashlib.sha1(der).hexdigest().upper()
        self.ca = bool(self.x509.ca)
        usage = self.x509.extended_key_usage_value
        self.usages = list(usage.native) if usage else []
        self.code_signing = "code_signing" in self.usages
        validity = self.x509["tbs_certificate"]["validity"]
        self.not_before = validity["not_before"].native
        self.not_after = validity["not_after"].native

    def __eq__(self, other):
        return isinstance(other, Certificate) and self.der == other.der

    def __hash__(self):
        return hash(self.der)

    def __str__(self):
        return f"'{self.name}' (certificate SHA-256 {self.fingerprint})"

    def issued(self, other):
        """Whether this certificate issued OTHER (by name, as a CA writes its
        own into what it issues, byte for byte, and key identifier)."""
        if self.x509.subject.dump() != other.x509.issuer.dump():
            return False
        wanted, own = other.x509.authority_key_identifier, self.x509.key_identifier
        return wanted is None or own is None or wanted == own

    def self_signed(self):
        return self.issued(self)

    def public_key(self):
        return crypto_x509.load_der_x509_certificate(self.der).public_key()

    def kind(self):
        """What it is for, in a few words."""
        if self.ca:
            return "a CA"
        if self.code_signing:
            return "for code signing"
        if "server_auth" in self.usages:
            return "a TLS server certificate"
        return "for " + (", ".join(self.usages) or "no stated use")

    def validity(self):
        """Why the certificate is not valid now, or None."""
        now = datetime.datetime.now(datetime.timezone.utc)
        if self.not_before > now:
            return f"is valid only from {self.not_before:%Y-%m-%d %H:%M:%S} UTC"
        if self.not_after <= now:
            return f"expired on {self.not_after:%Y-%m-%d %H:%M:%S} UTC"
        return None


def read_certificates(path):
    """The certificates of a PEM file (in any order, with any text between
    them), of a PKCS#7 file (PEM or DER) or of one DER certificate."""
    with open(path, "rb") as f:
        data = f.read()
    ders = []
    if pem.detect(data):
        for kind, _, der in pem.unarmor(data, multiple=True):
            if kind == "CERTIFICATE":
                ders.append(der)
            elif kind in ("PKCS7", "CMS"):
                ders += pkcs7_certificates(der)
    else:
        try:
            x509.Certificate.load(data, strict=True).native
            ders.append(data)
        except (ValueError, TypeError):
            ders += pkcs7_certificates(data)
    found = []
    for der in ders:
        try:
            certificate = Certificate(der)
            certificate.x509.native  # read whole: a damaged one is left out
            found.append(certificate)
        except (ValueError, TypeError):
            pass
    return found


def pkcs7_certificates(der):
    try:
        content = cms.ContentInfo.load(der)
        if content["content_type"].native != "signed_data":
            return []
        return [c.chosen.dump() for c in content["content"]["certificates"] or [] if c.name == "certificate"]
    except (ValueError, TypeError):
        return []


def chain_of(signer, certificates):
    """The signer and the certificates among CERTIFICATES that issued it, in
    order up to a self-signed one or the last found."""
    chain = [signer]
    while not chain[-1].self_signed():
        issuer = next((c for c in certificates if c not in chain and c.issued(chain[-1])), None)
        if issuer is None:
            break
        chain.append(issuer)
    return chain


def signing_certificate(path, role="VANTREL_SIGN_CERTS"):
    """The certificate of the file that signs code: no CA, with the Code
    Signing extended key usage."""
    try:
        certificates = read_certificates(path)
    except OSError as e:
        raise Refused(f"{role}: cannot read {path}: {e.strerror}")
    if not certificates:
        raise Refused(f"{role}: {path} holds no certificate (PEM, or PKCS#7)")
    signers = [c for c in certificates if c.code_signing and not c.ca]
    if len(signers) > 1:
        names = ", ".join(f"'{c.name}'" for c in signers)
        raise Refused(f"{role}: {path} holds {len(signers)} code-signing certificates ({names}): "
                      "keep the one to sign with and its chain")
    if not signers:
        names = ", ".join(f"'{c.name}' ({c.kind()})" for c in certificates)
        raise Refused(f"{role}: no certificate in {path} is for code signing (none that is no CA carries the "
                      f"Code Signing extended key usage): {names}")
    return signers[0]


def signing_chain(path):
    """The signing certificate of the file and its chain; any other
    certificate in the file is refused, since osslsigncode might sign with
    it or put it into the signature."""
    signer = signing_certificate(path)
    certificates = read_certificates(path)
    chain = chain_of(signer, certificates)
    others = [c for c in certificates if c not in chain]
    if others:
        same_key = [c for c in others if c.x509.public_key.dump() == signer.x509.public_key.dump()]
        shown = ", ".join(f"'{c.name}' ({c.kind()}"
                          + (", for the same key as the code-signing certificate" if c in same_key else "") + ")"
                          for c in others)
        raise Refused(f"VANTREL_SIGN_CERTS: {path} holds certificates that are not of the chain of the code-signing "
                      f"certificate '{signer.name}': {shown}: keep only that certificate and those that issued it")
    return chain


def as_pem(certificate):
    return pem.armor("CERTIFICATE", certificate.der).decode()


# PKCS#11, through PyKCS11 ------------------------------------------------------

# DigestInfo of SHA-256 (PKCS #1), before the digest itself.
SHA256_DIGEST_INFO = bytes.fromhex("3031300d060960864801650304020105000420")


def pkcs11_uri(uri):
    """The attributes of a PKCS#11 URI (RFC 7512), percent-decoded to bytes."""
    path = uri[len("pkcs11:"):].split("?", 1)[0]
    attributes = {}
    for part in filter(None, path.split(";")):
        name, _, value = part.partition("=")
        attributes[name] = urllib.parse.unquote_to_bytes(value)
    return attributes


class Token:
    """A PKCS#11 module, and the token of it that a URI names."""

    def __init__(self, module, uri):
        import PyKCS11
        self.p11 = PyKCS11
        self.module, self.uri = module, uri
        self.attributes = pkcs11_uri(uri)
        self.library = PyKCS11.PyKCS11Lib()
        try:
            self.library.load(module)
        except PyKCS11.PyKCS11Error as e:
            raise Refused(f"VANTREL_SIGN_PKCS11_MODULE: {module} does not load as a PKCS#11 module ({e})")
        self.slot, self.info = self._find_token()
        self.label = self.info.label.strip()
        self.session = None

    def _find_token(self):
        wanted = {"token": "label", "manufacturer": "manufacturerID", "model": "model", "serial": "serialNumber"}
        seen = []
        for slot in self.library.getSlotList(tokenPresent=True):
            try:
                info = self.library.getTokenInfo(slot)
            except self.p11.PyKCS11Error:
                continue
            if info.flags & self.p11.CKF_TOKEN_INITIALIZED:
                seen.append(info.label.strip())
            if all(getattr(info, field).strip().encode() == self.attributes[key]
                   for key, field in wanted.items() if key in self.attributes) and \
                    ("slot-id" not in self.attributes or self.attributes["slot-id"] == str(slot).encode()):
                return slot, info
        if "token" in self.attributes:
            named = f"no token labelled '{self.attributes['token'].decode(errors='replace')}'"
        else:
            named = "no token that VANTREL_SIGN_KEY names"
        shown = ", ".join(f"'{label}'" for label in seen) if seen else "none: is the token plugged in?"
        raise Refused(f"{named} is present; the module {os.path.basename(self.module)} shows {shown}")

    def pin_needed(self):
        if self.info.flags & self.p11.CKF_USER_PIN_LOCKED:
            raise Refused(f"the PIN of the token '{self.label}' is locked (too many wrong PINs): "
                          "unlock it with the token's own tools")
        if not self.info.flags & self.p11.CKF_LOGIN_REQUIRED:
            return None
        return "final" if self.info.flags & self.p11.CKF_USER_PIN_FINAL_TRY else "needed"

    def log_in(self, pin, source):
        p11 = self.p11
        self.session = self.library.openSession(self.slot, p11.CKF_SERIAL_SESSION)
        if pin is None:
            return
        try:
            self.session.login(pin)
        except p11.PyKCS11Error as e:
            refused = {p11.CKR_PIN_INCORRECT: "PIN incorrect", p11.CKR_PIN_INVALID: "PIN invalid",
                       p11.CKR_PIN_LEN_RANGE: "PIN of a length the token does not take"}
            if e.value in refused:
                raise Refused(f"the token '{self.label}' refused the PIN {source} ({refused[e.value]})")
            if e.value == p11.CKR_PIN_LOCKED:
                raise Refused(f"the PIN of the token '{self.label}' is locked (too many wrong PINs): "
                              "unlock it with the token's own tools")
            if e.value == p11.CKR_PIN_EXPIRED:
                raise Refused(f"the PIN of the token '{self.label}' has expired: set a new one with the token's "
                              "own tools")
            if e.value != p11.CKR_USER_ALREADY_LOGGED_IN:
                raise Refused(f"the token '{self.label}' refused the login ({e})")

    def private_keys(self, template):
        return self.session.findObjects([(self.p11.CKA_CLASS, self.p11.CKO_PRIVATE_KEY), *template])

    def attribute(self, key, kind):
        return self.session.getAttributeValue(key, [kind])[0]

    def sign(self, key, mechanism, data):
        return bytes(self.session.sign(key, data, self.p11.Mechanism(mechanism, None)))

    def close(self):
        if self.session is not None:
            try:
                self.session.logout()
            except self.p11.PyKCS11Error:
                pass
            self.session.closeSession()


def belongs(certificate, signature, data, where, scheme):
    """Whether the certificate's public key verifies a signature of data."""
    key = certificate.public_key()
    try:
        if isinstance(key, rsa.RSAPublicKey) and scheme == "rsa":
            key.verify(signature, data, padding.PKCS1v15(), hashes.SHA256())
        elif isinstance(key, ec.EllipticCurvePublicKey) and scheme == "ec":
            key.verify(signature, data, ec.ECDSA(hashes.SHA256()))
        else:
            raise InvalidSignature
    except InvalidSignature:
        raise Refused(f"{where} is not the key of the certificate '{certificate.name}' in VANTREL_SIGN_CERTS: "
                      "the two do not belong together")


def check_key(module, uri, certs, pin, source):
    certificate = signing_certificate(certs)
    token = Token(module, uri)
    p11 = token.p11
    try:
        token.log_in(pin, source)
        template = []
        for key, kind in (("object", p11.CKA_LABEL), ("id", p11.CKA_ID)):
            if key in token.attributes:
                value = token.attributes[key]
                template.append((kind, value.decode(errors="replace") if kind == p11.CKA_LABEL else tuple(value)))
        keys = token.private_keys(template)
        named = " ".join(([f"labelled '{token.attributes['object'].decode(errors='replace')}'"]
                          if "object" in token.attributes else []) +
                         ([f"of id {token.attributes['id'].hex()}"] if "id" in token.attributes else []))
        if not keys:
            labels = [token.attribute(k, p11.CKA_LABEL) for k in token.private_keys([])]
            held = ", ".join(f"'{label}'" for label in labels) if labels else "none"
            raise Refused(f"the token '{token.label}' holds no private key {named} (its private keys: {held})")
        if len(keys) > 1:
            raise Refused(f"the token '{token.label}' holds {len(keys)} private keys that VANTREL_SIGN_KEY names: "
                          "add the key's id= or object= to tell them apart")
        data = secrets.token_bytes(32)
        digest = hashlib.sha256(data).digest()
        kind = token.attribute(keys[0], p11.CKA_KEY_TYPE)
        where = f"the key {named} on the token '{token.label}'".replace("  ", " ")
        if kind == p11.CKK_RSA:
            belongs(certificate, token.sign(keys[0], p11.CKM_RSA_PKCS, SHA256_DIGEST_INFO + digest), data, where,
                    "rsa")
        elif kind == p11.CKK_EC:
            raw = token.sign(keys[0], p11.CKM_ECDSA, digest)
            half = len(raw) // 2
            signature = encode_dss_signature(int.from_bytes(raw[:half], "big"), int.from_bytes(raw[half:], "big"))
            belongs(certificate, signature, data, where, "ec")
        # neither RSA nor EC: osslsigncode says whether it signs
    finally:
        token.close()


def load_key_file(key, pin):
    with open(key, "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=pin)


def check_key_file(key, certs, pin, source):
    certificate = signing_certificate(certs)
    try:
        private = load_key_file(key, pin)
    except TypeError:  # a password given for a key that has none, or none for one that has
        if pin is None:
            raise Refused(f"VANTREL_SIGN_KEY: the key file {key} is encrypted and no password was given")
        private = load_key_file(key, None)
    except ValueError:
        if pin is not None:
            raise Refused(f"VANTREL_SIGN_KEY: the key file {key} does not open with the password {source}, "
                          "or is no private key")
        raise Refused(f"VANTREL_SIGN_KEY: {key} is no private key in PEM")
    except OSError as e:
        raise Refused(f"VANTREL_SIGN_KEY: cannot read {key}: {e.strerror}")
    data = secrets.token_bytes(32)
    if isinstance(private, rsa.RSAPrivateKey):
        belongs(certificate, private.sign(data, padding.PKCS1v15(), hashes.SHA256()), data, f"the key in {key}",
                "rsa")
    elif isinstance(private, ec.EllipticCurvePrivateKey):
        belongs(certificate, private.sign(data, ec.ECDSA(hashes.SHA256())), data, f"the key in {key}", "ec")


def key_file_encrypted(key):
    try:
        load_key_file(key, None)
    except TypeError:
        return True
    except (ValueError, OSError):
        pass
    return False


def check_timestamp(url):
    """One RFC 3161 request to the authority, which must grant it."""
    request = tsp.TimeStampReq({
        "version": 1,
        "message_imprint": {"hash_algorithm": {"algorithm": "sha256"},
                            "hashed_message": hashlib.sha256(secrets.token_bytes(32)).digest()},
        "nonce": int.from_bytes(secrets.token_bytes(8), "big"), "cert_req": True})
    posted = urllib.request.Request(url, data=request.dump(), headers={"Content-Type": "application/timestamp-query"})
    where = f"the timestamp authority {url} (VANTREL_TIMESTAMP_URL)"
    try:
        with urllib.request.urlopen(posted, timeout=30) as answer:
            reply = answer.read()
            kind = answer.headers.get_content_type()
    except urllib.error.HTTPError as e:
        raise Refused(f"{where} answered HTTP {e.code} {e.reason}, and no timestamp")
    except (urllib.error.URLError, OSError, ValueError) as e:
        reason = getattr(e, "reason", e)
        reason = getattr(reason, "strerror", None) or str(reason)
        raise Refused(f"{where} does not answer: {reason}")
    if kind != "application/timestamp-reply":
        raise Refused(f"{where} answered with {kind}, not with a timestamp (application/timestamp-reply)")
    try:
        response = tsp.TimeStampResp.load(reply)
        status = response["status"]["status"].native
        text = "; ".join(response["status"]["status_string"].native or [])
        token = response["time_stamp_token"]
    except (ValueError, TypeError, KeyError):
        raise Refused(f"{where} answered with no RFC 3161 timestamp reply")
    if status not in ("granted", "granted_with_mods"):
        raise Refused(f"{where} refused the request: {status}" + (f", {text}" if text else ""))
    if token.native is None or token["content_type"].native != "signed_data":
        raise Refused(f"{where} granted the request but sent no timestamp")


def read_pin():
    """The PIN from descriptor 3, or None when it is not open."""
    try:
        chunks = []
        while chunk := os.read(3, 4096):
            chunks.append(chunk)
        os.close(3)
        return b"".join(chunks)
    except OSError:
        return None


def main(args):
    command = args[0] if args else ""
    if MISSING:
        print(f"{PROGRAM}: --sign: {missing_library(MISSING)}", file=sys.stderr)
        return 1
    try:
        if command == "certificate" and len(args) == 2:
            certificate = signing_chain(args[1])[0]
            why = certificate.validity()
            if why:
                raise Refused(f"VANTREL_SIGN_CERTS: the certificate '{certificate.name}' {why}")
            print(certificate.name)
        elif command == "chain" and len(args) == 3:
            with open(args[2], "w") as f:
                f.write("".join(as_pem(c) for c in signing_chain(args[1])))
        elif command == "token" and len(args) == 3:
            token = Token(args[1], args[2])
            print(f"label={token.label}")
            needed = token.pin_needed()
            if needed:
                print(f"pin={needed}")
        elif command == "key" and len(args) in (4, 5):
            source = args[4] if len(args) == 5 else "given"
            check_key(args[1], args[2], args[3], read_pin(), source)
        elif command == "keyfile" and len(args) in (3, 4):
            pin = read_pin()
            if pin is None and key_file_encrypted(args[1]):
                print("pin=needed")
                return 0
            source = args[3] if len(args) == 4 else "given"
            check_key_file(args[1], args[2], pin, source)
        elif command == "timestamp" and len(args) == 2:
            check_timestamp(args[1])
        else:
            print(__doc__.split("\n\n")[1], file=sys.stderr)
            return 2
    except Refused as e:
        print(f"{PROGRAM}: --sign: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
