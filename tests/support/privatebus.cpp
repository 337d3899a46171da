/*
 * Runs a dbus-daemon on a socket in a temporary folder, so that session-bus traffic of this
 * process stays away from the desktop's own bus. The constructor only picks the address and
 * exports it; start() launches the daemon, and connect() needs it listening.
 */
#include "privatebus.h"

#include <QDir>

PrivateBus::PrivateBus()
    : address_(QStringLiteral("unix:path=") + QDir(dir_.path()).filePath(QStringLiteral("bus")))
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

PrivateBus::~PrivateBus()
{
    // Null unless start() was called.
    if (daemon_) {
        daemon_->kill();
        daemon_->waitForFinished();
    }
}

bool PrivateBus::start(QString *why)
{
    daemon_ = std::make_unique<QProcess>();
    // --nofork keeps the daemon our direct child, so kill() reaches it.
    daemon_->start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--address=") + address_, QStringLiteral("--print-address")});
    if (!daemon_->waitForStarted()) {
        *why = QStringLiteral("dbus-daemon (Debian package dbus) is needed: ") + daemon_->errorString();
        return false;
    }
    // Listening once it prints its address.
    if (!daemon_->waitForReadyRead(10000)) {
        *why = QStringLiteral("dbus-daemon did not start listening");
        return false;
    }
    return true;
}

QDBusConnection PrivateBus::connect(const QString &name) const
{
    return QDBusConnection::connectToBus(address_, name);
}
