// The inflation floor of a book: reads every member of the archive whole and
// inflates it with libdeflate, on as many threads as the engine's picture
// readers use, checking each CRC; nothing is written. A conversion that must
// carry deflated pictures byte for byte cannot take less CPU than this.
//   inflate_floor [--threads N] BOOK.epub
#include <libdeflate.h>
#include <zip.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    int threads = 2;
    int arg = 1;
    if (argc > 3 && std::strcmp(argv[1], "--threads") == 0) {
        threads = std::max(1, std::atoi(argv[2]));
        arg = 3;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: inflate_floor [--threads N] BOOK.epub\n");
        return 2;
    }
    const char *book = argv[arg];
    int code = 0;
    zip_t *first = zip_open(book, ZIP_RDONLY, &code);
    if (!first) {
        std::fprintf(stderr, "cannot open %s\n", book);
        return 1;
    }
    const zip_int64_t count = zip_get_num_entries(first, 0);
    zip_discard(first);
    std::atomic<zip_int64_t> next{0};
    std::atomic<unsigned long long> total{0};
    std::atomic<bool> bad{false};
    auto work = [&] {
        int err = 0;
        zip_t *za = zip_open(book, ZIP_RDONLY, &err);
        libdeflate_decompressor *d = libdeflate_alloc_decompressor();
        std::vector<char> in, out;
        for (zip_int64_t i = next++; i < count; i = next++) {
            zip_stat_t st;
            if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0)
                continue;
            zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), ZIP_FL_COMPRESSED);
            in.resize(st.comp_size);
            if (zip_fread(f, in.data(), st.comp_size) != zip_int64_t(st.comp_size))
                bad = true;
            zip_fclose(f);
            size_t got = in.size();
            const char *data = in.data();
            if (st.comp_method == ZIP_CM_DEFLATE) {
                out.resize(st.size);
                if (libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), &got) !=
                    LIBDEFLATE_SUCCESS)
                    bad = true;
                data = out.data();
            }
            if (libdeflate_crc32(0, data, got) != st.crc)
                bad = true;
            total += got;
        }
        libdeflate_free_decompressor(d);
        zip_discard(za);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    std::printf("%llu bytes\n", total.load());
    return bad ? 1 : 0;
}
