// Receives what the program hands to the desktop to show: file URLs meant
// for the desktop's default handler and, on Windows, the files Explorer
// would show selected (explorer_select, reveal.h), each as its file URL. A
// test run opens no file manager window.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;

    // Catches from now on (the default handler for "file" URLs, Explorer's
    // selection), the product's own open_url in place.
    void install();
    // Every way of showing files fails from now on, as when no program can
    // show a folder; install() catches again.
    static void refuse();
    // The product's own ways again.
    void uninstall();
public slots:
    void openUrl(const QUrl &url) { urls.append(url); }
};

// What the catcher receives when the file `path` is revealed with no file
// manager on the session bus: its folder's URL, as the folder opens; on
// Windows the file's own URL, as Explorer shows it selected in its folder.
QList<QUrl> revealed_as(const QString &path);
