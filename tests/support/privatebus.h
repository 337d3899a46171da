// A private D-Bus session bus (dbus-daemon) for tests whose fakes stand in
// for desktop services: the file manager, the notification server.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class PrivateBus {
public:
    // Makes a bus address in a fresh folder the session bus of this
    // process: make it in main(), before the application object.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Starts dbus-daemon on the address and waits until it listens; false
    // when it cannot, and `why` says why.
    bool start(QString *why);
    // A connection of its own to the bus, named `name`, for a fake service.
    QDBusConnection connect(const QString &name) const;

private:
    QTemporaryDir dir_;
    QString address_;
    std::unique_ptr<QProcess> daemon_;
};
