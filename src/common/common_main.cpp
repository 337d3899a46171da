/*
 * Decides whether a run falls back to the default output folder, and rewrites path separators for
 * the platform.
 */
#include "common/common_main.h"

#include "common/log.h"
#include "common/product.h"
#include "common/staging.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

bool set_default_outpath(const QString &outputpath, const QString &default_outputpath)
{
    if (outputpath == default_outputpath)
        return false;
    if (can_write_in(outputpath))
        return false;
    // The throw only carries the failure to the log call below and does not leave the function.
    try {
        if (!QFileInfo(default_outputpath).isDir() && !QDir().mkpath(default_outputpath))
            throw std::runtime_error(("cannot create the folder " + default_outputpath).toStdString());
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed to set default outpath: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

QString localPath(const QString &path)
{
    QString out = path;
    // On other systems a backslash is a legal character in a file name, so replacing it would name
    // another file.
    if (iswindows)
        out.replace(QLatin1Char('/'), QLatin1Char('\\'));
    else if (isosx)
        out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}
