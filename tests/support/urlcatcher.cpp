#include "urlcatcher.h"

#include "books/reveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

// The product's own seams, as the first call found them (not copied while
// statics start: the address of Qt's openUrl in its DLL may be set later).
bool (*g_product_open_url)(const QUrl &) = nullptr;

#if defined(Q_OS_WIN)
bool (*g_product_select)(const QString &, const QStringList &, QString &) = nullptr;
UrlCatcher *g_catcher = nullptr;

bool catch_selection(const QString &folder, const QStringList &paths, QString &)
{
    // Explorer selects only what is an item of the folder, and opens the
    // folder itself when none is.
    bool any = false;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.exists() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QDir::fromNativeSeparators(folder))) {
            g_catcher->openUrl(QUrl::fromLocalFile(QDir::fromNativeSeparators(path)));
            any = true;
        }
    }
    if (!any)
        g_catcher->openUrl(QUrl::fromLocalFile(QDir::fromNativeSeparators(folder)));
    return true;
}
#endif

void keep_product_seams()
{
    if (g_product_open_url)
        return;
    g_product_open_url = open_url;
#if defined(Q_OS_WIN)
    g_product_select = explorer_select;
#endif
}

}  // namespace

void UrlCatcher::install()
{
    keep_product_seams();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    open_url = g_product_open_url;
#if defined(Q_OS_WIN)
    g_catcher = this;
    explorer_select = catch_selection;
#endif
}

void UrlCatcher::refuse()
{
    keep_product_seams();
    open_url = [](const QUrl &) { return false; };
#if defined(Q_OS_WIN)
    explorer_select = [](const QString &, const QStringList &, QString &error) {
        error = QStringLiteral("SHOpenFolderAndSelectItems failed (HRESULT 0x80004005)");
        return false;
    };
#endif
}

void UrlCatcher::uninstall()
{
    keep_product_seams();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    open_url = g_product_open_url;
#if defined(Q_OS_WIN)
    explorer_select = g_product_select;
    g_catcher = nullptr;
#endif
}

QList<QUrl> revealed_as(const QString &path)
{
#if defined(Q_OS_WIN)
    return {QUrl::fromLocalFile(QDir::cleanPath(path))};
#else
    return {QUrl::fromLocalFile(QFileInfo(path).absolutePath())};
#endif
}
