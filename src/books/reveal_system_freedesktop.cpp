// Showing files on Linux and the other freedesktop systems: the file
// manager behind FILEMANAGER_SERVICE, over D-Bus.
#include "books/reveal_system.h"

#include "books/reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>

namespace {

// Asks the freedesktop file manager to show `uris` (`method`: ShowItems or
// ShowFolders), without waiting; `fallback` runs when no service answers.
void ask_file_manager(const QString &method, const QStringList &uris, const std::function<void()> &fallback)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(FILEMANAGER_SERVICE),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QLatin1String(FILEMANAGER_SERVICE), method);
    call << uris << QString();
    // Asynchronous: the window goes on while the file manager starts.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallback](QDBusPendingCallWatcher *w) {
        if (w->isError())
            fallback();
        w->deleteLater();
    });
}

}  // namespace

// The freedesktop file-manager interface; without an answer from it, the
// folder of the first file opens instead, and `unshown` hears of a folder
// that nothing could open.
void reveal_in_file_manager(const QStringList &paths, const std::function<void(const QString &folder)> &unshown)
{
    const QString folder = QFileInfo(paths.first()).absolutePath();
    QStringList uris;
    for (const QString &path : paths)
        uris.append(local_url(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
    ask_file_manager(QStringLiteral("ShowItems"), uris, [folder, unshown] {
        if (!open_folder(folder) && unshown)
            unshown(folder);
    });
}

void show_folder_in_file_manager(const QString &folder, const std::function<void()> &fallback)
{
    ask_file_manager(QStringLiteral("ShowFolders"),
                     {local_url(QFileInfo(folder).absoluteFilePath()).toString(QUrl::FullyEncoded)}, fallback);
}
