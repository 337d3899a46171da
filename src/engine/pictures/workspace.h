// Buffers and (de)compressors that one thread reuses from picture to picture
// while it decodes pictures and compresses them again.
#pragma once

#include "engine/archive/member_reader.h"
#include "engine/bytes.h"
#include "engine/pictures/picture_limits.h"

#include <libdeflate.h>

#include <memory>

namespace epub2pdf {

namespace engine {

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// Buffers and (de)compressors that one thread reuses from picture to
// picture: large buffers are mapped once, not once per picture.
struct Workspace {
    Bytes packed;    // a PNG's compressed data, gathered
    Bytes inflated;  // its rows, inflated
    Bytes rows;      // filtered rows to be compressed
    Bytes out;       // the compressed rows
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor;
    std::unique_ptr<MemberReader> reader;  // for pictures read from the archive

    // Bytes its buffers hold.
    qint64 held() const
    {
        return qint64(packed.capacity() + inflated.capacity() + rows.capacity() + out.capacity() +
                      (reader ? reader->held() : 0));
    }
};

}  // namespace engine

}  // namespace epub2pdf
