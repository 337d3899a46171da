#include "books/reveal.h"

#include "common/log.h"
#include "common/product.h"
#include "common/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include <exception>
#include <stdexcept>

#if defined(Q_OS_WIN)
#include "books/reveal_win.h"
#elif defined(Q_OS_MACOS)
#include <QFile>
#include <QProcess>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

const char *const FILEMANAGER_SERVICE = "org.freedesktop.FileManager1";

QUrl local_url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

bool (*open_url)(const QUrl &url) = QDesktopServices::openUrl;

bool open_folder(const QString &folder)
{
    if (open_url(local_url(folder)))
        return true;
    LOG_ERROR(QStringLiteral("Failed to open the folder ") + folder + QStringLiteral(": no program could show it"));
    return false;
}

bool open_output_folder()
{
    return open_folder(conf_text(QStringLiteral("outputpath")));
}

QString mac_reveal_script(const QStringList &paths)
{
    QString script;
    QStringList names;
    for (int i = 0; i < paths.size(); ++i) {
        // "/Users/me/a.pdf" -> "Users:me:a.pdf"
        QString colon = paths.at(i).mid(1);
        colon.replace(QLatin1Char('/'), QLatin1Char(':'));
        colon.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        colon.replace(QLatin1Char('"'), QLatin1String("\\\""));
        const QString name = QStringLiteral("txt") + QString::number(i);
        script += QStringLiteral("set ") + name + QStringLiteral(" to alias \"") + colon + QStringLiteral("\"\n");
        names.append(name);
    }
    script += QStringLiteral("tell application \"Finder\" to reveal {") + names.join(QStringLiteral(", ")) +
              QLatin1Char('}');
    return script;
}

namespace {

#if defined(Q_OS_WIN)

void reveal(const QStringList &paths, const FolderUnshown &)
{
    std::vector<std::wstring> native;
    for (const QString &path : paths)
        native.push_back(QDir::toNativeSeparators(QDir::cleanPath(path)).toStdWString());
    const QString folder = QDir::toNativeSeparators(QFileInfo(QDir::cleanPath(paths.first())).absolutePath());
    std::string error;
    if (!vellumark_win::shell_reveal(folder.toStdWString(), native, error))
        throw std::runtime_error(error);
}

#elif defined(Q_OS_MACOS)

void run_tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        throw std::runtime_error(("Cannot start " + program + ": " + process.errorString()).toStdString());
    process.waitForFinished(-1);
}

void reveal(const QStringList &paths, const FolderUnshown &)
{
    const QString folder = QFileInfo(paths.first()).path();
    const QString script_path = QDir(HOMEPATH).filePath(QStringLiteral("quenbrooktmpscript"));
    QFile script(script_path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("Cannot write " + script_path + ": " + script.errorString()).toStdString());
    script.write(mac_reveal_script(paths).toUtf8());
    script.close();
    run_tool(QStringLiteral("open"), {folder});
    run_tool(QStringLiteral("osascript"), {script_path});
    QFile::remove(script_path);
}

#else

// The freedesktop file-manager interface; without an answer from it, the
// folder of the first file opens instead, and `unshown` hears of a folder
// that nothing could open.
void reveal(const QStringList &paths, const FolderUnshown &unshown)
{
    const QString folder = QFileInfo(paths.first()).absolutePath();
    const auto fallback = [folder, unshown] {
        if (!open_folder(folder) && unshown)
            unshown(folder);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    QStringList uris;
    for (const QString &path : paths)
        uris.append(local_url(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(FILEMANAGER_SERVICE),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QLatin1String(FILEMANAGER_SERVICE), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous: the window goes on while the file manager starts.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallback](QDBusPendingCallWatcher *w) {
        if (w->isError())
            fallback();
        w->deleteLater();
    });
}

#endif

}  // namespace

void explorer_files(const QStringList &paths, const FolderUnshown &unshown)
{
    if (paths.isEmpty())
        return;
    try {
        reveal(paths, unshown);
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed selecting files ") + QString::fromUtf8(e.what()));
        if (unshown)
            unshown(QFileInfo(paths.first()).absolutePath());
    }
}
