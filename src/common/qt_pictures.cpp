/*
 * Finds the picture codecs for the program. Codecs registered by the program win on every call;
 * without them the first request tries to load the module from each candidate folder, and its
 * outcome, success or failure, is kept for the rest of the run.
 */
#include "common/qt_pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace {

std::atomic<const QtPictureCodecs *> registered{nullptr};
std::once_flag load_once;
const QtPictureCodecs *loaded = nullptr;
QString load_error;

// Where the module may be: beside the program (in a build folder), and
// where an installed program's private modules are.
QStringList module_folders()
{
    QStringList folders;
    // applicationDirPath() needs the application object, so the first lookup has to come after
    // that object is made.
    if (!QCoreApplication::instance())
        return folders;
    const QString dir = QCoreApplication::applicationDirPath();
    folders << dir;
#ifdef VM_INSTALLED_MODULE_DIR
    folders << QDir::cleanPath(dir + QLatin1Char('/') + QStringLiteral(VM_INSTALLED_MODULE_DIR));
#endif
    return folders;
}

void load()
{
    QStringList failures;
    for (const QString &folder : module_folders()) {
        // Loaded for good: the library stays when this object goes.
        QLibrary library(QDir(folder).filePath(QStringLiteral(VM_QT_PICTURES_MODULE)));
        if (!library.load()) {
            failures << library.errorString();
            continue;
        }
        using Entry = const QtPictureCodecs *(*)();
        const auto entry = reinterpret_cast<Entry>(library.resolve(VM_QT_PICTURES_ENTRY));
        // A library that loads but lacks the entry, or whose entry returns null, counts as a
        // failure and the next folder is tried.
        if (entry && (loaded = entry()))
            return;
        failures << library.errorString();
    }
    if (failures.isEmpty())
        failures << QStringLiteral("no program folder to look in");
    load_error = QStringLiteral("cannot load the module " VM_QT_PICTURES_MODULE " (") +
                 failures.join(QStringLiteral("; ")) + QLatin1Char(')');
}

}  // namespace

const QtPictureCodecs *qt_picture_codecs()
{
    if (const QtPictureCodecs *codecs = registered.load())
        return codecs;
    std::call_once(load_once, load);
    return loaded;
}

QString qt_picture_codecs_error()
{
    // Runs the lookup itself, so load_error is filled before it is read.
    if (qt_picture_codecs())
        return QString();
    return load_error;
}

void register_qt_picture_codecs(const QtPictureCodecs *codecs)
{
    registered.store(codecs);
}
