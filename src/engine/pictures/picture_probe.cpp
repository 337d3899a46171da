/*
 * Tells a picture file's format from its first bytes and lets that format's probe fill a
 * PictureInfo, which is returned only when the picture keeps within the memory limits.
 */
#include "engine/pictures/picture_probe.h"
#include "engine/failure.h"

#include "engine/pictures/ahead_encoder.h"
#include "engine/pictures/picture_formats.h"
#include "engine/pictures/picture_limits.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

PictureInfo probe_device(const QString &path, QIODevice &file)
{
    PictureInfo info;
    info.path = path;
    info.file_size = file.size();
    uchar head[SIGNATURE_BYTES] = {};
    // peek() does not move the read position, so the probe still finds the file at its start. A
    // failed peek gives -1, which is passed on as a size of 0.
    const qint64 got = file.peek(reinterpret_cast<char *>(head), qint64(sizeof head));
    const PictureFormat &format = format_by_content(head, size_t(std::max<qint64>(got, 0)));
    if (format.carried == Carried::AsItIs)
        check_data_size(path, info.file_size);  // copied whole into the PDF
    format.probe(info, file);
    // Comes after the probe, which fills in the picture's dimensions and kind.
    const qint64 need = memory_needed(info);
    if (need > PICTURE_MEMORY)
        too_large(path, need);
    return info;
}

}  // namespace

PictureInfo probe_picture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(FailureKind::CannotOpen, path, file.errorString());
    return probe_device(path, file);
}

}  // namespace engine

}  // namespace epub2pdf
