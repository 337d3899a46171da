#!/usr/bin/python3
"""Builds the benchmark books: a JPEG comic, an RGBA PNG book and a large
scan, and a book's copy with pages in a reading order and a table of contents.

  make_books.py comic|rgba|scan OUT.epub
  make_books.py contents OUT.epub SOURCE.epub
  make_books.py layout OUT.epub SOURCE.epub
  make_books.py library OUTDIR [BOOKS [PAGES]]

Comic and PNG pages are distinct: drawn panels, shapes and text over a noise
texture, so that the JPEG files have realistic sizes and the PNG files
realistic compression ratios. The scan is 250 pages of 2400x3600 colour
noise at JPEG quality 92 (about 6.7 MB a page, 1.7 GB in all), stored in the
archive as most books store their JPEGs: a book far larger than its
converter's memory, whose pictures cost nothing to inflate.
"""
import io
import random
import sys
import zipfile

from PIL import Image, ImageDraw, ImageFilter


def page(width, height, seed, mode):
    rnd = random.Random(seed)
    # Grey noise, softened: paper and screen-tone texture.
    tex = Image.effect_noise((width // 2, height // 2), 40).filter(ImageFilter.GaussianBlur(1))
    tex = tex.resize((width, height)).convert("RGB")
    tint = Image.new("RGB", (width, height), tuple(rnd.randrange(120, 255) for _ in range(3)))
    img = Image.blend(tex, tint, 0.5)
    d = ImageDraw.Draw(img)
    # Panels with drawn contents.
    for _ in range(rnd.randrange(3, 7)):
        x0, y0 = rnd.randrange(0, width - 200), rnd.randrange(0, height - 200)
        x1, y1 = x0 + rnd.randrange(150, width // 2), y0 + rnd.randrange(150, height // 2)
        d.rectangle([x0, y0, x1, y1], outline=(0, 0, 0), width=6,
                    fill=tuple(rnd.randrange(0, 255) for _ in range(3)))
        for _ in range(rnd.randrange(10, 40)):
            px, py = rnd.randrange(x0, x1 + 1), rnd.randrange(y0, y1 + 1)
            d.line([px, py, px + rnd.randrange(-150, 150), py + rnd.randrange(-150, 150)],
                   fill=(0, 0, 0), width=rnd.randrange(1, 5))
        for _ in range(rnd.randrange(2, 8)):
            cx, cy, r = rnd.randrange(x0, x1 + 1), rnd.randrange(y0, y1 + 1), rnd.randrange(10, 120)
            d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=(0, 0, 0), width=3,
                      fill=tuple(rnd.randrange(0, 255) for _ in range(3)))
    d.text((40, 40), "page %d" % seed, fill=(0, 0, 0))
    if mode == "RGBA":
        # Transparent margins and a soft alpha gradient in the middle.
        alpha = Image.new("L", (width, height), 255)
        ad = ImageDraw.Draw(alpha)
        ad.rectangle([0, 0, width, 60], fill=0)
        ad.rectangle([0, height - 60, width, height], fill=0)
        for y in range(height // 3, height // 2):
            ad.line([0, y, width, y], fill=255 - (y - height // 3) * 255 // (height // 6))
        img.putalpha(alpha)
    return img


def noise_page(width, height, seed):
    rnd = random.Random(seed)
    img = Image.frombytes("RGB", (width, height), rnd.randbytes(width * height * 3))
    # Noise of 58 % of full amplitude around mid-grey: about 6.7 MB a page.
    return img.point(lambda v: int(128 + (v - 128) * 0.58))


def opf(hrefs, title):
    items = "\n".join('    <item id="p%d" href="%s" media-type="%s"/>' %
                      (i, h, "image/png" if h.endswith(".png") else "image/jpeg")
                      for i, h in enumerate(hrefs))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">\n'
            '  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">\n'
            '    <dc:identifier id="id">bench</dc:identifier><dc:title>%s</dc:title>\n'
            '  </metadata>\n  <manifest>\n%s\n  </manifest>\n  <spine/>\n</package>\n' % (title, items))


def book(path, count, width, height, fmt, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", allowZip64=True) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        hrefs = []
        for i in range(count):
            buf = io.BytesIO()
            if fmt == "scan":
                noise_page(width, height, i).save(buf, "JPEG", quality=92)
            elif fmt == "jpg":
                page(width, height, i, "RGB").save(buf, "JPEG", quality=88)
            else:
                page(width, height, i, "RGBA").save(buf, "PNG")
            name = "images/p%03d.%s" % (i, "png" if fmt == "png" else "jpg")
            hrefs.append(name)
            z.writestr("OEBPS/" + name, buf.getvalue(), compress_type=method)
        z.writestr("OEBPS/content.opf", opf(hrefs, "Bench " + fmt), compress_type=zipfile.ZIP_DEFLATED)


def with_contents(src, out, per_chapter=20, layout=False):
    """The book `src` with a page in the spine for each picture, a navigation
    document whose table of contents has a chapter every `per_chapter` pages
    (two volumes, chapters nested in them, a section in each chapter), the
    same as an NCX, and a language. With `layout`, also a right-to-left
    fixed layout whose spine gives every page its side of a spread (the
    first one alone), and a page list naming every page (roman for the
    first four, then decimal)."""
    with zipfile.ZipFile(src) as a, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as b:
        pictures = sorted(n[len("OEBPS/"):] for n in a.namelist() if n.startswith("OEBPS/images/"))
        for info in a.infolist():
            if info.filename != "OEBPS/content.opf":
                b.writestr(info, a.read(info))
        items, spine = [], []
        for i, pic in enumerate(pictures):
            items.append('<item id="p%d" href="%s" media-type="image/jpeg"/>' % (i, pic))
        for i, pic in enumerate(pictures):
            b.writestr("OEBPS/xhtml/s%03d.xhtml" % i,
                       '<?xml version="1.0" encoding="UTF-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml">'
                       '<head><title>%d</title></head><body><div><img src="../%s" alt=""/></div></body></html>'
                       % (i, pic))
            items.append('<item id="s%d" href="xhtml/s%03d.xhtml" media-type="application/xhtml+xml"/>' % (i, i))
            side = ' properties="page-spread-%s"' % ("left" if i % 2 == 0 else "right") if layout else ""
            spine.append('<itemref idref="s%d"%s/>' % (i, side))
        chapters = list(range(0, len(pictures), per_chapter))
        half = len(chapters) // 2
        volumes = [("Volume 1", chapters[:half]), ("Volume 2", chapters[half:])]
        lis, points, order = [], [], [0]

        def point(label, page, inner=""):
            order[0] += 1
            return ('<navPoint id="n%d" playOrder="%d"><navLabel><text>%s</text></navLabel>'
                    '<content src="xhtml/s%03d.xhtml"/>%s</navPoint>' % (order[0], order[0], label, page, inner))

        for name, starts in volumes:
            chapter_lis = "".join(
                '<li><a href="xhtml/s%03d.xhtml">Chapter %d</a><ol><li><a href="xhtml/s%03d.xhtml#scene">'
                'Scene %d.2</a></li></ol></li>' % (c, c // per_chapter + 1, c + per_chapter // 2, c // per_chapter + 1)
                for c in starts)
            lis.append('<li><a href="xhtml/s%03d.xhtml">%s</a><ol>%s</ol></li>' % (starts[0], name, chapter_lis))
            chapter_points = "".join(
                point("Chapter %d" % (c // per_chapter + 1), c,
                      point("Scene %d.2" % (c // per_chapter + 1), c + per_chapter // 2)) for c in starts)
            points.append(point(name, starts[0], chapter_points))
        b.writestr("OEBPS/nav.xhtml",
                   '<?xml version="1.0" encoding="UTF-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" '
                   'xmlns:epub="http://www.idpf.org/2007/ops"><head><title>Contents</title></head><body>'
                   '<nav epub:type="toc"><h1>Contents</h1><ol>%s</ol></nav>%s</body></html>'
                   % ("".join(lis), page_list(len(pictures)) if layout else ""))
        b.writestr("OEBPS/toc.ncx",
                   '<?xml version="1.0" encoding="UTF-8"?>\n<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" '
                   'version="2005-1"><head/><docTitle><text>Bench</text></docTitle><navMap>%s</navMap></ncx>'
                   % "".join(points))
        items.append('<item id="nav" href="nav.xhtml" properties="nav" media-type="application/xhtml+xml"/>')
        items.append('<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>')
        b.writestr("OEBPS/content.opf",
                   '<?xml version="1.0" encoding="UTF-8"?>\n'
                   '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">\n'
                   '  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">\n'
                   '    <dc:identifier id="id">bench</dc:identifier><dc:title>Bench contents</dc:title>'
                   '<dc:language>en</dc:language>\n'
                   '%s  </metadata>\n  <manifest>\n%s\n  </manifest>\n  <spine toc="ncx"%s>%s</spine>\n</package>\n'
                   % ('<meta property="rendition:layout">pre-paginated</meta>\n' if layout else "",
                      "\n".join(items), ' page-progression-direction="rtl"' if layout else "", "".join(spine)))


def page_list(count):
    """A page-list nav for `count` pages: i to iv, then 1, 2, ..."""
    roman = ["i", "ii", "iii", "iv"]
    lis = "".join('<li><a href="xhtml/s%03d.xhtml">%s</a></li>' % (i, roman[i] if i < 4 else str(i - 3))
                  for i in range(count))
    return '<nav epub:type="page-list"><ol>%s</ol></nav>' % lis


def library(folder, books=50, pages=20, distinct=100):
    """A library folder of `books` books of `pages` comic pages each
    (1000x1500, quality 85, about 0.4 MB a page), in a folder per ten books.
    The pages are drawn from `distinct` pictures, each book taking its own
    run of them, so that making the library stays quick."""
    import os
    drawn = []
    for i in range(distinct):
        buf = io.BytesIO()
        page(1000, 1500, 1000 + i, "RGB").save(buf, "JPEG", quality=85)
        drawn.append(buf.getvalue())
    for b in range(books):
        sub = os.path.join(folder, "Series %d" % (b // 10 + 1))
        os.makedirs(sub, exist_ok=True)
        with zipfile.ZipFile(os.path.join(sub, "Volume %d.epub" % (b + 1)), "w") as z:
            z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", compress_type=zipfile.ZIP_STORED)
            z.writestr("META-INF/container.xml",
                       '<?xml version="1.0"?>\n<container version="1.0" '
                       'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                       '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                       '</rootfiles></container>\n')
            hrefs = []
            for p in range(pages):
                name = "images/p%03d.jpg" % p
                hrefs.append(name)
                z.writestr("OEBPS/" + name, drawn[(b * 7 + p) % distinct], compress_type=zipfile.ZIP_DEFLATED)
            z.writestr("OEBPS/content.opf", opf(hrefs, "Library volume %d" % (b + 1)),
                       compress_type=zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    which, out = sys.argv[1], sys.argv[2]
    if which == "library":
        # make_books.py library OUTDIR [BOOKS [PAGES]]
        library(out, *(int(a) for a in sys.argv[3:5]))
        sys.exit(0)
    if which in ("contents", "layout"):
        # make_books.py contents|layout OUT SOURCE: SOURCE with a table of
        # contents (and spreads and a page list).
        with_contents(sys.argv[3], out, layout=which == "layout")
        sys.exit(0)
    if which == "comic":
        book(out, 200, 1400, 2100, "jpg")
    elif which == "scan":
        book(out, 250, 2400, 3600, "scan", zipfile.ZIP_STORED)
    else:
        book(out, 40, 1200, 1800, "png")
