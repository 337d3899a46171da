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
    // Writes the archive. Returns false on failure.
    bool write(const QString &path) const;

    const QList<QPair<QString, QByteArray>> &members() const { return members_; }

private:
    QList<QPair<QString, QByteArray>> members_;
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
