// Picture pages: every mode lossless, JPEG carried byte for byte, alpha
// dropped with the stored colours, damaged pictures refused.
#include "epubbuilder.h"
#include "logcapture.h"
#include "picture_makers.h"
#include "portable.h"
#include "engine/pictures/picture_formats.h"
#include "process_calls.h"
#include "engine/epub2pdf.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <turbojpeg.h>
#include <cstdio>  // before jpeglib.h
#include <jpeglib.h>
#include <csetjmp>
#include <zlib.h>

#include <cstring>
#include <stdexcept>


namespace {

int channelsOf(int color_type)
{
    return color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
}

// Rows of `samples` with the alpha channel (if any) left out, packed again.
QByteArray withoutAlpha(const QByteArray &samples, int w, int h, int color_type, int depth)
{
    const int in_ch = channelsOf(color_type);
    const int out_ch = color_type == 4 ? 1 : color_type == 6 ? 3 : in_ch;
    const int rowbytes = (w * out_ch * depth + 7) / 8;
    QByteArray out(rowbytes * h, 0);
    for (int y = 0; y < h; ++y) {
        uchar *row = reinterpret_cast<uchar *>(out.data()) + rowbytes * y;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < out_ch; ++c) {
                const quint32 v = packedSample(samples, w, in_ch, depth, x, y, c);
                const int i = x * out_ch + c;
                if (depth == 8) {
                    row[i] = uchar(v);
                } else if (depth == 16) {
                    row[2 * i] = uchar(v >> 8);
                    row[2 * i + 1] = uchar(v);
                } else {
                    const int bit = i * depth;
                    row[bit / 8] = uchar(row[bit / 8] | (v << (8 - depth - bit % 8)));
                }
            }
        }
    }
    return out;
}

QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

QByteArray cmykJpeg(int w, int h)
{
    QByteArray pixels(w * h * 4, 0);
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = char((i * 37) & 0xFF);
    tjhandle tj = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, reinterpret_cast<const unsigned char *>(pixels.constData()), w, 0, h, TJPF_CMYK,
                               &out, &size, TJSAMP_444, 90, 0);
    QByteArray bytes = rc == 0 ? QByteArray(reinterpret_cast<const char *>(out), int(size)) : QByteArray();
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

QByteArray progressiveJpeg(int w, int h)
{
    const QImage image = testImage(w, h, 9).convertToFormat(QImage::Format_RGB888);
    tjhandle tj = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, image.constBits(), w, int(image.bytesPerLine()), h, TJPF_RGB, &out, &size,
                               TJSAMP_420, 85, TJFLAG_PROGRESSIVE);
    QByteArray bytes = rc == 0 ? QByteArray(reinterpret_cast<const char *>(out), int(size)) : QByteArray();
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// Offset of the `nth` marker FF `code` (0-based). Inside entropy-coded data
// an FF is always followed by 00 or a restart marker, so a plain search finds
// only real markers.
int markerAt(const QByteArray &jpeg, uchar code, int nth = 0)
{
    const char m[2] = {char(0xFF), char(code)};
    int at = -1;
    for (int i = 0; i <= nth; ++i) {
        at = jpeg.indexOf(QByteArray(m, 2), at + 1);
        if (at < 0)
            qFatal("marker not found");
    }
    return at;
}

QByteArray insertBefore(QByteArray jpeg, uchar code, const QByteArray &extra)
{
    return jpeg.insert(markerAt(jpeg, code), extra);
}

// The first component of the frame uses quantization table 3, which the
// file never defines.
QByteArray undefinedQuantTable(QByteArray jpeg)
{
    jpeg[markerAt(jpeg, 0xC0) + 11] = char(3);
    return jpeg;
}

// A later scan of a progressive JPEG asks for a spectral range that ends
// before it starts.
QByteArray badProgression(QByteArray jpeg)
{
    const int sos = markerAt(jpeg, 0xDA, 1);
    const int ns = uchar(jpeg[sos + 4]);
    jpeg[sos + 5 + 2 * ns] = char(5);      // Ss
    jpeg[sos + 5 + 2 * ns + 1] = char(2);  // Se
    return jpeg;
}

// What libjpeg-turbo makes of the whole file, decoded in full: true when it
// decodes it, warnings allowed.
struct OracleError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

extern "C" void oracleErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<OracleError *>(cinfo->err)->jump, 1);
}

// Counts the warnings (level -1) as libjpeg-turbo's own handler does, without
// printing them.
extern "C" void oracleQuiet(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}

bool libjpegDecodes(const QByteArray &jpeg, long *warnings = nullptr)
{
    jpeg_decompress_struct cinfo;
    OracleError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = oracleErrorExit;
    err.mgr.emit_message = oracleQuiet;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    if (warnings)
        *warnings = err.mgr.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Flips one byte inside the first IDAT chunk and writes a matching checksum,
// so that only the compressed data itself is wrong.
// Writes `value` big-endian at `at`.
void putBe32(QByteArray &png, int at, quint32 value)
{
    png[at] = char(value >> 24);
    png[at + 1] = char(value >> 16);
    png[at + 2] = char(value >> 8);
    png[at + 3] = char(value);
}

// Recomputes the CRC of the chunk whose type stands at `type_at`.
void fixChunkCrc(QByteArray &png, int type_at, quint32 len)
{
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + type_at), uInt(4 + len)));
    putBe32(png, type_at + 4 + int(len), crc);
}

// A PNG whose samples are all zero, compressed without holding its rows, so
// that a small file claims a large picture that really decodes.
QByteArray zeroPng(int w, int h, int color_type, bool interlaced)
{
    const int bits = channelsOf(color_type) * 8;
    auto rows = [&](qint64 pw, qint64 ph) { return pw > 0 && ph > 0 ? ((pw * bits + 7) / 8 + 1) * ph : 0; };
    qint64 raw = 0;
    if (!interlaced) {
        raw = rows(w, h);
    } else {
        const int p[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto &q : p)
            raw += rows((w - q[0] + q[2] - 1) / q[2], (h - q[1] + q[3] - 1) / q[3]);
    }
    z_stream zs = {};
    deflateInit(&zs, 1);
    const QByteArray zeros(1 << 20, 0);
    QByteArray packed;
    QByteArray buf(1 << 16, 0);
    for (qint64 left = raw;;) {
        const int n = int(std::min<qint64>(left, zeros.size()));
        left -= n;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        zs.avail_in = uInt(n);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buf.data());
            zs.avail_out = uInt(buf.size());
            rc = deflate(&zs, flush);
            packed.append(buf.constData(), buf.size() - int(zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&zs);
    auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray c(4, 0);
        putBe32(c, 0, quint32(data.size()));
        QByteArray body = QByteArray(type, 4) + data;
        c += body;
        QByteArray crc(4, 0);
        putBe32(crc, 0, quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
        return c + crc;
    };
    QByteArray ihdr(13, 0);
    putBe32(ihdr, 0, quint32(w));
    putBe32(ihdr, 4, quint32(h));
    ihdr[8] = char(8);
    ihdr[9] = char(color_type);
    ihdr[12] = char(interlaced ? 1 : 0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", {});
}

// Sanitizers add shadow memory and quarantines: resident memory says
// nothing about the code's own then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// One call of images2pdf in a process of its own (this program, started
// with --images2pdf), so that its peak memory is its own and not that of
// whatever this process ran before.
struct ChildConversion {
    bool ran = false;      // the child ended normally and said its peak
    qint64 peak_mib = -1;  // the child's highest resident memory
    QString error;         // what images2pdf threw, if anything
    QString output;        // everything the child said, for messages
};

ChildConversion images2pdf_in_child(const QStringList &files, const QString &out)
{
    ChildConversion c;
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--images2pdf"), out} + files);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
    }
    c.output = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromLocal8Bit(p.readAllStandardError());
    for (const QString &line : c.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("peak ")))
            c.peak_mib = line.mid(5).toLongLong();
        else if (line.startsWith(QLatin1String("error ")))
            c.error = line.mid(6);
    }
    c.ran = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && c.peak_mib >= 0;
    return c;
}

int images2pdf_child(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStringList files;
    for (int i = 3; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);
    QString error;
    try {
        epub2pdf::images2pdf(files, QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    std::printf("peak %lld\n", test_process::peak_memory_kib() / 1024);
    if (!error.isEmpty())
        std::printf("error %s\n", error.toUtf8().constData());
    return 0;
}

QByteArray breakDeflateKeepCrc(QByteArray png)
{
    const int at = png.indexOf("IDAT");
    const quint32 len = (quint32(uchar(png[at - 4])) << 24) | (quint32(uchar(png[at - 3])) << 16) |
                        (quint32(uchar(png[at - 2])) << 8) | quint32(uchar(png[at - 1]));
    for (int i = 2; i < int(len); ++i)
        png[at + 4 + i] = char(0xFF);
    fixChunkCrc(png, at, len);
    return png;
}

// The same PNG claiming a taller picture than its data holds.
QByteArray claimHeight(QByteArray png, int height)
{
    const int at = png.indexOf("IHDR");
    putBe32(png, at + 8, quint32(height));
    fixChunkCrc(png, at, 13);
    return png;
}

// The same PNG claiming a wider picture than its data holds.
QByteArray claimWidth(QByteArray png, quint32 width)
{
    const int at = png.indexOf("IHDR");
    putBe32(png, at + 4, width);
    fixChunkCrc(png, at, 13);
    return png;
}

// The data of all IDAT chunks, joined.
QByteArray idatData(const QByteArray &png)
{
    QByteArray out;
    int pos = 8;
    while (pos + 12 <= png.size()) {
        const quint32 len = (quint32(uchar(png[pos])) << 24) | (quint32(uchar(png[pos + 1])) << 16) |
                            (quint32(uchar(png[pos + 2])) << 8) | quint32(uchar(png[pos + 3]));
        if (png.mid(pos + 4, 4) == "IDAT")
            out.append(png.mid(pos + 8, int(len)));
        pos += 12 + int(len);
    }
    return out;
}

}  // namespace

class TestEngineImages : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString put(const QString &name, const QByteArray &bytes)
    {
        const QString p = dir_.filePath(name);
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return p;
    }

    PdfReadback one(const QString &file)
    {
        const QString out = dir_.filePath("one.pdf");
        QFile::remove(out);
        epub2pdf::images2pdf({file}, out);
        return readPdf(out);
    }

private slots:
    void jpegBytesGoInUnchanged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("decode");
        QTest::newRow("colour") << imageBytes(testImage(64, 48, 3), "JPG", 85) << "/DeviceRGB" << "";
        QTest::newRow("grey") << imageBytes(testImage(64, 48, 4).convertToFormat(QImage::Format_Grayscale8), "JPG", 85)
                              << "/DeviceGray" << "";
        QTest::newRow("cmyk") << cmykJpeg(32, 24) << "/DeviceCMYK" << "[ 1 0 1 0 1 0 1 0 ]";
    }
    void jpegBytesGoInUnchanged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, space);
        QFETCH(QString, decode);
        QVERIFY(!bytes.isEmpty());
        // The extension says PNG; the content decides.
        const PdfReadback r = one(put("photo.png", bytes));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 1);
        QCOMPARE(r.pages[0].filter, QStringLiteral("/DCTDecode"));
        QCOMPARE(r.pages[0].color_space, space);
        QCOMPARE(r.pages[0].decode, decode);
        QCOMPARE(r.pages[0].raw, bytes);
    }

    // Quirks that libjpeg-turbo reads past with a warning: the file goes in
    // as it is. A scan that it cannot decode: refused.
    void jpegQuirks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("complaint");  // the warning logged for an accepted picture
        const QByteArray base = imageBytes(testImage(200, 150, 1), "JPG");
        const QByteArray prog = progressiveJpeg(48, 40);
        const QString cut = QStringLiteral("ends before its end marker (its last rows may be missing)");
        QTest::newRow("stray bytes between segments")
            << insertBefore(base, 0xDB, QByteArray("\x00junk\x12", 6)) << true
            << "has 6 stray bytes between its segments";
        QTest::newRow("fill bytes before a marker") << insertBefore(base, 0xC4, "\xff\xff\xff") << true << "";
        QTest::newRow("no end marker") << base.left(base.size() - 2) << true << cut;
        QTest::newRow("cut in the scan data") << base.left(base.size() * 2 / 3) << true << cut;
        QTest::newRow("progressive") << prog << true << "";
        QTest::newRow("progressive without end marker") << prog.left(prog.size() - 2) << true << cut;
        QTest::newRow("progressive cut between its scans")
            << prog.left(markerAt(prog, 0xDA, 2)) << true << "ends before its end marker";
        QTest::newRow("undefined quantization table") << undefinedQuantTable(base) << false << "";
        QTest::newRow("progressive scan with a bad spectral range") << badProgression(prog) << false << "";
        QTest::newRow("cut in the header") << base.left(40) << false << "";
        // Pictures read from a book's archive get their header from the
        // first bytes alone: here it lies past the first 100 KB.
        QTest::newRow("large segment before the frame")
            << insertBefore(base, 0xDB, "\xff\xe2\xff\xff" + QByteArray(65533, 'i') + "\xff\xe2\xff\xff" +
                                                QByteArray(65533, 'j'))
            << true << "";
    }
    void jpegQuirks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(QString, complaint);
        // The rule is libjpeg-turbo's own verdict on the whole file: what it
        // refuses is refused; what it reads only with warnings is copied,
        // with a warning in the log.
        long warnings = 0;
        QCOMPARE(libjpegDecodes(bytes, &warnings), accepted);
        if (accepted)
            QCOMPARE(warnings > 0, !complaint.isEmpty());
        const QString file = put("quirk.jpg", bytes);
        const QString out = dir_.filePath("quirk.pdf");
        QFile::remove(out);
        QString text;
        LogCapture log;
        try {
            epub2pdf::images2pdf({file}, out);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        if (accepted) {
            const QStringList expected =
                complaint.isEmpty() ? QStringList() : QStringList{file + ": The picture " + complaint + "; copied as it is"};
            QCOMPARE(log.warnings(), expected);
        }
        if (!accepted) {
            QVERIFY2(text.contains(file), qPrintable(text));
            QVERIFY(!QFileInfo::exists(out));
            return;
        }
        QVERIFY2(text.isEmpty(), qPrintable(text));
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 1);
        QCOMPARE(r.pages[0].filter, QStringLiteral("/DCTDecode"));
        QCOMPARE(r.pages[0].raw, bytes);
    }

    // The same pictures as pages of a book, where they are read from the
    // archive (deflated or stored) rather than from unpacked files.
    void jpegQuirksInBook_data() { jpegQuirks_data(); }
    void jpegQuirksInBook()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(QString, complaint);
        const QByteArray other = imageBytes(testImage(20, 30, 7), "JPG");
        for (const bool stored : {false, true}) {
            LogCapture log;
            EpubBuilder b;
            b.setStored(stored).addContainer();
            b.add("OEBPS/quirk.jpg", bytes).add("OEBPS/other.jpg", other);
            b.add("OEBPS/content.opf", makeOpf({"quirk.jpg", "other.jpg"}, "Quirks", "Author"));
            const QString book = dir_.filePath("quirk.epub");
            QVERIFY(b.write(book));
            const QString out = dir_.filePath("quirk-book.pdf");
            QFile::remove(out);
            QString text;
            try {
                epub2pdf::convert(book, out);
            } catch (const std::exception &e) {
                text = QString::fromUtf8(e.what());
            }
            if (!accepted) {
                QVERIFY2(text.startsWith(shown_path(book) + ": OEBPS/quirk.jpg: "), qPrintable(text));
                QVERIFY(!QFileInfo::exists(out));
                QCOMPARE(QDir(dir_.path()).entryList({".quirk-book*"}, QDir::Files | QDir::Hidden), QStringList());
                continue;
            }
            QVERIFY2(text.isEmpty(), qPrintable(text));
            const PdfReadback r = readPdf(out);
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.pages.size(), 2);
            QCOMPARE(r.pages[0].raw, bytes);
            QCOMPARE(r.pages[1].raw, other);
            // Named by the book and the member, once, with no temporary path.
            const QStringList warned = log.warnings();
            QCOMPARE(warned.size(), complaint.isEmpty() ? 0 : 1);
            if (!complaint.isEmpty())
                QCOMPARE(warned.first(),
                         shown_path(book) + ": OEBPS/quirk.jpg: The picture " + complaint + "; copied as it is");
        }
    }

    // Members are read at the offset their local header gives; a local
    // header may hold more than its central entry (longer timestamps), so
    // that the data starts later than the central entry alone would tell.
    void membersAfterLongerLocalHeaders_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored") << true;
        QTest::newRow("deflated") << false;
    }
    void membersAfterLongerLocalHeaders()
    {
        QFETCH(bool, stored);
        const QByteArray a = imageBytes(testImage(20, 30, 1), "JPG");
        const QByteArray b = imageBytes(testImage(24, 30, 2), "JPG");
        EpubBuilder book;
        book.setStored(stored).addContainer();
        book.add("OEBPS/a.jpg", a).add("OEBPS/b.jpg", b);
        book.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, "Local headers", "Author"));
        // The package document is unpacked to a file, the pictures are read
        // while the PDF is written: both read at their offset.
        book.setLocalExtra("OEBPS/a.jpg", QByteArray("\x03\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 13));
        book.setLocalExtra("OEBPS/content.opf", QByteArray(9, '\x01'));
        const QString path = dir_.filePath("local-headers.epub");
        QVERIFY(book.write(path));
        const QString out = dir_.filePath("local-headers.pdf");
        QFile::remove(out);
        QString text;
        try {
            epub2pdf::convert(path, out);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        QVERIFY2(text.isEmpty(), qPrintable(text));
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.title, QStringLiteral("Local headers"));
        QCOMPARE(r.pages.size(), 2);
        QCOMPARE(r.pages[0].raw, a);
        QCOMPARE(r.pages[1].raw, b);
    }
    void pngModesLossless_data()
    {
        QTest::addColumn<int>("colorType");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<QString>("space");
        const struct {
            int ct, depth;
            const char *space;
        } modes[] = {{0, 1, "/DeviceGray"}, {0, 2, "/DeviceGray"}, {0, 4, "/DeviceGray"}, {0, 8, "/DeviceGray"},
                     {0, 16, "/DeviceGray"}, {3, 1, "/Indexed"},   {3, 2, "/Indexed"},   {3, 4, "/Indexed"},
                     {3, 8, "/Indexed"},    {2, 8, "/DeviceRGB"},  {2, 16, "/DeviceRGB"}, {4, 8, "/DeviceGray"},
                     {4, 16, "/DeviceGray"}, {6, 8, "/DeviceRGB"},  {6, 16, "/DeviceRGB"}};
        for (const auto &m : modes) {
            for (bool inter : {false, true}) {
                QTest::addRow("type%d-%dbit%s", m.ct, m.depth, inter ? "-interlaced" : "")
                    << m.ct << m.depth << inter << QString::fromLatin1(m.space);
            }
        }
    }
    void pngModesLossless()
    {
        QFETCH(int, colorType);
        QFETCH(int, depth);
        QFETCH(bool, interlaced);
        QFETCH(QString, space);
        // Odd sizes: partial bytes at row ends and empty interlace passes.
        const int w = 13, h = 11;
        const int ch = channelsOf(colorType);
        const int rowbytes = (w * ch * depth + 7) / 8;
        QByteArray samples = randomBytes(rowbytes * h, quint32(colorType * 100 + depth));
        QByteArray palette;
        if (colorType == 3) {
            const int entries = 1 << depth;
            palette = randomBytes(entries * 3, 7);
        }
        const QByteArray bytes = pngBytes(w, h, colorType, depth, samples, interlaced, palette);
        const PdfReadback r = one(put("modes.png", bytes));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 1);
        const PdfImage &img = r.pages[0];
        QCOMPARE(img.color_space, space);
        QCOMPARE(img.bpc, depth);
        QCOMPARE(img.width, w);
        QCOMPARE(img.height, h);
        QCOMPARE(img.page_width, w);
        QCOMPARE(img.page_height, h);
        QCOMPARE(img.palette, palette);
        QCOMPARE(img.decoded, withoutAlpha(samples, w, h, colorType, depth));
        if (depth == 16)
            QVERIFY(r.version >= QLatin1String("1.5"));
        // Without alpha or interlacing the compressed data is the file's own.
        if (!interlaced && colorType != 4 && colorType != 6)
            QCOMPARE(img.raw, idatData(bytes));
    }

    // Pictures whose unpacked rows are larger than the writer handles in one
    // piece, and rows followed by extra compressed data, take other paths
    // through the decoder; the pixels must come out the same.
    void pngUnusualSizes_data()
    {
        QTest::addColumn<int>("colorType");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QByteArray>("trailing");
        QTest::newRow("rgba over 32 MiB unpacked") << 6 << 2900 << 2900 << QByteArray();
        QTest::newRow("rgba with extra data") << 6 << 13 << 11 << QByteArray("extra bytes");
        QTest::newRow("grey+alpha with extra data") << 4 << 13 << 11 << QByteArray("extra bytes");
        QTest::newRow("rgb with extra data") << 2 << 13 << 11 << QByteArray("extra bytes");
    }
    void pngUnusualSizes()
    {
        QFETCH(int, colorType);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QByteArray, trailing);
        const int rowbytes = width * channelsOf(colorType);
        const QByteArray samples = randomBytes(rowbytes * height, quint32(width + colorType));
        const QByteArray bytes = pngBytes(width, height, colorType, 8, samples, false, QByteArray(), trailing);
        const PdfReadback r = one(put("unusual.png", bytes));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 1);
        QCOMPARE(r.pages[0].width, width);
        QCOMPARE(r.pages[0].height, height);
        const QByteArray rows = withoutAlpha(samples, width, height, colorType, 8);
        if (colorType == 2) {
            // Carried over as the file has it: viewers read the rows the
            // image's size asks for and ignore what follows.
            QVERIFY(r.pages[0].decoded.startsWith(rows));
        } else {
            QVERIFY(r.pages[0].decoded == rows);
        }
    }

    void transparentPixelsKeepStoredColours()
    {
        QImage image(4, 2, QImage::Format_ARGB32);
        image.fill(qRgba(10, 200, 30, 0));
        image.setPixel(1, 1, qRgba(250, 5, 60, 128));
        const PdfReadback r = one(put("alpha.png", imageBytes(image, "PNG")));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages[0].color_space, QStringLiteral("/DeviceRGB"));
        QByteArray expected;
        for (int i = 0; i < 8; ++i)
            expected.append(i == 5 ? QByteArray("\xfa\x05\x3c", 3) : QByteArray("\x0a\xc8\x1e", 3));
        QCOMPARE(r.pages[0].decoded, expected);
    }

    void otherFormatsDecoded_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("bmp") << QByteArray("BMP");
        if (QImageWriter::supportedImageFormats().contains("webp"))
            QTest::newRow("webp") << QByteArray("WEBP");
    }
    void otherFormatsDecoded()
    {
        QFETCH(QByteArray, format);
        const QImage source = testImage(21, 17, 5).convertToFormat(QImage::Format_RGB888);
        const QByteArray bytes = imageBytes(source, format.constData(), 100);
        const QImage decoded = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB888);
        const PdfReadback r = one(put("other.jpg", bytes));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages[0].color_space, QStringLiteral("/DeviceRGB"));
        QCOMPARE(r.pages[0].page_width, 21);
        QByteArray expected;
        for (int y = 0; y < decoded.height(); ++y)
            expected.append(reinterpret_cast<const char *>(decoded.constScanLine(y)), decoded.width() * 3);
        QCOMPARE(r.pages[0].decoded, expected);
    }

    // The table of formats: what each member name and content is.
    void formatTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("format");  // by content
        QTest::addColumn<bool>("groups");     // the name makes picture groups
        QTest::addColumn<QString>("filter");  // of data kept as it is; empty when decoded
        const QImage image = testImage(12, 10, 1);
        QTest::newRow("jpeg") << "p.JPG" << imageBytes(image, "JPG") << "JPEG" << true << "/DCTDecode";
        QTest::newRow("jpeg, long name") << "p.jpeg" << imageBytes(image, "JPG") << "JPEG" << true << "/DCTDecode";
        QTest::newRow("png") << "p.png" << imageBytes(image, "PNG") << "PNG" << true << "";
        QTest::newRow("jp2") << "p.jp2" << jpeg2000Bytes(image) << "JPEG 2000" << true << "/JPXDecode";
        QTest::newRow("j2k codestream") << "p.j2k" << jpeg2000Bytes(image, true) << "JPEG 2000" << true
                                        << "/JPXDecode";
        QTest::newRow("jpf") << "p.JPF" << jpeg2000Bytes(image) << "JPEG 2000" << true << "/JPXDecode";
        QTest::newRow("webp") << "p.webp" << webpBytes(image) << "WebP" << true << "";
        QTest::newRow("bmp") << "p.bmp" << imageBytes(image, "BMP") << "other" << false << "";
        QTest::newRow("gif name, no known content") << "p.gif" << QByteArray("GIF89a") << "other" << false << "";
    }
    void formatTable()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, format);
        QFETCH(bool, groups);
        QFETCH(QString, filter);
        using namespace epub2pdf::engine;
        QVERIFY(!content.isEmpty());
        const PictureFormat &f = format_by_content(reinterpret_cast<const uchar *>(content.constData()),
                                                   size_t(content.size()));
        QCOMPARE(QString::fromLatin1(f.name), format);
        QCOMPARE(QString::fromLatin1(f.filter ? f.filter : ""), filter);
        QCOMPARE(is_picture_group_name(name), groups);
        QVERIFY(is_picture_or_pdf_name(name));
        QVERIFY(format_by_name(name) == &f);
        QCOMPARE(picture_group_extensions().contains(name.section('.', -1).toLower()), groups);
        QVERIFY(!is_picture_or_pdf_name(QStringLiteral("page.xhtml")));
    }

    // JPEG 2000 pictures go in byte for byte under /JPXDecode, the page of
    // the size the header gives, without colours of ours: the file's count.
    void jpeg2000BytesGoInUnchanged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("JP2, colour") << jpeg2000Bytes(testImage(37, 23, 2)) << "a.jp2" << 37 << 23;
        QTest::newRow("JP2, grey") << jpeg2000Bytes(testImage(16, 40, 3), false, true) << "a.jpf" << 16 << 40;
        QTest::newRow("codestream") << jpeg2000Bytes(testImage(64, 9, 4), true) << "a.j2k" << 64 << 9;
        QTest::newRow("JP2 named .png") << jpeg2000Bytes(testImage(20, 30, 5)) << "a.png" << 20 << 30;
    }
    void jpeg2000BytesGoInUnchanged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        QVERIFY(!bytes.isEmpty());
        const PdfReadback r = one(put(name, bytes));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 1);
        QCOMPARE(r.pages[0].filter, QStringLiteral("/JPXDecode"));
        QCOMPARE(r.pages[0].raw, bytes);
        QCOMPARE(r.pages[0].width, width);
        QCOMPARE(r.pages[0].height, height);
        QCOMPARE(r.pages[0].page_width, width);
        QCOMPARE(r.pages[0].page_height, height);
        QCOMPARE(r.pages[0].color_space, QString());
        QCOMPARE(r.pages[0].bpc, 0);
        QCOMPARE(r.version, QStringLiteral("1.5"));
    }

    // WebP pages show exactly the pixels libwebp decodes, written
    // losslessly; alpha is dropped, the colours beneath it kept.
    void webpPixelsExactly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QImage alpha = testImage(30, 20, 6).convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x) {
                QColor c = alpha.pixelColor(x, y);
                c.setAlpha((x * 9 + y * 5) % 256);
                alpha.setPixelColor(x, y, c);
            }
        QTest::newRow("lossless") << webpBytes(testImage(33, 21, 1));
        QTest::newRow("lossless with alpha") << webpBytes(alpha, false, true);
        QTest::newRow("lossy") << webpBytes(testImage(40, 28, 2), true, false, 60);
        QTest::newRow("lossy with alpha") << webpBytes(alpha, true, true, 75);
        QTest::newRow("one pixel") << webpBytes(testImage(1, 1, 3));
    }
    void webpPixelsExactly()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!bytes.isEmpty());
        int width = 0;
        int height = 0;
        const QByteArray expected = webpDecodedRgb(bytes, &width, &height);
        QVERIFY(!expected.isEmpty());
        const PdfReadback r = one(put("page.webp", bytes));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 1);
        QCOMPARE(r.pages[0].filter, QStringLiteral("/FlateDecode"));
        QCOMPARE(r.pages[0].color_space, QStringLiteral("/DeviceRGB"));
        QCOMPARE(r.pages[0].bpc, 8);
        QCOMPARE(r.pages[0].page_width, width);
        QCOMPARE(r.pages[0].page_height, height);
        QCOMPARE(r.pages[0].decoded, expected);
    }

    // Books whose pages are JPEG 2000 or WebP pictures are picture books,
    // as JPEG and PNG books are; the covers of both reach the list.
    void newFormatsMakePictureBooks_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("filter");
        QTest::newRow("jp2") << "jp2" << jpeg2000Bytes(testImage(30, 40, 1)) << jpeg2000Bytes(testImage(31, 40, 2))
                             << "/JPXDecode";
        QTest::newRow("j2k") << "j2k" << jpeg2000Bytes(testImage(30, 40, 1), true)
                             << jpeg2000Bytes(testImage(31, 40, 2), true) << "/JPXDecode";
        QTest::newRow("jpf") << "jpf" << jpeg2000Bytes(testImage(30, 40, 1)) << jpeg2000Bytes(testImage(31, 40, 2))
                             << "/JPXDecode";
        QTest::newRow("webp") << "webp" << webpBytes(testImage(30, 40, 1)) << webpBytes(testImage(31, 40, 2), true)
                              << "/FlateDecode";
    }
    void newFormatsMakePictureBooks()
    {
        QFETCH(QString, ext);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, filter);
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a." + ext, first).add("OEBPS/b." + ext, second).add("OEBPS/c." + ext, first);
        const QByteArray opf =
            "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata/><manifest>"
            "<item id=\"a\" href=\"a." + ext.toUtf8() + "\" media-type=\"image/x\" properties=\"cover-image\"/>"
            "<item id=\"b\" href=\"b." + ext.toUtf8() + "\" media-type=\"image/x\"/>"
            "<item id=\"c\" href=\"c." + ext.toUtf8() + "\" media-type=\"image/x\"/></manifest><spine/></package>";
        b.add("OEBPS/content.opf", opf);
        const QString in = dir_.filePath("book." + ext + ".epub");
        QVERIFY(b.write(in));
        const QString out = dir_.filePath("book." + ext + ".pdf");
        epub2pdf::convert(in, out);
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 2);  // the repeated picture once
        QCOMPARE(r.pages[0].page_width, 30);
        QCOMPARE(r.pages[1].page_width, 31);
        QCOMPARE(r.pages[0].filter, filter);

        // The cover: a thumbnail of the picture, decoded by its library.
        const QString thumb = dir_.filePath("cover-" + ext + ".jpg");
        QFile::remove(thumb);
        epub2pdf::epubMeta(in, thumb);
        const QImage cover(thumb);
        QVERIFY2(!cover.isNull(), qPrintable(thumb));
        QVERIFY(cover.width() <= 170 && cover.height() <= 255);
        QVERIFY(cover.width() >= 20);
    }

    // Damaged JPEG 2000 and WebP pictures are refused with the picture's
    // name, and nothing is written.
    void damagedNewFormatsFail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray jp2 = jpeg2000Bytes(testImage(20, 20, 1));
        const QByteArray webp = webpBytes(testImage(20, 20, 1));
        const QByteArray lossy = webpBytes(testImage(20, 20, 1), true);
        QTest::newRow("jp2 signature only") << jp2.left(12);
        QTest::newRow("jp2 cut in its header") << jp2.left(60);
        QTest::newRow("codestream start only") << QByteArray("\xFF\x4F\xFF\x51", 4);
        // Cut in their picture data: the header reads, viewers show nothing.
        QTest::newRow("jp2 cut in its data") << jp2.chopped(10);
        const QByteArray j2k = jpeg2000Bytes(testImage(20, 20, 1), true);
        QTest::newRow("codestream cut in its data") << j2k.chopped(10);
        QTest::newRow("webp header only") << webp.left(12);
        QTest::newRow("webp cut") << webp.left(webp.size() / 2);
        QTest::newRow("lossy webp cut") << lossy.left(lossy.size() / 2);
        QByteArray wrong = webp;
        wrong.replace(webp.size() - 8, 8, QByteArray(8, '\xAA'));
        QTest::newRow("webp data damaged") << wrong;
    }
    void damagedNewFormatsFail()
    {
        QFETCH(QByteArray, bytes);
        const QString good = put("good.jpg", imageBytes(testImage(10, 10, 1), "JPG"));
        const QString bad = put("bad.webp", bytes);
        const QString out = dir_.filePath("damaged.pdf");
        QFile::remove(out);
        QString text;
        try {
            epub2pdf::images2pdf({good, bad}, out);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        QVERIFY2(text.contains(bad), qPrintable(text));
        QVERIFY(!QFileInfo::exists(out));
    }

    // A WebP picture too large to decode within the picture memory is
    // refused before it is decoded.
    void webpMemoryBounded()
    {
        // A small lossless picture whose header claims 16383 x 16383 pixels
        // (the 14-bit sides after the signature byte of its VP8L chunk).
        QByteArray bytes = webpBytes(testImage(4, 4, 1));
        QCOMPARE(bytes.mid(12, 4), QByteArray("VP8L"));
        QCOMPARE(quint8(bytes.at(20)), quint8(0x2F));
        const quint32 bits = quint32(16382) | (quint32(16382) << 14);
        for (int i = 0; i < 4; ++i)
            bytes[21 + i] = char((i < 3 ? bits >> (8 * i) : (bits >> 24) | (quint8(bytes.at(24)) & 0xF0)) & 0xFF);
        QString text;
        try {
            one(put("huge.webp", bytes));
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        QVERIFY2(text.contains("huge.webp") && text.contains("too large"), qPrintable(text));
    }

    void damagedPicturesFail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray grey = pngBytes(9, 9, 0, 8, randomBytes(81, 1));
        const QByteArray rgba = pngBytes(9, 9, 6, 8, randomBytes(324, 2));
        QByteArray jpeg = imageBytes(testImage(40, 40, 1), "JPG");
        QTest::newRow("jpeg cut in the header") << jpeg.left(40);
        QTest::newRow("png without end chunk") << grey.left(grey.size() - 12);
        QTest::newRow("png bad checksum") << QByteArray(grey).replace(grey.size() - 20, 1, "\x01");
        QTest::newRow("png bad data, good checksum") << breakDeflateKeepCrc(grey);
        QTest::newRow("png with alpha, bad data, good checksum") << breakDeflateKeepCrc(rgba);
        QTest::newRow("png too short") << claimHeight(grey, 12);
        // A header claiming rows far longer than the data could ever inflate
        // to: refused before any row is read.
        QTest::newRow("png claiming a huge width") << claimWidth(grey, 0x7FFFFFFF);
        QTest::newRow("png with alpha claiming a huge width") << claimWidth(rgba, 0x7FFFFFFF);
        QTest::newRow("unknown format") << QByteArray("GIF89a but nothing more");
    }
    void damagedPicturesFail()
    {
        QFETCH(QByteArray, bytes);
        const QString good = put("good.jpg", imageBytes(testImage(10, 10, 1), "JPG"));
        const QString bad = put("bad.png", bytes);
        const QString out = dir_.filePath("damaged.pdf");
        QFile::remove(out);
        QString text;
        try {
            epub2pdf::images2pdf({good, bad}, out);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        QVERIFY2(text.contains(bad), qPrintable(text));
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(QDir(dir_.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Memory stays bounded whatever sizes the pictures claim: pictures whose
    // decoding alone would take too much are refused at once; others are
    // decoded only as memory allows, never all at the same time.
    void pictureMemoryBounded_data()
    {
        QTest::addColumn<QList<QByteArray>>("pictures");
        QTest::addColumn<bool>("converts");
        const QByteArray bomb = zeroPng(6000, 6000, 6, true);
        const QByteArray big = zeroPng(4200, 4200, 6, true);
        QTest::newRow("two interlaced PNGs too large to decode") << QList<QByteArray>{bomb, bomb} << false;
        QTest::newRow("two large interlaced PNGs, one at a time") << QList<QByteArray>{big, big} << true;
        QTest::newRow("large RGBA PNG") << QList<QByteArray>{zeroPng(6000, 6000, 6, false)} << true;
    }
    void pictureMemoryBounded()
    {
        QFETCH(QList<QByteArray>, pictures);
        QFETCH(bool, converts);
        QStringList files;
        for (int i = 0; i < pictures.size(); ++i) {
            // Same pictures, different files: a byte after the end chunk.
            files.append(put(QStringLiteral("mem%1.png").arg(i), pictures[i] + QByteArray(i + 1, 'x')));
        }
        const QString out = dir_.filePath("memory.pdf");
        QFile::remove(out);
        const ChildConversion c = images2pdf_in_child(files, out);
        QVERIFY2(c.ran, qPrintable(c.output));
        if (converts) {
            QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
            QVERIFY(QFileInfo::exists(out));
        } else {
            QVERIFY2(c.error.contains(files[0]) && c.error.contains("too large"), qPrintable(c.error));
            QVERIFY(!QFileInfo::exists(out));
        }
        if (!SANITIZED)
            QVERIFY2(c.peak_mib < 256, qPrintable(QString::number(c.peak_mib)));
    }

    void jpegTooLargeRefused()
    {
        // A JPEG header in front of 2 GiB (a sparse file: no disk used).
        const QString file = put("huge.jpg", imageBytes(testImage(16, 16, 3), "JPG"));
        QFile f(file);
        QVERIFY(f.resize(qint64(2) << 30));
        const QString out = dir_.filePath("huge.pdf");
        const ChildConversion c = images2pdf_in_child({file}, out);
        QFile::remove(file);
        QVERIFY2(c.ran, qPrintable(c.output));
        QVERIFY2(c.error.contains(file) && c.error.contains("too large"), qPrintable(c.error));
        QVERIFY(!QFileInfo::exists(out));
        if (!SANITIZED)
            QVERIFY2(c.peak_mib < 256, qPrintable(QString::number(c.peak_mib)));
    }

    void noUsablePictureWritesNothing()
    {
        const QString out = dir_.filePath("nothing.pdf");
        epub2pdf::images2pdf({dir_.filePath("missing.jpg"), dir_.path()}, out);
        QVERIFY(!QFileInfo::exists(out));
    }

    void replacesExistingOutput()
    {
        const QString out = put("existing.pdf", "old content");
        epub2pdf::images2pdf({put("r.jpg", imageBytes(testImage(12, 12, 2), "JPG"))}, out);
        const PdfReadback r = readPdf(out);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.pages.size(), 1);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--images2pdf") == 0)
        return images2pdf_child(argc, argv);
    QApplication app(argc, argv);
    TestEngineImages test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_engine_images.moc"
