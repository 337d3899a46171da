// Book metadata and cover for the book list, read straight from the archive
// without unpacking the book; reading them never fails.
#include "engine/epub2pdf.h"

#include "common/thumbnail.h"
#include "common/file_paths.h"
#include "engine/epub/epub_book.h"
#include "engine/epub/package.h"
#include "engine/epub/unpack.h"
#include "engine/pictures/picture_formats.h"
#include "engine/xmldoc.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QUrl>

#include <libxml/tree.h>

#include <zip.h>

#include <stdexcept>

namespace epub2pdf {

namespace {

// The box that cover thumbnails fit (the Qt pictures' thumbnail writer):
// covers decoded here are decoded to no less.
constexpr int COVER_WIDTH = 170;
constexpr int COVER_HEIGHT = 255;

const char *const CONTAINER_NS = "urn:oasis:names:tc:opendocument:xmlns:container";
const char *const OPF_NS = "http://www.idpf.org/2007/opf";

// Members larger than this are not read into memory (a damaged or hostile
// archive may claim any size). XML documents have a lower bound: parsing
// takes several times their size.
const zip_uint64_t MAX_MEMBER_SIZE = 64u * 1024u * 1024u;
const zip_uint64_t MAX_XML_MEMBER_SIZE = 16u * 1024u * 1024u;

class Archive {
public:
    explicit Archive(const QString &path)
    {
        int error = 0;
        za_ = zip_open(path_bytes(path).constData(), ZIP_RDONLY, &error);
        if (!za_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, error);
            const std::string text = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            throw std::runtime_error("Cannot open " + path.toStdString() + ": " + text);
        }
    }
    ~Archive()
    {
        if (za_)
            zip_discard(za_);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // Index of a member named exactly `name`, or -1. When several members
    // have that name (or names that unpack to the same file), the last one:
    // the one that unpacking the book keeps, so that the book list and the
    // conversion read the same bytes.
    zip_int64_t locate(const QString &name) const
    {
        if (name.isEmpty())
            return -1;
        const zip_int64_t first = zip_name_locate(za_, name.toUtf8().constData(), 0);
        if (first < 0)
            return -1;
        if (!indexed_) {
            indexed_ = true;
            const zip_int64_t count = zip_get_num_entries(za_, 0);
            for (zip_int64_t i = 0; i < count; ++i) {
                const char *raw = zip_get_name(za_, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
                if (!raw)
                    continue;
                const QString member = QString::fromUtf8(raw);
                if (member.endsWith(QLatin1Char('/')) || member.endsWith(QLatin1Char('\\')))
                    continue;
                last_by_path_.insert(engine::safe_member_path(member), i);
            }
        }
        return last_by_path_.value(engine::safe_member_path(name), first);
    }

    QByteArray read(zip_int64_t index, zip_uint64_t limit = MAX_MEMBER_SIZE) const
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za_, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw std::runtime_error(zip_strerror(za_));
        if (st.size > limit)
            throw std::runtime_error("Member too large");
        zip_file_t *zf = zip_fopen_index(za_, static_cast<zip_uint64_t>(index), 0);
        if (!zf)
            throw std::runtime_error(zip_strerror(za_));
        QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        zip_uint64_t done = 0;
        while (done < st.size) {
            const zip_int64_t n = zip_fread(zf, bytes.data() + done, st.size - done);
            if (n <= 0) {
                const std::string text = zip_file_strerror(zf);
                zip_fclose(zf);
                throw std::runtime_error(n < 0 ? text : std::string("Member is truncated"));
            }
            done += static_cast<zip_uint64_t>(n);
        }
        // Closing reports a checksum mismatch of a damaged member.
        if (zip_fclose(zf) != 0)
            throw std::runtime_error("Member is damaged");
        return bytes;
    }

private:
    zip_t *za_ = nullptr;
    mutable bool indexed_ = false;
    mutable QHash<QString, zip_int64_t> last_by_path_;
};

// The member that a cover href designates when the plain joining names none:
// "." and ".." steps resolved inside the archive, then percent escapes decoded.
zip_int64_t locate_resolved(const Archive &archive, const QString &joined)
{
    const QString clean = QDir::cleanPath(joined);
    if (clean.startsWith(QLatin1String("../")) || clean == QLatin1String("..") || clean.startsWith(QLatin1Char('/')))
        return -1;
    zip_int64_t index = archive.locate(clean);
    if (index >= 0)
        return index;
    const QString decoded = QUrl::fromPercentEncoding(clean.toUtf8());
    if (decoded != clean)
        index = archive.locate(QDir::cleanPath(decoded));
    return index;
}

}  // namespace

void engine::write_cover(QByteArray cover, const QString &cover_path)
{
    // Formats that Qt's readers may not know are decoded here first.
    const engine::PictureFormat &format =
        engine::format_by_content(reinterpret_cast<const uchar *>(cover.constData()), size_t(cover.size()));
    if (format.cover) {
        const QByteArray decoded = format.cover(cover, COVER_WIDTH, COVER_HEIGHT);
        if (!decoded.isEmpty())
            cover = decoded;
    }
    resize_image(cover, cover_path);
}

MetaMap engine::epub_meta(const QString &epub_path, const QString &cover_path)
{
    MetaMap meta;
    try {
        const Archive archive(epub_path);

        const zip_int64_t container_index = archive.locate(QStringLiteral("META-INF/container.xml"));
        if (container_index < 0)
            return meta;
        const engine::XmlDocument container =
            engine::XmlDocument::parseXml(archive.read(container_index, MAX_XML_MEMBER_SIZE),
                                          QStringLiteral("META-INF/container.xml"));
        const auto rootfiles = container.select(QStringLiteral("/*/c:rootfiles/c:rootfile"),
                                                {{QStringLiteral("c"), QLatin1String(CONTAINER_NS)}});
        if (rootfiles.isEmpty())
            return meta;
        QString full_path = engine::attribute(rootfiles.first(), "full-path");
        if (full_path.isEmpty())
            return meta;
        full_path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const zip_int64_t opf_index = archive.locate(full_path);
        if (opf_index < 0)
            return meta;
        const int slash = full_path.lastIndexOf(QLatin1Char('/'));
        const QString base = slash < 0 ? QString() : full_path.left(slash + 1);

        const engine::XmlDocument opf = engine::XmlDocument::parseXml(archive.read(opf_index, MAX_XML_MEMBER_SIZE), full_path);
        const QList<QPair<QString, QString>> ns = {{QStringLiteral("opf"), QLatin1String(OPF_NS)}};
        meta = engine::package_metadata(opf);

        if (cover_path.isEmpty())
            return meta;

        QString cover_id;
        for (xmlNodePtr m : opf.select(QStringLiteral("/*/opf:metadata/opf:meta"), ns)) {
            if (engine::attribute(m, "name") == QLatin1String("cover")) {
                cover_id = engine::attribute(m, "content");
                break;
            }
        }
        xmlNodePtr cover_item = nullptr;
        const auto items = opf.select(QStringLiteral("/*/opf:manifest/opf:item"), ns);
        for (xmlNodePtr item : items) {
            const bool match = cover_id.isEmpty() ? engine::attribute(item, "properties") == QLatin1String("cover-image")
                                                  : engine::attribute(item, "id") == cover_id;
            if (match) {
                cover_item = item;
                break;
            }
        }
        const QString href = engine::attribute(cover_item, "href");
        if (href.isEmpty())
            return meta;
        const QString cover_name = QString(base + href).replace(QLatin1Char('\\'), QLatin1Char('/'));
        zip_int64_t cover_index = archive.locate(cover_name);
        if (cover_index < 0)
            cover_index = locate_resolved(archive, cover_name);
        if (cover_index < 0)
            return meta;
        engine::write_cover(archive.read(cover_index), cover_path);
    } catch (const std::exception &) {
        // Whatever was collected is the answer; reading metadata never fails.
    }
    return meta;
}

}  // namespace epub2pdf
