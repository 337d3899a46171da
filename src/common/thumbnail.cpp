/*
 * Turns a picture into a thumbnail file through the codecs from qt_picture_codecs; missing codecs,
 * a reported failure and a thrown exception all end in one log record.
 */
#include "common/thumbnail.h"

#include "common/log.h"
#include "common/qt_pictures.h"

#include <stdexcept>

void resize_image(const QByteArray &value, const QString &dstpath)
{
    QString error;
    try {
        const QtPictureCodecs *codecs = qt_picture_codecs();
        if (!codecs)
            error = qt_picture_codecs_error();
        else if (codecs->thumbnail(value, dstpath, &error))
            return;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    LOG_ERROR(QStringLiteral("Failed to resize image: ") + error);
}
