/*
 * Makes thumbnails, hashes text and recognises pictures by their leading bytes, as independent
 * functions with no shared state. Both picture functions turn a standard exception into a log
 * line.
 */
#include "common/common.h"

#include "common/log.h"
#include "common/qt_pictures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

void resize_image(const QByteArray &value, const QString &dstpath)
{
    QString error;
    try {
        const QtPictureCodecs *codecs = qt_picture_codecs();
        // Without codecs, or when the thumbnail call returns false, control falls through to the
        // single log line at the end; only success returns early.
        if (!codecs)
            error = qt_picture_codecs_error();
        else if (codecs->thumbnail(value, dstpath, &error))
            return;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    LOG_ERROR(QStringLiteral("Failed to resize image: ") + error);
}

QString get_md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool is_image(const QString &path)
{
    try {
        if (!QFileInfo::exists(path))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
        const QByteArray head = file.read(50);
        if (head.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
            return true;
        if (head.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
            return true;
        // Bytes 0 to 7 hold the RIFF tag and a size that varies, so they are skipped. A file
        // shorter than 15 bytes cannot match.
        return head.mid(8, 7) == QByteArrayLiteral("WEBPVP8");
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed to check image: ") + QString::fromUtf8(e.what()));
        return false;
    }
}
