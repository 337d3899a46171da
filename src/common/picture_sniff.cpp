#include "common/picture_sniff.h"

#include "common/log.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

bool is_image(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR(QStringLiteral("Failed to check image: ") + QStringLiteral("Cannot read ") + path +
                  QStringLiteral(": ") + file.errorString());
        return false;
    }
    const QByteArray head = file.read(50);
    if (head.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return true;
    if (head.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return true;
    return head.mid(8, 7) == QByteArrayLiteral("WEBPVP8");
}
