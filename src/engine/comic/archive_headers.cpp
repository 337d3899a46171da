/*
 * Reads just enough of the RAR and 7-Zip header layouts, from bytes the caller has already
 * fetched, to tell an archive's kind and to find members stored without compression, with their
 * offset, size and CRC-32. The functions share no state and touch no file. RAR members are looked
 * at one header at a time. 7-Zip takes two steps: the first 32 bytes give the place of the header,
 * then those bytes and the header together give the list of files. The member and 7-Zip readers
 * refuse a header that fails its CRC-32 or has a form not handled, by returning nothing, false or
 * an empty list.
 */
#include "engine/comic/archive_headers.h"

#include "engine/epub/unpack.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace epub2pdf {

namespace engine {

// Goes by the leading bytes alone, not by the file's name; a head too short for a mark matches
// none and gives Other.
ComicKind comic_kind_of(const QByteArray &head)
{
    // A ZIP archive starts with a member's local header, with the end record when it is empty, or
    // with the marker of a split archive.
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06") || head.startsWith("PK\x07\x08"))
        return ComicKind::Zip;
    // These six bytes are common to the markers of RAR 4 and RAR 5, which differ from the seventh
    // on.
    if (head.startsWith("Rar!\x1a\x07"))
        return ComicKind::Rar;
    if (head.startsWith(QByteArray("7z\xbc\xaf\x27\x1c", 6)))
        return ComicKind::SevenZip;
    return ComicKind::Other;
}

// `head` must begin at the member's own header, not at the archive's marker. Its numbers are
// little-endian at fixed offsets. The first value returned is the header's size, which is also the
// distance from the start of `head` to the data.
std::optional<RarStored> rar4_stored_member(const QByteArray &head)
{
    const auto byte = [&](int at) { return quint32(uchar(head.at(at))); };
    const auto u16 = [&](int at) { return byte(at) | byte(at + 1) << 8; };
    const auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    // The size test has to come first: at() needs an index in range, and the fixed offsets read
    // below reach up to 25. Type 0x74 is a file header.
    if (head.size() < 32 || byte(2) != 0x74)
        return std::nullopt;
    const quint32 flags = u16(3);
    const int head_size = int(u16(5));
    // Split over volumes (0x01, 0x02), encrypted (0x04), with large sizes
    // (0x100: a member of 4 GiB or more is no page) or too short a header.
    if ((flags & 0x0107) || !(flags & 0x8000) || head_size < 32 || head_size > head.size())
        return std::nullopt;
    // The header's own check: the low half of the CRC-32 of all but it.
    const quint32 crc = quint32(libdeflate_crc32(0, head.constData() + 2, size_t(head_size - 2)));
    // Only 16 bits are stored: a CRC-32 of 0x1234abcd must show as 0xabcd here.
    if ((crc & 0xffff) != u16(0))
        return std::nullopt;
    const quint32 packed = u32(7);
    const quint32 size = u32(11);
    if (byte(25) != 0x30 || packed != size)  // method 0x30: stored
        return std::nullopt;
    return RarStored{head_size, size, u32(16)};
}

std::optional<RarStored> rar5_stored_member(const QByteArray &head)
{
    // The first four bytes are the header's CRC-32, so reading starts at the size after them.
    int at = 4;
    bool cut = false;
    // A variable length number: seven bits a byte, the lowest first, the top bit set when another
    // byte follows. 0x96 0x01 gives 0x16 + (1 << 7) = 150. Running out of bytes, or ten bytes
    // without an end, sets `cut`, which stays set, so the fields can be read in a row and `cut`
    // tested once afterwards.
    const auto vint = [&]() {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= head.size()) {
                cut = true;
                return quint64(0);
            }
            const uchar b = uchar(head.at(at++));
            value |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return value;
        }
        cut = true;
        return quint64(0);
    };
    const auto u32 = [&]() {
        if (at + 4 > head.size()) {
            cut = true;
            return quint32(0);
        }
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uchar(head.at(at + i));
        at += 4;
        return v;
    };
    if (head.size() < 12)
        return std::nullopt;
    const quint64 size = vint();
    // The size counts from here, the byte after the size field itself, so the header ends at body
    // + size.
    const int body = at;
    // The whole header must be in `head` before its CRC-32 is taken; this also keeps the later
    // conversion of `size` to int in range.
    if (cut || size < 4 || size > quint64(head.size() - body))
        return std::nullopt;
    // The header's own check: the CRC-32 of its size and body.
    quint32 stored_crc = 0;
    for (int i = 3; i >= 0; --i)
        stored_crc = stored_crc << 8 | uchar(head.at(i));
    if (quint32(libdeflate_crc32(0, head.constData() + 4, size_t(body - 4) + size_t(size))) != stored_crc)
        return std::nullopt;
    if (vint() != 2)  // a file header
        return std::nullopt;
    const quint64 flags = vint();
    // Data that continues from a volume before or into the next one.
    if (!(flags & 0x02) || (flags & 0x18))
        return std::nullopt;
    // Fields have no fixed offsets, so one that is of no interest must still be read to reach the
    // next.
    if (flags & 0x01)
        vint();  // extra area size
    const quint64 data = vint();
    const quint64 file_flags = vint();
    const quint64 unpacked = vint();
    vint();  // attributes
    // A folder (0x01), an unknown size (0x08), no CRC-32 (0x04 unset).
    if ((file_flags & 0x09) || !(file_flags & 0x04))
        return std::nullopt;
    if (file_flags & 0x02)
        u32();  // modification time
    const quint32 crc = u32();
    const quint64 compression = vint();
    // The fields may have run past the header into bytes of `head` that the CRC-32 did not cover,
    // hence the test of `at`. Bits 7 to 9 of the compression number are the method, 0 for stored;
    // stored data must also have equal packed and unpacked sizes.
    if (cut || at > body + int(size) || ((compression >> 7) & 0x07) != 0 || data != unpacked)
        return std::nullopt;
    return RarStored{qint64(body) + qint64(size), unpacked, crc};
}

// Takes the archive's first 32 bytes and gives the header's offset in the file and its size. The
// results count only when it returns true: `size` may already have been written when a later test
// fails.
bool seven_zip_header_place(const QByteArray &signature, quint64 &at, quint64 &size)
{
    // Version 0.4 at most, the last of the form read here.
    if (signature.size() < 32 || !signature.startsWith(QByteArray("7z\xbc\xaf\x27\x1c", 6)) || signature.at(6) != 0 ||
        uchar(signature.at(7)) > 4)
        return false;
    const auto u64 = [&](int from) {
        quint64 v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | uchar(signature.at(from + i));
        return v;
    };
    quint32 crc = 0;
    for (int i = 3; i >= 0; --i)
        crc = crc << 8 | uchar(signature.at(8 + i));
    // The CRC-32 at byte 8 covers the 20 bytes from 12 on: the header's offset, size and own
    // CRC-32.
    if (quint32(libdeflate_crc32(0, signature.constData() + 12, 20)) != crc)
        return false;
    const quint64 offset = u64(12);
    size = u64(20);
    // The bound on the offset keeps the addition of 32 below from overflowing. A size of 0 means
    // an archive without a header, so there is nothing to list.
    if (offset > (quint64(1) << 62) || size == 0 || size > (quint64(1) << 40))
        return false;
    at = 32 + offset;
    return true;
}

namespace {

// The reading of a 7-Zip header: numbers, bit vectors and CRC-32 lists,
// each within the bytes there are; once cut short, everything reads 0.
class SevenZipHeader {
public:
    explicit SevenZipHeader(const QByteArray &bytes) : bytes_(bytes) {}
    bool bad() const { return bad_; }
    void fail() { bad_ = true; }
    qsizetype left() const { return bytes_.size() - at_; }

    uchar byte()
    {
        if (bad_ || at_ >= bytes_.size()) {
            bad_ = true;
            return 0;
        }
        return uchar(bytes_.at(at_++));
    }
    // The leading 1 bits of the first byte tell how many bytes follow, lowest first; the bits left
    // in the first byte are the highest part. 0x81 0x02 has one leading 1, so the value is 0x02 +
    // (1 << 8) = 258.
    quint64 number()
    {
        const uchar first = byte();
        quint64 value = 0;
        uchar mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if (!(first & mask))
                return value | (quint64(first & (mask - 1)) << (8 * i));
            value |= quint64(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // A count of things that take a byte at least each.
    quint64 count()
    {
        // Holding the count to the bytes left keeps a damaged header from causing a huge
        // allocation; on failure the callers get 0, so their loops and vectors stay empty.
        const quint64 n = number();
        if (n > quint64(left()))
            bad_ = true;
        return bad_ ? 0 : n;
    }
    void skip(quint64 n)
    {
        // Compared as unsigned before the cast, so a huge `n` cannot turn negative and move the
        // position back.
        if (n > quint64(left()))
            bad_ = true;
        else
            at_ += qsizetype(n);
    }
    // The highest bit of a byte comes first: 0xa0 read for three things gives true, false, true.
    // The unused bits of the last byte are passed over, as the next read starts at a whole byte.
    std::vector<bool> bits(quint64 n)
    {
        std::vector<bool> out;
        if (n > quint64(left()) * 8) {
            bad_ = true;
            return out;
        }
        uchar b = 0;
        for (quint64 i = 0; i < n; ++i) {
            if (i % 8 == 0)
                b = byte();
            out.push_back(b & (0x80 >> (i % 8)));
        }
        return out;
    }
    // Which of `n` things have a CRC-32, and theirs.
    void digests(quint64 n, std::vector<bool> &defined, std::vector<quint32> &crcs)
    {
        const bool all = byte() != 0;
        // With all defined there is no bit vector to limit `n`, so the allocation is held to what
        // the bytes left could fill. With 8 bytes left and n = 1000 only 3 entries are made, and
        // the size test below then marks the header bad.
        defined = all ? std::vector<bool>(size_t(std::min<quint64>(n, quint64(left()) / 4 + 1)), true) : bits(n);
        if (defined.size() != n)
            bad_ = true;
        crcs.assign(defined.size(), 0);
        for (size_t i = 0; !bad_ && i < defined.size(); ++i) {
            // A thing without a CRC-32 takes no bytes in the list; its entry stays 0.
            if (!defined[i])
                continue;
            quint32 v = 0;
            for (int k = 0; k < 4; ++k)
                v |= quint32(byte()) << (8 * k);
            crcs[i] = v;
        }
    }

private:
    // A reference, so the bytes must outlive the reader.
    const QByteArray &bytes_;
    qsizetype at_ = 0;
    bool bad_ = false;
};

// Two values up to this bound add up to 2^63 at most, so a running offset can be tested after each
// addition without having wrapped.
constexpr quint64 SEVEN_ZIP_MAX_SIZE = quint64(1) << 62;

}  // namespace

// Gives one item for each file, in the header's order. `header` must be the bytes at the place
// seven_zip_header_place tells for `signature`. Parts are introduced by id numbers, 0 ending a
// part; `id` holds the one read last and not yet dealt with. An empty list means either no files
// or a header that could not be followed.
std::vector<SevenZipItem> seven_zip_items(const QByteArray &signature, const QByteArray &header)
{
    quint64 header_at = 0, header_size = 0;
    if (!seven_zip_header_place(signature, header_at, header_size) || header_size != quint64(header.size()))
        return {};
    quint32 header_crc = 0;
    for (int i = 3; i >= 0; --i)
        header_crc = header_crc << 8 | uchar(signature.at(28 + i));
    if (quint32(libdeflate_crc32(0, header.constData(), size_t(header.size()))) != header_crc)
        return {};
    SevenZipHeader h(header);
    if (h.byte() != 0x01)  // a plain header; 0x17 is a packed one
        return {};
    quint64 id = h.number();
    if (id == 0x02) {  // archive properties
        for (quint64 type; !h.bad() && (type = h.number()) != 0;)
            h.skip(h.number());
        id = h.number();
    }
    // Pack streams: their sizes; folders: whether "Copy", their sizes and
    // CRC-32s; the streams in each folder: their sizes and CRC-32s.
    std::vector<quint64> pack_sizes;
    quint64 pack_pos = 0;
    struct Folder {
        bool copy = false;
        quint64 pack_streams = 0;
        quint64 outs = 0;
        quint64 size = 0;
        bool crc_known = false;
        quint32 crc = 0;
        quint64 streams = 1;
    };
    std::vector<Folder> folders;
    struct Stream {
        quint64 folder = 0;
        quint64 size = 0;
        bool crc_known = false;
        quint32 crc = 0;
    };
    std::vector<Stream> streams;
    bool sub_streams = false;
    if (id == 0x03)  // additional streams: not read here
        return {};
    if (id == 0x04) {
        id = h.number();
        if (id == 0x06) {  // pack info
            pack_pos = h.number();
            pack_sizes.assign(size_t(h.count()), 0);
            for (id = h.number(); !h.bad() && id != 0; id = h.number()) {
                if (id == 0x09) {
                    for (quint64 &size : pack_sizes)
                        size = h.number();
                } else if (id == 0x0a) {
                    std::vector<bool> defined;
                    std::vector<quint32> crcs;
                    // Read only to get past them; the CRC-32s of packed data are not used.
                    h.digests(pack_sizes.size(), defined, crcs);
                } else {
                    return {};
                }
            }
            id = h.number();
        }
        if (id == 0x07) {  // unpack info: the folders
            if (h.number() != 0x0b)
                return {};
            folders.assign(size_t(h.count()), Folder{});
            if (h.byte() != 0)  // folders kept elsewhere
                return {};
            for (Folder &f : folders) {
                const quint64 coders = h.count();
                if (coders == 0 || coders > 64)
                    return {};
                quint64 ins = 0;
                bool copy = coders == 1;
                for (quint64 c = 0; c < coders && !h.bad(); ++c) {
                    const uchar flags = h.byte();
                    if (flags & 0xc0)
                        return {};
                    const int id_size = flags & 0x0f;
                    quint64 method = 0;
                    for (int k = 0; k < id_size; ++k)
                        method = method << 8 | h.byte();
                    // "Copy" is the one-byte method id 0. The id's length is tested too, because a
                    // longer id of zero bytes would also leave `method` at 0.
                    copy = copy && id_size == 1 && method == 0;
                    quint64 in = 1, out = 1;
                    if (flags & 0x10) {
                        in = h.count();
                        out = h.count();
                        copy = copy && in == 1 && out == 1;
                    }
                    if (flags & 0x20) {
                        copy = false;
                        h.skip(h.number());
                    }
                    ins += in;
                    f.outs += out;
                    // Limits the work for one folder and keeps the sums small.
                    if (f.outs > 64 || ins > 64)
                        return {};
                }
                if (f.outs == 0)
                    return {};
                // Each output but the final one feeds an input of another coder; inputs not fed
                // this way come from pack streams. Coders with 7 inputs and 4 outputs have 3 such
                // pairs and so 4 pack streams.
                const quint64 bind_pairs = f.outs - 1;
                if (bind_pairs > ins)
                    return {};
                for (quint64 b = 0; b < bind_pairs; ++b) {
                    h.number();
                    h.number();
                }
                f.pack_streams = ins - bind_pairs;
                // The inputs that pack streams feed are listed only when there are several.
                if (f.pack_streams > 1)
                    for (quint64 p = 0; p < f.pack_streams; ++p)
                        h.number();
                f.copy = copy && f.pack_streams == 1;
            }
            if (h.number() != 0x0c)
                return {};
            for (Folder &f : folders) {
                // The last size is the folder's when it has one coder.
                for (quint64 o = 0; o < f.outs; ++o)
                    f.size = h.number();
            }
            for (id = h.number(); !h.bad() && id != 0; id = h.number()) {
                if (id != 0x0a)
                    return {};
                std::vector<bool> defined;
                std::vector<quint32> crcs;
                h.digests(folders.size(), defined, crcs);
                for (size_t i = 0; i < defined.size() && i < folders.size(); ++i) {
                    folders[i].crc_known = defined[i];
                    folders[i].crc = crcs[i];
                }
            }
            id = h.number();
        }
        if (id == 0x08) {  // the streams in the folders
            sub_streams = true;
            id = h.number();
            if (id == 0x0d) {
                for (Folder &f : folders)
                    f.streams = h.count();
                id = h.number();
            }
            for (quint64 i = 0; i < folders.size() && !h.bad(); ++i) {
                const Folder &f = folders[size_t(i)];
                quint64 sum = 0;
                for (quint64 s = 0; s < f.streams && !h.bad(); ++s) {
                    Stream st;
                    st.folder = i;
                    if (s + 1 < f.streams) {
                        // Every size but a folder's last must be in the header, so several streams
                        // without a size list cannot be placed.
                        if (id != 0x09)
                            return {};
                        st.size = h.number();
                    } else {
                        // The last size is not written but is what remains: in a folder of 100
                        // bytes with 30 and 50 listed, the third stream has 20.
                        st.size = f.size - std::min(sum, f.size);
                    }
                    if (st.size > SEVEN_ZIP_MAX_SIZE || (sum += st.size) > f.size)
                        return {};
                    // A folder's CRC-32 covers all its data, so it is a stream's own only when the
                    // stream is alone in it.
                    if (f.streams == 1 && f.crc_known) {
                        st.crc_known = true;
                        st.crc = f.crc;
                    }
                    streams.push_back(st);
                    // Each folder's stream count is held only to the bytes left, so many folders
                    // could still add up to far more streams than the header has bytes.
                    if (streams.size() > UNPACK_MAX_MEMBERS)
                        return {};
                }
            }
            if (id == 0x09)
                id = h.number();
            if (id == 0x0a) {
                // The list that follows leaves out the streams whose CRC-32 came from their
                // folder, so its entries are matched to the remaining ones by position.
                std::vector<size_t> unknown;
                for (size_t s = 0; s < streams.size(); ++s)
                    if (!streams[s].crc_known)
                        unknown.push_back(s);
                std::vector<bool> defined;
                std::vector<quint32> crcs;
                h.digests(unknown.size(), defined, crcs);
                for (size_t k = 0; k < defined.size() && k < unknown.size(); ++k) {
                    streams[unknown[k]].crc_known = defined[k];
                    streams[unknown[k]].crc = crcs[k];
                }
                id = h.number();
            }
            if (id != 0)
                return {};
            id = h.number();
        }
        if (id != 0)
            return {};
        id = h.number();
    }
    // Without a list of streams, each folder holds exactly one, with the folder's size and CRC-32.
    if (!sub_streams) {
        for (quint64 i = 0; i < folders.size(); ++i)
            streams.push_back(Stream{i, folders[size_t(i)].size, folders[size_t(i)].crc_known, folders[size_t(i)].crc});
    }
    // Must precede the placing below: values read after the header ran out are not real ones.
    if (h.bad())
        return {};
    // Where each folder's data starts: its pack streams follow each other
    // from the pack position on, after the 32 bytes of the start.
    std::vector<quint64> folder_at(folders.size(), 0);
    {
        quint64 at = 32 + pack_pos;
        size_t pack = 0;
        if (pack_pos > SEVEN_ZIP_MAX_SIZE)
            return {};
        for (size_t i = 0; i < folders.size(); ++i) {
            folder_at[i] = at;
            // `pack` runs on across folders. With pack position 0, pack sizes 10, 20 and 5, and
            // folders taking one and two of them, the folders start at 32 and 42.
            for (quint64 p = 0; p < folders[i].pack_streams; ++p, ++pack) {
                if (pack >= pack_sizes.size() || pack_sizes[pack] > SEVEN_ZIP_MAX_SIZE)
                    return {};
                at += pack_sizes[pack];
                if (at > SEVEN_ZIP_MAX_SIZE)
                    return {};
            }
            // A "Copy" folder's data is its pack stream as it is.
            if (folders[i].copy && pack_sizes[pack - 1] != folders[i].size)
                folders[i].copy = false;
        }
    }
    // The files: which have no data (empty streams); the others take the
    // streams in their order.
    std::vector<SevenZipItem> items;
    if (id == 0x05) {
        const quint64 files = h.count();
        std::vector<bool> empty;
        for (quint64 type = h.number(); !h.bad() && type != 0; type = h.number()) {
            const quint64 size = h.number();
            if (size > quint64(h.left()))
                return {};
            if (type == 0x0e) {
                // Read through a reader of its own, so that the bit vector cannot run beyond this
                // property; the main reader then skips the property by its declared size, as it
                // does those of other types.
                const QByteArray part = header.mid(header.size() - h.left(), qsizetype(size));
                SevenZipHeader bits(part);
                empty = bits.bits(files);
                if (bits.bad())
                    return {};
            }
            h.skip(size);
        }
        if (h.bad())
            return {};
        size_t next_stream = 0;
        quint64 folder_used = 0;  // bytes of the current folder before the stream
        quint64 last_folder = ~quint64(0);
        for (quint64 i = 0; i < files; ++i) {
            SevenZipItem item;
            // A file without data takes no stream but still gets a default item, so that the list
            // keeps the numbering of the archive's files.
            if (i < empty.size() && empty[size_t(i)]) {
                items.push_back(item);
                continue;
            }
            if (next_stream >= streams.size())
                return {};
            const Stream &st = streams[next_stream++];
            // Streams were listed folder by folder, so a change of folder means the first stream
            // of the next one.
            if (st.folder != last_folder) {
                last_folder = st.folder;
                folder_used = 0;
            }
            const Folder &f = folders[size_t(st.folder)];
            // The offset below is of use only when this is true: in a packed folder it counts
            // unpacked bytes. A stream without a CRC-32 is not offered as stored, since its data
            // could not be checked.
            item.stored = f.copy && st.crc_known;
            // Streams of 30, 50 and 20 bytes in a "Copy" folder at 32 start at 32, 62 and 112.
            item.data_at = folder_at[size_t(st.folder)] + folder_used;
            item.size = st.size;
            item.crc = st.crc;
            folder_used += st.size;
            items.push_back(item);
        }
        // Streams left over mean that files and data do not match, so no item's place can be
        // relied on.
        if (next_stream != streams.size())
            return {};
    } else if (id != 0) {
        return {};
    }
    return items;
}

// `head` is the start of the archive. The header's CRC-32 is not checked here, and a head too
// short to show the flag counts as no volume.
bool is_rar_volume(const QByteArray &head)
{
    // Reads 0 beyond the end, which matches neither the header type nor the flag, so the RAR 4
    // branch needs no size test.
    const auto byte = [&](int at) { return at < head.size() ? uchar(head.at(at)) : 0; };
    if (head.startsWith(QByteArray("Rar!\x1a\x07\x00", 7)))
        // RAR 4: the main header (type 0x73) after the marker; its flag
        // 0x0001 marks a volume.
        return byte(9) == 0x73 && (byte(10) & 0x01);
    if (!head.startsWith(QByteArray("Rar!\x1a\x07\x01\x00", 8)))
        return false;
    // RAR 5: the main header after the marker and its CRC-32, in variable
    // length numbers: size, type (1), flags, the extra area's and the data's
    // sizes when the flags say so, then the archive's flags (0x0001: a
    // volume).
    int at = 12;
    const auto vint = [&]() {
        quint64 value = 0;
        for (int shift = 0; shift < 64 && at < head.size(); shift += 7) {
            const uchar b = byte(at++);
            value |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        return value;
    };
    vint();  // header size
    if (vint() != 1)
        return false;
    const quint64 flags = vint();
    if (flags & 0x01)
        vint();
    if (flags & 0x02)
        vint();
    // Tested before the read, because at the end of `head` the number would come out as 0 without
    // having been there.
    return at < head.size() && (vint() & 0x01);
}

}  // namespace engine

}  // namespace epub2pdf
