// Revealing files and opening folders: URLs of local paths, and the
// freedesktop file-manager interface against a fake service on a private
// session bus. (The macOS reveal script: test_platforms.)
#include "common/common_main.h"
#include "common/product.h"
#include "common/settings.h"
#include "books/reveal.h"
#include "logcapture.h"
#include "privatebus.h"
#include "urlcatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Exercises URL building, folder opening and file revealing while two recorders, a fake file
// manager and a URL handler, note what reaches them. main() stores its local PrivateBus here so
// that initTestCase() can start it and export the fake object on a named connection. The tests
// that want a file manager present claim the service name themselves and give it up at the end, so
// one exported object serves both situations. init() empties both recorders before each test.
PrivateBus *g_bus = nullptr;

}  // namespace

// Stands in for the desktop's file manager on the private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> calls;
    QList<QStringList> folderCalls;
public slots:
    void ShowFolders(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        folderCalls.append(uris);
    }
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        calls.append(uris);
    }
};

class TestReveal : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    FakeFileManager fake_;
    UrlCatcher catcher_;

    // Another handle to the connection opened in initTestCase(), looked up by name. It is separate
    // from sessionBus(), so the fake owns the service name as a different bus client would.
    QDBusConnection fakeBus() { return QDBusConnection(QStringLiteral("fake-file-manager")); }

    // A call to the fake file manager over the program's own connection,
    // answered: whatever the program sent it before has been answered, and
    // those answers handled, by the time this returns true.
    bool roundTrip()
    {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(FILEMANAGER_SERVICE), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call, 10000));
        QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
        return (watcher.isFinished() || done.wait(15000)) && !watcher.isError();
    }

    // Makes an empty file below the temporary home and returns its path. The parent folders come
    // first because QFile::open() does not create them.
    QString pdf(const QString &relative)
    {
        const QString path = QDir(home_.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());
        // The handler is process-wide: file URLs opened through QDesktopServices land in catcher_
        // until cleanupTestCase() unsets it.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher_, "openUrl");

        QString why;
        QVERIFY2(g_bus->start(&why), qPrintable(why));
        QDBusConnection bus = g_bus->connect(QStringLiteral("fake-file-manager"));
        QVERIFY(bus.isConnected());
        // Exporting the object does not claim the service name. Until a test registers that name,
        // the bus reports no file manager.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake_,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    }

    void init()
    {
        fake_.calls.clear();
        fake_.folderCalls.clear();
        catcher_.urls.clear();
    }

    void localUrl_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/home/u/Books";
        // Parsed as URL text, this path would end before the # and leave "1" as a fragment. The
        // percent and question mark rows probe the other characters with a meaning in URLs.
        QTest::newRow("hash") << "/home/u/Books #1";
        QTest::newRow("percent") << "/home/u/100% Books";
        QTest::newRow("question mark") << "/home/u/Why?";
        QTest::newRow("blanks and non-ASCII") << QString::fromUtf8("/home/u/My \xe6\x9c\xac Books");
    }

    void localUrl()
    {
        QFETCH(QString, path);
        const QUrl url = local_url(path);
        QVERIFY(url.isLocalFile());
        QCOMPARE(url.toLocalFile(), path);
        QVERIFY(url.fragment().isEmpty());
        QVERIFY(url.query().isEmpty());
        const QString text = url.toString(QUrl::FullyEncoded);
        QVERIFY2(text.startsWith("file:///home/"), qPrintable(text));
    }

    // Without a file manager on the bus, the desktop's handler opens it.
    void openOutputFolder()
    {
        const QString folder = QDir(home_.path()).filePath(QStringLiteral("Out #2 100%?"));
        conf->set(QStringLiteral("outputpath"), folder);
        show_output_folder();
        QTRY_COMPARE(catcher_.urls.size(), 1);
        QCOMPARE(catcher_.urls.first().toLocalFile(), folder);
        QCOMPARE(catcher_.urls.first(), QUrl::fromLocalFile(folder));
        QVERIFY(fake_.folderCalls.isEmpty());
    }

    // The file manager is asked first, as for a converted book; the folder
    // of this run when the configured one was not there at start.
    void showOutputFolderOverDBus()
    {
        QVERIFY(fakeBus().registerService(QLatin1String(FILEMANAGER_SERVICE)));
        conf->set(QStringLiteral("outputpath"), QDir(home_.path()).filePath(QStringLiteral("configured")));
        const QString folder = QDir(home_.path()).filePath(QStringLiteral("For now #1"));
        use_output_folder_for_run(folder);
        LogCapture log;
        show_output_folder();
        QTRY_COMPARE(fake_.folderCalls.size(), 1);
        QCOMPARE(fake_.folderCalls.first().size(), 1);
        QCOMPARE(QUrl(fake_.folderCalls.first().first()).toLocalFile(), folder);
        QVERIFY(roundTrip());
        QVERIFY(catcher_.urls.isEmpty());
        QVERIFY(fake_.calls.isEmpty());
        QVERIFY(log.errors().isEmpty());
        use_output_folder_for_run(QString());
        QVERIFY(fakeBus().unregisterService(QLatin1String(FILEMANAGER_SERVICE)));
    }

    void showItemsOverDBus()
    {
        QVERIFY(fakeBus().registerService(QLatin1String(FILEMANAGER_SERVICE)));
        LogCapture log;
        const QString path = pdf(QStringLiteral("Books #1/Moon 100%.pdf"));
        explorer_files({path});
        QTRY_COMPARE(fake_.calls.size(), 1);
        const QStringList uris = fake_.calls.first();
        QCOMPARE(uris.size(), 1);
        QVERIFY2(uris.first().startsWith("file:///"), qPrintable(uris.first()));
        QVERIFY2(uris.first().endsWith("/Books%20%231/Moon%20100%25.pdf"), qPrintable(uris.first()));
        QCOMPARE(QUrl(uris.first()).toLocalFile(), path);
        QVERIFY(roundTrip());
        QVERIFY(catcher_.urls.isEmpty());  // the file manager answered: no folder opened
        QVERIFY(log.errors().isEmpty());
        QVERIFY(fakeBus().unregisterService(QLatin1String(FILEMANAGER_SERVICE)));
    }

    void noServiceOpensFolder()
    {
        // Precondition: the earlier test has given the name back, otherwise the fake would answer
        // and no folder would open.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QLatin1String(FILEMANAGER_SERVICE)));
        const QString path = pdf(QStringLiteral("Other Books/Sun.pdf"));
        explorer_files({path});
        QTRY_COMPARE(catcher_.urls.size(), 1);
        QCOMPARE(catcher_.urls.first(), QUrl::fromLocalFile(QFileInfo(path).path()));
        QVERIFY(fake_.calls.isEmpty());
    }

    // Nothing takes the folder (no file manager, no handler): the failure
    // is our own log record, naming its source, and the caller hears of the
    // folder, also when the file manager's answer comes first.
    void noProgramShowsFolder()
    {
        // open_url is a replaceable function pointer. The old value is kept and put back at the
        // end, so that later openings reach the catcher again.
        bool (*const desktop)(const QUrl &) = open_url;
        open_url = [](const QUrl &) { return false; };
        const QString folder = QDir(home_.path()).filePath(QStringLiteral("Nowhere <b>"));
        {
            // The bars in this pattern let the record be split into fields 0 to 4; the folder name
            // below contains no bar, so the message stays in one piece.
            LogCapture log("%l|%s|%!|%#|%v");
            QVERIFY(!open_folder(folder));
            const QStringList records = log.records();
            QCOMPARE(records.size(), 1);
            const QStringList fields = records.first().split(QLatin1Char('|'));
            QCOMPARE(fields.value(0), QStringLiteral("error"));
            QCOMPARE(fields.value(1), QStringLiteral("reveal.cpp"));
            QCOMPARE(fields.value(2), QStringLiteral("open_folder"));
            QVERIFY(fields.value(3).toInt() > 0);
            QCOMPARE(fields.value(4), QStringLiteral("Failed to open the folder ") + folder +
                                          QStringLiteral(": no program could show it"));
        }

        QStringList unshown;
        const QString path = pdf(QStringLiteral("Lost/Moon.pdf"));
        explorer_files({path}, [&unshown](const QString &f) { unshown.append(f); });
        QTRY_COMPARE(unshown, QStringList{QFileInfo(path).absolutePath()});

        // A file manager that answers shows the file: nobody is told.
        QVERIFY(fakeBus().registerService(QLatin1String(FILEMANAGER_SERVICE)));
        // open_url still refuses at this point, so a needless fallback to the folder would show up
        // in the callback's list.
        unshown.clear();
        explorer_files({path}, [&unshown](const QString &f) { unshown.append(f); });
        QTRY_COMPARE(fake_.calls.size(), 1);
        QTest::qWait(50);
        QVERIFY(unshown.isEmpty());
        QVERIFY(fakeBus().unregisterService(QLatin1String(FILEMANAGER_SERVICE)));
        open_url = desktop;
    }

    void emptyListDoesNothing()
    {
        QVERIFY(fakeBus().registerService(QLatin1String(FILEMANAGER_SERVICE)));
        explorer_files({});
        QVERIFY(roundTrip());
        QVERIFY(fake_.calls.isEmpty());
        QVERIFY(catcher_.urls.isEmpty());
        QVERIFY(fakeBus().unregisterService(QLatin1String(FILEMANAGER_SERVICE)));
    }
};

int main(int argc, char *argv[])
{
    // The private bus is the session bus of this process from the start.
    PrivateBus bus;
    // The bus is declared before the application and the test object, so it is destroyed after
    // them and the pointer stays valid throughout the run.
    g_bus = &bus;
    QGuiApplication app(argc, argv);
    TestReveal test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_reveal.moc"
