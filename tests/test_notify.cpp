// Desktop notices: the freedesktop notification interface against a fake
// service on a private session bus, and the notice at the end of a run
// when no window of the program is active.
#include "books/desktop_notice.h"
#include "common/product.h"
#include "common/settings.h"
#include "epubbuilder.h"
#include "logcapture.h"
#include "privatebus.h"
#include "uiConvert.h"
#include "uiMain.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

PrivateBus *g_bus = nullptr;

}  // namespace

// Stands in for the desktop's notification server on the private bus.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expire_timeout)
    {
        calls.append({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
        return uint(calls.size());
    }
};

class TestNotify : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    FakeNotifications fake_;

    QDBusConnection fakeBus() { return QDBusConnection(QStringLiteral("fake-notifications")); }

    // A run over a two-page book and a file that is no book, in a window
    // that is active or not; returns when the run has ended.
    void runTwoBooks(bool active)
    {
        const QString good = QDir(home_.path()).filePath(QStringLiteral("good.epub"));
        EpubBuilder b;
        b.addContainer();
        b.add("OEBPS/a.jpg", imageBytes(testImage(30, 40, 1), "JPG"));
        b.add("OEBPS/b.jpg", imageBytes(testImage(30, 40, 2), "JPG"));
        b.add("OEBPS/content.opf", makeOpf({"a.jpg", "b.jpg"}, QStringLiteral("Good")));
        QVERIFY(b.write(good));
        const QString broken = QDir(home_.path()).filePath(QStringLiteral("broken.epub"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a zip");
        f.close();
        const QString out = QDir(home_.path()).filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        conf->set(QStringLiteral("outputpath"), out);

        UIMain win;
        win.uiConvert->addFiles({good, broken});
        // After the loading dialog, which takes the focus while it is up.
        if (active) {
            win.show();
            win.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&win));
        } else {
            // Both books read first: the loading dialog is up (and active)
            // for as long as that takes on a busy machine, and lets go of
            // the activation a moment after it closes.
            QTRY_COMPARE_WITH_TIMEOUT(win.uiConvert->records().size(), 2, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeWindow(), 30000);
        }
        win.uiConvert->convert();
        QTRY_VERIFY_WITH_TIMEOUT(!win.uiConvert->converting(), 60000);
        QCOMPARE(QApplication::activeWindow() != nullptr, active);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());

        QString why;
        QVERIFY2(g_bus->start(&why), qPrintable(why));
        QDBusConnection bus = g_bus->connect(QStringLiteral("fake-notifications"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake_,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    void init()
    {
        fake_.calls.clear();
        QVERIFY(fakeBus().registerService(QLatin1String(NOTIFICATIONS_SERVICE)));
    }

    void cleanup()
    {
        if (fakeBus().interface()->isServiceRegistered(QLatin1String(NOTIFICATIONS_SERVICE)))
            QVERIFY(fakeBus().unregisterService(QLatin1String(NOTIFICATIONS_SERVICE)));
    }

    // The notice names the program, its desktop entry and icon, and lasts
    // as long as the server decides.
    void noticeReachesServer()
    {
        LogCapture log;
        notify_desktop(QStringLiteral("Conversion finished"), QStringLiteral("Converted: 3, failed: 1"));
        QTRY_COMPARE(fake_.calls.size(), 1);
        const FakeNotifications::Call &call = fake_.calls.first();
        QCOMPARE(call.app, QStringLiteral("Tallowmere Vellumark"));
        QCOMPARE(call.replaces, 0u);
        QCOMPARE(call.icon, QStringLiteral("vellumark"));
        QCOMPARE(call.summary, QStringLiteral("Conversion finished"));
        QCOMPARE(call.body, QStringLiteral("Converted: 3, failed: 1"));
        QVERIFY(call.actions.isEmpty());
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vellumark"));
        QCOMPARE(call.timeout, -1);
        QVERIFY(log.errors().isEmpty());
    }

    // Without a notification server nothing is shown and nothing fails:
    // the call's error ends as a debug record.
    void noServerNoNotice()
    {
        QVERIFY(fakeBus().unregisterService(QLatin1String(NOTIFICATIONS_SERVICE)));
        LogCapture log;
        notify_desktop(QStringLiteral("Conversion finished"), QStringLiteral("Converted: 1, failed: 0"));
        QTRY_VERIFY(!log.records().isEmpty());
        QVERIFY(fake_.calls.isEmpty());
        QVERIFY(log.errors().isEmpty());
        QVERIFY2(log.records().first().startsWith(QStringLiteral("debug|No desktop notice: ")),
                 qPrintable(log.records().first()));
    }

    // A run that ends while the user works in another program tells how it
    // went; one that ends in front of the user does not.
    void runEnd_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("window elsewhere") << false;
        QTest::newRow("window active") << true;
    }

    void runEnd()
    {
        QFETCH(bool, active);
        runTwoBooks(active);
        if (active) {
            QTest::qWait(200);
            QVERIFY(fake_.calls.isEmpty());
            return;
        }
        QTRY_COMPARE(fake_.calls.size(), 1);
        QCOMPARE(fake_.calls.first().summary, QStringLiteral("Conversion finished"));
        QCOMPARE(fake_.calls.first().body, QStringLiteral("Converted: 1, failed: 1"));
    }
};

int main(int argc, char *argv[])
{
    // The private bus is the session bus of this process from the start.
    PrivateBus bus;
    g_bus = &bus;
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    TestNotify test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_notify.moc"
