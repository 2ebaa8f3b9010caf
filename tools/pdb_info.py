"""The PDB's information stream, where a debugger matches a PDB to the DLL's
CodeView entry: the PDB is a multi-stream file (MSF 7.00) of fixed-size
blocks, and stream 1 begins with its version, a time stamp, the age and the
GUID. The linker writes the time of the link into the time stamp, which
nothing matches on; the release writes the last commit's there instead.
The PDB also names the folder it was linked in, which the release replaces
with a fixed name."""

import struct

MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"


def info_offset(pdb):
    """The file offset of the information stream's first byte."""
    if not pdb.startswith(MAGIC):
        raise ValueError("not a PDB (MSF 7.00)")
    block_size, _, _, directory_size, _, block_map = struct.unpack_from("<6I", pdb, 32)
    # The block map lists the blocks of the stream directory, which holds the
    # number of streams, their sizes, then each stream's blocks in turn.
    count = -(-directory_size // block_size)
    directory = b"".join(pdb[block * block_size:(block + 1) * block_size]
                         for block in struct.unpack_from(f"<{count}I", pdb, block_map * block_size))
    streams = struct.unpack_from("<I", directory, 0)[0]
    size_of_stream_0 = struct.unpack_from("<I", directory, 4)[0]
    blocks_of_stream_0 = 0 if size_of_stream_0 == 0xFFFFFFFF else -(-size_of_stream_0 // block_size)
    first_block = struct.unpack_from("<I", directory, 4 + 4 * streams + 4 * blocks_of_stream_0)[0]
    return first_block * block_size


def guid_and_age(pdb):
    """The GUID (as the CodeView entry holds its 16 bytes) and the age."""
    at = info_offset(pdb)
    age = struct.unpack_from("<I", pdb, at + 8)[0]
    return pdb[at + 12:at + 28], age


def stamp(pdb, seconds):
    """The PDB with the time stamp of its information stream set to `seconds`."""
    at = info_offset(pdb) + 4
    return pdb[:at] + struct.pack("<I", seconds & 0xFFFFFFFF) + pdb[at + 4:]


def rename_folder(pdb, folder, fixed):
    """The PDB with every mention of the folder it was linked in (the object
    archive's path, the linker's working folder) naming `fixed` instead, a
    name of the same length, so that no offset or size in it changes."""
    old, new = folder.encode(), fixed.encode()
    if len(old) != len(new):
        raise ValueError(f"{folder} and {fixed} differ in length")
    return pdb.replace(old, new)
