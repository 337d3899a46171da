/*
 * Builds books and pictures for tests and reads finished PDF files back. The text helpers turn
 * descriptions into package, navigation and NCX markup, which a test can hand to the builder as
 * members; the builder only gathers them in order until write passes them to libzip. The PNG
 * encoder works from packed samples without an image library, so that a test decides bit depth,
 * interlacing and palette exactly. readPdf goes the other way and flattens a PDF into plain values
 * and short strings that are easy to compare.
 */
#include "epubbuilder.h"
#include "common/file_paths.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFOutlineObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <zip.h>

// Only remembers the member; nothing is written or checked until write. Names may repeat here, and
// write then lets the later one win.
EpubBuilder &EpubBuilder::add(const QString &name, const QByteArray &bytes)
{
    members_.append({name, bytes});
    return *this;
}

// Members keep the order in which they were added, so call this before the other additions when
// the mimetype entry must come first, as EPUB asks.
EpubBuilder &EpubBuilder::addContainer(const QString &opf_path)
{
    add(QStringLiteral("mimetype"), "application/epub+zip");
    add(QStringLiteral("META-INF/container.xml"),
        QStringLiteral("<?xml version=\"1.0\"?>\n"
                       "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                       "  <rootfiles>\n"
                       "    <rootfile full-path=\"%1\" media-type=\"application/oebps-package+xml\"/>\n"
                       "  </rootfiles>\n"
                       "</container>\n")
            .arg(opf_path)
            .toUtf8());
    return *this;
}

bool EpubBuilder::write(const QString &path) const
{
    // Removed up front, so that a write that fails does not leave an older archive at the path to
    // be taken for the new one.
    QFile::remove(path);
    int err = 0;
    zip_t *za = zip_open(path_bytes(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const auto &m : members_) {
        // libzip reads the buffer at zip_close, which happens below while
        // the members are still alive.
        zip_source_t *src = zip_source_buffer(za, m.second.constData(), static_cast<zip_uint64_t>(m.second.size()), 0);
        if (!src) {
            zip_discard(za);
            return false;
        }
        // With the overwrite flag a repeated name replaces the earlier member's content instead of
        // failing. The UTF-8 flag tells libzip how the name is encoded, so it need not guess.
        const zip_int64_t index = zip_file_add(za, m.first.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over the source only when the add succeeds; after a failure it
            // still belongs to this code and must be freed here.
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        // Set on each member, so that the choice between stored and deflated does not depend on
        // libzip's default.
        if (zip_set_file_compression(za, zip_uint64_t(index), stored_ ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) < 0) {
            zip_discard(za);
            return false;
        }
        // Every entry whose name matches is added as a further field, and only to the local
        // header, so the central directory does not show it. A reader has to look at the local
        // header to see it.
        for (const auto &extra : local_extra_) {
            // 0x5455: the extended timestamp's ID.
            if (extra.first == m.first &&
                zip_file_extra_field_set(za, zip_uint64_t(index), 0x5455, ZIP_EXTRA_FIELD_NEW,
                                         reinterpret_cast<const zip_uint8_t *>(extra.second.constData()),
                                         zip_uint16_t(extra.second.size()), ZIP_FL_LOCAL) < 0) {
                zip_discard(za);
                return false;
            }
        }
    }
    // The archive is put together only here, so errors in reading members or writing the file show
    // up in this result.
    return zip_close(za) == 0;
}

// Goes through a real file in a temporary folder, which is deleted on return. A failure ends the
// test program through qFatal, so callers need not check for an empty result.
QByteArray EpubBuilder::bytes() const
{
    QTemporaryDir dir;
    const QString path = dir.filePath("b.zip");
    if (!dir.isValid() || !write(path))
        qFatal("cannot write a test archive");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read a test archive");
    return f.readAll();
}

// Lists the hrefs in the manifest only: the spine stays empty, and the items get the ids i0, i1
// and so on. The media type is set here from the ending, so makePackage does not choose it; a name
// such as toc.ncx therefore counts as XHTML here, but not there.
QByteArray makeOpf(const QStringList &hrefs, const QString &title, const QString &creator, const QString &direction)
{
    PackageDescription package;
    for (const QString &h : hrefs) {
        package.item(h);
        const QString lower = h.toLower();
        package.items.last().mediaType = lower.endsWith(".png")                                ? "image/png"
                                      : (lower.endsWith(".jpg") || lower.endsWith(".jpeg")) ? "image/jpeg"
                                                                                             : "application/xhtml+xml";
    }
    package.title = title;
    package.creator = creator;
    package.direction = direction;
    return makePackage(package);
}

PackageDescription &PackageDescription::item(const QString &href, const QString &properties, const QString &id)
{
    // The size is read before the item is appended, so the first item without an id becomes i0,
    // the second i1. An item with an id of its own still uses up a number.
    items.append({id.isEmpty() ? QStringLiteral("i%1").arg(items.size()) : id, href, QString(), properties});
    return *this;
}

// Adds the item to the manifest and then to the spine under the id that item() settled on, so a
// generated id matches in both places.
PackageDescription &PackageDescription::page(const QString &href, const QString &id)
{
    item(href, QString(), id);
    spine.append(items.last().id);
    return *this;
}

// Turns the description into the package document's bytes. The manifest, spine and metadata are
// built as separate pieces and put into the frame at the end.
QByteArray makePackage(const PackageDescription &package)
{
    QString items;
    for (int i = 0; i < package.items.size(); ++i) {
        const PackageDescription::Item &item = package.items.at(i);
        const QString lower = item.href.toLower();
        // A media type given by the caller wins, even a wrong one on purpose; the ending decides
        // only when none is given, and an unknown ending means XHTML.
        const QString type = !item.mediaType.isEmpty()                                       ? item.mediaType
                             : lower.endsWith(".png")                                        ? "image/png"
                             : (lower.endsWith(".jpg") || lower.endsWith(".jpeg"))           ? "image/jpeg"
                             : lower.endsWith(".ncx")                                        ? "application/x-dtbncx+xml"
                             : lower.endsWith(".pdf")                                        ? "application/pdf"
                                                                                             : "application/xhtml+xml";
        // Covers items put into the list directly without an id; the position gives the same form
        // of id as item() does.
        const QString id = item.id.isEmpty() ? QStringLiteral("i%1").arg(i) : item.id;
        const QString properties =
            item.properties.isEmpty() ? QString() : QStringLiteral(" properties=\"%1\"").arg(item.properties);
        items += QStringLiteral("    <item id=\"%1\" href=\"%2\" media-type=\"%3\"%4/>\n").arg(id, item.href, type, properties);
    }
    QString spine;
    for (int i = 0; i < package.spine.size(); ++i) {
        // Looked up by position in the spine; a position without an entry gives an empty text and
        // so no attribute.
        const QString properties = package.spineProperties.value(i);
        spine += QStringLiteral("    <itemref idref=\"%1\"%2/>\n")
                     .arg(package.spine.at(i),
                          properties.isEmpty() ? QString() : QStringLiteral(" properties=\"%1\"").arg(properties));
    }
    QString meta;
    // Null and empty differ: a null title leaves the element out, while an empty one writes an
    // element without text, so tests can have both cases. The creator below works alike.
    if (!package.title.isNull())
        meta += QStringLiteral("    <dc:title>%1</dc:title>\n").arg(package.title.toHtmlEscaped());
    if (!package.creator.isNull())
        meta += QStringLiteral("    <dc:creator>%1</dc:creator>\n").arg(package.creator.toHtmlEscaped());
    for (const QString &language : package.languages)
        meta += QStringLiteral("    <dc:language>%1</dc:language>\n").arg(language.toHtmlEscaped());
    for (const auto &property : package.metas)
        meta += QStringLiteral("    <meta property=\"%1\">%2</meta>\n").arg(property.first, property.second.toHtmlEscaped());
    QString spine_attributes;
    if (!package.spineToc.isEmpty())
        spine_attributes += QStringLiteral(" toc=\"%1\"").arg(package.spineToc);
    if (!package.direction.isEmpty())
        spine_attributes += QStringLiteral(" page-progression-direction=\"%1\"").arg(package.direction);
    // All five pieces are filled in by one arg call, so a percent sign and digit inside a title or
    // href is not taken for another placeholder.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\"%5>\n"
                          "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                          "    <dc:identifier id=\"id\">test-book</dc:identifier>\n"
                          "%1"
                          "  </metadata>\n"
                          "  <manifest>\n"
                          "%2"
                          "  </manifest>\n"
                          "  <spine%3>\n"
                          "%4"
                          "  </spine>\n"
                          "</package>\n")
        .arg(meta, items, spine_attributes, spine,
             package.prefix.isEmpty() ? QString() : QStringLiteral(" prefix=\"%1\"").arg(package.prefix))
        .toUtf8();
}

namespace {

// Writes one list and calls itself for the children inside the still open list item, since a
// nested list has to lie within its parent's item. Labels and hrefs are escaped here, so callers
// pass plain text.
void appendNavItems(QString &out, const QList<TocItem> &items, int depth)
{
    const QString indent(2 * depth, QLatin1Char(' '));
    out += indent + QStringLiteral("<ol>\n");
    for (const TocItem &item : items) {
        out += indent + QStringLiteral("  <li>");
        // An entry without a target becomes a span, the form that EPUB navigation uses for a
        // heading that is not a link.
        if (item.href.isEmpty())
            out += QStringLiteral("<span>%1</span>").arg(item.label.toHtmlEscaped());
        else
            out += QStringLiteral("<a href=\"%1\">%2</a>").arg(item.href.toHtmlEscaped(), item.label.toHtmlEscaped());
        if (!item.children.isEmpty()) {
            out += QLatin1Char('\n');
            // Two levels deeper, because the item itself already takes one: at depth 0 the list
            // starts in column 0, its items in column 2 and the child list in column 4.
            appendNavItems(out, item.children, depth + 2);
            out += indent + QStringLiteral("  ");
        }
        out += QStringLiteral("</li>\n");
    }
    out += indent + QStringLiteral("</ol>\n");
}

// The counter is shared through all levels by reference, so ids and play order run on in reading
// order: A with child B, followed by C, gives 1, 2, 3. A counter for each level would repeat ids.
void appendNcxPoints(QString &out, const QList<TocItem> &items, int &order)
{
    for (const TocItem &item : items) {
        ++order;
        out += QStringLiteral("<navPoint id=\"p%1\" playOrder=\"%1\"><navLabel><text>%2</text></navLabel>"
                              "<content src=\"%3\"/>\n")
                   .arg(QString::number(order), item.label.toHtmlEscaped(), item.href.toHtmlEscaped());
        // Called before the closing tag, so that the children lie inside their parent's navPoint.
        appendNcxPoints(out, item.children, order);
        out += QStringLiteral("</navPoint>\n");
    }
}

}  // namespace

// Gives only the nav element. It uses the epub prefix, so the page around it must declare that
// namespace.
QString tocNav(const QList<TocItem> &items, const QString &type)
{
    QString out = QStringLiteral("<nav epub:type=\"%1\">\n<h1>Contents</h1>\n").arg(type);
    appendNavItems(out, items, 0);
    return out + QStringLiteral("</nav>");
}

// Gives only the navPoint elements, numbered from 1, for the caller to put inside a navMap.
QString ncxPoints(const QList<TocItem> &items)
{
    QString out;
    int order = 0;
    appendNcxPoints(out, items, order);
    return out;
}

QByteArray imageBytes(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, format, quality);
    return bytes;
}

// A picture that can be told from others by its seed: the background colour, the slope of the line
// and the number in the middle all come from it. The format must be one that QPainter can draw on,
// which rules out indexed ones.
QImage testImage(int width, int height, int seed, QImage::Format format)
{
    QImage img(width, height, format);
    // Steps of 47 degrees keep neighbouring seeds well apart in hue: seed 1 gives 47, seed 2 gives
    // 94, and seed 8 wraps from 376 to 16.
    img.fill(QColor::fromHsv((seed * 47) % 360, 160, 220));
    QPainter p(&img);
    p.setPen(Qt::black);
    p.drawLine(0, seed % height, width - 1, (seed * 7) % height);
    p.drawText(QRect(0, 0, width, height), Qt::AlignCenter, QString::number(seed));
    return img;
}

// ---------------------------------------------------------------------------

namespace {

// High byte first, as PNG stores its numbers: 0x01020304 becomes 01 02 03 04.
void appendBe32(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    // The length counts the data alone, while the CRC at the end covers the type and the data but
    // not the length.
    appendBe32(out, quint32(data.size()));
    QByteArray body(type, 4);
    body.append(data);
    out.append(body);
    appendBe32(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// Samples per pixel for a PNG colour type: RGB has 3, grey with alpha 2, RGB with alpha 4; plain
// grey and palette indexes have 1.
int pngChannels(int color_type)
{
    return color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
}

}  // namespace

// Reads one sample from rows packed as in a PNG without interlacing. Nothing is range-checked, so
// the samples must hold every row in full and the coordinates must lie inside the picture.
quint32 packedSample(const QByteArray &samples, int width, int channels, int bit_depth, int x, int y, int channel)
{
    // Each row starts on a new byte, so its bits are rounded up: 5 pixels of one channel at 1 bit
    // take (5 + 7) / 8 = 1 byte, and 9 pixels take 2.
    const qint64 rowbytes = (qint64(width) * channels * bit_depth + 7) / 8;
    const uchar *row = reinterpret_cast<const uchar *>(samples.constData()) + rowbytes * y;
    if (bit_depth == 8)
        return row[x * channels + channel];
    if (bit_depth == 16)
        return (quint32(row[(x * channels + channel) * 2]) << 8) | row[(x * channels + channel) * 2 + 1];
    const qint64 bit = qint64(x * channels + channel) * bit_depth;
    // The leftmost sample sits in the highest bits. In the byte 0xAB at 4 bits, sample 0 is
    // shifted by 4 and gives 0xA, sample 1 is shifted by 0 and gives 0xB.
    return (row[bit / 8] >> (8 - bit_depth - bit % 8)) & ((1u << bit_depth) - 1);
}

// Encodes a PNG by hand: rows are filtered into one buffer, which is compressed and wrapped in
// chunks. The samples are given in plain row order even for an interlaced picture; the passes pick
// their pixels from them.
QByteArray pngBytes(int width, int height, int color_type, int bit_depth, const QByteArray &samples, bool interlaced,
                    const QByteArray &palette, const QByteArray &trailing)
{
    const int channels = pngChannels(color_type);
    QByteArray raw;
    // Adds one picture made of every dx-th pixel and dy-th row starting at x0, y0. A plain PNG is
    // one such picture with steps of 1, an interlaced one has up to seven.
    auto addImage = [&](int x0, int y0, int dx, int dy) {
        // Rounded up, so that a last partial step still counts: width 10 from column 4 in steps of
        // 8 gives (10 - 4 + 7) / 8 = 1 pixel. A picture too narrow to reach x0 gives 0.
        const int pw = width > x0 ? (width - x0 + dx - 1) / dx : 0;
        const int ph = height > y0 ? (height - y0 + dy - 1) / dy : 0;
        // A pass without pixels must leave nothing behind, not even filter bytes, or a reader
        // would take the following rows at the wrong place.
        if (pw == 0 || ph == 0)
            return;
        const int rowbytes = (pw * channels * bit_depth + 7) / 8;
        // Starts as zeros for each pass, because the filters treat the row above a pass's first
        // row as zero.
        QByteArray prev(rowbytes, 0);
        for (int py = 0; py < ph; ++py) {
            QByteArray row(rowbytes, 0);
            for (int px = 0; px < pw; ++px) {
                for (int c = 0; c < channels; ++c) {
                    const quint32 v = packedSample(samples, width, channels, bit_depth, x0 + px * dx, y0 + py * dy, c);
                    const int i = px * channels + c;
                    if (bit_depth == 8) {
                        row[i] = char(v);
                    } else if (bit_depth == 16) {
                        row[i * 2] = char(v >> 8);
                        row[i * 2 + 1] = char(v);
                    } else {
                        const int bit = i * bit_depth;
                        // Joined with OR, which relies on the row having started as zeros: at 2
                        // bits, sample 1 has bit 2 and is shifted left by 8 - 2 - 2 = 4.
                        row[bit / 8] = char(uchar(row[bit / 8]) | (v << (8 - bit_depth - bit % 8)));
                    }
                }
            }
            // Every filter type in turn, so that readers must undo each.
            const int filter = py % 5;
            // The filters look back one whole pixel, but never less than a byte: RGB at 16 bits
            // looks back 6 bytes, a 1-bit picture 1 byte.
            const int bpp = qMax(1, channels * bit_depth / 8);
            QByteArray line(rowbytes, 0);
            for (int i = 0; i < rowbytes; ++i) {
                // The byte to the left, the one above and the one above left, all taken from the
                // rows before filtering, because a reader predicts from the bytes it has already
                // restored.
                const int a = i >= bpp ? uchar(row[i - bpp]) : 0;
                const int b = uchar(prev[i]);
                const int c = i >= bpp ? uchar(prev[i - bpp]) : 0;
                int pred = 0;
                if (filter == 1)
                    pred = a;
                else if (filter == 2)
                    pred = b;
                else if (filter == 3)
                    pred = (a + b) / 2;
                else if (filter == 4) {
                    // The Paeth choice: the neighbour nearest to a + b - c, with ties going to a,
                    // then b. For a = 10, b = 20, c = 15 the estimate is 15, so c is chosen.
                    // Another tie order would not match readers.
                    const int p = a + b - c, pa = qAbs(p - a), pb = qAbs(p - b), pc = qAbs(p - c);
                    pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                }
                // The difference wraps at 256, as the reader's addition does: 5 - 250 is stored as
                // 11, and 11 + 250 wraps back to 5.
                line[i] = char(uchar(row[i]) - pred);
            }
            raw.append(char(filter)).append(line);
            prev = row;
        }
    };
    // The seven Adam7 passes, each as first column, first row, column step and row step. Their
    // order is fixed by the format, since the stream has no marks between passes.
    if (interlaced) {
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto &p : passes)
            addImage(p[0], p[1], p[2], p[3]);
    } else {
        addImage(0, 0, 1, 1);
    }
    // Goes in after the last row but before compression, so these bytes lie inside the compressed
    // stream, as data beyond what the picture needs.
    raw.append(trailing);
    // The bound is the largest size that compression can give for this input, so the buffer is big
    // enough; compress then sets size to the real length, and the buffer is cut to it.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray packed(int(size), 0);
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
             uLong(raw.size()));
    packed.resize(int(size));

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBe32(ihdr, quint32(width));
    appendBe32(ihdr, quint32(height));
    ihdr.append(char(bit_depth)).append(char(color_type)).append('\0').append('\0').append(char(interlaced ? 1 : 0));
    appendChunk(out, "IHDR", ihdr);
    // The palette has to come after IHDR and before the first IDAT. For other colour types the
    // argument is ignored.
    if (color_type == 3)
        appendChunk(out, "PLTE", palette);
    // Two IDAT chunks, so that readers must join them.
    const int half = packed.size() / 2;
    appendChunk(out, "IDAT", packed.left(half));
    appendChunk(out, "IDAT", packed.mid(half));
    appendChunk(out, "IEND", QByteArray());
    return out;
}

namespace {

// A missing entry and one of another type both give a null text, so callers need not look for the
// key first.
QString pdfText(QPDFObjectHandle h)
{
    if (h.isString())
        return QString::fromStdString(h.getUTF8Value());
    return QString();
}

// Writes `items` and their descendants; returns how many there are.
int outlineText(std::vector<QPDFOutlineObjectHelper> items, const std::vector<QPDFPageObjectHelper> &pages,
                QString &out)
{
    int total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // Each entry is written as title@page, with its children in braces and siblings parted by
        // semicolons, such as A@1{B@2};C@?.
        QPDFOutlineObjectHelper &item = items[i];
        if (i > 0)
            out += QLatin1Char(';');
        out += QString::fromStdString(item.getTitle()) + QLatin1Char('@');
        QPDFObjectHandle page = item.getDestPage();
        QString number = QStringLiteral("?");
        // Pages are matched by object number and counted from 1. The question mark stays when
        // there is no target page or when it is not among the document's pages.
        for (size_t p = 0; p < pages.size(); ++p)
            if (page.isIndirect() && QPDFPageObjectHelper(pages[p]).getObjectHandle().getObjGen() == page.getObjGen())
                number = QString::number(p + 1);
        out += number;
        QString kids_text;
        const int descendants = outlineText(item.getKids(), pages, kids_text);
        if (descendants > 0)
            out += QLatin1Char('{') + kids_text + QLatin1Char('}');
        // Silent while the entry's count equals all its descendants, as for a fully opened
        // outline. A closed entry has a negative count and so shows up in the text.
        if (item.getCount() != descendants)
            out += QStringLiteral("(count %1)").arg(item.getCount());
        total += 1 + descendants;
    }
    return total;
}

// A page label dictionary as a viewer writes it out (PDF 32000-1, 12.4.2),
// written here without the engine's code.
QString labelText(QPDFObjectHandle label)
{
    // Without a numbering style the label is the prefix alone, which may be empty. A missing start
    // number counts as 1.
    const QString prefix = pdfText(label.getKey("/P"));
    QPDFObjectHandle style = label.getKey("/S");
    if (!style.isName())
        return prefix;
    const long long start = label.getKey("/St").isInteger() ? label.getKey("/St").getIntValue() : 1;
    const std::string name = style.getName();
    if (name == "/D")
        return prefix + QString::number(start);
    if (name == "/R" || name == "/r") {
        // The subtractive pairs stand in the table as steps of their own, so taking the largest
        // step that fits is enough: 1994 gives M, CM, XC, IV.
        const QList<QPair<int, QString>> steps = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                                  {90, "XC"},  {50, "L"},   {40, "XL"},  {10, "X"},   {9, "IX"},
                                                  {5, "V"},    {4, "IV"},   {1, "I"}};
        QString out;
        long long n = start;
        for (const auto &step : steps)
            for (; n >= step.first; n -= step.first)
                out += step.second;
        return prefix + (name == "/r" ? out.toLower() : out);
    }
    if (name == "/A" || name == "/a") {
        // After Z the letter is doubled, not carried: 26 is Z, 27 is AA and 28 is BB.
        const QChar letter(char16_t(u'A' + (start - 1) % 26));
        const QString out = QString(int((start - 1) / 26 + 1), letter);
        return prefix + (name == "/a" ? out.toLower() : out);
    }
    return prefix + QStringLiteral("?");
}

}  // namespace

// Reads everything a test may compare in one pass. What qpdf throws is caught and put into error;
// ok is set last, so a result without it may be filled only in part.
PdfReadback readPdf(const QString &path)
{
    PdfReadback r;
    try {
        QPDF pdf;
        pdf.processFile(path_bytes(path).constData());
        r.version = QString::fromStdString(pdf.getPDFVersion());
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        if (info.isDictionary()) {
            r.title = pdfText(info.getKey("/Title"));
            r.author = pdfText(info.getKey("/Author"));
            r.producer = pdfText(info.getKey("/Producer"));
            r.has_dates = info.hasKey("/CreationDate") || info.hasKey("/ModDate");
        }
        QPDFObjectHandle root = pdf.getRoot();
        r.lang = pdfText(root.getKey("/Lang"));
        if (root.getKey("/PageMode").isName())
            r.page_mode = QString::fromStdString(root.getKey("/PageMode").getName());
        if (root.getKey("/PageLayout").isName())
            r.page_layout = QString::fromStdString(root.getKey("/PageLayout").getName());
        QPDFPageLabelDocumentHelper labels(pdf);
        r.has_page_labels = labels.hasPageLabels();
        const long long page_count = (long long)(QPDFPageDocumentHelper(pdf).getAllPages().size());
        // The dictionary from getLabelForPage already carries this page's own number as its start,
        // so each page is written out by itself. Without labels the list holds 1, 2, 3 and so on,
        // as a viewer would show.
        for (long long i = 0; i < page_count; ++i)
            r.page_labels.append(r.has_page_labels ? labelText(labels.getLabelForPage(i)) : QString::number(i + 1));
        if (root.hasKey("/Outlines")) {
            QPDFOutlineDocumentHelper outlines(pdf);
            const int total = outlineText(outlines.getTopLevelOutlines(),
                                          QPDFPageDocumentHelper(pdf).getAllPages(), r.outline);
            QPDFObjectHandle count = root.getKey("/Outlines").getKey("/Count");
            // The outline's own count is noted only when it differs from the number of entries at
            // all levels; a missing one is shown as -1.
            if (!count.isInteger() || count.getIntValue() != total)
                r.outline += QStringLiteral("(outline count %1)").arg(count.isInteger() ? count.getIntValue() : -1);
        }
        QPDFObjectHandle prefs = root.getKey("/ViewerPreferences");
        if (prefs.isDictionary() && prefs.getKey("/Direction").isName())
            r.direction = QString::fromStdString(prefs.getKey("/Direction").getName());
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            PdfImage img;
            QPDFObjectHandle box = page.getObjectHandle().getKey("/MediaBox");
            // Right edge minus left edge, since a box need not start at zero; fractions are cut
            // off, so 595.28 becomes 595.
            img.page_width = int(box.getArrayItem(2).getNumericValue() - box.getArrayItem(0).getNumericValue());
            img.page_height = int(box.getArrayItem(3).getNumericValue() - box.getArrayItem(1).getNumericValue());
            const auto images = page.getImages();
            // The image fields are filled only when the page has exactly one image. Otherwise they
            // keep their defaults, but the page is still added below, so positions in the list
            // match page numbers.
            if (images.size() == 1) {
                QPDFObjectHandle stream = images.begin()->second;
                QPDFObjectHandle dict = stream.getDict();
                img.width = int(dict.getKey("/Width").getIntValue());
                img.height = int(dict.getKey("/Height").getIntValue());
                img.bpc = int(dict.getKey("/BitsPerComponent").getIntValue());
                QPDFObjectHandle cs = dict.getKey("/ColorSpace");
                if (cs.isName()) {
                    img.color_space = QString::fromStdString(cs.getName());
                } else if (cs.isArray() && cs.getArrayNItems() == 4) {
                    img.color_space = QString::fromStdString(cs.getArrayItem(0).getName());
                    img.palette = QByteArray::fromStdString(cs.getArrayItem(3).getStringValue());
                }
                if (dict.getKey("/Filter").isName())
                    img.filter = QString::fromStdString(dict.getKey("/Filter").getName());
                if (dict.hasKey("/Decode"))
                    img.decode = QString::fromStdString(dict.getKey("/Decode").unparse());
                auto raw = stream.getRawStreamData();
                img.raw = QByteArray(reinterpret_cast<const char *>(raw->getBuffer()), int(raw->getSize()));
                // JPEG and JPEG 2000 data stay in raw only: qpdf does not undo them at the
                // generalized level and would throw, which would end the whole reading.
                if (img.filter != QLatin1String("/DCTDecode") && img.filter != QLatin1String("/JPXDecode")) {
                    auto data = stream.getStreamData(qpdf_dl_generalized);
                    img.decoded = QByteArray(reinterpret_cast<const char *>(data->getBuffer()), int(data->getSize()));
                }
            }
            r.pages.append(img);
        }
        r.ok = true;
    } catch (const std::exception &e) {
        r.error = QString::fromUtf8(e.what());
    }
    return r;
}
