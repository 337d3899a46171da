#include "row_texts.h"

#include "common/product.h"

#include <QLatin1Char>

#include <algorithm>

QString row_accessible_name(const ItemData &item)
{
    if (item.author.isEmpty())
        return item.title;
    return ::tr("%1, by %2").arg(item.title, item.author);
}

int row_percent(const ItemData &item)
{
    if (!item.converting || !item.inHand || item.pagesTotal <= 0)
        return -1;
    return int(std::clamp<qint64>(qint64(item.pagesDone) * 100 / item.pagesTotal, 0, 100));
}

QString row_accessible_description(const ItemData &item)
{
    if (item.converting) {
        // A run holds the book: waiting its turn, or in hand.
        if (!item.inHand)
            return ::tr("Waiting to be converted");
        const int percent = row_percent(item);
        if (percent < 0)
            return ::tr("Converting…");
        return ::tr("Converting: %1%").arg(percent);
    }
    switch (item.status) {
    case ItemData::STATUS_OK:
        return ::tr("Converted");
    case ItemData::STATUS_FAILED:
        return row_failure_text(item);
    default:
        return QString();
    }
}

QString window_lead_in(epub2pdf::FailureKind kind)
{
    using epub2pdf::FailureKind;
    switch (kind) {
    case FailureKind::Other:
        return QString();
    case FailureKind::NoPages:
        return ::tr("No PDF was written: the book has no pictures or PDF page files to make pages from");
    case FailureKind::Encrypted:
        return ::tr("The book is encrypted (DRM) and cannot be converted");
    case FailureKind::NoSuchFile:
        return ::tr("No such file");
    case FailureKind::NotABook:
        return ::tr("Not a book: a folder or other non-file");
    case FailureKind::CannotOpen:
        return ::tr("Cannot open");
    case FailureKind::CannotRead:
        return ::tr("Cannot read");
    case FailureKind::CannotWrite:
        return ::tr("Cannot write");
    case FailureKind::DiskFull:
        return ::tr("The disk is full");
    case FailureKind::CannotUnpack:
        return ::tr("Cannot unpack");
    case FailureKind::DamagedArchive:
        return ::tr("Damaged archive");
    case FailureKind::DamagedDocument:
        return ::tr("Damaged document");
    case FailureKind::DamagedPicture:
        return ::tr("Cannot decode the picture");
    case FailureKind::PictureTooLarge:
        return ::tr("Picture too large");
    case FailureKind::DamagedPageFile:
        return ::tr("Damaged page file");
    case FailureKind::NotAPage:
        return ::tr("A picture where the page list names a page");
    case FailureKind::Cancelled:
        return ::tr("Cancelled");
    }
    return QString();
}

QString row_failure_text(const ItemData &item)
{
    const QString failed = ::tr("Convert failed");
    // The row is the book: the tip names the member and the cause.
    QString why = item.error;
    if (!item.failure.isEmpty())
        why = epub2pdf::failure_text(item.failure, epub2pdf::FailureParts::WithoutBook, window_lead_in);
    return why.isEmpty() ? failed : failed + QLatin1Char('\n') + why;
}
