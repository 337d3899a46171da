/*
 * Turns a list of members into one archive file, and builds metadata XML to go in such an archive.
 * writeComic picks the route by format: the ZIP forms go through EpubBuilder, the RAR forms are
 * put together in memory from small byte helpers and written in one go, and the rest stream
 * through libarchive. The RAR helpers build each header first and wrap it last, since its checksum
 * covers the finished header bytes.
 */
#include "comicbuilder.h"

#include "epubbuilder.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <zlib.h>

namespace {

// Writes tar, gzipped tar or 7-Zip. Any format but the two 7-Zip ones ends up as tar, so the
// caller must sort out the other formats first.
bool writeWithLibarchive(const QString &path, ComicFormat format, const QList<ComicMember> &members)
{
    // Format, filter and option have to be set before the file is opened; libarchive refuses them
    // afterwards.
    archive *a = archive_write_new();
    if (format == ComicFormat::SevenZip || format == ComicFormat::SevenZipStored)
        archive_write_set_format_7zip(a);
    else
        archive_write_set_format_pax_restricted(a);
    if (format == ComicFormat::TarGz)
        archive_write_add_filter_gzip(a);
    if (format == ComicFormat::SevenZipStored)
        archive_write_set_format_option(a, "7zip", "compression", "store");
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    // Once false, it stays false: the && chains then skip all further writing, while the loop
    // still frees each entry it makes.
    bool ok = true;
    for (const ComicMember &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, m.name.toUtf8().constData());
        // A fixed time instead of the clock's, so that an entry's header is the same on every run.
        archive_entry_set_mtime(e, 1700000000, 0);
        // The link is tested before the name, so a member with both a link and a trailing slash
        // becomes a symbolic link. Neither links nor directories have their bytes written.
        if (!m.link.isEmpty()) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_perm(e, 0777);
            archive_entry_set_symlink_utf8(e, m.link.toUtf8().constData());
            ok = ok && archive_write_header(a, e) == ARCHIVE_OK;
        } else if (m.name.endsWith(QLatin1Char('/'))) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            ok = ok && archive_write_header(a, e) == ARCHIVE_OK;
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            // The size must be known before the header is written, because a tar header carries it
            // ahead of the data.
            archive_entry_set_size(e, m.bytes.size());
            ok = ok && archive_write_header(a, e) == ARCHIVE_OK;
            // A short write counts as a failure too, not just a negative result; an empty member
            // passes with 0 == 0.
            ok = ok && archive_write_data(a, m.bytes.constData(), size_t(m.bytes.size())) == m.bytes.size();
        }
        archive_entry_free(e);
    }
    // The close stands first in the condition so that it runs even after a failed entry; it writes
    // the archive's end and can itself fail.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// Low byte first, as RAR stores numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// Low half first, so 0xAABBCCDD becomes DD CC BB AA.
void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A RAR 4 block: its CRC (the low half of the CRC-32 of what follows it in
// the header), then the header from its type on.
QByteArray block(const QByteArray &from_type)
{
    QByteArray out;
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(from_type.constData()), uInt(from_type.size())));
    put16(out, crc & 0xffff);
    out.append(from_type);
    return out;
}

QByteArray rarStored(const QList<ComicMember> &members)
{
    // The length is given because the signature ends in a zero byte, which would otherwise be
    // taken for the end of the string.
    QByteArray out("Rar!\x1a\x07\x00", 7);
    QByteArray main;
    main.append(char(0x73));
    put16(main, 0);       // flags
    // 2 bytes of CRC, 1 of type, 2 of flags, 2 of size and 6 reserved make 13; the CRC that
    // block() adds later is counted.
    put16(main, 13);      // header size
    put16(main, 0);       // reserved
    put32(main, 0);
    out.append(block(main));
    for (const ComicMember &m : members) {
        const QByteArray name = m.name.toUtf8();
        QByteArray file;
        file.append(char(0x74));
        put16(file, 0x8000);                   // the data follows the header
        // The fixed fields take 32 bytes, CRC included, so a name of 5 bytes gives 37. A reader
        // finds the member's data by this size.
        put16(file, quint32(32 + name.size()));
        put32(file, quint32(m.bytes.size()));  // packed
        put32(file, quint32(m.bytes.size()));  // unpacked
        file.append(char(3));                  // Unix
        put32(file, quint32(crc32(0, reinterpret_cast<const Bytef *>(m.bytes.constData()), uInt(m.bytes.size()))));
        put32(file, 0x5a210000);               // a DOS date in 2025
        file.append(char(20));                 // version needed: 2.0
        file.append(char(0x30));               // stored
        // Counted in UTF-8 bytes, not characters, to agree with the header size above.
        put16(file, quint32(name.size()));
        put32(file, 0100644);
        file.append(name);
        out.append(block(file));
        // The data lies outside the block, so the header's CRC does not cover it; its own CRC is
        // in the header.
        out.append(m.bytes);
    }
    QByteArray end;
    end.append(char(0x7b));
    put16(end, 0x4000);
    // CRC, type, flags and size alone: 2 + 1 + 2 + 2.
    put16(end, 7);
    out.append(block(end));
    return out;
}

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02. The
// loop runs at least once, so that zero still gives one byte.
void vint(QByteArray &out, quint64 v)
{
    do {
        out.append(char((v & 0x7f) | (v > 0x7f ? 0x80 : 0)));
        v >>= 7;
    } while (v);
}

// A RAR 5 block: the CRC-32 of its size and body, its size, its body.
QByteArray block5(const QByteArray &body)
{
    QByteArray sized;
    // Counts the body alone, neither these size bytes nor the CRC before them.
    vint(sized, quint64(body.size()));
    sized.append(body);
    QByteArray out;
    put32(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(sized.constData()), uInt(sized.size()))));
    out.append(sized);
    return out;
}

QByteArray rar5Stored(const QList<ComicMember> &members)
{
    QByteArray out("Rar!\x1a\x07\x01\x00", 8);
    out.append(block5(QByteArray("\x01\x00\x00", 3)));  // main header: no flags
    for (const ComicMember &m : members) {
        const QByteArray name = m.name.toUtf8();
        QByteArray body;
        vint(body, 2);     // file header
        vint(body, 0x02);  // a data area follows
        // The size of the data area, then below the unpacked size; they are equal because the
        // bytes are stored.
        vint(body, quint64(m.bytes.size()));
        vint(body, 0x04);  // the data's CRC-32 is given
        vint(body, quint64(m.bytes.size()));
        vint(body, 0100644);
        // Four plain bytes, unlike the variable-length numbers around it.
        put32(body, quint32(crc32(0, reinterpret_cast<const Bytef *>(m.bytes.constData()), uInt(m.bytes.size()))));
        vint(body, 0);  // stored, version 0
        vint(body, 1);  // Unix
        vint(body, quint64(name.size()));
        body.append(name);
        out.append(block5(body));
        out.append(m.bytes);
    }
    out.append(block5(QByteArray("\x05\x00\x00", 3)));  // end of the archive
    return out;
}

}  // namespace

bool writeComic(const QString &path, ComicFormat format, const QList<ComicMember> &members)
{
    switch (format) {
    case ComicFormat::Zip:
    case ComicFormat::ZipStored: {
        EpubBuilder b;
        b.setStored(format == ComicFormat::ZipStored);
        for (const ComicMember &m : members)
            b.add(m.name, m.bytes);
        return b.write(path);
    }
    case ComicFormat::Rar:
    case ComicFormat::Rar5: {
        QFile f(path);
        const QByteArray bytes = format == ComicFormat::Rar ? rarStored(members) : rar5Stored(members);
        // The flush brings out an error that buffering would hide until the file is closed, when
        // no result could report it.
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) >= 0 && f.flush();
    }
    case ComicFormat::Tar:
    case ComicFormat::TarGz:
    case ComicFormat::SevenZip:
    case ComicFormat::SevenZipStored:
        break;
    }
    return writeWithLibarchive(path, format, members);
}

QByteArray comicInfoXml(const QList<QPair<QString, QString>> &fields, const QList<ComicPageInfo> &pages)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<ComicInfo xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n");
    // Both values go in by one arg call, so a "%1" inside a field's text is left as it is.
    for (const auto &f : fields)
        xml += QStringLiteral("  <%1>%2</%1>\n").arg(f.first, f.second.toHtmlEscaped());
    if (!pages.isEmpty()) {
        xml += QStringLiteral("  <Pages>\n");
        for (const ComicPageInfo &p : pages) {
            xml += QStringLiteral("    <Page");
            if (!p.image.isEmpty())
                xml += QStringLiteral(" Image=\"%1\"").arg(p.image);
            if (!p.type.isEmpty())
                xml += QStringLiteral(" Type=\"%1\"").arg(p.type);
            if (!p.bookmark.isEmpty())
                xml += QStringLiteral(" Bookmark=\"%1\"").arg(p.bookmark.toHtmlEscaped());
            xml += QStringLiteral(" />\n");
        }
        xml += QStringLiteral("  </Pages>\n");
    }
    xml += QStringLiteral("</ComicInfo>\n");
    return xml.toUtf8();
}
