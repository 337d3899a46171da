#!/usr/bin/python3
"""Builds the hostile books of bench_hostile.sh into the folder given.

Each book is small on disk and claims or provokes much: long lines for the
background search, repeated page-list entries, entity expansion, damaged page
files, archives whose members lie about their sizes or share their data.
The one picture used is the committed fuzz seed fuzz/corpus/pictures/rgb.jpg.
"""
import os
import struct
import sys
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JPG = open(os.path.join(ROOT, "fuzz/corpus/pictures/rgb.jpg"), "rb").read()

CONTAINER = (b'<?xml version="1.0"?><container version="1.0" '
             b'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
             b'<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
             b'</rootfiles></container>')


def opf(hrefs, title=b"Hostile", doctype=b""):
    items = b"".join(b'<item id="i%d" href="%s"/>' % (i, h) for i, h in enumerate(hrefs))
    return (b'<?xml version="1.0"?>\n' + doctype +
            b'<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata '
            b'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>' + title +
            b'</dc:title></metadata><manifest>' + items + b'</manifest></package>')


def page(body):
    return (b'<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml">'
            b'<head><title>p</title></head><body>' + body + b'</body></html>')


def nav(hrefs):
    lis = b"".join(b'<li><a href="%s">%d</a></li>' % (h, i) for i, h in enumerate(hrefs))
    return page(b'<nav epub:type="page-list" xmlns:epub="http://www.idpf.org/2007/ops"><ol>' + lis +
                b'</ol></nav>')


def pdf(width, label, missing_page=False):
    """A one-page PDF with a correct cross-reference table (or, with
    missing_page, a page tree pointing at an object the file lacks)."""
    content = b"q 0 0 1 rg 0 0 10 10 re f Q %% " + label
    kid = b"9" if missing_page else b"3"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [ " + kid + b" 0 R ] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 %d 200 ] /Contents 4 0 R >>" % width,
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return out


def write(path, members, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), b"application/epub+zip", zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml", CONTAINER)
        for name, data in members:
            z.writestr(name, data)


def page_file_book(entries, pages, extra=()):
    members = [("OEBPS/content.opf", opf([b"xhtml/p%d.xhtml" % n for n in pages])),
               ("OEBPS/nav.xhtml", nav(entries))]
    for n in pages:
        members.append(("OEBPS/xhtml/p%d.xhtml" % n, page(b'<img src="../pdf/p%d.pdf"/>' % n)))
        members.append(("OEBPS/pdf/p%d.pdf" % n, pdf(100 + n, b"%d" % n)))
    return members + list(extra)


def toc_book(pages, nav_body=None, ncx=None):
    """A book of the two pictures a.jpg, b.jpg whose spine holds the pages
    xhtml/s1.xhtml .. (`pages`: the body of each), with a navigation
    document holding `nav_body` and/or the NCX `ncx`."""
    items = [b'<item id="a" href="a.jpg" media-type="image/jpeg"/>',
             b'<item id="b" href="b.jpg" media-type="image/jpeg"/>']
    spine = []
    members = [("OEBPS/a.jpg", JPG), ("OEBPS/b.jpg", JPG + b"\0")]
    for n, body in enumerate(pages, 1):
        items.append(b'<item id="s%d" href="xhtml/s%d.xhtml" media-type="application/xhtml+xml"/>' % (n, n))
        spine.append(b'<itemref idref="s%d"/>' % n)
        members.append(("OEBPS/xhtml/s%d.xhtml" % n, page(body)))
    if nav_body is not None:
        items.append(b'<item id="nav" href="toc.xhtml" properties="nav" media-type="application/xhtml+xml"/>')
        members.append(("OEBPS/toc.xhtml", page(b'<nav epub:type="toc" xmlns:epub="http://www.idpf.org/2007/ops">' +
                                                nav_body + b'</nav>')))
    if ncx is not None:
        items.append(b'<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>')
        members.append(("OEBPS/toc.ncx", ncx))
    package = (b'<?xml version="1.0"?>\n<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata '
               b'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Contents</dc:title></metadata><manifest>' +
               b"".join(items) + b'</manifest><spine>' + b"".join(spine) + b'</spine></package>')
    return [("OEBPS/content.opf", package)] + members


def cd_entries(data):
    """(offset, length, name) of each central entry; offset of the end record."""
    eocd = data.rfind(b"PK\x05\x06")
    count, _, cd = struct.unpack("<HII", data[eocd + 10:eocd + 20])
    out, pos = [], cd
    for _ in range(count):
        n, e, c = struct.unpack("<HHH", data[pos + 28:pos + 34])
        out.append((pos, 46 + n + e + c, data[pos + 46:pos + 46 + n]))
        pos += 46 + n + e + c
    return out, eocd


def declare(path, name, size):
    data = bytearray(open(path, "rb").read())
    entries, _ = cd_entries(data)
    for pos, _, n in entries:
        if n == name:
            struct.pack_into("<I", data, pos + 24, size)
            local = struct.unpack("<I", data[pos + 42:pos + 46])[0]
            struct.pack_into("<I", data, local + 22, size)
    open(path, "wb").write(data)


def alias(path, name, copies):
    """Adds `copies` central entries that point at the data of `name`."""
    data = bytearray(open(path, "rb").read())
    entries, eocd = cd_entries(data)
    pos, length, n = next(e for e in entries if e[2] == name)
    entry = bytes(data[pos:pos + length])
    added = b""
    for k in range(copies):
        new_name = n[:-7] + b"%03d" % k + n[-4:]
        assert len(new_name) == len(n)
        added += entry[:46] + new_name + entry[46 + len(n):]
    data[eocd:eocd] = added
    eocd += len(added)
    total, size = struct.unpack("<HI", data[eocd + 10:eocd + 16])
    struct.pack_into("<HHI", data, eocd + 8, total + copies, total + copies, size + len(added))
    open(path, "wb").write(data)


def zeros_member(path, name, size, copies=1, extra=()):
    """A book whose members `name` (numbered when copies > 1) each inflate to
    `size` zero bytes; the deflated data is made once and reused."""
    comp = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    parts = [comp.compress(chunk) for _ in range(size >> 20)]
    parts.append(comp.compress(bytes(size & ((1 << 20) - 1))))
    parts.append(comp.flush())
    raw = b"".join(parts)
    crc = 0
    for _ in range(size >> 20):
        crc = zlib.crc32(chunk, crc)
    crc = zlib.crc32(bytes(size & ((1 << 20) - 1)), crc)
    write(path, [("OEBPS/content.opf", opf([b"a.jpg", b"b.jpg"])), ("OEBPS/a.jpg", JPG),
                 ("OEBPS/b.jpg", JPG + b"\0")] + list(extra))
    # Append raw deflated members by hand (zipfile would compress again).
    data = bytearray(open(path, "rb").read())
    entries, eocd = cd_entries(data)
    cd_start = entries[0][0]
    body, central = bytearray(data[:cd_start]), bytearray(data[cd_start:eocd])
    for k in range(copies):
        n = (name % k if copies > 1 else name).encode()
        off = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(raw), size, len(n), 0) + n + raw
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc, len(raw), size,
                               len(n), 0, 0, 0, 0, 0, off) + n
    count = len(entries) + copies
    tail = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, count, count, len(central), len(body), 0)
    open(path, "wb").write(bytes(body + central + tail))


def main(out):
    os.makedirs(out, exist_ok=True)
    p = lambda n: os.path.join(out, n)

    # 1. One 700 KB line of background pictures without a closing ");".
    write(p("regex-line.epub"), page_file_book([b"xhtml/p1.xhtml", b"xhtml/p2.xhtml", b"xhtml/p3.xhtml"], [2, 3],
          [("OEBPS/xhtml/p1.xhtml", page(b'<div style="' + b"background-image: url(" * 32000 + b'"></div>'))]))
    # 2. 10,000 page-list entries pointing at one page.
    write(p("pagelist-10000.epub"), page_file_book([b"xhtml/p1.xhtml#f%d" % i for i in range(10000)] +
                                                  [b"xhtml/p2.xhtml"], [1, 2]))
    # 3. 92 entries into one 338 KB page with background pictures.
    big = page(b"".join(b'<div id="f%d" style="background-image: url(../pdf/p1.pdf);">%s</div>\n' % (i, b"x" * 3500)
                        for i in range(92)))
    write(p("one-big-page-92.epub"), page_file_book([b"xhtml/big.xhtml#f%d" % i for i in range(92)], [1],
          [("OEBPS/xhtml/big.xhtml", big)]))
    # 4. 100 KB entity used 5,000 times in the title.
    doctype = b'<!DOCTYPE package [<!ENTITY big "' + b"x" * 100000 + b'">]>\n'
    write(p("entities.epub"), [("OEBPS/content.opf", opf([b"a.jpg", b"b.jpg"], b"&big;" * 5000, doctype)),
                               ("OEBPS/a.jpg", JPG), ("OEBPS/b.jpg", JPG + b"\0")])
    # 4b. The same entity used 5,000 times in an NCX attribute (libxml2 keeps
    # attribute values unexpanded; reading one expanded 500 MB).
    ncx = (b'<?xml version="1.0"?>\n<!DOCTYPE ncx [<!ENTITY big "' + b"x" * 100000 + b'">]>\n'
           b'<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap><navPoint><content src="' +
           b"&big;" * 5000 + b'"/></navPoint></navMap></ncx>')
    write(p("entities-attribute.epub"), [("OEBPS/content.opf", opf([b"a.xhtml"])), ("OEBPS/toc.ncx", ncx)])
    # 5. A page file whose page object is missing.
    members = page_file_book([b"xhtml/p1.xhtml", b"xhtml/p2.xhtml"], [1, 2])
    members = [(n, pdf(102, b"2", True) if n == "OEBPS/pdf/p2.pdf" else d) for n, d in members]
    write(p("null-page.epub"), members)
    # 6. A JPEG group that qualifies, then a PNG group that fails.
    write(p("later-group-fails.epub"), [("OEBPS/content.opf", opf([b"a.jpg", b"b.jpg", b"c.png", b"d.png"])),
                                        ("OEBPS/a.jpg", JPG), ("OEBPS/b.jpg", JPG + b"\0"),
                                        ("OEBPS/c.png", b"\x89PNG\r\n\x1a\n broken"),
                                        ("OEBPS/d.png", b"\x89PNG\r\n\x1a\n broken too")])
    # 7. A member that declares 1 KB and inflates to 2 GiB - 1 MiB.
    zeros_member(p("size-lie.epub"), "OEBPS/huge.css", (2 << 30) - (1 << 20))
    declare(p("size-lie.epub"), b"OEBPS/huge.css", 1024)
    # 8. 128 central entries sharing one local entry of 32 MiB.
    zeros_member(p("overlap-128.epub"), "OEBPS/big.css", 32 << 20)
    alias(p("overlap-128.epub"), b"OEBPS/big.css", 127)
    # 9. Six members of 1 GiB zeros each (6 GiB from about 6 MB).
    zeros_member(p("ratio-6g.epub"), "OEBPS/z%d.css", 1 << 30, copies=6)
    # 10. An 84 KB package document: a flood of hrefs to one picture of
    # 1 MB (a small JPEG padded with application segments).
    padded = JPG[:2] + (b"\xff\xef\xff\xff" + b"\x5a" * 65533) * 16 + JPG[2:]
    write(p("href-flood.epub"), [("OEBPS/content.opf", opf([b"a.jpg"] * 4000)), ("OEBPS/a.jpg", padded)])
    # 11. A table of contents of 100,000 entries.
    pictures = [b'<img src="../a.jpg"/>', b'<img src="../b.jpg"/>']
    write(p("toc-100000.epub"), toc_book(pictures, b"<ol>" + b"".join(
        b'<li><a href="xhtml/s%d.xhtml">Chapter %d</a></li>' % (i % 2 + 1, i) for i in range(100000)) + b"</ol>"))
    # 12. 10,000 levels of entries, in a navigation document and in an NCX.
    write(p("toc-deep-10000.epub"), toc_book(pictures, b'<ol><li><a href="xhtml/s1.xhtml">x</a>' * 10000 +
                                             b"</li></ol>" * 10000))
    write(p("ncx-deep-10000.epub"), toc_book(pictures, ncx=(
        b'<?xml version="1.0"?>\n<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap>' +
        b'<navPoint><navLabel><text>x</text></navLabel><content src="xhtml/s1.xhtml"/>' * 10000 +
        b"</navPoint>" * 10000 + b"</navMap></ncx>")))
    # 13. 10,000 NCX labels of a 100 KB entity used 10 times each (10 GB of
    # text if every label were expanded whole).
    write(p("ncx-entity-labels.epub"), toc_book(pictures, ncx=(
        b'<?xml version="1.0"?>\n<!DOCTYPE ncx [<!ENTITY big "' + b"x" * 100000 + b'">]>\n'
        b'<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap>' +
        (b'<navPoint><navLabel><text>' + b"&big;" * 10 + b'</text></navLabel><content src="xhtml/s2.xhtml"/>'
         b'</navPoint>') * 10000 + b"</navMap></ncx>")))
    # 14. 20,000 entries, one on each of 20,000 pages without a picture that
    # come before the one page with pictures.
    write(p("toc-walk-20000.epub"), toc_book([b"<p>text</p>"] * 20000 + [pictures[0] + pictures[1]], b"<ol>" + b"".join(
        b'<li><a href="xhtml/s%d.xhtml">%d</a></li>' % (i, i) for i in range(1, 20001)) + b"</ol>"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bench/work/hostile")
