/*
 * Hashes text into hexadecimal digits, which fromLatin1 carries over without loss.
 */
#include "common/common.h"

#include <QCryptographicHash>

QString get_md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
