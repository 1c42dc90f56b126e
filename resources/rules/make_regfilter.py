#!/usr/bin/env python3
"""Writes REGFILTERINI.bin, the tray program's rule set for the registry-notification device.

Layout (little-endian): u32 group count, then per group u32 body size and the body: u32 8, u32
operation mask, byte entry count, byte 0x63, u16 name length in bytes (no NUL), u32 name offset, 16
bytes per entry (u32 key length, u32 key offset, u32 value-name length, u32 value-name offset, 0 for
the whole key), then the NUL-terminated UTF-16 strings: the group name, then each key and value name.
Offsets count from the body start. Run after changing the table: python3 make_regfilter.py
"""
import os
import struct

R = "\\REGISTRY\\"
UA = "USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\SHELL\\ASSOCIATIONS\\URLASSOCIATIONS\\"
GROUPS = [
    ("regnotifydefaultbrowser", 0x40, [
        ("USER\\CLASSES\\ACTIVATABLECLASSES\\PACKAGE\\DEFAULTBROWSER_NOPUBLISHERID\\SERVER\\DEFAULTBROWSERSERVER", "EXEPATH"),
        (UA + "FTP\\USERCHOICE", "PROGID"),
        (UA + "HTTP\\USERCHOICE", "PROGID"),
        (UA + "HTTPS\\USERCHOICE", "PROGID"),
        ("MACHINE\\SOFTWARE\\CLASSES\\HTTP\\SHELL\\OPEN\\COMMAND", "(DEFAULT)"),
        ("MACHINE\\SOFTWARE\\CLASSES\\HTTPS\\SHELL\\OPEN\\COMMAND", "(DEFAULT)")]),
    ("regnotifystartrundesc", 0x40, [
        ("MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN", None),
        ("USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN", None)]),
    ("regnotifyservicesdesc", 0x10, [
        ("MACHINE\\SYSTEM\\CONTROLSET001\\SERVICES", None),
        ("MACHINE\\SYSTEM\\CURRENTCONTROLSET\\SERVICES", None)]),
    ("regnotifyifeodesc", 0x10, [
        ("MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\IMAGE FILE EXECUTION OPTIONS", None)]),
    ("regnotifyIEStartPageDesc", 0x40, [
        ("MACHINE\\SOFTWARE\\MICROSOFT\\INTERNET EXPLORER\\MAIN", "START PAGE"),
        ("MACHINE\\SOFTWARE\\MICROSOFT\\INTERNET EXPLORER\\MAIN", "FIRST HOME PAGE"),
        ("USER\\SOFTWARE\\MICROSOFT\\INTERNET EXPLORER\\MAIN", "START PAGE")]),
]


def text(s):
    return s.encode("utf-16le")


def body(name, mask, entries):
    head = 16 + 16 * len(entries)
    pool = bytearray(text(name) + b"\0\0")
    rows = bytearray()
    for key, value in entries:
        key = R + key
        koff = head + len(pool)
        pool += text(key) + b"\0\0"
        if value is None:
            rows += struct.pack("<IIII", len(text(key)), koff, 0, 0)
        else:
            voff = head + len(pool)
            pool += text(value) + b"\0\0"
            rows += struct.pack("<IIII", len(text(key)), koff, len(text(value)), voff)
    return struct.pack("<IIBBHI", 8, mask, len(entries), 0x63, len(text(name)), head) + rows + pool


def main():
    out = bytearray(struct.pack("<I", len(GROUPS)))
    for g in GROUPS:
        b = body(*g)
        out += struct.pack("<I", len(b)) + b
    assert len(out) == 2722, len(out)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "REGFILTERINI.bin"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
