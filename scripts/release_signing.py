#!/usr/bin/env python3
"""The checks that scripts/release --sign makes before it builds anything, so
that a signing that would fail fails at once, with its cause in one line:

  release_signing.py certificate CERTS
      the signing certificate of CERTS (PEM, or PKCS#7): the one certificate
      that is no CA and carries the Code Signing extended key usage, wherever
      it stands in the file, and valid now; prints its subject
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
written nowhere.

verify-release reads certificates with the same functions."""

import calendar
import ctypes
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

PROGRAM = "scripts/release"


class Refused(Exception):
    """A check that failed; its text is the cause, in the user's terms."""


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True)


# Certificates ----------------------------------------------------------------


class Certificate:
    """One X.509 certificate, as openssl reads it."""

    def __init__(self, pem):
        self.pem = pem
        shown = openssl("x509", "-noout", "-subject", "-nameopt", "oneline,-esc_msb", "-dates", "-fingerprint",
                        "-sha256", "-ext", "basicConstraints,extendedKeyUsage", data=pem.encode())
        text = shown.stdout.decode(errors="replace")
        self.readable = shown.returncode == 0
        self.subject = first(r"^subject=(.*)$", text)
        self.name = first(r"\bCN = ([^,]*)", self.subject) or self.subject
        self.not_before = first(r"^notBefore=(.*)$", text)
        self.not_after = first(r"^notAfter=(.*)$", text)
        self.fingerprint = first(r"Fingerprint=(.*)$", text).replace(":", "")
        self.ca = bool(re.search(r"^\s*CA:TRUE", text, re.M))
        usage = re.search(r"Extended Key Usage:.*\n\s*(.*)$", text, re.M)
        self.code_signing = bool(usage and "Code Signing" in usage.group(1))

    def der(self):
        return openssl("x509", "-outform", "DER", data=self.pem.encode()).stdout

    def public_key(self):
        return openssl("x509", "-noout", "-pubkey", data=self.pem.encode()).stdout

    def validity(self):
        """Why the certificate is not valid now, or None."""
        now = time.time()
        if self.not_before and _gmt(self.not_before) > now:
            return f"is valid only from {self.not_before}"
        if self.not_after and _gmt(self.not_after) <= now:
            return f"expired on {self.not_after}"
        return None


def first(pattern, text, default=""):
    """The first group of the first line of `text` that `pattern` matches, stripped."""
    found = re.search(pattern, text, re.M)
    return found.group(1).strip() if found else default


def _gmt(text):
    return calendar.timegm(time.strptime(text, "%b %d %H:%M:%S %Y GMT"))


def read_certificates(path):
    """The certificates of a PEM file (in any order, with any text between
    them), of a PKCS#7 file (PEM or DER) or of one DER certificate."""
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("latin-1")
    pems = re.findall(r"-----BEGIN CERTIFICATE-----.+?-----END CERTIFICATE-----", text, re.S)
    if not pems:
        for args in (("pkcs7", "-print_certs"), ("pkcs7", "-inform", "DER", "-print_certs"),
                     ("x509", "-inform", "DER")):
            converted = openssl(*args, data=data)
            if converted.returncode == 0:
                pems = re.findall(r"-----BEGIN CERTIFICATE-----.+?-----END CERTIFICATE-----",
                                  converted.stdout.decode("latin-1"), re.S)
                if pems:
                    break
    certificates = [Certificate(pem + "\n") for pem in pems]
    return [c for c in certificates if c.readable]


def signing_certificate(path, role="VANTREL_SIGN_CERTS"):
    """The certificate of the file that signs code: no CA, with the Code
    Signing extended key usage. A file of one certificate gives that one."""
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
        names = ", ".join(f"'{c.name}'" for c in certificates)
        raise Refused(f"{role}: no certificate in {path} is for code signing (none that is no CA carries the "
                      f"Code Signing extended key usage): {names}")
    return signers[0]


# PKCS#11, through the module's function list ---------------------------------

CK_ULONG = ctypes.c_ulong
CKF_SERIAL_SESSION = 0x4
CKF_LOGIN_REQUIRED = 0x4
CKF_TOKEN_INITIALIZED = 0x400
CKF_USER_PIN_FINAL_TRY = 0x20000
CKF_USER_PIN_LOCKED = 0x40000
CKU_USER = 1
CKO_PRIVATE_KEY = 3
CKA_CLASS, CKA_LABEL, CKA_ID, CKA_KEY_TYPE = 0x0, 0x3, 0x102, 0x100
CKK_RSA, CKK_EC = 0x0, 0x3
CKM_RSA_PKCS, CKM_ECDSA = 0x1, 0x1041
CKR_OK = 0
CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191
CKR_USER_ALREADY_LOGGED_IN = 0x100
PIN_REFUSED = {0xA0: "PIN incorrect", 0xA1: "PIN invalid", 0xA2: "PIN of a length the token does not take"}
PIN_LOCKED, PIN_EXPIRED = 0xA4, 0xA3
# The functions of CK_FUNCTION_LIST, in its order, up to the last one used.
FUNCTIONS = ["C_Initialize", "C_Finalize", "C_GetInfo", "C_GetFunctionList", "C_GetSlotList", "C_GetSlotInfo",
             "C_GetTokenInfo", "C_GetMechanismList", "C_GetMechanismInfo", "C_InitToken", "C_InitPIN", "C_SetPIN",
             "C_OpenSession", "C_CloseSession", "C_CloseAllSessions", "C_GetSessionInfo", "C_GetOperationState",
             "C_SetOperationState", "C_Login", "C_Logout", "C_CreateObject", "C_CopyObject", "C_DestroyObject",
             "C_GetObjectSize", "C_GetAttributeValue", "C_SetAttributeValue", "C_FindObjectsInit", "C_FindObjects",
             "C_FindObjectsFinal", "C_EncryptInit", "C_Encrypt", "C_EncryptUpdate", "C_EncryptFinal",
             "C_DecryptInit", "C_Decrypt", "C_DecryptUpdate", "C_DecryptFinal", "C_DigestInit", "C_Digest",
             "C_DigestUpdate", "C_DigestKey", "C_DigestFinal", "C_SignInit", "C_Sign"]
# DigestInfo of SHA-256 (PKCS #1), before the digest itself.
SHA256_DIGEST_INFO = bytes.fromhex("3031300d060960864801650304020105000420")


class CK_VERSION(ctypes.Structure):
    _fields_ = [("major", ctypes.c_ubyte), ("minor", ctypes.c_ubyte)]


class CK_FUNCTION_LIST(ctypes.Structure):
    _fields_ = [("version", CK_VERSION)] + [(name, ctypes.c_void_p) for name in FUNCTIONS]


class CK_TOKEN_INFO(ctypes.Structure):
    _fields_ = [("label", ctypes.c_char * 32), ("manufacturerID", ctypes.c_char * 32), ("model", ctypes.c_char * 16),
                ("serialNumber", ctypes.c_char * 16), ("flags", CK_ULONG)] + \
               [(name, CK_ULONG) for name in ("ulMaxSessionCount", "ulSessionCount", "ulMaxRwSessionCount",
                                              "ulRwSessionCount", "ulMaxPinLen", "ulMinPinLen",
                                              "ulTotalPublicMemory", "ulFreePublicMemory", "ulTotalPrivateMemory",
                                              "ulFreePrivateMemory")] + \
               [("hardwareVersion", CK_VERSION), ("firmwareVersion", CK_VERSION), ("utcTime", ctypes.c_char * 16)]


class CK_ATTRIBUTE(ctypes.Structure):
    _fields_ = [("type", CK_ULONG), ("pValue", ctypes.c_void_p), ("ulValueLen", CK_ULONG)]


class CK_MECHANISM(ctypes.Structure):
    _fields_ = [("mechanism", CK_ULONG), ("pParameter", ctypes.c_void_p), ("ulParameterLen", CK_ULONG)]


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
        self.module, self.uri = module, uri
        self.attributes = pkcs11_uri(uri)
        try:
            library = ctypes.CDLL(module)
        except OSError as e:
            raise Refused(f"VANTREL_SIGN_PKCS11_MODULE: {module} does not load: {e}")
        try:
            get_list = library.C_GetFunctionList
        except AttributeError:
            raise Refused(f"VANTREL_SIGN_PKCS11_MODULE: {module} is no PKCS#11 module (it has no C_GetFunctionList)")
        functions = ctypes.POINTER(CK_FUNCTION_LIST)()
        get_list.restype = CK_ULONG
        self._check(get_list(ctypes.byref(functions)), "C_GetFunctionList")
        self.f = functions.contents
        status = self.call("C_Initialize", ctypes.c_void_p(None))
        if status not in (CKR_OK, CKR_CRYPTOKI_ALREADY_INITIALIZED):
            raise Refused(f"VANTREL_SIGN_PKCS11_MODULE: {module} does not start (C_Initialize: 0x{status:X})")
        self.slot, self.info = self._find_token()
        self.label = self.info.label.decode(errors="replace").rstrip()
        self.session = None

    def call(self, name, *args):
        """A function of the list; every argument is given as a ctypes value
        of its C type, or as a reference."""
        return ctypes.CFUNCTYPE(CK_ULONG)(getattr(self.f, name))(*args)

    def _check(self, status, what):
        if status != CKR_OK:
            raise Refused(f"the PKCS#11 module {self.module} failed in {what} (0x{status:X})")

    def _find_token(self):
        count = CK_ULONG(0)
        self._check(self.call("C_GetSlotList", ctypes.c_ubyte(1), ctypes.c_void_p(None), ctypes.byref(count)),
                    "C_GetSlotList")
        slots = (CK_ULONG * max(count.value, 1))()
        self._check(self.call("C_GetSlotList", ctypes.c_ubyte(1), slots, ctypes.byref(count)), "C_GetSlotList")
        wanted = {"token": "label", "manufacturer": "manufacturerID", "model": "model", "serial": "serialNumber"}
        seen = []
        for slot in slots[:count.value]:
            info = CK_TOKEN_INFO()
            if self.call("C_GetTokenInfo", CK_ULONG(slot), ctypes.byref(info)) != CKR_OK:
                continue
            if info.flags & CKF_TOKEN_INITIALIZED:
                seen.append(info.label.decode(errors="replace").rstrip())
            if all(getattr(info, field).rstrip(b" ") == self.attributes[key]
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
        if self.info.flags & CKF_USER_PIN_LOCKED:
            raise Refused(f"the PIN of the token '{self.label}' is locked (too many wrong PINs): "
                          "unlock it with the token's own tools")
        if not self.info.flags & CKF_LOGIN_REQUIRED:
            return None
        return "final" if self.info.flags & CKF_USER_PIN_FINAL_TRY else "needed"

    def log_in(self, pin, source):
        session = CK_ULONG(0)
        self._check(self.call("C_OpenSession", CK_ULONG(self.slot), CK_ULONG(CKF_SERIAL_SESSION),
                              ctypes.c_void_p(None), ctypes.c_void_p(None), ctypes.byref(session)), "C_OpenSession")
        self.session = session
        if pin is None:
            return
        status = self.call("C_Login", session, CK_ULONG(CKU_USER), ctypes.c_char_p(pin), CK_ULONG(len(pin)))
        if status in PIN_REFUSED:
            raise Refused(f"the token '{self.label}' refused the PIN {source} ({PIN_REFUSED[status]})")
        if status == PIN_LOCKED:
            raise Refused(f"the PIN of the token '{self.label}' is locked (too many wrong PINs): "
                          "unlock it with the token's own tools")
        if status == PIN_EXPIRED:
            raise Refused(f"the PIN of the token '{self.label}' has expired: set a new one with the token's own tools")
        if status not in (CKR_OK, CKR_USER_ALREADY_LOGGED_IN):
            self._check(status, "C_Login")

    def private_keys(self, template):
        """The handles of the private keys that match (type, bytes) pairs."""
        values = [ctypes.create_string_buffer(v, len(v)) for _, v in template]
        attributes = (CK_ATTRIBUTE * len(template))(
            *[CK_ATTRIBUTE(t, ctypes.cast(v, ctypes.c_void_p), len(v)) for (t, _), v in zip(template, values)])
        self._check(self.call("C_FindObjectsInit", self.session, attributes, CK_ULONG(len(template))),
                    "C_FindObjectsInit")
        handles, found = (CK_ULONG * 64)(), CK_ULONG(0)
        status = self.call("C_FindObjects", self.session, handles, CK_ULONG(64), ctypes.byref(found))
        self.call("C_FindObjectsFinal", self.session)
        self._check(status, "C_FindObjects")
        return list(handles[:found.value])

    def attribute(self, handle, kind):
        attribute = CK_ATTRIBUTE(kind, None, 0)
        if self.call("C_GetAttributeValue", self.session, CK_ULONG(handle), ctypes.byref(attribute),
                     CK_ULONG(1)) != CKR_OK or attribute.ulValueLen in (0, CK_ULONG(-1).value):
            return b""
        value = ctypes.create_string_buffer(attribute.ulValueLen)
        attribute.pValue = ctypes.cast(value, ctypes.c_void_p)
        self.call("C_GetAttributeValue", self.session, CK_ULONG(handle), ctypes.byref(attribute), CK_ULONG(1))
        return value.raw[:attribute.ulValueLen]

    def sign(self, handle, mechanism, data):
        self._check(self.call("C_SignInit", self.session, ctypes.byref(CK_MECHANISM(mechanism, None, 0)),
                              CK_ULONG(handle)), "C_SignInit")
        length = CK_ULONG(0)
        self._check(self.call("C_Sign", self.session, ctypes.c_char_p(data), CK_ULONG(len(data)),
                              ctypes.c_void_p(None), ctypes.byref(length)), "C_Sign")
        signature = ctypes.create_string_buffer(length.value)
        self._check(self.call("C_Sign", self.session, ctypes.c_char_p(data), CK_ULONG(len(data)), signature,
                              ctypes.byref(length)), "C_Sign")
        return signature.raw[:length.value]

    def close(self):
        if self.session is not None:
            self.call("C_Logout", self.session)
            self.call("C_CloseSession", self.session)
        self.call("C_Finalize", ctypes.c_void_p(None))


def der_length(n):
    return bytes([n]) if n < 0x80 else bytes([0x80 | len(n.to_bytes((n.bit_length() + 7) // 8, "big"))]) + \
        n.to_bytes((n.bit_length() + 7) // 8, "big")


def ecdsa_der(raw):
    """A PKCS#11 ECDSA signature (r and s, each of half the length) as the
    DER sequence that openssl verifies."""
    half = len(raw) // 2
    integers = b""
    for part in (raw[:half], raw[half:]):
        part = part.lstrip(b"\0") or b"\0"
        if part[0] & 0x80:
            part = b"\0" + part
        integers += b"\x02" + der_length(len(part)) + part
    return b"\x30" + der_length(len(integers)) + integers


def belongs(certificate, signature, data, where):
    """Whether the certificate's public key verifies a signature of data."""
    with tempfile.TemporaryDirectory() as work:
        paths = {}
        for name, content in (("key.pem", certificate.public_key()), ("signature", signature), ("data", data)):
            paths[name] = os.path.join(work, name)
            with open(paths[name], "wb") as f:
                f.write(content)
        checked = openssl("dgst", "-sha256", "-verify", paths["key.pem"], "-signature", paths["signature"],
                          paths["data"])
    if checked.returncode != 0:
        raise Refused(f"{where} is not the key of the certificate '{certificate.name}' in VANTREL_SIGN_CERTS: "
                      "the two do not belong together")


def check_key(module, uri, certs, pin, source):
    certificate = signing_certificate(certs)
    token = Token(module, uri)
    try:
        token.log_in(pin, source)
        template = [(CKA_CLASS, CK_ULONG(CKO_PRIVATE_KEY).value.to_bytes(ctypes.sizeof(CK_ULONG), sys.byteorder))]
        for key, kind in (("object", CKA_LABEL), ("id", CKA_ID)):
            if key in token.attributes:
                template.append((kind, token.attributes[key]))
        keys = token.private_keys(template)
        named = " ".join(([f"labelled '{token.attributes['object'].decode(errors='replace')}'"]
                          if "object" in token.attributes else []) +
                         ([f"of id {token.attributes['id'].hex()}"] if "id" in token.attributes else []))
        if not keys:
            labels = [token.attribute(h, CKA_LABEL).decode(errors="replace") for h in token.private_keys(template[:1])]
            held = ", ".join(f"'{label}'" for label in labels) if labels else "none"
            raise Refused(f"the token '{token.label}' holds no private key {named} (its private keys: {held})")
        if len(keys) > 1:
            raise Refused(f"the token '{token.label}' holds {len(keys)} private keys that VANTREL_SIGN_KEY names: "
                          "add the key's id= or object= to tell them apart")
        data = os.urandom(32)
        digest = hashlib.sha256(data).digest()
        kind = int.from_bytes(token.attribute(keys[0], CKA_KEY_TYPE), sys.byteorder)
        if kind == CKK_RSA:
            signature = token.sign(keys[0], CKM_RSA_PKCS, SHA256_DIGEST_INFO + digest)
        elif kind == CKK_EC:
            signature = ecdsa_der(token.sign(keys[0], CKM_ECDSA, digest))
        else:
            return  # neither RSA nor EC: osslsigncode says whether it signs
        belongs(certificate, signature, data, f"the key {named} on the token '{token.label}'".replace("  ", " "))
    finally:
        token.close()


def check_key_file(key, certs, pin, source):
    certificate = signing_certificate(certs)
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "data")
        with open(data, "wb") as f:
            f.write(os.urandom(32))
        read_pin, write_pin = os.pipe()
        os.write(write_pin, (pin or b"") + b"\n")
        os.close(write_pin)
        signed = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, "-passin", f"fd:{read_pin}", data],
                                capture_output=True, pass_fds=(read_pin,), stdin=subprocess.DEVNULL)
        os.close(read_pin)
        if signed.returncode != 0:
            said = signed.stderr.decode(errors="replace")
            if pin is not None and re.search(r"bad decrypt|maybe wrong password|unable to load", said, re.I):
                raise Refused(f"VANTREL_SIGN_KEY: the key file {key} does not open with the password {source}")
            raise Refused(f"VANTREL_SIGN_KEY: {key} is no private key that openssl reads")
        with open(data, "rb") as f:
            belongs(certificate, signed.stdout, f.read(), f"the key in {key}")


def key_file_encrypted(key):
    try:
        with open(key, "rb") as f:
            return b"ENCRYPTED" in f.read(4096)
    except OSError:
        return False


def check_timestamp(url):
    """One RFC 3161 request to the authority, which must grant it."""
    with tempfile.TemporaryDirectory() as work:
        data, query = os.path.join(work, "data"), os.path.join(work, "query.tsq")
        with open(data, "wb") as f:
            f.write(os.urandom(32))
        openssl("ts", "-query", "-data", data, "-sha256", "-cert", "-out", query)
        with open(query, "rb") as f:
            request = urllib.request.Request(url, data=f.read(),
                                             headers={"Content-Type": "application/timestamp-query"})
        where = f"the timestamp authority {url} (VANTREL_TIMESTAMP_URL)"
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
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
        path = os.path.join(work, "reply.tsr")
        with open(path, "wb") as f:
            f.write(reply)
        shown = openssl("ts", "-reply", "-in", path, "-text").stdout.decode(errors="replace")
        status = first(r"^Status: (.*)$", shown)
        if not status:
            raise Refused(f"{where} answered with no RFC 3161 timestamp reply")
        if not status.startswith("Granted"):
            text = first(r"^Status description: (.*)$", shown)
            raise Refused(f"{where} refused the request: {status.rstrip('.')}" + (f", {text}" if text else ""))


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
    try:
        if command == "certificate" and len(args) == 2:
            certificate = signing_certificate(args[1])
            why = certificate.validity()
            if why:
                raise Refused(f"VANTREL_SIGN_CERTS: the certificate '{certificate.name}' {why}")
            print(certificate.name)
        elif command == "token" and len(args) == 3:
            token = Token(args[1], args[2])
            try:
                print(f"label={token.label}")
                needed = token.pin_needed()
                if needed:
                    print(f"pin={needed}")
            finally:
                token.close()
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
