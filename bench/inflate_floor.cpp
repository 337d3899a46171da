// The floor of a conversion that carries a book's pictures byte for byte:
// reads every member of the archive once, straight from the file at its
// offset (the central directory read as the engine reads it), inflates what
// is deflated with libdeflate, checks each CRC, and with -o writes every
// member's bytes once into one file, one after the other; on as many
// threads as the engine's picture readers use. No conversion that must read,
// check and write these bytes can take less.
//   inflate_floor [--threads N] [-o OUT] BOOK.epub
#include "engine/archive/member_spans.h"

#include <libdeflate.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool read_fully(int fd, unsigned char *out, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t got = pread(fd, out, size, offset);
        if (got <= 0)
            return false;
        out += got;
        size -= size_t(got);
        offset += got;
    }
    return true;
}

bool write_fully(int fd, const unsigned char *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t put = pwrite(fd, data, size, offset);
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
        offset += put;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    int threads = 2;
    const char *out_path = nullptr;
    int arg = 1;
    for (; arg + 1 < argc; arg += 2) {
        if (std::strcmp(argv[arg], "--threads") == 0)
            threads = std::max(1, std::atoi(argv[arg + 1]));
        else if (std::strcmp(argv[arg], "-o") == 0)
            out_path = argv[arg + 1];
        else
            break;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: inflate_floor [--threads N] [-o OUT] BOOK.epub\n");
        return 2;
    }
    const char *book = argv[arg];
    const int fd = open(book, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::fprintf(stderr, "cannot open %s\n", book);
        return 1;
    }
    const auto spans = epub2pdf::engine::read_member_spans(
        std::uint64_t(st.st_size),
        [&](std::uint64_t offset, unsigned char *out, std::size_t size) { return read_fully(fd, out, size, off_t(offset)); });
    if (!spans) {
        std::fprintf(stderr, "cannot read the layout of %s\n", book);
        return 1;
    }
    const int out = out_path ? open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    if (out_path && out < 0) {
        std::fprintf(stderr, "cannot create %s\n", out_path);
        return 1;
    }
    // Each member's place in the output: the members one after the other.
    std::vector<std::uint64_t> place(spans->size() + 1, 0);
    for (size_t i = 0; i < spans->size(); ++i)
        place[i + 1] = place[i] + (*spans)[i].size;

    std::atomic<size_t> next{0};
    std::atomic<unsigned long long> total{0};
    std::atomic<bool> bad{false};
    auto work = [&] {
        libdeflate_decompressor *d = libdeflate_alloc_decompressor();
        std::unique_ptr<unsigned char[]> in, inflated;
        size_t in_size = 0, inflated_size = 0;
        for (size_t i = next++; i < spans->size(); i = next++) {
            const epub2pdf::engine::ZipSpan &s = (*spans)[i];
            const size_t packed = size_t(s.end - s.data);
            if (packed > in_size) {
                in.reset(new unsigned char[packed]);
                in_size = packed;
            }
            if (!read_fully(fd, in.get(), packed, off_t(s.data))) {
                bad = true;
                continue;
            }
            const unsigned char *data = in.get();
            size_t got = packed;
            if (s.method == 8) {
                if (s.size > inflated_size) {
                    inflated.reset(new unsigned char[s.size]);
                    inflated_size = size_t(s.size);
                }
                if (libdeflate_deflate_decompress(d, in.get(), packed, inflated.get(), size_t(s.size), &got) !=
                    LIBDEFLATE_SUCCESS)
                    bad = true;
                data = inflated.get();
            } else if (s.method != 0) {
                bad = true;
                continue;
            }
            if (libdeflate_crc32(0, data, got) != s.crc)
                bad = true;
            if (out >= 0 && !write_fully(out, data, got, off_t(place[i])))
                bad = true;
            total += got;
        }
        libdeflate_free_decompressor(d);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    if (out >= 0 && close(out) != 0)
        bad = true;
    close(fd);
    std::printf("%llu bytes\n", total.load());
    return bad ? 1 : 0;
}
