// The comic benchmark's archive tool, with libarchive alone (no Qt, no
// engine):
//   comic_archive_tool make FORMAT OUT FILE...   FORMAT: 7zip, 7zip-store, tar
//       writes the files (by their base names) into one archive;
//   comic_archive_tool floor ARCHIVE OUT
//       the floor of a conversion: reads every member of ARCHIVE with
//       libarchive and writes their bytes once, one after another, into OUT.
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int make(const char *format, const char *out, int count, char **files)
{
    archive *a = archive_write_new();
    if (std::strcmp(format, "tar") == 0) {
        archive_write_set_format_pax_restricted(a);
    } else {
        archive_write_set_format_7zip(a);
        if (std::strcmp(format, "7zip-store") == 0)
            archive_write_set_format_option(a, "7zip", "compression", "store");
    }
    if (archive_write_open_filename(a, out) != ARCHIVE_OK) {
        std::fprintf(stderr, "%s\n", archive_error_string(a));
        return 1;
    }
    std::vector<char> data;
    for (int i = 0; i < count; ++i) {
        std::FILE *f = std::fopen(files[i], "rb");
        if (!f)
            return 1;
        data.clear();
        char buf[1 << 16];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            data.insert(data.end(), buf, buf + n);
        std::fclose(f);
        const char *base = std::strrchr(files[i], '/');
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, base ? base + 1 : files[i]);
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(data.size()));
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return 0;
}

int floor(const char *in, const char *out)
{
    archive *a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_filename(a, in, 1 << 20) != ARCHIVE_OK) {
        std::fprintf(stderr, "%s\n", archive_error_string(a));
        return 1;
    }
    std::FILE *f = std::fopen(out, "wb");
    if (!f)
        return 1;
    std::vector<char> buf(1 << 20);
    archive_entry *e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        for (la_ssize_t n; (n = archive_read_data(a, buf.data(), buf.size())) > 0;)
            std::fwrite(buf.data(), 1, size_t(n), f);
    }
    std::fclose(f);
    archive_read_free(a);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], argv[3], argc - 4, argv + 4);
    if (argc == 4 && std::strcmp(argv[1], "floor") == 0)
        return floor(argv[2], argv[3]);
    std::fprintf(stderr, "usage: comic_archive_tool make 7zip|7zip-store|tar OUT FILE... | floor ARCHIVE OUT\n");
    return 2;
}
