"""Zips and signed files made from a good signed release, each in a shape
that a stranger would try to pass off as the maker's: names twice, entries
outside the central directory, bytes before or after the zip, extra fields,
a comment, data descriptors, zip64 records, a central directory that
disagrees with the local headers, another maker's DLL in any of them, and
signatures that carry more than the maker's signing puts there. Each is
written as the raw bytes of the zip format, so that nothing a zip library
would tidy up is lost."""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts"))
import release_files  # noqa: E402

from asn1crypto import cms  # noqa: E402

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


def unicode_path_for(header_name, name):
    value = b"\x01" + struct.pack("<I", zlib.crc32(header_name.encode())) + name.encode()
    return struct.pack("<HH", 0x7075, len(value)) + value


def signature_with(binary, change):
    """The binary's signature passed through change(ContentInfo), attached again."""
    blob = release_files.extract_signature(binary)
    info = cms.ContentInfo.load(blob)
    change(info)
    unsigned = unsigned_of(binary)
    return release_files.attach_signature(unsigned, info.dump(force=True))


def unsigned_of(binary):
    """The PE file without its certificate table, as it was before signing."""
    at, offset, _ = release_files.security_directory(binary)
    data = bytearray(binary[:offset])
    struct.pack_into("<II", data, at, 0, 0)
    checksum = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    struct.pack_into("<I", data, checksum, release_files.pe_checksum(bytes(data), checksum))
    return bytes(data)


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
