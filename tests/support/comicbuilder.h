// Builds small comic archives for tests: tar and 7-Zip (LZMA or stored)
// through libarchive's writer, RAR 4 with stored members written by hand (no free tool writes
// RAR; the stored form is a few headers around the members' bytes; RAR 4
// and RAR 5), ZIP
// through EpubBuilder.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

enum class ComicFormat { Zip, ZipStored, Tar, TarGz, SevenZip, SevenZipStored, Rar, Rar5 };

struct ComicMember {
    QString name;
    QByteArray bytes;
    QString link;  // not empty: a symbolic link to this name (tar, 7-Zip)
};

// Writes the members to `path` in the format; false on failure.
bool writeComic(const QString &path, ComicFormat format, const QList<ComicMember> &members);

// A ComicInfo.xml with the given elements (name -> text, in order) and
// Pages entries (Image, Type, Bookmark; an empty text gives no attribute).
struct ComicPageInfo {
    QString image, type, bookmark;
};
QByteArray comicInfoXml(const QList<QPair<QString, QString>> &fields, const QList<ComicPageInfo> &pages = {});
