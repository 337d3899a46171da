// Desktop notices on Linux and the other freedesktop systems: the
// notification service over D-Bus (desktop_notice.h).
#include "books/desktop_notice.h"

#include "common/log.h"
#include "common/product.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

void notify_desktop(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        LOG_DEBUG(QStringLiteral("No desktop notice: no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(NOTIFICATIONS_SERVICE), QStringLiteral("/org/freedesktop/Notifications"),
        QLatin1String(NOTIFICATIONS_SERVICE), QStringLiteral("Notify"));
    // The desktop entry lets the notification server show the program's
    // name and icon, and group its notices.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vellumark"));
    // The program's name as its desktop entry gives it, without the
    // version that the window's title carries.
    call << ::tr("Tallowmere Vellumark") << uint(0) << QStringLiteral("vellumark") << title << body << QStringList() << hints
         << int(-1);
    // Asynchronous: the window goes on whether or not a server answers.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher *w) {
        if (w->isError())
            LOG_DEBUG(QStringLiteral("No desktop notice: ") + w->error().message());
        w->deleteLater();
    });
}
