#include "common/product.h"

#include "common/book_kinds.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

#include <cstdio>
#include <stdexcept>

bool iswindows = false;
bool isosx = false;
QString HOMEPATH;
QString CONFPATH;

Vellumark *apps = nullptr;

void init_platform_flags()
{
    iswindows = ON_WINDOWS;
    isosx = ON_MACOS;
}

QString default_homepath()
{
    if (ON_WINDOWS) {
        // USERPROFILE, as APPDATA for the settings: Qt asks the user's token
        // for the home folder, which no environment can point elsewhere.
        const QString profile = qEnvironmentVariable("USERPROFILE");
        if (!profile.isEmpty())
            return QDir::toNativeSeparators(profile);
    }
    return QDir::toNativeSeparators(QDir::homePath());
}

QString default_confpath()
{
    if (ON_WINDOWS) {
        // APPDATA is the usual root; without it the home folder serves.
        const QString appdata = qEnvironmentVariable("APPDATA");
        if (!appdata.isEmpty())
            return appdata;
    }
    return default_homepath();
}

void init_folder_roots()
{
    HOMEPATH = default_homepath();
    CONFPATH = default_confpath();
}

static QString join_path(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

// ---------------------------------------------------------------------------

Product::Product(const QString &name_, const QString &homepath, const QString &confpath_)
    : name(name_),
      prefix_path(QStringLiteral("Tallowmere")),
      suffix_path(QString()),
      input_exts(book_extensions()),
      filter_add(QStringLiteral(QT_TRANSLATE_NOOP("@default", "Epub Books and Comic Archives(*.epub *.cbz *.cbr *.cb7 *.cbt)")))
{
    confpath = join_path(confpath_, QStringLiteral(".") + prefix_path + name + suffix_path);
    outputpath = join_path(homepath, prefix_path + name + suffix_path);
    conf_file = join_path(confpath, QStringLiteral("config"));
    coverpath = join_path(confpath, QStringLiteral("cover"));
    make_folders();
}

// Leaves a folder at `path` or throws. A plain file in the way is deleted, while a link to a
// folder counts as the folder, since QFileInfo follows links.
static void make_one_folder(const QString &path)
{
    QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        QFile file(path);
        if (!file.remove())
            throw std::runtime_error(QStringLiteral("Cannot delete the file %1: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
    } else if (info.isSymLink() && !info.exists()) {
        // A dangling link stands in the way as well.
        QFile::remove(path);
    }
    // Asks the disk afresh, as `info` may still hold what it read before the removal. mkpath()
    // also makes missing parents.
    if (!QFileInfo::exists(path) && !QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(path).toStdString());
}

int Product::make_folders()
{
    int made = 0;
    try {
        // If the output folder fails, the result is 1 and the cover folder is not tried.
        for (const QString &path : {confpath, outputpath, coverpath}) {
            make_one_folder(path);
            ++made;
        }
    } catch (const std::exception &e) {
        std::printf("Failed to make default path %s\n", e.what());
        std::fflush(stdout);
    }
    return made;
}

QString product_version()
{
    static const QString version(QStringLiteral("1.0.1.44"));
    return version;
}

Vellumark::Vellumark(const QString &homepath, const QString &confpath_)
    : Product(QStringLiteral("Vellumark"), homepath, confpath_),
      version(product_version())
{
    title = tr("Tallowmere Vellumark") + QStringLiteral(" v") + version;
    icon = QStringLiteral(":/images/product.ico");
    if (iswindows)
        productId = QStringLiteral("36844");
    else if (isosx)
        productId = QStringLiteral("36845");
    website = QStringLiteral("https://www.tallowmere.example/");
    author = QStringLiteral("support@tallowmere.example");
    productUrl = website + QStringLiteral("vellumark.html");
    link_new_version = QStringLiteral("https://download.tallowmere.example/software.json");
}

// ---------------------------------------------------------------------------

void create_product(const QString &name, const QString &homepath, const QString &confpath)
{
    Q_ASSERT(name == QStringLiteral("Vellumark"));
    // The order matters: the logger writes into apps->confpath, a folder the product constructor
    // makes, and the store logs its load and save failures while it is being built.
    apps = new Vellumark(homepath, confpath);
    logger = create_logger(apps->name, apps->confpath);
    conf = new Configuration(apps->conf_file,
                             {{QStringLiteral("app_language"), QJsonValue(QString())},
                              {QStringLiteral("outputpath"), QJsonValue(apps->outputpath)}});
}

void create_product(const QString &name)
{
    create_product(name, HOMEPATH, CONFPATH);
}

// ---------------------------------------------------------------------------

QString tr(const QString &text)
{
    // The null check lets the product constructor translate its title before the store exists.
    if (conf && conf_text(QStringLiteral("app_language")) == QStringLiteral("language_en"))
        return text;
    return QCoreApplication::translate("@default", text.toUtf8().constData());
}

QString tr(const char *text)
{
    return tr(QString::fromUtf8(text));
}

// The context is dropped, so layout texts are looked up under "@default" like those passed to
// tr().
QString tr_ui(const char *, const char *text, const char *, int)
{
    return tr(text);
}

QString tr_ui(const char *text, const char *)
{
    return tr(text);
}
