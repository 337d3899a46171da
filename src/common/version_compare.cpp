/*
 * Compares dotted versions part by part as numbers, so that 1.10 counts as newer than 1.9.
 */
#include "common/version_compare.h"

#include <QStringList>

bool compare_version(const QString &server, const QString &local)
{
    const QStringList s = server.split(QLatin1Char('.'));
    const QStringList l = local.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (i >= l.size())
            return true;
        bool ok_s = false;
        bool ok_l = false;
        const qlonglong a = s[i].toLongLong(&ok_s, 10);
        const qlonglong b = l[i].toLongLong(&ok_l, 10);
        if (!ok_s || !ok_l)
            return true;
        if (a > b)
            return true;
        if (a < b)
            return false;
    }
    // No server part is left and none differed: 1.2 is not newer than 1.2 or 1.2.1.
    return false;
}
