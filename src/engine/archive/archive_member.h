// A member of the book's archive that is read whole.
#pragma once

#include <QString>

namespace epub2pdf {

namespace engine {

// A member of the book's archive read whole, by libzip's index or, when the
// archive's layout has been read, straight from the file at its offset.
struct ArchiveMember {
    quint64 index = 0;  // libzip's index
    QString name;       // as the archive names it
    quint64 size = 0;   // declared unpacked size
    quint64 packed = 0;
    quint32 crc = 0;
    bool stored = false;  // not compressed
    quint64 data_at = 0;  // offset of its packed data in the file; 0 when unknown
};

}  // namespace engine

}  // namespace epub2pdf
