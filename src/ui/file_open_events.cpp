#include "file_open_events.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileOpenEvent>

#include <utility>

namespace {

// How often a batch looks again whether the modal window has closed.
constexpr int MODAL_RETRY_MS = 250;

}  // namespace

FileOpenEvents::FileOpenEvents(std::function<void(const QStringList &)> open, QObject *parent)
    : QObject(parent), open_(std::move(open))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FileOpenEvents::deliver);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

FileOpenEvents::~FileOpenEvents()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool FileOpenEvents::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FileOpen || watched != QCoreApplication::instance())
        return QObject::eventFilter(watched, event);
    const QString file = static_cast<QFileOpenEvent *>(event)->file();
    if (!file.isEmpty())
        offer({file});
    return true;
}

void FileOpenEvents::offer(const QStringList &files)
{
    if (files.isEmpty())
        return;
    pending_ += files;
    // The files of one request arrive one event each, back to back: they
    // are handed on together once the event loop is idle again.
    if (!timer_.isActive())
        timer_.start(0);
}

void FileOpenEvents::deliver()
{
    if (pending_.isEmpty())
        return;
    if (QApplication::activeModalWidget()) {
        timer_.start(MODAL_RETRY_MS);
        return;
    }
    const QStringList files = std::exchange(pending_, QStringList());
    open_(files);
}
