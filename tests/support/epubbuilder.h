// Builds small EPUB (ZIP) files for tests.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class EpubBuilder {
public:
    // Adds a member with the given name (written as is) and bytes.
    EpubBuilder &add(const QString &name, const QByteArray &bytes);
    // Adds "mimetype" and META-INF/container.xml pointing at `opf_path`.
    EpubBuilder &addContainer(const QString &opf_path = QStringLiteral("OEBPS/content.opf"));
    // Members are deflated unless this is set: then they are stored as
    // they are.
    EpubBuilder &setStored(bool stored)
    {
        stored_ = stored;
        return *this;
    }
    // Gives the member `name` an extra field in its local header only (as
    // some ZIP tools write longer timestamps there than in the central
    // directory), so that its data starts later than the central entry
    // alone would tell.
    EpubBuilder &setLocalExtra(const QString &name, const QByteArray &field)
    {
        local_extra_.append({name, field});
        return *this;
    }
    // Writes the archive. Returns false on failure.
    bool write(const QString &path) const;

    const QList<QPair<QString, QByteArray>> &members() const { return members_; }

private:
    QList<QPair<QString, QByteArray>> members_;
    QList<QPair<QString, QByteArray>> local_extra_;
    bool stored_ = false;
};

// A package document naming `hrefs` as manifest items, with optional title,
// creator and spine direction.
QByteArray makeOpf(const QStringList &hrefs, const QString &title = QString(),
                   const QString &creator = QString(), const QString &direction = QString());

// Encodes an image as a file of the given format ("PNG", "JPG", ...).
QByteArray imageBytes(const QImage &image, const char *format, int quality = -1);

// A picture of the given size whose content depends on `seed`, so that two
// seeds give two different files.
QImage testImage(int width, int height, int seed, QImage::Format format = QImage::Format_RGB32);

// --- Hand-made PNG files -----------------------------------------------------
// Encodes raw samples (rows packed as PNG stores them, without filter bytes)
// as a PNG of the given colour type and bit depth, Adam7-interlaced when
// asked. `palette` (3 bytes per entry) is written for colour type 3.
// `trailing` is compressed after the rows, as extra data that the header's
// rows do not account for.
QByteArray pngBytes(int width, int height, int color_type, int bit_depth, const QByteArray &samples,
                    bool interlaced = false, const QByteArray &palette = QByteArray(),
                    const QByteArray &trailing = QByteArray());

// Samples of one pixel (x, y) from rows packed as PNG stores them.
quint32 packedSample(const QByteArray &samples, int width, int channels, int bit_depth, int x, int y, int channel);

// --- Reading a written PDF back -------------------------------------------------
struct PdfImage {
    int page_width = 0;   // MediaBox, in points
    int page_height = 0;
    int width = 0;        // image /Width
    int height = 0;
    int bpc = 0;
    QString color_space;  // "/DeviceRGB", "/Indexed", ...
    QString filter;       // "/DCTDecode", "/FlateDecode"
    QString decode;       // unparsed /Decode array or empty
    QByteArray palette;   // lookup string of an /Indexed space
    QByteArray raw;       // stream data as stored
    QByteArray decoded;   // Flate and predictor undone (empty for DCT)
};

struct PdfReadback {
    bool ok = false;
    QString error;
    QString version;
    QString title;
    QString author;
    QString producer;
    QString direction;    // "/R2L" or empty
    bool has_dates = false;
    QList<PdfImage> pages;
};

// Opens `path` with qpdf and reads each page's single image.
PdfReadback readPdf(const QString &path);
