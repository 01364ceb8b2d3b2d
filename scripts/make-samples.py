#!/usr/bin/env python3
"""Writes the demo's sample scans and the job that sends them.

    scripts/make-samples.py OUTDIR

OUTDIR receives, made here from nothing but this script (and cjpeg for the
JPEG's compression):

  invoice-2024-0117.pdf   a two-page invoice (text in a standard font, rules,
                          boxes, a stamp)
  receipt-cafe.jpg        a till receipt on the scanner's glass
  letter-from-bank.png    a letter page with a coloured letterhead and a table
  notes-and-sketches.tiff a grey handwritten-looking note; "tiff" is not an
                          extension the plug-in knows, so it goes as
                          application/octet-stream
  job.xml                 the job description: folders, sub-folders and the
                          four files under their destination names
  manifest.tsv            one line per file: destination name, folder path in
                          the job, local path, the MIME type it should arrive
                          with (for checking what arrived)

The output is the same byte for byte on every run: the speckles come from a
fixed-seed generator.
"""

import math
import os
import random
import struct
import subprocess
import sys
import zlib
from xml.sax.saxutils import quoteattr

# ---------------------------------------------------------------- raster text

# A 5 x 7 pixel font, one string of seven rows per character.
GLYPHS = {
    "A": "01110 10001 10001 11111 10001 10001 10001",
    "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01110 10001 10000 10000 10000 10001 01110",
    "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111",
    "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01110 10001 10000 10111 10001 10001 01111",
    "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "01110 00100 00100 00100 00100 00100 01110",
    "J": "00111 00010 00010 00010 00010 10010 01100",
    "K": "10001 10010 10100 11000 10100 10010 10001",
    "L": "10000 10000 10000 10000 10000 10000 11111",
    "M": "10001 11011 10101 10101 10001 10001 10001",
    "N": "10001 10001 11001 10101 10011 10001 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110",
    "P": "11110 10001 10001 11110 10000 10000 10000",
    "Q": "01110 10001 10001 10001 10101 10010 01101",
    "R": "11110 10001 10001 11110 10100 10010 10001",
    "S": "01111 10000 10000 01110 00001 00001 11110",
    "T": "11111 00100 00100 00100 00100 00100 00100",
    "U": "10001 10001 10001 10001 10001 10001 01110",
    "V": "10001 10001 10001 10001 10001 01010 00100",
    "W": "10001 10001 10001 10101 10101 10101 01010",
    "X": "10001 10001 01010 00100 01010 10001 10001",
    "Y": "10001 10001 01010 00100 00100 00100 00100",
    "Z": "11111 00001 00010 00100 01000 10000 11111",
    "0": "01110 10001 10011 10101 11001 10001 01110",
    "1": "00100 01100 00100 00100 00100 00100 01110",
    "2": "01110 10001 00001 00010 00100 01000 11111",
    "3": "11111 00010 00100 00010 00001 10001 01110",
    "4": "00010 00110 01010 10010 11111 00010 00010",
    "5": "11111 10000 11110 00001 00001 10001 01110",
    "6": "00110 01000 10000 11110 10001 10001 01110",
    "7": "11111 00001 00010 00100 01000 01000 01000",
    "8": "01110 10001 10001 01110 10001 10001 01110",
    "9": "01110 10001 10001 01111 00001 00010 01100",
    " ": "00000 00000 00000 00000 00000 00000 00000",
    ".": "00000 00000 00000 00000 00000 01100 01100",
    ",": "00000 00000 00000 00000 01100 00100 01000",
    ":": "00000 01100 01100 00000 01100 01100 00000",
    "-": "00000 00000 00000 11111 00000 00000 00000",
    "/": "00001 00001 00010 00100 01000 10000 10000",
    "#": "01010 01010 11111 01010 11111 01010 01010",
    "$": "00100 01111 10100 01110 00101 11110 00100",
    "%": "11000 11001 00010 00100 01000 10011 00011",
    "(": "00010 00100 01000 01000 01000 00100 00010",
    ")": "01000 00100 00010 00010 00010 00100 01000",
    "&": "01100 10010 10100 01000 10101 10010 01101",
    "'": "00100 00100 01000 00000 00000 00000 00000",
    "*": "00000 00100 10101 01110 10101 00100 00000",
    "+": "00000 00100 00100 11111 00100 00100 00000",
    "=": "00000 00000 11111 00000 11111 00000 00000",
    "!": "00100 00100 00100 00100 00100 00000 00100",
    "?": "01110 10001 00001 00010 00100 00000 00100",
}


class Canvas:
    """An RGB picture in memory, drawn on with whole pixels."""

    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = bytearray(bytes(colour) * (width * height))

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            i = (y * self.width + x) * 3
            self.pixels[i : i + 3] = bytes(colour)

    def rect(self, x, y, w, h, colour):
        for yy in range(max(0, y), min(self.height, y + h)):
            start = (yy * self.width + max(0, x)) * 3
            end = (yy * self.width + min(self.width, x + w)) * 3
            if end > start:
                self.pixels[start:end] = bytes(colour) * ((end - start) // 3)

    def frame(self, x, y, w, h, colour, line=1):
        self.rect(x, y, w, line, colour)
        self.rect(x, y + h - line, w, line, colour)
        self.rect(x, y, line, h, colour)
        self.rect(x + w - line, y, line, h, colour)

    def disc(self, cx, cy, r, colour, ring=None):
        for yy in range(cy - r, cy + r + 1):
            for xx in range(cx - r, cx + r + 1):
                d = (xx - cx) ** 2 + (yy - cy) ** 2
                if d <= r * r and (ring is None or d >= (r - ring) ** 2):
                    self.put(xx, yy, colour)

    def text(self, x, y, text, colour, scale=2):
        """Draws `text` (upper-cased) with its top left at x, y; gives the end x."""
        for ch in text.upper():
            rows = GLYPHS.get(ch, GLYPHS["?"]).split()
            for ry, row in enumerate(rows):
                for rx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + rx * scale, y + ry * scale, scale, scale, colour)
            x += 6 * scale
        return x

    def speckle(self, rng, count, darkest):
        """Dust and paper grain, as a flatbed scanner picks them up."""
        for _ in range(count):
            x = rng.randrange(self.width)
            y = rng.randrange(self.height)
            i = (y * self.width + x) * 3
            v = rng.randrange(darkest, 200)
            self.pixels[i : i + 3] = bytes((v, v, v))

    def grey_bytes(self):
        return bytes(self.pixels[i] for i in range(0, len(self.pixels), 3))


def text_width(text, scale):
    return len(text) * 6 * scale


# ---------------------------------------------------------------- file formats


def png_bytes(canvas):
    """An 8-bit RGB PNG, every row with the Sub filter."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    stride = canvas.width * 3
    for y in range(canvas.height):
        row = canvas.pixels[y * stride : (y + 1) * stride]
        raw.append(1)  # Sub: each byte minus the one three to its left
        raw.extend(row[:3])
        raw.extend((row[i] - row[i - 3]) & 0xFF for i in range(3, stride))
    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 2, 0, 0, 0)
    # 3937 pixels per metre: 100 dpi, what the page was "scanned" at.
    physical = struct.pack(">IIB", 3937, 3937, 1)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"pHYs", physical)
        + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + chunk(b"IEND", b"")
    )


def jpeg_bytes(canvas, cjpeg):
    """A baseline JPEG through cjpeg, from a binary PPM on its standard input."""
    ppm = b"P6\n%d %d\n255\n" % (canvas.width, canvas.height) + bytes(canvas.pixels)
    result = subprocess.run(
        [cjpeg, "-quality", "85", "-baseline", "-optimize"],
        input=ppm,
        stdout=subprocess.PIPE,
        check=False,
    )
    if result.returncode != 0 or not result.stdout.startswith(b"\xff\xd8"):
        sys.exit("make-samples: cjpeg failed")
    return result.stdout


def tiff_bytes(width, height, grey):
    """An uncompressed baseline greyscale TIFF, one strip, 150 dpi."""
    header_size = 8
    count = 12
    ifd_size = 2 + count * 12 + 4
    resolution_offset = header_size + ifd_size
    data_offset = resolution_offset + 16

    def entry(tag, kind, value):
        # kind 3 = SHORT, 4 = LONG, 5 = RATIONAL (value is an offset)
        if kind == 3:
            return struct.pack("<HHIHH", tag, 3, 1, value, 0)
        return struct.pack("<HHII", tag, kind, 1, value)

    entries = [
        entry(256, 4, width),  # ImageWidth
        entry(257, 4, height),  # ImageLength
        entry(258, 3, 8),  # BitsPerSample
        entry(259, 3, 1),  # Compression: none
        entry(262, 3, 1),  # PhotometricInterpretation: black is zero
        entry(273, 4, data_offset),  # StripOffsets
        entry(277, 3, 1),  # SamplesPerPixel
        entry(278, 4, height),  # RowsPerStrip
        entry(279, 4, len(grey)),  # StripByteCounts
        entry(282, 5, resolution_offset),  # XResolution
        entry(283, 5, resolution_offset + 8),  # YResolution
        entry(296, 3, 2),  # ResolutionUnit: inch
    ]
    assert len(entries) == count
    ifd = struct.pack("<H", count) + b"".join(entries) + struct.pack("<I", 0)
    rationals = struct.pack("<IIII", 150, 1, 150, 1)
    return b"II*\x00" + struct.pack("<I", header_size) + ifd + rationals + grey


def pdf_escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def pdf_bytes(pages):
    """A PDF 1.4 file with one page per content stream, A4, Helvetica fonts."""
    objects = []  # bodies, object n at index n - 1

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages_id = add(None)
    regular = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    bold = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    kids = []
    for content in pages:
        stream = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(
            add(
                b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] "
                b"/Resources << /Font << /F1 %d 0 R /F2 %d 0 R >> >> /Contents %d 0 R >>"
                % (pages_id, regular, bold, stream)
            )
        )
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id
    objects[pages_id - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids),
        len(kids),
    )
    info = add(b"<< /Title (Invoice 2024-0117) /Producer (Quillbox sample scans) >>")

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1,
        catalog,
        info,
        xref,
    )
    return bytes(out)


class PdfPage:
    """Builds one page's content stream; y grows upwards from the bottom."""

    def __init__(self):
        self.ops = []
        # Paper a little off white, as a scan of it shows.
        self.ops.append("0.985 0.978 0.955 rg 0 0 595 842 re f")

    def text(self, x, y, text, size=10, bold=False, grey=0.1):
        font = "/F2" if bold else "/F1"
        self.ops.append(
            "BT %s %g Tf %g g %g %g Td (%s) Tj ET" % (font, size, grey, x, y, pdf_escape(text))
        )

    def line(self, x1, y1, x2, y2, width=0.8, grey=0.2):
        self.ops.append("%g w %g G %g %g m %g %g l S" % (width, grey, x1, y1, x2, y2))

    def box(self, x, y, w, h, fill=None, stroke=0.2):
        if fill is not None:
            self.ops.append("%g g %g %g %g %g re f" % (fill, x, y, w, h))
        self.ops.append("0.8 w %g G %g %g %g %g re S" % (stroke, x, y, w, h))

    def stamp(self, cx, cy, r, words):
        # A circle from four Bezier arcs, in red, with a word across it.
        k = 0.5523 * r
        self.ops.append(
            "2.5 w 0.78 0.12 0.12 RG %g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c "
            "%g %g %g %g %g %g c %g %g %g %g %g %g c S"
            % (
                cx + r, cy,
                cx + r, cy + k, cx + k, cy + r, cx, cy + r,
                cx - k, cy + r, cx - r, cy + k, cx - r, cy,
                cx - r, cy - k, cx - k, cy - r, cx, cy - r,
                cx + k, cy - r, cx + r, cy - k, cx + r, cy,
            )
        )
        self.ops.append(
            "BT /F2 22 Tf 0.78 0.12 0.12 rg %g %g Td (%s) Tj ET" % (cx - r * 0.62, cy - 8, words)
        )

    def bytes(self):
        return "\n".join(self.ops).encode("latin-1")


# ---------------------------------------------------------------- the samples


def invoice_pdf():
    first = PdfPage()
    first.box(50, 752, 46, 46, fill=0.25, stroke=0.25)
    first.text(58, 768, "NW", size=18, bold=True, grey=0.98)
    first.text(106, 780, "Northwind Office Supply", size=16, bold=True)
    first.text(106, 764, "12 Harbour Road, Portsmouth PO1 3AX", size=9, grey=0.35)
    first.text(420, 780, "INVOICE", size=20, bold=True, grey=0.2)
    first.text(420, 762, "No. 2024-0117", size=10)
    first.text(420, 748, "Date: 14 March 2024", size=10)
    first.line(50, 730, 545, 730, width=1.2)
    first.text(50, 706, "Bill to:", size=10, bold=True)
    for i, row in enumerate(("Quillbox Demo Ltd", "4 Scanner Lane", "Leeds LS1 4AP")):
        first.text(50, 690 - 14 * i, row, size=10)
    # The item table: a header band, rows, column rules.
    top, row_height = 620, 24
    items = [
        ("A4 copier paper, 5 reams", "2", "18.40", "36.80"),
        ("Toner cartridge, black", "1", "64.00", "64.00"),
        ("Archive boxes, pack of 10", "3", "12.50", "37.50"),
        ("Document scanner service", "1", "45.00", "45.00"),
        ("Delivery", "1", "6.95", "6.95"),
    ]
    first.box(50, top, 495, row_height, fill=0.88)
    for x, title in ((58, "Description"), (330, "Qty"), (390, "Unit price"), (475, "Amount")):
        first.text(x, top + 8, title, size=10, bold=True)
    for i, (what, qty, unit, amount) in enumerate(items):
        y = top - row_height * (i + 1)
        first.box(50, y, 495, row_height, stroke=0.55)
        first.text(58, y + 8, what, size=10)
        first.text(336, y + 8, qty, size=10)
        first.text(398, y + 8, unit, size=10)
        first.text(480, y + 8, amount, size=10)
    bottom = top - row_height * len(items)
    for x in (320, 380, 465):
        first.line(x, bottom, x, top + row_height, width=0.6, grey=0.55)
    for i, (label, value) in enumerate((("Subtotal", "190.25"), ("VAT 20%", "38.05"))):
        first.text(390, bottom - 22 - 16 * i, label, size=10)
        first.text(480, bottom - 22 - 16 * i, value, size=10)
    first.box(380, bottom - 82, 165, 26, fill=0.92)
    first.text(390, bottom - 73, "Total GBP", size=12, bold=True)
    first.text(474, bottom - 73, "228.30", size=12, bold=True)
    first.stamp(150, bottom - 110, 50, "PAID")
    first.text(50, 60, "Page 1 of 2", size=8, grey=0.4)

    second = PdfPage()
    second.text(50, 780, "Terms and conditions", size=14, bold=True)
    second.line(50, 770, 545, 770)
    terms = (
        "Payment is due within 30 days of the invoice date. Please quote the invoice "
        "number with every payment.",
        "Goods remain the property of Northwind Office Supply until they are paid for "
        "in full.",
        "Returns are accepted within 14 days in their original packing; opened toner "
        "cartridges cannot be returned.",
        "Late payments may carry interest at 4% above the base rate, charged monthly "
        "from the due date.",
    )
    y = 746
    for number, term in enumerate(terms, start=1):
        second.text(50, y, "%d." % number, size=10, bold=True)
        line = []
        for word in term.split():
            if len(" ".join(line + [word])) > 84:
                second.text(66, y, " ".join(line), size=10)
                y -= 14
                line = []
            line.append(word)
        second.text(66, y, " ".join(line), size=10)
        y -= 26
    second.box(50, 420, 240, 90, stroke=0.4)
    second.text(58, 494, "Bank details", size=10, bold=True)
    second.text(58, 476, "Sort code 20-45-77", size=10)
    second.text(58, 462, "Account 6033 1187", size=10)
    second.text(58, 448, "Reference 2024-0117", size=10)
    second.line(330, 440, 520, 440, width=0.6)
    second.text(330, 426, "Signature", size=8, grey=0.4)
    second.text(50, 60, "Page 2 of 2", size=8, grey=0.4)
    return pdf_bytes([first.bytes(), second.bytes()])


def receipt_canvas(rng):
    # The scanner's lid behind a narrow slip of thermal paper.
    canvas = Canvas(520, 860, (58, 60, 66))
    paper = (244, 242, 236)
    canvas.rect(110, 30, 300, 800, paper)
    ink = (52, 50, 56)
    y = 60
    for line, scale in (("CAFE LUMEN", 4), ("7 MILL STREET", 2), ("TEL 0113 496 0021", 2)):
        canvas.text(260 - text_width(line, scale) // 2, y, line, ink, scale)
        y += 8 * scale + 8
    y += 10
    canvas.text(130, y, "14/03/24 08:42 TILL 2", ink, 2)
    y += 30
    for x in range(130, 392, 12):
        canvas.rect(x, y, 7, 2, ink)
    y += 16
    for name, price in (
        ("FLAT WHITE", "3.20"),
        ("CROISSANT", "2.40"),
        ("ORANGE JUICE", "2.90"),
        ("OAT PORRIDGE", "4.10"),
    ):
        canvas.text(130, y, name, ink, 2)
        canvas.text(390 - text_width(price, 2), y, price, ink, 2)
        y += 26
    for x in range(130, 392, 12):
        canvas.rect(x, y, 7, 2, ink)
    y += 16
    canvas.text(130, y, "TOTAL", ink, 3)
    canvas.text(390 - text_width("12.60", 3), y, "12.60", ink, 3)
    y += 40
    canvas.text(130, y, "CARD  **** 4821", ink, 2)
    y += 40
    # A barcode: bars of one to three units.
    x = 150
    while x < 370:
        width = rng.choice((2, 2, 4, 6))
        canvas.rect(x, y, width, 70, ink)
        x += width + rng.choice((2, 4, 4, 6))
    y += 86
    line = "THANK YOU!"
    canvas.text(260 - text_width(line, 3) // 2, y, line, ink, 3)
    canvas.speckle(rng, 2500, 90)
    return canvas


def letter_canvas(rng):
    canvas = Canvas(620, 877, (250, 249, 245))
    # A lamp falloff towards the bottom edge, one shade per row band.
    for y in range(760, 877):
        shade = 250 - (y - 760) // 12
        canvas.rect(0, y, 620, 1, (shade, shade - 1, shade - 5))
    blue, ink, soft = (28, 78, 150), (36, 38, 44), (120, 124, 132)
    canvas.disc(70, 70, 30, blue)
    canvas.disc(70, 70, 18, (250, 249, 245))
    canvas.rect(58, 58, 24, 24, (214, 150, 38))
    canvas.text(116, 50, "HARBOUR BANK", blue, 4)
    canvas.text(118, 86, "CUSTOMER SERVICES - PO BOX 1210", soft, 2)
    canvas.rect(40, 118, 540, 3, blue)
    canvas.text(40, 144, "MS A. SCANLON", ink, 2)
    canvas.text(40, 164, "4 SCANNER LANE, LEEDS", ink, 2)
    canvas.text(420, 144, "12 MARCH 2024", ink, 2)
    canvas.text(40, 210, "YOUR NEW ACCOUNT", ink, 3)
    y = 250
    words = ("WE ARE PLEASED TO CONFIRM THAT YOUR SAVINGS ACCOUNT IS OPEN. "
             "PLEASE KEEP THIS LETTER WITH YOUR RECORDS. THE TABLE BELOW "
             "SHOWS THE FIRST ENTRIES ON YOUR STATEMENT.").split()
    line = ""
    for word in words:
        if text_width(line + " " + word, 2) > 540:
            canvas.text(40, y, line.strip(), ink, 2)
            y += 24
            line = ""
        line += " " + word
    canvas.text(40, y, line.strip(), ink, 2)
    y += 44
    # The statement table.
    columns = (40, 170, 440, 580)
    rows = (("DATE", "DETAIL", "AMOUNT"), ("01/03", "OPENING DEPOSIT", "500.00"),
            ("05/03", "TRANSFER IN", "120.00"), ("11/03", "INTEREST", "0.84"),
            ("12/03", "BALANCE", "620.84"))
    for i, row in enumerate(rows):
        top = y + 32 * i
        if i == 0:
            canvas.rect(columns[0], top, columns[-1] - columns[0], 32, (222, 230, 242))
        canvas.frame(columns[0], top, columns[-1] - columns[0], 33, soft)
        for c, cell in enumerate(row):
            colour = blue if i == 0 else ink
            if c == 2:
                canvas.text(columns[3] - 10 - text_width(cell, 2), top + 10, cell, colour, 2)
            else:
                canvas.text(columns[c] + 10, top + 10, cell, colour, 2)
    for x in columns[1:3]:
        canvas.rect(x, y, 1, 32 * len(rows), soft)
    y += 32 * len(rows) + 50
    canvas.text(40, y, "YOURS SINCERELY,", ink, 2)
    # A signature: a wavy pen stroke.
    for step in range(0, 1800):
        t = step / 1800
        sx = int(60 + 200 * t)
        sy = int(y + 50 + 14 * math.sin(t * 19) * (1 - t * 0.5) + 6 * math.sin(t * 53))
        canvas.rect(sx, sy, 2, 2, (20, 40, 110))
    canvas.text(40, y + 90, "J. MARLOWE, BRANCH MANAGER", ink, 2)
    canvas.speckle(rng, 900, 120)
    return canvas


def notes_canvas(rng):
    canvas = Canvas(480, 640, (236, 236, 232))
    # Ruled paper with a margin line.
    for y in range(80, 640, 34):
        canvas.rect(0, y, 480, 1, (190, 196, 206))
    canvas.rect(60, 0, 1, 640, (210, 150, 150))
    pencil = (70, 70, 74)
    lines = ("MEETING 14/03", "- SCAN ALL INVOICES", "- FILE RECEIPTS BY YEAR",
             "- ASK BANK ABOUT RATE", "TODO: SHRED COPIES!")
    for i, line in enumerate(lines):
        canvas.text(72 + (i % 2) * 3, 58 + 34 * i + 8, line, pencil, 3 if i == 0 else 2)
    # Sketches: a box with a cross and a circle.
    canvas.frame(80, 300, 140, 100, pencil, 2)
    for k in range(100):
        canvas.rect(80 + k * 140 // 100, 300 + k, 2, 2, pencil)
        canvas.rect(80 + k * 140 // 100, 399 - k, 2, 2, pencil)
    canvas.disc(330, 350, 52, pencil, ring=3)
    canvas.text(300, 430, "PLAN A", pencil, 2)
    canvas.speckle(rng, 1200, 110)
    return canvas


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-samples.py OUTDIR")
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    cjpeg = "cjpeg"
    rng = random.Random(20240314)

    receipt = receipt_canvas(rng)
    letter = letter_canvas(rng)
    notes = notes_canvas(rng)
    files = {
        "invoice-2024-0117.pdf": invoice_pdf(),
        "receipt-cafe.jpg": jpeg_bytes(receipt, cjpeg),
        "letter-from-bank.png": png_bytes(letter),
        "notes-and-sketches.tiff": tiff_bytes(notes.width, notes.height, notes.grey_bytes()),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    # The job: (folder path in the job, local file, destination name, MIME
    # type it arrives with; "tiff" is not in the plug-in's table). The
    # note's destination name holds an "&", which the job escapes and the
    # plug-in reads back.
    entries = [
        (("Invoices",), "invoice-2024-0117.pdf", "invoice-2024-0117.pdf", "application/pdf"),
        (("Receipts", "2024"), "receipt-cafe.jpg", "receipt-cafe.jpg", "image/jpeg"),
        (("Notes",), "notes-and-sketches.tiff", "Notes & sketches.tiff",
         "application/octet-stream"),
        ((), "letter-from-bank.png", "letter-from-bank.png", "image/png"),
    ]

    def file_element(local, destination, indent):
        return '%s<File LocalPathName=%s DestinationFileName=%s/>\n' % (
            indent,
            quoteattr(os.path.join(out, local)),
            quoteattr(destination),
        )

    job = ['<?xml version="1.0" encoding="UTF-8"?>\n<Job>\n  <Document>\n']
    job.append('    <Folder DestinationName="Invoices">\n')
    job.append(file_element(entries[0][1], entries[0][2], "      "))
    job.append("    </Folder>\n")
    job.append('    <Folder DestinationName="Receipts">\n')
    job.append('      <Folder DestinationName="2024">\n')
    job.append(file_element(entries[1][1], entries[1][2], "        "))
    job.append("      </Folder>\n    </Folder>\n")
    job.append('    <Folder DestinationName="Notes">\n')
    job.append(file_element(entries[2][1], entries[2][2], "      "))
    job.append("    </Folder>\n")
    job.append(file_element(entries[3][1], entries[3][2], "    "))
    job.append("  </Document>\n</Job>\n")
    with open(os.path.join(out, "job.xml"), "w", encoding="utf-8") as f:
        f.write("".join(job))

    with open(os.path.join(out, "manifest.tsv"), "w", encoding="utf-8") as f:
        for folders, local, destination, mime in entries:
            f.write(
                "%s\t%s\t%s\t%s\n" % (destination, "/".join(folders), os.path.join(out, local), mime)
            )


if __name__ == "__main__":
    main()
