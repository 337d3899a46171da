/*
 * Packs a folder's log files into one ZIP. export_log picks and sorts the names, build_zip has
 * libzip compress the files into a memory buffer, and only the finished bytes go to disk through
 * QSaveFile. Errors in either step travel as exceptions to export_log, which logs them and returns
 * false.
 */
#include "common/log_archive.h"

#include "common/file_paths.h"
#include "common/log.h"

#include <QDir>
#include <QSaveFile>
#include <QStringList>

#include <zip.h>

#include <stdexcept>
#include <string>

namespace {

// Returns a copy, because the text belongs to the archive and is gone once the caller discards it.
std::string zip_error_text(zip_t *za)
{
    return zip_strerror(za);
}

// The end-of-central-directory record of an archive without members.
QByteArray empty_zip()
{
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

// The whole archive of `files` (folder, names) built in memory by libzip.
QByteArray build_zip(const QString &folder, const QStringList &names)
{
    // libzip writes no archive when one without members is closed, so that case gets its bytes by
    // hand.
    if (names.isEmpty())
        return empty_zip();

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error(why);
    }
    zip_t *za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!za) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        // Until the open succeeds the buffer source is still ours to free; afterwards the archive
        // holds it.
        zip_source_free(buffer);
        throw std::runtime_error(why);
    }
    zip_error_fini(&error);
    // Kept past zip_close, which would otherwise free it with the archive.
    zip_source_keep(buffer);

    // Discarding the archive drops its reference to the buffer, and the free drops the one kept
    // above. Use it only while za is open.
    auto fail = [&](const std::string &why) {
        zip_discard(za);
        zip_source_free(buffer);
        throw std::runtime_error(why);
    };

    for (const QString &name : names) {
        const QByteArray path = path_bytes(QDir(folder).filePath(name));
        // Start 0 and length -1 take the whole file. libzip reads the data in zip_close, so a read
        // error may show only there.
        zip_source_t *src = zip_source_file(za, path.constData(), 0, -1);
        if (!src)
            fail(name.toStdString() + ": " + zip_error_text(za));
        const zip_int64_t index = zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // A successful add hands src to the archive; after a failed one it must be freed here.
        if (index < 0) {
            zip_source_free(src);
            fail(name.toStdString() + ": " + zip_error_text(za));
        }
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0)
            fail(name.toStdString() + ": " + zip_error_text(za));
    }
    // A failed close leaves the archive open, so fail may still discard it.
    if (zip_close(za) < 0)
        fail(zip_error_text(za));

    QByteArray bytes;
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) < 0 || zip_source_open(buffer) < 0) {
        const std::string why = zip_error_strerror(zip_source_error(buffer));
        zip_source_free(buffer);
        throw std::runtime_error(why);
    }
    bytes.resize(static_cast<qsizetype>(st.size));
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), st.size);
    zip_source_close(buffer);
    // The sign is tested before the cast, since -1 would turn into a huge unsigned number.
    const bool complete = got >= 0 && static_cast<zip_uint64_t>(got) == st.size;
    zip_source_free(buffer);
    if (!complete)
        throw std::runtime_error("cannot read the archive back from memory");
    return bytes;
}

}  // namespace

bool export_log(const QString &folder, const QString &zip_path)
{
    try {
        const QDir dir(folder);
        // Checked explicitly because a missing folder would list no files and so yield a valid
        // empty archive.
        if (!dir.exists())
            throw std::runtime_error(("no folder " + folder).toStdString());
        QStringList names;
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            // The test is case-sensitive and asks for no dot: "a.log" and "catalog" match, "a.LOG"
            // does not.
            if (name.endsWith(QLatin1String("log")))
                names << name;
        }
        const QByteArray bytes = build_zip(folder, names);

        // Written beside the target and renamed over it once complete.
        QSaveFile file(zip_path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error((zip_path + ": " + file.errorString()).toStdString());
        if (file.write(bytes) != bytes.size() || !file.commit()) {
            // The reason is read before cancelWriting, while it still describes the failed write
            // or commit.
            const QString why = file.errorString();
            file.cancelWriting();
            throw std::runtime_error((zip_path + ": " + why).toStdString());
        }
        return true;
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed to save the log files: ") + QString::fromUtf8(e.what()));
    }
    return false;
}
