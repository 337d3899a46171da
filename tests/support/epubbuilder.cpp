#include "epubbuilder.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

#include <zip.h>

EpubBuilder &EpubBuilder::add(const QString &name, const QByteArray &bytes)
{
    members_.append({name, bytes});
    return *this;
}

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
    QFile::remove(path);
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const auto &m : members_) {
        // libzip keeps the buffer until zip_close; give it its own copy.
        void *data = malloc(static_cast<size_t>(m.second.size()) + 1);
        memcpy(data, m.second.constData(), static_cast<size_t>(m.second.size()));
        zip_source_t *src = zip_source_buffer(za, data, static_cast<zip_uint64_t>(m.second.size()), 1);
        if (!src) {
            free(data);
            zip_discard(za);
            return false;
        }
        if (zip_file_add(za, m.first.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

QByteArray makeOpf(const QStringList &hrefs, const QString &title, const QString &creator, const QString &direction)
{
    QString items;
    QString spine;
    for (int i = 0; i < hrefs.size(); ++i) {
        const QString &h = hrefs.at(i);
        const QString lower = h.toLower();
        const QString type = lower.endsWith(".png") ? "image/png"
                             : (lower.endsWith(".jpg") || lower.endsWith(".jpeg")) ? "image/jpeg"
                                                                                      : "application/xhtml+xml";
        items += QStringLiteral("    <item id=\"i%1\" href=\"%2\" media-type=\"%3\"/>\n").arg(i).arg(h, type);
    }
    QString meta;
    if (!title.isNull())
        meta += QStringLiteral("    <dc:title>%1</dc:title>\n").arg(title.toHtmlEscaped());
    if (!creator.isNull())
        meta += QStringLiteral("    <dc:creator>%1</dc:creator>\n").arg(creator.toHtmlEscaped());
    const QString dir = direction.isEmpty() ? QString() : QStringLiteral(" page-progression-direction=\"%1\"").arg(direction);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">\n"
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
        .arg(meta, items, dir, spine)
        .toUtf8();
}

QByteArray imageBytes(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, format, quality);
    return bytes;
}

QImage testImage(int width, int height, int seed, QImage::Format format)
{
    QImage img(width, height, format);
    img.fill(QColor::fromHsv((seed * 47) % 360, 160, 220));
    QPainter p(&img);
    p.setPen(Qt::black);
    p.drawLine(0, seed % height, width - 1, (seed * 7) % height);
    p.drawText(QRect(0, 0, width, height), Qt::AlignCenter, QString::number(seed));
    return img;
}
