// The update check's result on its way to the window.
#pragma once

#include <QObject>
#include <QString>

// Carries the check's result from its thread to the window. It is shared
// between the thread and the window, so the thread never refers to the
// window itself, which may be gone by the time the check ends.
class NewVersionRelay : public QObject {
    Q_OBJECT
signals:
    void signalNewVersion(const QString &version, const QString &url);
};
