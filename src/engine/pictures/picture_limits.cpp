/*
 * Words the failures that refuse a picture and checks the size of the data bound for the PDF; each
 * failure is thrown as std::runtime_error and names the picture's path.
 */
#include "engine/pictures/picture_limits.h"

#include <stdexcept>

namespace epub2pdf {

namespace engine {

[[noreturn]] void fail(const QString &path, const QString &why)
{
    throw std::runtime_error(("Cannot decode picture " + path + ": " + why).toStdString());
}

[[noreturn]] void too_large(const QString &path, qint64 need)
{
    // Rounds the need up and the limit down, so one byte over 104 MiB reads as 105 against 104,
    // not as two equal numbers.
    throw std::runtime_error(QStringLiteral("Cannot convert picture %1: too large (it needs %2 MiB of memory, at most "
                                            "%3 MiB are allowed)")
                                 .arg(path)
                                 .arg((need + (1 << 20) - 1) >> 20)
                                 .arg(PICTURE_MEMORY >> 20)
                                 .toStdString());
}

// Refuses picture data that the PDF writer could not hold.
void check_data_size(const QString &path, qint64 data)
{
    // Exactly 32 MiB still passes; one byte more is refused and reported as 33 MiB.
    if (data > MAX_PICTURE_DATA)
        throw std::runtime_error(QStringLiteral("Cannot convert picture %1: too large (%2 MiB of picture data, at "
                                                "most %3 MiB are allowed)")
                                     .arg(path)
                                     .arg((data + (1 << 20) - 1) >> 20)
                                     .arg(MAX_PICTURE_DATA >> 20)
                                     .toStdString());
}

}  // namespace engine

}  // namespace epub2pdf
