// The program itself, with a probe that drives its window from inside the
// event loop, for tests that run it as a child process. The probe's action
// comes from VM_PROBE:
//   list         once the books given on the command line are read, print
//                "book: PATH" for each listed book, then close the window;
//   close-idle   close the window soon after it shows;
//   close-run    press Start once the listed books are read, and close the
//                window while the conversion is held at its first
//                cancellation point after its temporary folder (TMPDIR)
//                holds a file; the close waits for the cancelled book's
//                end, however busy the machine.
//   serve        print "ready" once the window shows, then wait for later
//                starts: with VM_PROBE_EXPECT=N, until N books are listed
//                and read, then print them as "list" does; with
//                VM_PROBE_EXPECT=front, until the window is the active one
//                and not minimised, then print "front". With VM_PROBE_AWAY
//                set, the window is minimised and another window made the
//                active one before "ready". After 60 s it prints "timeout"
//                and the books, and closes.
// Before closing it prints "closing" on standard output.
#include "common/product.h"
#include "engine/cancel.h"
#include "main.h"
#include "uiConvert.h"
#include "uiLoading.h"
#include "uiMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>

namespace {

std::atomic_bool g_held{false};

// Holds a conversion from its first cancellation point after the temporary
// area holds a file until its flag is set.
void hold_in_the_middle(const std::atomic_bool *flag)
{
    if (!flag)
        return;
    if (!g_held) {
        QDirIterator it(QDir::tempPath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        if (!it.hasNext())
            return;
        g_held = true;
    }
    const QDeadlineTimer deadline(60000);
    while (!flag->load() && !deadline.hasExpired())
        QThread::msleep(1);
}

UIMain *main_window()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *m = qobject_cast<UIMain *>(w))
            return m;
    }
    return nullptr;
}

void say(const QString &text)
{
    // UTF-8 whatever the system's code page (Windows' ANSI one loses most
    // characters); the test reads it so.
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void close_window(UIMain *w)
{
    say(QStringLiteral("closing"));
    w->close();
}

void list_books(UIConvert *c)
{
    for (const ItemDataPtr &item : std::as_const(c->records()))
        say(QStringLiteral("book: ") + item->filepath);
}

// The "serve" action, called every tick once the window shows.
void serve(UIMain *w, const QElapsedTimer &shown)
{
    static bool ready = false;
    static QElapsedTimer waiting;
    UIConvert *c = w->uiConvert;
    const QString expect = qEnvironmentVariable("VM_PROBE_EXPECT");
    if (!ready) {
        if (qEnvironmentVariableIsSet("VM_PROBE_AWAY")) {
            static QWidget *other = nullptr;
            if (!other) {
                other = new QWidget;
                other->setWindowTitle(QStringLiteral("other"));
                other->resize(200, 100);
                other->show();
                w->showMinimized();
            }
            other->activateWindow();
            if (!w->isMinimized() || !other->isActiveWindow() || shown.elapsed() < 300)
                return;
        }
        ready = true;
        waiting.start();
        say(QStringLiteral("ready"));
        return;
    }
    bool done = false;
    if (expect == QLatin1String("front")) {
        done = w->isActiveWindow() && !w->isMinimized();
        if (done)
            say(QStringLiteral("front"));
    } else {
        done = !c->loadingDialog()->isVisible() && c->records().size() >= expect.toInt();
    }
    if (!done && waiting.elapsed() > 60000) {
        say(QStringLiteral("timeout"));
        done = true;
    }
    if (done) {
        list_books(c);
        close_window(w);
    }
}

void probe_start()
{
    const QString action = qEnvironmentVariable("VM_PROBE");
    if (action.isEmpty())
        return;
    if (action == QLatin1String("close-run")) {
        epub2pdf::engine::set_cancel_point_hook(hold_in_the_middle);
        UIConvert::stopWaitMs = 60000;
    }
    static QElapsedTimer shown_timer;
    static bool started_run = false;
    QElapsedTimer *shown = &shown_timer;
    bool *started = &started_run;
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [=] {
        UIMain *w = main_window();
        if (!w || !w->isVisible())
            return;
        if (!shown->isValid())
            shown->start();
        UIConvert *c = w->uiConvert;
        // The books of the command line are read (or there were none).
        const bool read = !c->loadingDialog()->isVisible() && (!c->records().isEmpty() || shown->elapsed() > 1500);
        if (action == QLatin1String("close-idle")) {
            if (shown->elapsed() > 300)
                close_window(w);
        } else if (action == QLatin1String("list")) {
            if (!read)
                return;
            list_books(c);
            close_window(w);
        } else if (action == QLatin1String("serve")) {
            serve(w, *shown);
        } else if (action == QLatin1String("close-run")) {
            if (!*started) {
                if (!read || c->records().isEmpty())
                    return;
                *started = true;
                w->findChild<QAbstractButton *>(QStringLiteral("btnConv"))->click();
                say(QStringLiteral("started"));
                return;
            }
            if (g_held)
                close_window(w);
        }
    });
    timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(probe_start)

int main(int argc, char **argv)
{
    return start(argc, argv);
}
