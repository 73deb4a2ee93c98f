#!/usr/bin/env bash
# Regenerates the window icons in ico/ from the logo assets/quorvane.svg.
#
# Run by hand after changing the logo; the build never runs it and uses the
# committed files. Needs two Debian packages:
#   apt-get install librsvg2-bin python3
#
# Output:
#   ico/16.ico ico/32.ico ico/48.ico ico/64.ico ico/128.ico ico/256.ico
#       one image each
#   ico/icon.ico        16, 24, 32, 48, 64, 256
#   ico/icon-small.ico  16, 32, 48
#   ico/256.png         256 x 256 PNG (Linux desktop entry)
#
# Every entry smaller than 256 px is stored as an uncompressed 32-bit BGRA
# bitmap (with its 1-bit AND mask), never as PNG, so a reader can take the
# pixels of ico/32.ico without a PNG decoder. 256 px entries are PNG, as usual.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src="$root/assets/quorvane.svg"
out="$root/ico"

for tool in rsvg-convert python3; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "make-icons: '$tool' not found (apt-get install librsvg2-bin python3)" >&2
    exit 1
  }
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png "$src" --output "$tmp/$size.png"
done

mkdir -p "$out"
python3 - "$tmp" "$out" <<'PY'
import os, struct, sys, zlib

tmp, out = sys.argv[1], sys.argv[2]

def read_png_rgba(path):
    """Decode an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes)."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit(path + ': not a PNG')
    pos, idat, ihdr = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            ihdr = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    width, height, depth, ctype, _, _, interlace = ihdr
    if depth != 8 or ctype != 6 or interlace != 0:
        raise SystemExit(path + ': expected 8-bit RGBA without interlace')
    raw, bpp, stride = zlib.decompress(idat), 4, width * 4
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        ftype, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 255
            elif ftype == 2:
                line[x] = (line[x] + b) & 255
            elif ftype == 3:
                line[x] = (line[x] + ((a + b) >> 1)) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows

def bmp_entry(size):
    """32-bit BGRA DIB as stored inside an ICO: bottom-up rows, doubled height,
    then the AND mask (1 = transparent), each mask row padded to 32 bits."""
    width, height, rows = read_png_rgba(os.path.join(tmp, '%d.png' % size))
    assert width == height == size
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         size * size * 4, 0, 0, 0, 0)
    pixels, mask = bytearray(), bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
    return header + bytes(pixels) + bytes(mask)

def entry(size):
    if size >= 256:
        return open(os.path.join(tmp, '%d.png' % size), 'rb').read()
    return bmp_entry(size)

def write_ico(name, sizes):
    blobs = [entry(s) for s in sizes]
    head = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    dirents = b''
    for s, blob in zip(sizes, blobs):
        dim = 0 if s >= 256 else s
        dirents += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(os.path.join(out, name), 'wb') as f:
        f.write(head + dirents + b''.join(blobs))

for s in (16, 32, 48, 64, 128, 256):
    write_ico('%d.ico' % s, [s])
write_ico('icon.ico', [16, 24, 32, 48, 64, 256])
write_ico('icon-small.ico', [16, 32, 48])
with open(os.path.join(out, '256.png'), 'wb') as f:
    f.write(open(os.path.join(tmp, '256.png'), 'rb').read())
PY

echo "make-icons: wrote $(cd "$out" && ls | tr '\n' ' ')"
