#include "books/convert_book.h"

#include "books/naming.h"
#include "books/placing.h"
#include "engine/epub2pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

BookOutcome convert_book(const QString &filepath, const QString &title, const QString &folder,
                         const std::atomic_bool *cancel)
{
    BookOutcome outcome;
    outcome.dstpath = choosename(QDir(folder).filePath(dst_filename(title, QStringLiteral(".pdf"), filepath)));
    const QString part = private_name_beside(outcome.dstpath);
    try {
        epub2pdf::convert(filepath, part, cancel);
    } catch (const epub2pdf::Cancelled &) {
        outcome.cancelled = true;
    } catch (const std::exception &e) {
        // The private name means nothing to a reader of the log.
        outcome.error = QString::fromUtf8(e.what()).replace(part, outcome.dstpath);
    } catch (...) {
        outcome.error = QStringLiteral("unknown failure");
    }
    if (outcome.cancelled) {
        QFile::remove(part);
        return outcome;
    }
    // A failure after the PDF was complete still leaves a converted book.
    if (QFileInfo(part).isFile()) {
        QString why;
        const QString placed = place_output(part, outcome.dstpath, &why);
        if (placed.isEmpty()) {
            if (outcome.error.isEmpty())
                outcome.error = why;
        } else {
            outcome.dstpath = placed;
            outcome.ok = true;
        }
    }
    QFile::remove(part);
    return outcome;
}
