// The headers of the comic archives' own formats, read without libarchive:
// the kind of an archive told by its first bytes, where a RAR or 7-Zip
// archive's stored members lie and what CRC-32 they carry, and whether a RAR
// file is one volume of several. Plain functions over bytes, free of Qt's
// file access, so that tests and fuzzing give them any bytes.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace epub2pdf {

namespace engine {

// What a comic archive is, told by its first bytes whatever its name says
// (a ".cbr" that is a ZIP is common).
enum class ComicKind {
    Zip,       // read through the book's ZIP path: JPEGs stay in the archive
    Rar,       // RAR 4 and 5
    SevenZip,  // 7-Zip
    Other,     // anything else is tried as tar (plain, or gzip, bzip2, xz)
};

// The kind told by the first bytes of a file.
ComicKind comic_kind_of(const QByteArray &head);
// A stored member of a RAR 4 or RAR 5 archive, read from its file header (`head`,
// the bytes at the header's start): where its data starts, relative to the
// header, its size and its CRC-32. Nothing for any other header (a
// compressed, split or encrypted member, a header that does not check).
struct RarStored {
    qint64 data_from = 0;
    quint64 size = 0;
    quint32 crc = 0;
};
std::optional<RarStored> rar4_stored_member(const QByteArray &head);
// The same for the file header of a RAR 5 archive.
std::optional<RarStored> rar5_stored_member(const QByteArray &head);

// The items of a 7-Zip archive, in the order of its header, read from its
// start (`signature`, the first 32 bytes of the file) and its header
// (`header`, the bytes the start points to): for each item whose data is
// stored as it is (a "Copy" folder) with its CRC-32, where that data lies in
// the file and its size; `stored` false for any other item (a folder, an
// empty file, data packed or filtered, no CRC-32). Empty when the start or
// the header does not check, is cut short or is not plain (a packed header).
struct SevenZipItem {
    bool stored = false;
    quint64 data_at = 0;
    quint64 size = 0;
    quint32 crc = 0;
};
std::vector<SevenZipItem> seven_zip_items(const QByteArray &signature, const QByteArray &header);
// Where a 7-Zip archive's header lies in the file, from its first 32 bytes:
// false when they do not check.
bool seven_zip_header_place(const QByteArray &signature, quint64 &at, quint64 &size);

// True when the first bytes of a file (64 serve) are those of one volume of
// a RAR archive of several volumes (RAR 4 or 5).
bool is_rar_volume(const QByteArray &head);

}  // namespace engine

}  // namespace epub2pdf
