/*
 * Refuses pictures that are damaged or cost too much, by handing the path and the reason to the
 * fail() that takes a FailureKind.
 */
#include "engine/pictures/picture_limits.h"

#include "engine/failure.h"

#include <stdexcept>

namespace epub2pdf {

namespace engine {

[[noreturn]] void fail(const QString &path, const QString &why)
{
    fail(FailureKind::DamagedPicture, path, why);
}

[[noreturn]] void too_large(const QString &path, qint64 need)
{
    // The need is rounded up to whole MiB, so one byte over 104 MiB reads as 105, not as 104
    // against a limit of 104.
    fail(FailureKind::PictureTooLarge, path,
         QStringLiteral("it needs %1 MiB of memory, at most %2 MiB are allowed")
             .arg((need + (1 << 20) - 1) >> 20)
             .arg(PICTURE_MEMORY >> 20));
}

// Refuses picture data that the PDF writer could not hold.
void check_data_size(const QString &path, qint64 data)
{
    if (data > MAX_PICTURE_DATA)
        fail(FailureKind::PictureTooLarge, path,
             QStringLiteral("%1 MiB of picture data, at most %2 MiB are allowed")
                 .arg((data + (1 << 20) - 1) >> 20)
                 .arg(MAX_PICTURE_DATA >> 20));
}

}  // namespace engine

}  // namespace epub2pdf
