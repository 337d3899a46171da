/*
 * Builds a large EPUB for tests from one noisy picture. The picture is encoded once as JPEG, and
 * each page gets its own numbered comment segment, so the pages differ in bytes but decode alike.
 * All members are collected first, then added to the zip archive uncompressed, and the archive is
 * written out at close.
 */
#include "largebook.h"
#include "common/file_paths.h"

#include "epubbuilder.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <zip.h>

bool writeLargeBook(const QString &path, int pages)
{
    QImage noise(1200, 1800, QImage::Format_RGB32);
    // The fixed seed gives the same noise on every run.
    QRandomGenerator rnd(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xff000000u | (rnd.generate() & 0xffffffu);
    }
    const QByteArray jpeg = imageBytes(noise, "JPG", 90);
    QList<QByteArray> members;
    QStringList hrefs;
    for (int i = 0; i < pages; ++i) {
        // A comment segment right after the start-of-image marker.
        const QByteArray text = QByteArray::number(i);
        // The segment's length counts its own two bytes but not the marker: page 12 has the text
        // "12", so the length bytes are 0 and 4.
        QByteArray page = jpeg.left(2);
        page += "\xff\xfe";
        page += char(0);
        page += char(text.size() + 2);
        page += text;
        page += jpeg.mid(2);
        members.append(page);
        hrefs.append(QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
    }
    const QByteArray opf = makeOpf(hrefs, QStringLiteral("Large"));

    int err = 0;
    zip_t *za = zip_open(path_bytes(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    auto add = [za](const QString &name, const QByteArray &bytes) {
        // libzip reads the bytes only at zip_close and, with the last argument 0, neither copies
        // nor frees them, so `opf` and `members` must live until then.
        zip_source_t *src = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!src)
            return false;
        const zip_int64_t index = zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source belongs to the archive once added; only a refused one is freed here.
            zip_source_free(src);
            return false;
        }
        return zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0;
    };
    bool ok = add(QStringLiteral("OEBPS/content.opf"), opf);
    for (int i = 0; ok && i < pages; ++i)
        ok = add(QStringLiteral("OEBPS/") + hrefs.at(i), members.at(i));
    if (!ok) {
        zip_discard(za);
        return false;
    }
    return zip_close(za) == 0;
}
