#!/usr/bin/env python3
"""Makes Themes/Default.vskn, the default skin package: skin.ini and a preview picture we draw
here, in a ZIP archive whose entries are encrypted with the traditional ZIP scheme.

usage: make-default-skin.py OUTPUT PASSWORD
"""
import os
import struct
import sys
import time
import zlib

# The designed look's palette (the window's own default look).
ACCENT = (0x1E, 0x6F, 0xD9)
ACCENT_DARK = (0x15, 0x53, 0xA6)
FACE = (0xF4, 0xF6, 0xF9)
BORDER = (0xB8, 0xC2, 0xCF)


def png(width, height, pixel):
    """A PNG (8-bit RGBA) of pixel(x, y) -> (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def preview_pixel(x, y):
    # A small picture of the window: a border, the caption band in the accent gradient, the face.
    if x == 0 or y == 0 or x == 59 or y == 59:
        return (*BORDER, 255)
    if y < 16:
        t = (y - 1) / 14
        return (*(round(a + (b - a) * t) for a, b in zip(ACCENT, ACCENT_DARK)), 255)
    if 20 <= y < 30 and 4 <= x < 56 and (x - 4) % 13 < 11:
        return (*ACCENT, 255) if x < 15 else (*BORDER, 255)
    return (*FACE, 255)


SKIN_INI = """[skin]
Name=default theme
Author=Corvane
Comment=The designed look of the program
Version=1.0
Privew=preview.png
Rate=0
Candel=0
drawmode=0

[MainFrame]
MainCaptionColor=$00FFFFFF
BtnNormalColor=$00383838
BtnOverColor=$001553A6
BtnDownColor=$00383838
BtnFocusColor=$00383838
BtnSelectColor=$00124A8A
BtnDisableColor=$00383838
""".replace("\n", "\r\n").encode("ascii")


# --- traditional ZIP encryption --------------------------------------------------------------------
CRC_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    CRC_TABLE.append(c)


class Keys:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for ch in password:
            self.update(ch)

    def update(self, byte):
        k0, k1, k2 = self.k
        k0 = CRC_TABLE[(k0 ^ byte) & 0xFF] ^ (k0 >> 8)
        k1 = (k1 + (k0 & 0xFF)) & 0xFFFFFFFF
        k1 = (k1 * 134775813 + 1) & 0xFFFFFFFF
        k2 = CRC_TABLE[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8)
        self.k = [k0, k1, k2]

    def encrypt(self, data):
        out = bytearray()
        for p in data:
            t = (self.k[2] | 2) & 0xFFFF
            out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.update(p)
        return bytes(out)


def zip_crypto(entries, password):
    """An archive of (name, bytes) entries, deflated and encrypted with password."""
    now = time.localtime()
    dos_time = (now.tm_hour << 11) | (now.tm_min << 5) | (now.tm_sec // 2)
    dos_date = ((now.tm_year - 1980) << 9) | (now.tm_mon << 5) | now.tm_mday
    body, central = bytearray(), bytearray()
    for name, data in entries:
        crc = zlib.crc32(data) & 0xFFFFFFFF
        comp = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = comp.compress(data) + comp.flush()
        keys = Keys(password)
        header = bytearray(os.urandom(11)) + bytes([crc >> 24])
        sealed = keys.encrypt(header) + keys.encrypt(packed)
        raw = name.encode("ascii")
        offset = len(body)
        fields = struct.pack("<HHHHHIII", 20, 1, 8, dos_time, dos_date, crc, len(sealed), len(data))
        body += struct.pack("<I", 0x04034B50) + fields + struct.pack("<HH", len(raw), 0) + raw + sealed
        central += (struct.pack("<IH", 0x02014B50, 20) + fields +
                    struct.pack("<HHHHHII", len(raw), 0, 0, 0, 0, 0, offset) + raw)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    return bytes(body + central + end)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    out, password = sys.argv[1], sys.argv[2].encode("latin-1")
    archive = zip_crypto([("skin.ini", SKIN_INI), ("preview.png", png(60, 60, preview_pixel))], password)
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(archive)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
