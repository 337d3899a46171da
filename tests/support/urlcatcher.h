// Receives what would go to the desktop's default handler for file URLs
// (install with QDesktopServices::setUrlHandler("file", catcher, "openUrl")).
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void openUrl(const QUrl &url) { urls.append(url); }
};
