#!/usr/bin/python3
"""Builds the books that bench_pagelist.sh measures.

  pages BOOK.epub N      a book of N one-page PDF page files (each an A4 page
                         with a 1240x1754 JPEG scan and a little vector work)
                         listed in the navigation document's page list
  covers FOLDER N [GRAIN]  N books whose covers are 2400x3600 JPEGs; GRAIN
                         (default 0.15) is the share of film grain, which
                         sets the covers' size (0.15: about 1.6 MB, 0.35:
                         about 2.9 MB)
"""
import io
import os
import sys
import zipfile

from PIL import Image, ImageDraw

CONTAINER = """<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>
"""


def write_epub(path, members):
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml", CONTAINER, compress_type=zipfile.ZIP_DEFLATED)
        for name, data in members:
            z.writestr(name, data, compress_type=zipfile.ZIP_DEFLATED)
    os.replace(tmp, path)


def scan(width, height, seed, grain=0.3):
    """A photo-like page: gradient, film grain and shapes, different per seed.
    `grain` (0..1) sets how much of the picture is noise, hence the JPEG's size."""
    noise = Image.effect_noise((width, height), 24 + seed % 16)
    base = Image.linear_gradient("L").resize((width, height))
    r = Image.blend(base, noise, grain)
    g = Image.blend(base.transpose(Image.Transpose.FLIP_TOP_BOTTOM), noise, grain * 0.85)
    b = Image.blend(base.transpose(Image.Transpose.ROTATE_180), noise, grain * 0.7)
    img = Image.merge("RGB", (r, g, b))
    d = ImageDraw.Draw(img)
    for i in range(12):
        x = (seed * 97 + i * 131) % width
        y = (seed * 53 + i * 211) % height
        d.ellipse((x, y, x + width // 6, y + height // 9),
                  fill=((seed * 40 + i * 20) % 256, (i * 70) % 256, (seed * 13) % 256))
    return img


def jpeg_bytes(img, quality=85):
    out = io.BytesIO()
    img.save(out, "JPEG", quality=quality)
    return out.getvalue()


def one_page_pdf(jpeg, width, height, n):
    w, h = 595, 842
    content = (f"% page {n}\nq {w} 0 0 {h} 0 0 cm /Im0 Do Q\n"
               f"0.8 0.1 0.1 RG 2 w 20 20 {w - 40} {h - 40} re S\n").encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {w} {h}] "
         f"/Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>").encode(),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        (f"<< /Type /XObject /Subtype /Image /Width {width} /Height {height} /ColorSpace /DeviceRGB "
         f"/BitsPerComponent 8 /Filter /DCTDecode /Length {len(jpeg)} >>\nstream\n").encode()
        + jpeg + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def opf(title, items, cover_id=None):
    meta = f'<meta name="cover" content="{cover_id}"/>' if cover_id else ""
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">urn:bench:{title}</dc:identifier>
    <dc:title>{title}</dc:title>
    <dc:creator>Bench Author</dc:creator>
    <dc:creator>Second Author</dc:creator>
    <dc:language>en</dc:language>
    <dc:publisher>Bench Press</dc:publisher>
    <dc:date>2024-01-01</dc:date>
    {meta}
  </metadata>
  <manifest>
{items}
  </manifest>
  <spine/>
</package>
"""


def page_book(path, pages):
    members = []
    items = ['    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>']
    links = []
    for n in range(1, pages + 1):
        img = scan(1240, 1754, n)
        pdf = one_page_pdf(jpeg_bytes(img), 1240, 1754, n)
        members.append((f"OEBPS/pdf/p{n:03d}.pdf", pdf))
        members.append((f"OEBPS/xhtml/p{n:03d}.xhtml",
                        f'<?xml version="1.0" encoding="UTF-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml">'
                        f'<head><title>{n}</title></head><body><div><img src="../pdf/p{n:03d}.pdf" alt=""/></div>'
                        f'</body></html>\n'))
        items.append(f'    <item id="p{n}" href="xhtml/p{n:03d}.xhtml" media-type="application/xhtml+xml"/>')
        items.append(f'    <item id="f{n}" href="pdf/p{n:03d}.pdf" media-type="application/pdf"/>')
        links.append(f'<li><a href="xhtml/p{n:03d}.xhtml#page{n}">{n}</a></li>')
    nav = ('<?xml version="1.0" encoding="UTF-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" '
           'xmlns:epub="http://www.idpf.org/2007/ops"><head><title>nav</title></head><body>'
           '<nav epub:type="toc"><ol><li><a href="xhtml/p001.xhtml">Start</a></li></ol></nav>'
           '<nav epub:type="page-list"><ol>' + "".join(links) + "</ol></nav></body></html>\n")
    members.append(("OEBPS/nav.xhtml", nav))
    members.insert(0, ("OEBPS/content.opf", opf("Paged", "\n".join(items))))
    write_epub(path, members)


def cover_books(folder, count, grain):
    os.makedirs(folder, exist_ok=True)
    base = scan(2400, 3600, 7, grain)
    for n in range(1, count + 1):
        img = base.copy()
        ImageDraw.Draw(img).rectangle((100 + n * 7, 200, 900 + n * 7, 1400),
                                      fill=((n * 37) % 256, (n * 91) % 256, (n * 53) % 256))
        items = '    <item id="cover" href="images/cover.jpg" media-type="image/jpeg"/>'
        write_epub(os.path.join(folder, f"book{n:03d}.epub"),
                   [("OEBPS/content.opf", opf(f"Book {n}", items, "cover")),
                    ("OEBPS/images/cover.jpg", jpeg_bytes(img, 88))])


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("pages", "covers"):
        sys.exit(__doc__)
    if sys.argv[1] == "pages":
        page_book(sys.argv[2], int(sys.argv[3]))
    else:
        cover_books(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]) if len(sys.argv) == 5 else 0.15)
