#include "engine/pictures/picture_probe.h"
#include "engine/failure.h"

#include "engine/pictures/ahead_encoder.h"
#include "engine/pictures/jpeg.h"
#include "engine/pictures/other_formats.h"
#include "engine/pictures/picture_limits.h"
#include "engine/pictures/png.h"

#include <QFile>

#include <cstring>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

PictureInfo probe_device(const QString &path, QIODevice &file)
{
    PictureInfo info;
    info.path = path;
    info.file_size = file.size();
    uchar head[8] = {};
    const qint64 got = file.peek(reinterpret_cast<char *>(head), 8);
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        check_data_size(path, info.file_size);  // copied whole into the PDF
        probe_jpeg(info, file);
    } else if (got >= 8 && std::memcmp(head, PNG_SIGNATURE, 8) == 0) {
        probe_png(info, file);
    } else {
        probe_qt(info, file);
    }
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
