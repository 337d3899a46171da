// Files handed to the running program while it runs: by the desktop as
// events rather than arguments (on macOS, books opened from the Finder,
// "Open With", a double click, or dropped on the Dock icon), and by another
// start of the program (offer()).
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class FileOpenEvents : public QObject {
    Q_OBJECT
public:
    // Watches the application object for file-open events and hands their
    // files to `open`, as one batch for the files of one request. Batches
    // wait while a modal window (a dialog, the loading dialog) is open.
    explicit FileOpenEvents(std::function<void(const QStringList &)> open, QObject *parent = nullptr);
    ~FileOpenEvents() override;

    // Files that reached the program by other means, handed on as the
    // files of one event request are.
    void offer(const QStringList &files);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliver();

    std::function<void(const QStringList &)> open_;
    QStringList pending_;
    QTimer timer_;
};
