#!/usr/bin/env python3
"""Writes the seeds of the fontfile target: a small TrueType font and a small
Type 1 font (ASCII, eexec-encrypted), each with a square glyph for "A".

    fuzz/seeds/fontfiles.py fuzz/corpus/fontfile
"""
import struct
import sys


def table_checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def truetype():
    units = 1000
    # Glyph 1: a square, one contour of four on-curve points.
    points = [(100, 0), (100, 700), (600, 700), (600, 0)]
    flags = b"\x01" * 4
    xs, ys, px, py = b"", b"", 0, 0
    for x, y in points:
        xs += struct.pack(">h", x - px)
        ys += struct.pack(">h", y - py)
        px, py = x, y
    square = struct.pack(">hhhhh", 1, 100, 0, 600, 700) + struct.pack(">H", 3) + \
        struct.pack(">H", 0) + flags + xs + ys
    square += b"\0" * (len(square) % 2)
    glyf = square
    loca = struct.pack(">HHH", 0, 0, len(square) // 2)  # short offsets, halved
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, units,
                       0, 0, 0, 0, 600, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 700, 0, 0, 600, 1, 0, 0,
                       0, 0, 0, 0, 0, 2)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">HhHh", 500, 0, 700, 100)
    # cmap format 4: "A" (0x41) to glyph 1, and the closing segment.
    segs = [(0x41, 0x41, 1 - 0x41), (0xFFFF, 0xFFFF, 1)]
    n = len(segs)
    arrays = b"".join(struct.pack(">H", e) for _, e, _ in segs) + b"\0\0"
    arrays += b"".join(struct.pack(">H", s) for s, _, _ in segs)
    arrays += b"".join(struct.pack(">h", d) for _, _, d in segs)
    arrays += b"".join(struct.pack(">H", 0) for _ in segs)
    sub = struct.pack(">HHHHHHH", 4, 14 + len(arrays), 0, n * 2, 2, 0, n * 2 - 2) + arrays
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    family, style = "Seed".encode("utf-16-be"), "Regular".encode("utf-16-be")
    records = [(1, family), (2, style), (4, family)]
    strings = b""
    namerecs = b""
    for nid, text in records:
        namerecs += struct.pack(">HHHHHH", 3, 1, 0x409, nid, len(text), len(strings))
        strings += text
    name = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records)) + namerecs + strings
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx,
              b"loca": loca, b"maxp": maxp, b"name": name, b"post": post}
    tags = sorted(tables)
    offset = 12 + 16 * len(tags)
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, table_checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = struct.pack(">IHHHH", 0x00010000, len(tags), 128, 3, len(tags) * 16 - 128) + directory + body
    return font


def encrypt(data, r, skip):
    out = bytearray()
    for b in bytes(skip) + data:
        c = b ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def number(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        v -= 108
        return bytes([v // 256 + 247, v % 256])
    if -1131 <= v <= -108:
        v = -v - 108
        return bytes([v // 256 + 251, v % 256])
    return b"\xff" + struct.pack(">i", v)


def charstring(ops):
    out = b""
    for op in ops:
        out += number(op) if isinstance(op, int) else bytes([op[0]])
    return encrypt(out, 4330, 4)


def typeone():
    hsbw, rmoveto, hlineto, vlineto, closepath, endchar = (13,), (21,), (6,), (7,), (9,), (14,)
    glyphs = {
        "/.notdef": charstring([0, 500, hsbw, endchar]),
        "/A": charstring([100, 700, hsbw, 0, 0, rmoveto, 500, hlineto, 700, vlineto, -500,
                          hlineto, closepath, endchar]),
    }
    private = b"dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}" \
              b"executeonly def\n/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n" \
              b"/MinFeature{16 16}def\n/password 5839 def\n/lenIV 4 def\n/Subrs 0 array\n"
    private += b"2 index /CharStrings %d dict dup begin\n" % len(glyphs)
    for name, cs in glyphs.items():
        private += name.encode() + b" %d RD " % len(cs) + cs + b" ND\n"
    private += b"end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n" \
               b"mark currentfile closefile\n"
    secret = encrypt(private, 55665, 4).hex().encode()
    lines = b"\n".join(secret[i:i + 64] for i in range(0, len(secret), 64))
    clear = b"%!PS-AdobeFont-1.0: Seed 001.000\n11 dict begin\n/FontInfo 2 dict dup begin\n" \
            b"/FamilyName (Seed) readonly def\n/Weight (Regular) readonly def\nend readonly def\n" \
            b"/FontName /Seed def\n/PaintType 0 def\n/FontType 1 def\n" \
            b"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n" \
            b"/Encoding StandardEncoding def\n/FontBBox {0 0 600 700} readonly def\n" \
            b"currentdict end\ncurrentfile eexec\n"
    return clear + lines + b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"


if __name__ == "__main__":
    folder = sys.argv[1]
    with open(folder + "/square.ttf", "wb") as f:
        f.write(truetype())
    with open(folder + "/square.pfa", "wb") as f:
        f.write(typeone())
