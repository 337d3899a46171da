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
    // The archive's bytes (a failure to make them ends the test program).
    QByteArray bytes() const;

    const QList<QPair<QString, QByteArray>> &members() const { return members_; }

private:
    QList<QPair<QString, QByteArray>> members_;
    QList<QPair<QString, QByteArray>> local_extra_;
    bool stored_ = false;
};

// A package document naming `hrefs` as manifest items, with optional title,
// creator and spine direction, and an empty spine.
QByteArray makeOpf(const QStringList &hrefs, const QString &title = QString(),
                   const QString &creator = QString(), const QString &direction = QString());

// A package document with a reading order and navigation documents.
struct PackageDescription {
    struct Item {
        QString id;          // empty: "i" and the item's position
        QString href;
        QString mediaType;   // empty: told by the href's extension
        QString properties;  // empty: no properties attribute
    };
    QList<Item> items;       // the manifest, in this order
    QStringList spine;       // idrefs of the spine's itemrefs, in reading order
    QString spineToc;        // the spine's toc attribute (empty: none)
    QString title;           // null: no dc:title
    QString creator;         // null: no dc:creator
    QString direction;       // page-progression-direction (empty: none)
    QStringList languages;   // dc:language elements, in this order

    // Adds a manifest item; its id is "i" and its position unless given.
    PackageDescription &item(const QString &href, const QString &properties = QString(), const QString &id = QString());
    // Adds a manifest item and puts it in the spine.
    PackageDescription &page(const QString &href, const QString &id = QString());
};
QByteArray makePackage(const PackageDescription &package);

// One entry of a table of contents: `href` empty gives a heading without
// a link (a span in a navigation document).
struct TocItem {
    QString label;
    QString href;
    QList<TocItem> children;
};
// A navigation document's table-of-contents nav element (epub:type "toc"),
// nested as the items are.
QString tocNav(const QList<TocItem> &items, const QString &type = QStringLiteral("toc"));
// Nested navPoint elements of an NCX navMap, numbered in document order.
QString ncxPoints(const QList<TocItem> &items);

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
    QByteArray decoded;   // Flate and predictor undone (empty for DCT and JPX)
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
    QString lang;         // the catalog's /Lang, empty when none
    QString page_mode;    // the catalog's /PageMode, e.g. "/UseOutlines"
    // The outline as "Title@page{child;child};Title@page" with 1-based page
    // numbers ("?" for a bookmark that goes to no page of the document);
    // empty when there is none. An item whose /Count is not the number of
    // its descendants is marked "(count N)".
    QString outline;
    QList<PdfImage> pages;
};

// Opens `path` with qpdf and reads each page's single image.
PdfReadback readPdf(const QString &path);
