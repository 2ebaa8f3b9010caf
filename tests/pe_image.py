"""A PE file as a loader and a security review read it: the flags of its
optional header, its checksum, sections, data directories, imports and the
CodeView entry of its debug directory."""

import struct

DYNAMIC_BASE, NX_COMPAT, NO_SEH = 0x0040, 0x0100, 0x0400
SUBSYSTEM_GUI = 2
TLS_DIRECTORY, DEBUG_DIRECTORY, IMPORT_DIRECTORY = 9, 6, 1
SCN_SHARED, SCN_EXECUTE, SCN_WRITE = 0x10000000, 0x20000000, 0x80000000


class PeImage:
    def __init__(self, data):
        self.data = data
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, self.pe + 4)
        self.is_32_bit = machine == 0x14C
        self.optional = self.pe + 24
        magic = struct.unpack_from("<H", data, self.optional)[0]
        wide = magic == 0x20B
        self.entry_point = struct.unpack_from("<I", data, self.optional + 16)[0]
        self.checksum_offset = self.optional + 64
        self.checksum = struct.unpack_from("<I", data, self.checksum_offset)[0]
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, self.optional + 68)
        directories = self.optional + (112 if wide else 96)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(16)]
        self.sections = []
        table = self.optional + optional_size
        for i in range(sections):
            name, virtual_size, address, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            flags = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode(), address, max(virtual_size, raw_size), raw_offset,
                                  flags))

    def offset(self, address):
        """The file offset of a relative virtual address."""
        for _, start, size, raw_offset, _ in self.sections:
            if start <= address < start + size:
                return address - start + raw_offset
        raise ValueError(f"address {address:#x} in no section")

    def string(self, address):
        at = self.offset(address)
        return self.data[at:self.data.index(b"\0", at)].decode()

    def computed_checksum(self):
        """The checksum as Windows' CheckSumMappedFile computes it: the 16-bit
        words with their carries folded back in, the field itself as zero,
        plus the file's length."""
        data = bytearray(self.data)
        data[self.checksum_offset:self.checksum_offset + 4] = bytes(4)
        data += bytes(len(data) % 2)
        total = 0
        for (word,) in struct.iter_unpack("<H", data):
            total += word
            total = (total & 0xFFFF) + (total >> 16)
        return total + len(self.data)

    def imports(self):
        """{dll name: [function names]} of the import directory."""
        address, _ = self.directories[IMPORT_DIRECTORY]
        result = {}
        at = self.offset(address)
        while True:
            names, _, _, dll, _ = struct.unpack_from("<IIIII", self.data, at)
            if dll == 0:
                return result
            functions, slot, width = [], self.offset(names), 4 if self.is_32_bit else 8
            while True:
                thunk = struct.unpack_from("<I" if self.is_32_bit else "<Q", self.data, slot)[0]
                if thunk == 0:
                    break
                by_ordinal = thunk >> (31 if self.is_32_bit else 63)
                functions.append(f"#{thunk & 0xFFFF}" if by_ordinal else self.string((thunk & 0x7FFFFFFF) + 2))
                slot += width
            result[self.string(dll)] = functions
            at += 20

    def codeview(self):
        """(PDB name, GUID, age) of the debug directory's CodeView (RSDS) entry, or None."""
        address, size = self.directories[DEBUG_DIRECTORY]
        for i in range(size // 28 if address else 0):
            kind, _, _, raw = struct.unpack_from("<IIII", self.data, self.offset(address) + 28 * i + 12)
            if kind == 2 and self.data[raw:raw + 4] == b"RSDS":
                name = self.data[raw + 24:self.data.index(b"\0", raw + 24)].decode()
                return name, self.data[raw + 4:raw + 20], struct.unpack_from("<I", self.data, raw + 20)[0]
        return None

    def writable_and_executable_or_shared(self):
        """The sections that are writable and executable, or shared and writable."""
        return [name for name, _, _, _, flags in self.sections
                if flags & SCN_WRITE and flags & (SCN_EXECUTE | SCN_SHARED)]
