// Answers a popup menu or a modal dialog that the code under test runs in
// its own event loop (QMenu::exec, QDialog::exec, QMessageBox's statics),
// from inside that loop.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

// Create it just before the call that opens the window. Once a window of
// class W shows, `handle` gets it, once; the window is closed afterwards if
// `handle` left it open. A window of another class, or none within
// `timeout_ms`, is a failure that answered() reports; from then on, and
// until this object goes, every popup or modal window that shows is closed
// at once, so the call under test returns instead of waiting for a click
// that never comes.
template <typename W>
class PopupAnswer {
public:
    explicit PopupAnswer(std::function<void(W *)> handle, int timeout_ms = 10000)
        : handle_(std::move(handle)), deadline_(timeout_ms)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }
    PopupAnswer(const PopupAnswer &) = delete;
    PopupAnswer &operator=(const PopupAnswer &) = delete;

    bool answered() const { return answered_; }
    // Why nothing was answered; empty once answered.
    QString problem() const
    {
        if (answered_)
            return QString();
        return problem_.isEmpty() ? QStringLiteral("nothing showed yet") : problem_;
    }

private:
    static QWidget *shown()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            return popup;
        return QApplication::activeModalWidget();
    }

    static void dismiss(QWidget *w)
    {
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
    }

    void poll()
    {
        QWidget *w = shown();
        if (done_) {
            if (w)
                dismiss(w);
            return;
        }
        if (!w) {
            if (deadline_.hasExpired()) {
                problem_ = QStringLiteral("no window showed");
                done_ = true;
            }
            return;
        }
        done_ = true;
        if (W *wanted = qobject_cast<W *>(w)) {
            answered_ = true;
            QPointer<QWidget> guard(w);
            handle_(wanted);
            if (guard && guard->isVisible())
                dismiss(guard);
            return;
        }
        problem_ = QStringLiteral("a %1 showed instead").arg(QString::fromLatin1(w->metaObject()->className()));
        dismiss(w);
    }

    std::function<void(W *)> handle_;
    QDeadlineTimer deadline_;
    QTimer timer_;
    bool answered_ = false;
    bool done_ = false;
    QString problem_;
};
