#include "books/convert_book.h"

#include "books/naming.h"
#include "books/placing.h"
#include "common/staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

BookOutcome convert_book(const QString &filepath, const QString &title, const QString &folder,
                         const epub2pdf::ConvertOptions &options, qint64 first_name)
{
    BookOutcome outcome;
    const QString wanted = QDir(folder).filePath(dst_filename(title, QStringLiteral(".pdf"), filepath));
    outcome.dstpath = choosename(wanted, first_name);
    // A book removed or moved after it was listed: the engine would find
    // nothing to unpack and say nothing.
    if (!QFileInfo::exists(filepath)) {
        outcome.error = QStringLiteral("Cannot open ") + filepath + QStringLiteral(": no such file");
        return outcome;
    }
    StagingFile staging(folder);
    if (!staging.isValid()) {
        outcome.error = QStringLiteral("Cannot write in ") + folder + QStringLiteral(": ") + staging.error();
        return outcome;
    }
    try {
        epub2pdf::convert(filepath, staging.path(), options);
    } catch (const epub2pdf::Cancelled &) {
        outcome.cancelled = true;
        return outcome;
    } catch (const std::exception &e) {
        // The staging name means nothing to a reader of the log.
        outcome.error = QString::fromUtf8(e.what()).replace(staging.path(), outcome.dstpath);
        return outcome;
    } catch (...) {
        outcome.error = QStringLiteral("unknown failure");
        return outcome;
    }
    // The engine writes a whole PDF or nothing.
    if (QFileInfo(staging.path()).size() == 0)
        return outcome;
    QString why;
    const QString placed = place_output(staging.path(), wanted, &why, first_name);
    if (placed.isEmpty()) {
        outcome.error = why;
        // A finished PDF is never thrown away because its name could not
        // be had: it stays where it is, held while the program runs, and the
        // next start's cleanup gives it a name.
        if (QFileInfo::exists(staging.path())) {
            staging.keep();
            outcome.error += QStringLiteral("; the converted book is kept as ") + staging.path();
        }
        return outcome;
    }
    staging.placed();
    outcome.dstpath = placed;
    outcome.ok = true;
    return outcome;
}
