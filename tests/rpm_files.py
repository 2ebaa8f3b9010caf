"""Small package files for the scripts' tests, written byte by byte: a lead,
an empty signature header and a main header of one string entry."""

import struct

LEAD = bytes([0xED, 0xAB, 0xEE, 0xDB, 3]) + bytes(91)
EMPTY_SIGNATURE = bytes([0x8E, 0xAD, 0xE8, 1]) + bytes(12)


def package_with_string(tag, text):
    """A package whose main header holds one STRING entry."""
    store = text + b"\0"
    main = bytes([0x8E, 0xAD, 0xE8, 1]) + bytes(4) + struct.pack(">IIIIII", 1, len(store), tag, 6, 0, 1) + store
    return LEAD + EMPTY_SIGNATURE + main


def package_with_name(name):
    """A package whose main header holds only a NAME string."""
    return package_with_string(1000, name)


def package_with_no_field():
    """A package whose main header holds one tag that no field shows."""
    return package_with_string(1100, b"x")
