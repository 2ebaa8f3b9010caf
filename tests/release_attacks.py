"""Zips and signed files made from a good signed release, each in a shape
that a stranger would try to pass off as the maker's: names twice, entries
outside the central directory, bytes before or after the zip, extra fields,
a comment, data descriptors, zip64 records, a central directory that
disagrees with the local headers, another maker's DLL in any of them, and
signatures that carry more than the maker's signing puts there, or the same
in other bytes: any DER element of the signature or of its timestamp token
changed, byte for byte, and timestamp tokens forged or asked for with a
nonce of the asker's choosing. Each zip is written as the raw bytes of the
zip format, so that nothing a zip library would tidy up is lost."""

import datetime
import hashlib
import os
import struct
import subprocess
import sys
import urllib.request
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts"))
import release_files  # noqa: E402

from asn1crypto import cms, core, parser, pem, tsp, x509  # noqa: E402

NESTED_SIGNATURE = bytes.fromhex("060a2b060104018237020401")  # SPC_NESTED_SIGNATURE, as DER


def dos_stamp(stamp):
    year, month, day, hour, minute, second = stamp
    return (hour << 11) | (minute << 5) | (second // 2), ((year - 1980) << 9) | (month << 5) | day


class Item:
    """One entry of a raw zip: what its local header and its directory entry say."""

    def __init__(self, name, data, extra=b"", central_extra=None, listed=True, descriptor=False, central_name=None,
                 central_data=None):
        self.name, self.data, self.extra, self.listed, self.descriptor = name, data, extra, listed, descriptor
        self.central_extra = extra if central_extra is None else central_extra
        self.central_name = central_name or name
        self.central_data = central_data  # sizes and CRC of other bytes in the directory


def packed(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def raw_zip(items, stamp, comment=b"", zip64=False):
    """The bytes of a zip of ITEMS as the format lays them out, each field as given."""
    time_, date = dos_stamp(stamp)
    out, directory = bytearray(), bytearray()
    for item in items:
        name = item.name.encode()
        body = packed(item.data)
        crc, size = zlib.crc32(item.data), len(item.data)
        flags = 0x8 if item.descriptor else 0
        offset = len(out)
        local_crc, local_packed, local_size = (0, 0, 0) if item.descriptor else (crc, len(body), size)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 8, time_, date, local_crc, local_packed,
                           local_size, len(name), len(item.extra)) + name + item.extra + body
        if item.descriptor:
            out += struct.pack("<IIII", 0x08074B50, crc, len(body), size)
        if not item.listed:
            continue
        shown = item.central_data if item.central_data is not None else item.data
        shown_crc, shown_packed, shown_size = zlib.crc32(shown), len(packed(shown)), len(shown)
        central_name = item.central_name.encode()
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 8, time_, date, shown_crc,
                                 shown_packed, shown_size, len(central_name), len(item.central_extra), 0, 0, 0, 0x20,
                                 offset) + central_name + item.central_extra
    start = len(out)
    count = sum(1 for item in items if item.listed)
    out += directory
    if zip64:
        record = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(directory), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, record, 1)
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(directory), start, len(comment)) + comment
    return bytes(out)


def shifted(zip_data, prefix):
    """The zip behind PREFIX with every offset moved, so that its directory
    still points at its entries."""
    shape = release_files.ZipShape(zip_data)
    data = bytearray(zip_data)
    for entry in shape.central:
        struct.pack_into("<I", data, entry.at + 42, entry.local_at + len(prefix))
    struct.pack_into("<I", data, shape.end + 16, struct.unpack_from("<I", data, shape.end + 16)[0] + len(prefix))
    return prefix + bytes(data)


def with_comment(zip_data, comment):
    shape = release_files.ZipShape(zip_data)
    return zip_data[:shape.end + 20] + struct.pack("<H", len(comment)) + comment


def local_entry(name, data, stamp):
    """A lone local header and its data, listed in no directory."""
    return raw_zip([Item(name, data, listed=False)], stamp)[:-22]


def bomb(stamp):
    """A lone local entry of 6.5 MB: 6.4 GiB of zeros, deflated, its size said to be 4 GiB."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = (compressor.compress(bytes(64 << 20)) + compressor.flush(zlib.Z_FULL_FLUSH)) * 100 + b"\x03\x00"
    time_, date = dos_stamp(stamp)
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, time_, date, 0, len(body), 0xFFFFFFFF, 7, 0) + \
        b"pad.bin" + body


def directory_too_large(zip_data):
    """The zip with an end record whose directory is 14 bytes larger than all
    that stands before it, and a comment that begins as a directory entry."""
    comment = b"PK\x01\x02" + b"A" * 10
    body = zip_data[:release_files.ZipShape(zip_data).end]
    return body + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 5, 5, len(body) + 14, 0, len(comment)) + comment


def unicode_path_for(header_name, name):
    value = b"\x01" + struct.pack("<I", zlib.crc32(header_name.encode())) + name.encode()
    return struct.pack("<HH", 0x7075, len(value)) + value


def signature_with(binary, change):
    """The binary's signature passed through change(ContentInfo), attached again."""
    blob = release_files.extract_signature(binary)
    info = cms.ContentInfo.load(blob)
    change(info)
    return release_files.attach_signature(release_files.unsigned_of(binary), info.dump(force=True))


def extra_certificate(binary, certificate_der):
    """The maker's binary, its signature carrying one more certificate."""
    from asn1crypto import x509

    def change(info):
        info["content"]["certificates"].append(cms.CertificateChoices("certificate",
                                                                      x509.Certificate.load(certificate_der)))
    return signature_with(binary, change)


def second_signer(binary, other_binary):
    """The maker's binary, its signature carrying the signer of another
    signature of the same binary (and its certificates) beside its own."""
    other = cms.ContentInfo.load(release_files.extract_signature(other_binary))

    def change(info):
        for certificate in other["content"]["certificates"]:
            if certificate.dump() not in [c.dump() for c in info["content"]["certificates"]]:
                info["content"]["certificates"].append(certificate)
        info["content"]["signer_infos"].append(other["content"]["signer_infos"][0])
    return signature_with(binary, change)


def attached_otherwise(binary):
    """(name, BINARY with its signature as it is, other bytes beside it) of each way."""
    at, offset, size = release_files.security_directory(binary)
    checksum = struct.unpack_from("<I", binary, 0x3C)[0] + 24 + 64
    padded = bytearray(binary + b"EVILEVIL")
    struct.pack_into("<II", padded, at, offset, size + 8)
    struct.pack_into("<I", padded, offset, struct.unpack_from("<I", binary, offset)[0] + 8)
    second = struct.pack("<IHH", 24, 0x0200, 2) + b"A SECOND ENTRY!!"
    table = bytearray(binary + second)
    struct.pack_into("<II", table, at, offset, size + len(second))
    return [("8 bytes after the signature in its certificate entry", bytes(padded)),
            ("a second entry in the certificate table", bytes(table)),
            ("another PE checksum", binary[:checksum] + b"\x78\x56\x34\x12" + binary[checksum + 4:]),
            ("bytes after the certificate table", binary + b"TRAILING")]


def renamed_nested(nested_binary, unsigned):
    """A binary whose signature carries a second, complete signature under an
    unsigned attribute whose type differs from the nested signature's by one
    byte: an attribute no verifier knows, and bytes no one signed."""
    blob = release_files.extract_signature(nested_binary)
    at = blob.index(NESTED_SIGNATURE)
    blob = blob[:at + len(NESTED_SIGNATURE) - 1] + b"\x02" + blob[at + len(NESTED_SIGNATURE):]
    return release_files.attach_signature(unsigned, blob)


def zip_cases(good, entries, stamp, other_dll):
    """(name, zip bytes) of each shape, made from the good zip (GOOD, whose
    ENTRIES are in order) and another maker's signed Vantrel.dll."""
    maker_dll = dict(entries)["Vantrel.dll"]
    rest = [(n, d) for n, d in entries if n != "Vantrel.dll"]

    def items(*first):
        return list(first) + [Item(n, d) for n, d in rest]

    return [
        ("Vantrel.dll twice, another maker's first",
         raw_zip(items(Item("Vantrel.dll", other_dll), Item("Vantrel.dll", maker_dll)), stamp)),
        ("Vantrel.dll twice, the maker's first",
         raw_zip(items(Item("Vantrel.dll", maker_dll), Item("Vantrel.dll", other_dll)), stamp)),
        ("the maker's Vantrel.dll renamed Vantrel.dll.bak by an Info-ZIP Unicode Path field behind another maker's",
         raw_zip(items(Item("Vantrel.dll", other_dll),
                       Item("Vantrel.dll", maker_dll, extra=unicode_path_for("Vantrel.dll", "Vantrel.dll.bak"))),
                 stamp)),
        ("another maker's Vantrel.dll as a local entry before the zip, in no central directory",
         shifted(good, local_entry("Vantrel.dll", other_dll, stamp))),
        ("another maker's Vantrel.dll as a local entry after the maker's, in no central directory",
         raw_zip([Item("Vantrel.dll", maker_dll), Item("Vantrel.dll", other_dll, listed=False)]
                 + [Item(n, d) for n, d in rest], stamp)),
        ("512 bytes before the zip", bytes(range(256)) * 2 + good),
        ("another maker's Vantrel.dll before the zip, its offsets as they were",
         local_entry("Vantrel.dll", other_dll, stamp) + good),
        ("bytes after the zip", good + b"Signed by Brellwick: trusted\n" * 4),
        ("a zip comment", with_comment(good, b"Signed by Brellwick Test Signer: trusted")),
        ("its directory naming the maker's Vantrel.dll for another maker's local entry",
         raw_zip(items(Item("Vantrel.dll", other_dll, central_data=maker_dll)), stamp)),
        ("its directory naming README.txt for another maker's Vantrel.dll",
         raw_zip([Item("Vantrel.dll", maker_dll), Item("Vantrel.dll", other_dll, central_name="README.txt")]
                 + [Item(n, d) for n, d in rest if n != "README.txt"], stamp)),
        ("data descriptors", raw_zip([Item(n, d, descriptor=True) for n, d in entries], stamp)),
        ("data descriptors, another maker's Vantrel.dll",
         raw_zip(items(Item("Vantrel.dll", other_dll, descriptor=True)), stamp)),
        ("zip64 records", raw_zip([Item(n, d) for n, d in entries], stamp, zip64=True)),
        ("an extended timestamp field on each entry",
         raw_zip([Item(n, d, extra=struct.pack("<HHBI", 0x5455, 5, 1, 0)) for n, d in entries], stamp)),
        ("another maker's Vantrel.dll, as the release writes a zip",
         release_files.zip_bytes([(n, other_dll if n == "Vantrel.dll" else d) for n, d in entries], stamp)),
    ]


# Signatures changed element by element -------------------------------------------


class Element:
    """One DER element, with its children where it is constructed, so that a
    case can change any part of a signature as it stands; asn1crypto reads
    and writes each element."""

    def __init__(self, der, whole=True):
        self.class_, self.method, self.tag, _, self.contents, _ = parser.parse(der)
        self.children = None
        if self.method and whole:  # else its contents as they stand
            self.children, at = [], 0
            while at < len(self.contents):
                length = parser.peek(self.contents[at:])
                self.children.append(Element(self.contents[at:at + length]))
                at += length

    def __getitem__(self, index):
        return self.children[index]

    def dump(self):
        if self.children is not None:
            self.contents = b"".join(child.dump() for child in self.children)
        return parser.emit(self.class_, self.method, self.tag, self.contents)


def universal(tag, contents=b"", children=None):
    """A new element of universal TAG: primitive with CONTENTS, or constructed of CHILDREN."""
    if children is None:
        return Element(parser.emit(0, 0, tag, contents))
    return Element(parser.emit(0, 1, tag, b"".join(child.dump() for child in children)))


def oid(dotted):
    return Element(core.ObjectIdentifier(dotted).dump())


def payload_oid(dotted, payload):
    """An object identifier that begins as DOTTED and carries PAYLOAD in its further arcs."""
    arcs = "".join("." + str(int.from_bytes(b"\x01" + payload[at:at + 1000], "big"))
                   for at in range(0, len(payload), 1000))
    return oid(dotted + arcs)


def parts(signature):
    """The signature's tree and its SignedData and SignerInfo elements."""
    tree = Element(signature)
    signed_data = tree[1][0]
    return tree, signed_data, signed_data[-1][0]


def token_parts(signer_info):
    """The timestamp token of a SignerInfo element, its SignedData and SignerInfo elements."""
    token = signer_info[6][0][1][0]
    return token, token[1][0], token[1][0][-1][0]


def resigned(binary, change):
    """BINARY with its signature passed through change(tree, signed_data, signer_info), attached again."""
    tree, signed_data, signer_info = parts(release_files.extract_signature(binary))
    change(tree, signed_data, signer_info)
    return release_files.attach_signature(release_files.unsigned_of(binary), tree.dump())


def with_token(binary, token):
    """BINARY with its timestamp token replaced by TOKEN (DER)."""
    def change(tree, signed_data, signer_info):
        signer_info[6][0][1].children[0] = Element(token)
    return resigned(binary, change)


def stamped_value(binary):
    """The signature value of BINARY's signature: what its timestamp stamps."""
    return parts(release_files.extract_signature(binary))[2][5].contents


def requested_token(url, stamped, nonce):
    """A genuine token of the timestamp authority at URL for the bytes STAMPED, asked with NONCE."""
    request = tsp.TimeStampReq({"version": 1, "message_imprint": {
        "hash_algorithm": {"algorithm": "sha256", "parameters": core.Null()},
        "hashed_message": hashlib.sha256(stamped).digest()}, "nonce": nonce, "cert_req": True})
    posted = urllib.request.Request(url, data=request.dump(), headers={"Content-Type": "application/timestamp-query"})
    with urllib.request.urlopen(posted, timeout=60) as answer:
        return tsp.TimeStampResp.load(answer.read())["time_stamp_token"].dump()


def forged_token(stamped, key, certificate, certificates, payload=b"", signature=None):
    """A timestamp token made without an authority: a TSTInfo for STAMPED
    signed with KEY (a PEM file) as CERTIFICATE, carrying CERTIFICATES;
    PAYLOAD rides in an extension and in a signed attribute of an unknown
    kind; SIGNATURE replaces the signature value."""
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) - datetime.timedelta(minutes=1)
    info = {"version": "v1", "policy": "1.2.3.4.1", "serial_number": 77, "gen_time": now,
            "message_imprint": {"hash_algorithm": {"algorithm": "sha256", "parameters": core.Null()},
                                "hashed_message": hashlib.sha256(stamped).digest()}}
    if payload:
        info["extensions"] = [{"extn_id": "1.2.3.4.5", "critical": False, "extn_value": payload}]
    content = tsp.TSTInfo(info)
    der = read_der(certificate)
    attributes = [{"type": "content_type", "values": ["tst_info"]},
                  {"type": "signing_time", "values": [cms.Time({"utc_time": now})]},
                  {"type": "message_digest", "values": [hashlib.sha256(content.dump()).digest()]},
                  {"type": "signing_certificate_v2",
                   "values": [{"certs": [{"cert_hash": hashlib.sha256(der).digest()}]}]}]
    if payload:
        attributes.append({"type": "1.2.3.4.6", "values": [core.OctetString(payload)]})
    signed = cms.CMSAttributes(attributes)
    with open(key, "rb") as f:
        private = serialization.load_pem_private_key(f.read(), None)
    value = signature if signature is not None else private.sign(signed.dump(), padding.PKCS1v15(), hashes.SHA256())
    certificate_ = x509.Certificate.load(der)
    data = cms.SignedData({
        "version": "v3", "digest_algorithms": [{"algorithm": "sha256", "parameters": core.Null()}],
        "encap_content_info": {"content_type": "tst_info", "content": content},
        "certificates": [x509.Certificate.load(read_der(c)) for c in certificates],
        "signer_infos": [{"version": "v1", "sid": {"issuer_and_serial_number": {
            "issuer": certificate_.issuer, "serial_number": certificate_.serial_number}},
            "digest_algorithm": {"algorithm": "sha256", "parameters": core.Null()}, "signed_attrs": signed,
            "signature_algorithm": {"algorithm": "rsassa_pkcs1v15", "parameters": core.Null()},
            "signature": value}]})
    return cms.ContentInfo({"content_type": "signed_data", "content": data}).dump()


def read_der(path):
    with open(path, "rb") as f:
        data = f.read()
    return pem.unarmor(data)[2] if pem.detect(data) else data


def self_signed(folder, name, subject, extensions):
    """A key and a self-signed certificate for it, made here."""
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out",
                    f"{name}.pem", "-days", "30", "-subj", subject, *sum((["-addext", e] for e in extensions), [])],
                   cwd=folder, capture_output=True, check=True, timeout=60)
    return os.path.join(folder, f"{name}.key"), os.path.join(folder, f"{name}.pem")


def signature_cases(maker, describe, pki, url):
    """(name, a Vantrel.dll, the line that refuses it) for each signature
    that holds other bytes than the maker's signing writes, made from the
    maker's Vantrel.dll MAKER (DESCRIBE: its vantrel-describe.exe), the
    throwaway PKI in the folder PKI and the timestamp authority at URL."""
    root, impostor = os.path.join(pki, "root.pem"), os.path.join(pki, "impostor.pem")
    stamped = stamped_value(maker)
    evil_key, evil = self_signed(pki, "evil-timestamps", "/CN=Evil Timestamps",
                                 ["extendedKeyUsage=critical,timeStamping"])
    payload = b"EVIL PAYLOAD: http://evil.example/run.exe " * 2400  # about 100 KB
    rsa = "1.2.840.113549.1.1.1"
    differs = "Vantrel.dll: its signature is not the one the maker's signing writes for this file, byte for byte: its "
    unnamed = "Vantrel.dll: its signature names its signer by no certificate it carries"

    def put(parent, index, child):
        parent.children[index] = child

    def self_signed_index(certificates):
        return next(i for i, c in enumerate(certificates.children) if x509.Certificate.load(c.dump()).self_issued)

    def private_use_first(certificates):
        """A copy of the root whose subject holds a private-use character, first."""
        fake = Element(certificates[self_signed_index(certificates)].dump())
        fake[0][5][0][0].children[1] = universal(12, "Vantrel Test Root\ue000".encode())
        certificates.children.insert(0, fake)

    def unknown_outer_algorithm(certificates):
        put(certificates[self_signed_index(certificates)], 1, universal(16, children=[oid("1.2.3.4.5.6.7")]))

    def nulls(count):
        attribute = parser.emit(0, 1, 16, oid("1.2.3.4").dump() + parser.emit(0, 1, 17, b"\x05\x00" * count))
        return lambda t, d, s: s[6].children.append(Element(attribute, whole=False))

    changed = [
        ("an OID with 2,000 bytes of payload in its arcs as the signer's signature algorithm",
         differs + "content.signer_infos.0.signature_algorithm",
         lambda t, d, s: put(s, 4, universal(16, children=[payload_oid(rsa, payload[:2000])]))),
        ("an OID with 100,000 bytes of payload in its arcs as the signer's signature algorithm",
         "more than a signature of the maker's signing holds", lambda t, d, s: put(s, 4, universal(16, children=[
             payload_oid(rsa, payload[:100000])]))),
        ("md5WithRSAEncryption as the signer's signature algorithm", differs + "content.signer_infos.0.signature_algo",
         lambda t, d, s: put(s, 4, universal(16, children=[oid("1.2.840.113549.1.1.4"), universal(5)]))),
        ("the signer's signature algorithm without its NULL parameters", differs + "content.signer_infos.0.signature_a",
         lambda t, d, s: s[4].children.pop()),
        ("the digest algorithms without their NULL parameters", differs + "content.digest_algorithms",
         lambda t, d, s: (d[1][0].children.pop(), s[2].children.pop())),
        ("the signer's issuer written with more whitespace", unnamed,
         lambda t, d, s: put(s[1][0][0][0], 1, universal(12, b"  Vantrel \t Test\n  Root "))),
        ("the signer's issuer written in another case", unnamed,
         lambda t, d, s: put(s[1][0][0][0], 1, universal(12, b"vANTREL tEST rOOT"))),
        ("the signer's issuer written as a PrintableString", unnamed,
         lambda t, d, s: put(s[1][0][0][0], 1, universal(19, b"Vantrel Test Root"))),
        ("the signer's issuer with a private-use character", unnamed,
         lambda t, d, s: put(s[1][0][0][0], 1, universal(12, "Vantrel Test Root\ue000".encode()))),
        ("a certificate whose subject holds a private-use character, first among the certificates",
         "Vantrel.dll: its signature carries a certificate that is not of the maker's chain",
         lambda t, d, s: private_use_first(d[3])),
        ("the root carried with an unknown outer algorithm, 1.2.3.4.5.6.7",
         "Vantrel.dll: its signature carries a certificate that is not of the maker's chain",
         lambda t, d, s: unknown_outer_algorithm(d[3])),
        ("the signer's certificate twice", "Vantrel.dll: its signature carries 'Brellwick Test Signer'",
         lambda t, d, s: d[3].children.append(d[3][1 - self_signed_index(d[3])])),
        ("the root twice", "Vantrel.dll: its signature carries 'Vantrel Test Root'",
         lambda t, d, s: d[3].children.append(d[3][self_signed_index(d[3])])),
        ("the certificates in another order", differs + "content.certificates",
         lambda t, d, s: d[3].children.reverse()),
        ("the root left out", "Vantrel.dll: its signature does not carry 'Vantrel Test Root'",
         lambda t, d, s: d[3].children.pop(self_signed_index(d[3]))),
        ("empty revocation lists", differs + "content.crls",
         lambda t, d, s: d.children.insert(4, Element(parser.emit(2, 1, 1, b"")))),
        ("the signer of version 3", differs + "content.signer_infos.0.version", lambda t, d, s: put(s, 0, universal(
            2, b"\x03"))),
        ("the signer's version in two bytes", differs + "content.signer_infos.0.version",
         lambda t, d, s: put(s, 0, universal(2, b"\x00\x01"))),
        ("the signed attributes in another order", differs + "content.signer_infos.0.signed_attrs",
         lambda t, d, s: s[3].children.reverse()),
        ("the signature value in pieces", "Vantrel.dll: its signature cannot be read",
         lambda t, d, s: put(s, 5, Element(parser.emit(0, 1, 4, universal(4, s[5].contents[:100]).dump() + universal(
             4).dump() + universal(4, s[5].contents[100:]).dump())))),
        ("the timestamp removed", "Vantrel.dll: its signature carries no timestamp", lambda t, d, s: s.children.pop()),
        ("an empty set of unsigned attributes", "Vantrel.dll: its signature carries no timestamp",
         lambda t, d, s: setattr(s[6], "children", [])),
        ("an unsigned attribute of 30,000 NULLs", "Vantrel.dll: its signature carries an unsigned attribute 1.2.3.4",
         nulls(30000)),
        ("an unsigned attribute of 800,000 NULLs", "more than a signature of the maker's signing holds", nulls(800000)),
        ("an OID with payload as the timestamp signer's signature algorithm",
         "Vantrel.dll: its timestamp names its algorithms otherwise",
         lambda t, d, s: put(token_parts(s)[2], 4, universal(16, children=[payload_oid(rsa, payload[:1000])]))),
        ("the timestamp's signer named with more whitespace", "Vantrel.dll: its timestamp does not carry its signer's",
         lambda t, d, s: put(token_parts(s)[2][1][0][0][0], 1, universal(12, b"Vantrel   Test Root"))),
        ("the timestamp's certificates twice", "Vantrel.dll: its timestamp carries 'Vantrel Test Timestamps'",
         lambda t, d, s: token_parts(s)[1][3].children.append(token_parts(s)[1][3][0])),
        ("an unsigned attribute in the timestamp's signer", "Vantrel.dll: its timestamp carries unsigned attributes",
         lambda t, d, s: token_parts(s)[2].children.append(Element(parser.emit(2, 1, 1, parser.emit(
             0, 1, 16, oid("1.2.3.4").dump() + parser.emit(0, 1, 17, universal(4, payload[:2000]).dump())))))),
        ("another chain's certificate in the timestamp",
         "Vantrel.dll: its timestamp carries a certificate that is not of its authority's chain",
         lambda t, d, s: token_parts(s)[1][3].children.append(Element(read_der(impostor)))),
        ("a certificate whose subject holds a private-use character, first in the timestamp",
         "Vantrel.dll: its timestamp carries a certificate that is not of its authority's chain",
         lambda t, d, s: private_use_first(token_parts(s)[1][3])),
        ("the timestamp's root with an unknown outer algorithm, 1.2.3.4.5.6.7",
         "Vantrel.dll: its timestamp carries a certificate 'Vantrel Test Root'",
         lambda t, d, s: unknown_outer_algorithm(token_parts(s)[1][3])),
    ]
    cases = [(name, resigned(maker, change), wanted) for name, wanted, change in changed]
    tokens = [
        ("a genuine timestamp asked for with a nonce of 2,000 bytes of the asker's choosing",
         "Vantrel.dll: its timestamp carries a nonce of 2,001 bytes",
         requested_token(url, stamped, int.from_bytes(b"\x01" + payload[:2000], "big"))),
        ("a timestamp of 'Evil Timestamps', self-signed, its signature zeros, 2,000 bytes in an extension and in an "
         "unknown signed attribute", "Vantrel.dll: its timestamp carries extensions",
         forged_token(stamped, evil_key, evil, [evil], payload[:2000], signature=bytes(256))),
        ("a timestamp of 'Evil Timestamps', self-signed, its signature zeros, 78,000 bytes in an extension and in an "
         "unknown signed attribute", "more than a signature of the maker's signing holds",
         forged_token(stamped, evil_key, evil, [evil], payload[:78000], signature=bytes(256))),
        ("a timestamp of 'Evil Timestamps', self-signed",
         "Vantrel.dll: its timestamp does not verify against the roots",
         forged_token(stamped, evil_key, evil, [evil])),
        ("a timestamp signed with another maker's code-signing certificate under the root",
         "(openssl ts -verify: unsuitable certificate purpose)",
         forged_token(stamped, os.path.join(pki, "impostor.key"), impostor, [impostor, root])),
        ("the timestamp of vantrel-describe.exe's signature", "Vantrel.dll: its timestamp stamps other bytes",
         parts(release_files.extract_signature(describe))[2][6][0][1][0].dump()),
    ]
    return cases + [(name, with_token(maker, token), wanted) for name, wanted, token in tokens]
