/*
 * Tells books and comics by the end of their names, against lists that are built once, on first
 * use, and handed out by reference.
 */
#include "common/book_kinds.h"

namespace {

bool ends_with_one_of(const QString &name, const QStringList &extensions)
{
    // The size test refuses a name that is nothing but an extension: ".cbz" (4 characters) fails,
    // "a.cbz" (5) passes.
    for (const QString &ext : extensions)
        if (name.size() > ext.size() && name.endsWith(ext, Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

const QStringList &comic_extensions()
{
    static const QStringList extensions = {QStringLiteral(".cbz"), QStringLiteral(".cbr"), QStringLiteral(".cb7"),
                                           QStringLiteral(".cbt")};
    return extensions;
}

const QStringList &book_extensions()
{
    // Built on comic_extensions(), so an extension added there makes its files count as books too.
    static const QStringList extensions = QStringList{QStringLiteral(".epub")} + comic_extensions();
    return extensions;
}

bool is_comic_name(const QString &name)
{
    return ends_with_one_of(name, comic_extensions());
}

bool is_book_name(const QString &name)
{
    return ends_with_one_of(name, book_extensions());
}

const QStringList &comic_media_types()
{
    static const QStringList types = {QStringLiteral("application/vnd.comicbook+zip"),
                                      QStringLiteral("application/vnd.comicbook-rar"),
                                      QStringLiteral("application/x-cb7"), QStringLiteral("application/x-cbt")};
    return types;
}
