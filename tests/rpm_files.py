"""Small package files for the scripts' tests, written byte by byte: a lead,
an empty signature header and a main header of string entries."""

import struct

LEAD = bytes([0xED, 0xAB, 0xEE, 0xDB, 3]) + bytes(91)
EMPTY_SIGNATURE = bytes([0x8E, 0xAD, 0xE8, 1]) + bytes(12)


def package_with_strings(*entries):
    """A package whose main header holds a STRING entry for each (tag, text)."""
    index, store = b"", b""
    for tag, text in entries:
        index += struct.pack(">IIII", tag, 6, len(store), 1)
        store += text + b"\0"
    main = bytes([0x8E, 0xAD, 0xE8, 1]) + bytes(4) + struct.pack(">II", len(entries), len(store)) + index + store
    return LEAD + EMPTY_SIGNATURE + main


def package_with_string(tag, text):
    """A package whose main header holds one STRING entry."""
    return package_with_strings((tag, text))


def package_with_name(name):
    """A package whose main header holds only a NAME string."""
    return package_with_string(1000, name)


def package_with_no_field():
    """A package whose main header holds one tag that no field shows."""
    return package_with_string(1100, b"x")


# A package whose values hold control characters: escape sequences that
# colour and clear the screen, the bell, a line of its own for a fake field,
# a C1 control in UTF-8 (CSI), a byte that is no UTF-8 (Latin-1's e acute);
# and the Description's text below its label,
# with its line breaks and a tab.
CRAFTED = package_with_strings((1000, b"a\x1b[31mred\x07\r\nName: fake"),
                               (1004, b"tab\there \xc2\x9b31m \xc3\xa9t\xc3\xa9 caf\xe9"),
                               (1005, b"line1\nline2\r\n\tindented\rover\x1b[2J\x7f"))
CRAFTED_TEXT = (b"Name: a\x1b[31mred\x07\r\nName: fake\r\nSummary: tab\there \xc2\x9b31m \xc3\xa9t\xc3\xa9 caf\xe9\r\n"
                b"Description: \r\nline1\nline2\r\n\tindented\rover\x1b[2J\x7f\r\n")
