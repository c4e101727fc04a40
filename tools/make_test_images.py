#!/usr/bin/env python3
"""Writes the picture fixtures of the graphics tests and the seeds of the
picture decoders' fuzz targets, byte by byte from the file formats' layouts
(BMP, PNG through zlib, GIF with its LZW code stream, baseline JPEG with its
Huffman-coded blocks). Each good picture comes with NAME.bgra: the pixels a
decoder must give, as two 32-bit little-endian words (width, height) and then
blue, green, red, alpha per pixel, rows top to bottom.

Run from anywhere: python3 tools/make_test_images.py
"""

import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "data", "graphics")
FUZZ = os.path.join(ROOT, "tests", "data", "fuzz")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def expected(name, width, height, pixels):
    """pixels: rows top to bottom of (r, g, b, a)."""
    out = bytearray(struct.pack("<II", width, height))
    for row in pixels:
        assert len(row) == width
        for r, g, b, a in row:
            out += bytes((b, g, r, a))
    assert len(pixels) == height
    write(os.path.join(FIXTURES, name + ".bgra"), bytes(out))


# ---------------------------------------------------------------- BMP

def bmp(width, height, bits, rows_bytes, palette=b"", header_size=40, colours_used=0, compression=0,
        pixel_offset=None, height_field=None):
    """rows_bytes: the stored rows, top row of the picture first (written bottom-up)."""
    stride = (width * bits + 31) // 32 * 4
    pixels = b"".join(r.ljust(stride, b"\0") for r in reversed(rows_bytes))
    info = struct.pack("<IiiHHIIiiII", header_size, width, height if height_field is None else height_field, 1,
                       bits, compression, len(pixels), 2835, 2835, colours_used, 0)
    info = info.ljust(header_size, b"\0")
    offset = 14 + header_size + len(palette) if pixel_offset is None else pixel_offset
    size = 14 + len(info) + len(palette) + len(pixels)
    return b"BM" + struct.pack("<IHHI", size, 0, 0, offset) + info + palette + pixels


def make_bmps():
    out = {}
    # 24 bits, 3 x 2: rows of 9 pixel bytes and 3 filler bytes.
    px = [[(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)],
          [(10, 20, 30, 255), (40, 50, 60, 255), (70, 80, 90, 255)]]
    rows = [b"".join(bytes((b, g, r)) for r, g, b, _ in row) for row in px]
    out["bmp24_3x2"] = bmp(3, 2, 24, rows)
    expected("bmp24_3x2", 3, 2, px)

    # 8 bits with a palette: entry 200 is blue 10, green 20, red 30.
    palette = bytearray(256 * 4)
    for i in range(256):
        palette[i * 4:i * 4 + 4] = bytes((i, 255 - i, (i * 7) & 255, 0))
    palette[200 * 4:200 * 4 + 4] = bytes((10, 20, 30, 0))
    indices = [[200, 1, 200, 7, 200], [0, 200, 255, 200, 3]]
    out["bmp8_5x2"] = bmp(5, 2, 8, [bytes(r) for r in indices], bytes(palette))

    def entry(i):
        b, g, r = palette[i * 4], palette[i * 4 + 1], palette[i * 4 + 2]
        return (r, g, b, 255)

    expected("bmp8_5x2", 5, 2, [[entry(i) for i in r] for r in indices])

    # The same with a 124-byte information header: the palette follows it.
    out["bmp8_v5header"] = bmp(5, 2, 8, [bytes(r) for r in indices], bytes(palette), header_size=124)
    expected("bmp8_v5header", 5, 2, [[entry(i) for i in r] for r in indices])

    # 32 bits, 2 x 2, the fourth byte kept as written.
    px32 = [[(1, 2, 3, 4), (5, 6, 7, 8)], [(9, 10, 11, 12), (13, 14, 15, 16)]]
    rows32 = [b"".join(bytes((b, g, r, a)) for r, g, b, a in row) for row in px32]
    out["bmp32_2x2"] = bmp(2, 2, 32, rows32)
    expected("bmp32_2x2", 2, 2, px32)

    # Formats that stay as read: 1 bit (rows of 4 bytes) and 16 bits with
    # channel masks after the information header.
    out["bmp1_9x2"] = bmp(9, 2, 1, [b"\xA5\x80", b"\x5A\x00"],
                          palette=bytes((0, 0, 0, 0, 255, 255, 255, 0)))
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    out["bmp16_masks_2x1"] = bmp(2, 1, 16, [struct.pack("<HH", 0xF800, 0x001F)], palette=masks, compression=3)

    bad = {}
    good24 = out["bmp24_3x2"]
    bad["bmp_truncated"] = good24[:-5]
    bad["bmp_header_only"] = good24[:30]
    bad["bmp_not_bmp"] = b"PN" + good24[2:]
    bad["bmp_rle"] = bmp(5, 2, 8, [bytes(r) for r in indices], bytes(palette), compression=1)
    bad["bmp_top_down"] = bmp(3, 2, 24, rows, height_field=-2)
    bad["bmp_huge_header"] = bmp(3, 2, 24, rows, header_size=40)[:14] + struct.pack("<I", 0x7FFFFFF0) + \
        good24[18:]
    bad["bmp_pixels_past_end"] = bmp(3, 2, 24, rows, pixel_offset=50)
    bad["bmp_offset_in_header"] = bmp(3, 2, 24, rows, pixel_offset=20)
    bad["bmp_index_past_palette"] = bmp(5, 2, 8, [bytes(r) for r in indices], bytes(palette[:16]),
                                        colours_used=4)
    bad["bmp_bit_count_7"] = bmp(3, 2, 24, rows)[:28] + struct.pack("<H", 7) + good24[30:]
    bad["bmp_wide"] = bmp(3, 2, 24, rows)[:18] + struct.pack("<i", 0x40000000) + good24[22:]
    # Rows whose total size overflows 64 bits when multiplied out.
    bad["bmp_wide_and_tall"] = good24[:18] + struct.pack("<ii", 0x7C000200, 0x7FFFFFF0) + good24[26:]
    return out, bad


# ---------------------------------------------------------------- PNG

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, depth, colour_type, rows, extra=b"", interlace=0, raw_idat=None):
    """rows: packed scanlines without filter bytes."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    if raw_idat is None:
        raw_idat = b"".join(b"\0" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw_idat)) + \
        chunk(b"IEND", b"")


def pack_bits(values, depth):
    out = bytearray()
    acc = 0
    n = 0
    for v in values:
        acc = (acc << depth) | v
        n += depth
        if n == 8:
            out.append(acc)
            acc = n = 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def make_pngs():
    out = {}
    px = [[(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0)],
          [(1, 2, 3, 4), (250, 251, 252, 253), (100, 110, 120, 130)]]
    out["png_rgba_3x2"] = png(3, 2, 8, 6, [b"".join(bytes(p) for p in r) for r in px])
    expected("png_rgba_3x2", 3, 2, px)

    rgb = [[(i * 40, 255 - i * 40, i * 7, 255) for i in range(5)]]
    out["png_rgb_5x1"] = png(5, 1, 8, 2, [b"".join(bytes(p[:3]) for p in r) for r in rgb])
    expected("png_rgb_5x1", 5, 1, rgb)

    greys = [0, 77, 128, 255]
    out["png_grey_4x1"] = png(4, 1, 8, 0, [bytes(greys)])
    expected("png_grey_4x1", 4, 1, [[(g, g, g, 255) for g in greys]])

    bits = [1, 0, 1, 1, 0, 0, 1, 0, 1]
    out["png_grey1_9x1"] = png(9, 1, 1, 0, [pack_bits(bits, 1)])
    expected("png_grey1_9x1", 9, 1, [[(255 * b, 255 * b, 255 * b, 255) for b in bits]])

    grey2 = [0, 1, 2, 3, 2]
    out["png_grey2_5x1"] = png(5, 1, 2, 0, [pack_bits(grey2, 2)])
    expected("png_grey2_5x1", 5, 1, [[(85 * v, 85 * v, 85 * v, 255) for v in grey2]])

    ga = [(10, 200), (99, 0)]
    out["png_grey_alpha_2x1"] = png(2, 1, 8, 4, [b"".join(bytes(p) for p in ga)])
    expected("png_grey_alpha_2x1", 2, 1, [[(g, g, g, a) for g, a in ga]])

    plte = bytes((255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7))
    trns = bytes((255, 0, 100))
    idx = [[0, 1, 2, 3], [3, 2, 1, 0]]
    out["png_palette_trns_4x2"] = png(4, 2, 8, 3, [bytes(r) for r in idx],
                                      chunk(b"PLTE", plte) + chunk(b"tRNS", trns))

    def pal(i, alpha=True):
        a = trns[i] if alpha and i < len(trns) else 255
        return (plte[i * 3], plte[i * 3 + 1], plte[i * 3 + 2], a)

    expected("png_palette_trns_4x2", 4, 2, [[pal(i) for i in r] for r in idx])

    idx4 = [[3, 0, 2]]
    out["png_palette4_3x1"] = png(3, 1, 4, 3, [pack_bits(idx4[0], 4)], chunk(b"PLTE", plte))
    expected("png_palette4_3x1", 3, 1, [[pal(i, False) for i in idx4[0]]])

    rgb16 = [(0x1234, 0xABCD, 0xFF00), (0x0001, 0x8080, 0x7FFF)]
    out["png_rgb16_2x1"] = png(2, 1, 16, 2, [b"".join(struct.pack(">HHH", *p) for p in rgb16)])
    expected("png_rgb16_2x1", 2, 1, [[(r >> 8, g >> 8, b >> 8, 255) for r, g, b in rgb16]])

    greys_t = [5, 77, 5]
    out["png_grey_trns_3x1"] = png(3, 1, 8, 0, [bytes(greys_t)], chunk(b"tRNS", struct.pack(">H", 5)))
    expected("png_grey_trns_3x1", 3, 1, [[(g, g, g, 0 if g == 5 else 255) for g in greys_t]])

    # Adam7: seven passes of sub-pictures, each with its own filter bytes.
    w, h = 9, 7
    ipx = [[((x * 29) & 255, (y * 37) & 255, (x * y * 11) & 255, 255 - x - y) for x in range(w)] for y in range(h)]
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        for y in range(y0, h, dy):
            line = b"".join(bytes(ipx[y][x]) for x in range(x0, w, dx))
            if line:
                raw += b"\0" + line
    out["png_interlaced_9x7"] = png(w, h, 8, 6, None, interlace=1, raw_idat=raw)
    expected("png_interlaced_9x7", w, h, ipx)

    bad = {}
    good = out["png_rgba_3x2"]
    bad["png_truncated"] = good[:len(good) - 20]
    bad["png_signature_only"] = good[:8]
    bad["png_bad_crc"] = good[:20] + bytes((good[20] ^ 0xFF,)) + good[21:]
    bad["png_short_idat"] = png(3, 2, 8, 6, None, raw_idat=b"\0" + b"\1" * 5)
    bad["png_huge"] = png(20000, 20000, 8, 6, None, raw_idat=b"\0" * 10)
    bad["png_palette_missing"] = png(4, 2, 8, 3, [bytes(r) for r in idx])
    bad["png_bad_depth"] = png(3, 1, 3, 2, [b"\0\0\0"])
    return out, bad


# ---------------------------------------------------------------- GIF

def lzw_uncompressed(indices, min_size):
    """An LZW stream that sends every index as its own code, with a clear code
    before the table would need wider codes, so the code width stays
    min_size + 1."""
    clear = 1 << min_size
    width = min_size + 1
    run = clear - 2
    codes = []
    for i, v in enumerate(indices):
        if i % run == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(clear + 1)
    acc = 0
    n = 0
    out = bytearray()
    for c in codes:
        acc |= c << n
        n += width
        while n >= 8:
            out.append(acc & 255)
            acc >>= 8
            n -= 8
    if n:
        out.append(acc & 255)
    blocks = bytearray((min_size,))
    for i in range(0, len(out), 255):
        part = out[i:i + 255]
        blocks.append(len(part))
        blocks += part
    blocks.append(0)
    return bytes(blocks)


def colour_table(colours, size_bits):
    table = bytearray()
    for r, g, b in colours:
        table += bytes((r, g, b))
    return bytes(table.ljust(3 * (1 << (size_bits + 1)), b"\0"))


def gif(screen_w, screen_h, frames, global_colours=None, extensions_before=None):
    """frames: list of (left, top, w, h, indices rows, local colours or None, interlace, gce transparent or None)."""
    flags = 0
    table = b""
    if global_colours is not None:
        flags = 0x80 | (3 << 4) | 3
        table = colour_table(global_colours, 3)
    data = b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, flags, 0, 0) + table
    for left, top, w, h, rows, local, interlace, transparent in frames:
        if transparent is not None:
            data += bytes((0x21, 0xF9, 4, 1)) + struct.pack("<H", 0) + bytes((transparent, 0))
        order = list(range(h))
        if interlace:
            order = list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))
        pixels = [v for y in order for v in rows[y]]
        dflags = 0
        ltable = b""
        if local is not None:
            dflags |= 0x80 | 3
            ltable = colour_table(local, 3)
        if interlace:
            dflags |= 0x40
        data += b"," + struct.pack("<HHHHB", left, top, w, h, dflags) + ltable + lzw_uncompressed(pixels, 3)
    return data + b";"


def make_gifs():
    out = {}
    colours = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (10, 20, 30), (200, 100, 50), (1, 2, 3),
               (255, 255, 255)]

    def rgba(i, transparent=None):
        r, g, b = colours[i]
        return (r, g, b, 0 if i == transparent else 255)

    rows = [[0, 1, 2, 3], [4, 5, 6, 7], [7, 5, 3, 1]]
    out["gif_basic_4x3"] = gif(4, 3, [(0, 0, 4, 3, rows, None, False, None)], colours)
    expected("gif_basic_4x3", 4, 3, [[rgba(i) for i in r] for r in rows])

    rows5 = [[5, 1, 5], [2, 5, 5]]
    out["gif_transparent_3x2"] = gif(3, 2, [(0, 0, 3, 2, rows5, None, False, 5)], colours)
    expected("gif_transparent_3x2", 3, 2, [[rgba(i, 5) for i in r] for r in rows5])

    local = [(9, 9, 9), (100, 0, 100)] + colours[2:]
    rows_l = [[0, 1], [1, 0]]
    out["gif_local_map_2x2"] = gif(2, 2, [(0, 0, 2, 2, rows_l, local, False, None)], None)
    expected("gif_local_map_2x2", 2, 2, [[(*local[i], 255) for i in r] for r in rows_l])

    rows_o = [[1, 2], [3, 4]]
    out["gif_offset_4x4"] = gif(4, 4, [(1, 1, 2, 2, rows_o, None, False, None)], colours)
    blank = (0, 0, 0, 0)
    expected("gif_offset_4x4", 4, 4, [[blank] * 4, [blank, rgba(1), rgba(2), blank],
                                      [blank, rgba(3), rgba(4), blank], [blank] * 4])

    # A picture reaching past the screen is cut at its edge.
    rows_c = [[1, 2, 3], [4, 5, 6]]
    out["gif_clipped_2x2"] = gif(2, 2, [(1, 1, 3, 2, rows_c, None, False, None)], colours)
    expected("gif_clipped_2x2", 2, 2, [[blank, blank], [blank, rgba(1)]])

    rows_i = [[(y + x) % 8 for x in range(2)] for y in range(10)]
    out["gif_interlaced_2x10"] = gif(2, 10, [(0, 0, 2, 10, rows_i, None, True, None)], colours)
    expected("gif_interlaced_2x10", 2, 10, [[rgba(i) for i in r] for r in rows_i])

    first = [[1, 1], [1, 1]]
    second = [[2, 2], [2, 2]]
    out["gif_two_frames_2x2"] = gif(2, 2, [(0, 0, 2, 2, first, None, False, None),
                                            (0, 0, 2, 2, second, None, False, None)], colours)
    expected("gif_two_frames_2x2", 2, 2, [[rgba(1)] * 2] * 2)

    bad = {}
    bad["gif_no_colour_map"] = gif(2, 2, [(0, 0, 2, 2, first, None, False, None)], None)
    good = out["gif_basic_4x3"]
    bad["gif_truncated"] = good[:len(good) - 12]
    bad["gif_header_only"] = good[:13]
    bad["gif_not_gif"] = b"XIF89a" + good[6:]
    bad["gif_no_picture"] = good[:13 + 24] + b";"
    bad["gif_zero_screen"] = b"GIF89a" + struct.pack("<HHBBB", 0, 0, 0x80 | 0x33, 0, 0) + good[13:]
    return out, bad


# ---------------------------------------------------------------- JPEG

# The standard luminance DC table: code lengths and symbols (categories).
DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALUES = list(range(12))


def huffman_codes(bits, values):
    codes = {}
    code = 0
    k = 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.n = 0

    def finish(self):
        while self.n:
            self.put(1, 1)
        return bytes(self.out)


def segment(marker, payload):
    return bytes((0xFF, marker)) + struct.pack(">H", len(payload) + 2) + payload


def jpeg_flat_blocks(width, height, components):
    """A baseline JPEG whose 8 x 8 blocks are each one flat value: components
    is a list of per-component lists of block values (row by row), all
    components sampled 1 x 1. Only DC coefficients are sent; every AC run is
    an end-of-block code."""
    dc = huffman_codes(DC_BITS, DC_VALUES)
    data = b"\xFF\xD8"
    data += segment(0xDB, bytes((0,)) + bytes([1] * 64))
    sof = struct.pack(">BHHB", 8, height, width, len(components))
    for i in range(len(components)):
        sof += bytes((i + 1, 0x11, 0))
    data += segment(0xC0, sof)
    data += segment(0xC4, bytes((0x00,)) + bytes(DC_BITS) + bytes(DC_VALUES))
    # An AC table holding only end-of-block, coded as a single 0 bit.
    data += segment(0xC4, bytes((0x10,)) + bytes([1] + [0] * 15) + bytes((0,)))
    sos = bytes((len(components),))
    for i in range(len(components)):
        sos += bytes((i + 1, 0x00))
    data += segment(0xDA, sos + bytes((0, 63, 0)))
    bits = BitWriter()
    previous = [0] * len(components)
    for block in range(len(components[0])):
        for c, values in enumerate(components):
            coefficient = 8 * (values[block] - 128)
            diff = coefficient - previous[c]
            previous[c] = coefficient
            size = abs(diff).bit_length()
            code, length = dc[size]
            bits.put(code, length)
            if size:
                bits.put(diff if diff > 0 else diff + (1 << size) - 1, size)
            bits.put(0, 1)
    return data + bits.finish() + b"\xFF\xD9"


def clamp(v):
    return max(0, min(255, int(round(v))))


def make_jpegs():
    out = {}
    # 12 x 8 grey: a block of 144 and a block of 64 cut to 4 columns.
    out["jpeg_grey_12x8"] = jpeg_flat_blocks(12, 8, [[144, 64]])
    expected("jpeg_grey_12x8", 12, 8, [[(144, 144, 144, 255)] * 8 + [(64, 64, 64, 255)] * 4] * 8)

    # Colour: Y, Cb, Cr per block; the answer through the JFIF equations
    # (libjpeg's fixed point may differ by one: the test allows that).
    ycc = [(150, 100, 180), (60, 200, 90)]
    out["jpeg_colour_16x8"] = jpeg_flat_blocks(16, 8, [[b[0] for b in ycc], [b[1] for b in ycc],
                                                       [b[2] for b in ycc]])

    def rgb(y, cb, cr):
        return (clamp(y + 1.402 * (cr - 128)), clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
                clamp(y + 1.772 * (cb - 128)), 255)

    expected("jpeg_colour_16x8", 16, 8, [[rgb(*ycc[0])] * 8 + [rgb(*ycc[1])] * 8] * 8)

    bad = {}
    good = out["jpeg_grey_12x8"]
    bad["jpeg_truncated"] = good[:len(good) - 6]
    bad["jpeg_headers_only"] = good[:good.index(b"\xFF\xDA")]
    bad["jpeg_soi_only"] = b"\xFF\xD8"
    bad["jpeg_not_jpeg"] = b"\x89PNG\r\n\x1a\n" + good[8:]
    bad["jpeg_zero_width"] = good.replace(struct.pack(">BHHB", 8, 8, 12, 1), struct.pack(">BHHB", 8, 8, 0, 1))
    bad["jpeg_bad_huffman"] = good.replace(bytes(DC_BITS), bytes([2, 2, 2] + [0] * 13))
    return out, bad


def main():
    targets = {"bmp_read": make_bmps, "png_decode": make_pngs, "gif_decode": make_gifs, "jpeg_decode": make_jpegs}
    for target, make in targets.items():
        good, bad = make()
        ext = {"bmp_read": ".bmp", "png_decode": ".png", "gif_decode": ".gif", "jpeg_decode": ".jpg"}[target]
        for name, data in list(good.items()) + list(bad.items()):
            write(os.path.join(FIXTURES, name + ext), data)
        for name, data in good.items():
            write(os.path.join(FUZZ, target, name + ext), data)
        # A couple of the broken ones seed the fuzzer too.
        for name, data in list(bad.items())[:2]:
            write(os.path.join(FUZZ, target, name + ext), data)


if __name__ == "__main__":
    main()
