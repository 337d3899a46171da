// The message a later start hands its books over in, read as the outside
// input it is, and the window's side of the socket: what it takes, what it
// refuses, and that a later start of the same user reaches it.
#include "common/handover_message.h"
#include "common/product.h"
#include "window_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <QThread>

#include <memory>

Q_DECLARE_METATYPE(HandoverRead::State)
Q_DECLARE_METATYPE(HandoverStatus)

namespace {

QByteArray header(quint8 version, quint32 length)
{
    QByteArray h("VMKW");
    h += char(version);
    h += char(length >> 24);
    h += char((length >> 16) & 0xff);
    h += char((length >> 8) & 0xff);
    h += char(length & 0xff);
    return h;
}

QByteArray message(const QByteArray &payload)
{
    return header(HANDOVER_VERSION, quint32(payload.size())) + payload;
}

// Reads what a socket gets back until the other side closes it.
QByteArray answer_to(const QString &server, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(5000))
        return "not connected";
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QLocalSocket::ConnectedState && clock.elapsed() < 20000) {
        QCoreApplication::processEvents();
        socket.waitForReadyRead(20);
        reply += socket.readAll();
    }
    return reply + socket.readAll();
}

// A later start's claim, made on a thread of its own: it blocks until the
// window answers, which needs this thread's event loop.
WindowInstance::Role claim_beside(const QStringList &books)
{
    WindowInstance::Role role = WindowInstance::Role::Alone;
    std::unique_ptr<QThread> thread(QThread::create([&role, books] { role = WindowInstance().claim(books); }));
    thread->start();
    QElapsedTimer clock;
    clock.start();
    while (!thread->isFinished() && clock.elapsed() < 30000)
        QTest::qWait(10);
    thread->wait();
    return role;
}

}  // namespace

class TestHandover : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString runtime = dir_.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        CONFPATH = dir_.filePath(QStringLiteral("home"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("none: come to the front") << QStringList();
        QTest::newRow("two books") << QStringList{QStringLiteral("/books/a.epub"), QStringLiteral("/books/b c.epub")};
        QTest::newRow("outside ASCII and beyond U+FFFF")
            << QStringList{QString::fromUtf8("/\xe6\xbc\xab\xe7\x94\xbb/\xf0\x9f\x93\x9a.epub")};
        QTest::newRow("line break in a name") << QStringList{QStringLiteral("/books/two\nlines.epub")};
        QTest::newRow("one path twice") << QStringList{QStringLiteral("/a.epub"), QStringLiteral("/a.epub")};
    }

    void roundTrip()
    {
        QFETCH(QStringList, paths);
        const QByteArray bytes = encode_handover(paths);
        QVERIFY(!bytes.isEmpty());
        const HandoverRead read = read_handover(bytes);
        QCOMPARE(read.state, HandoverRead::Complete);
        QCOMPARE(read.paths, paths);
        // Byte by byte, as a slow sender's pieces arrive: incomplete up to
        // the last byte, never refused on the way.
        for (qsizetype n = 0; n < bytes.size(); ++n)
            QCOMPARE(read_handover(bytes.left(n)).state, HandoverRead::Incomplete);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<HandoverStatus>("status");
        const auto malformed = HandoverStatus::Malformed;
        QTest::newRow("another protocol") << QByteArray("GET / HTTP/1.1\r\n\r\n") << malformed;
        QTest::newRow("wrong first byte alone") << QByteArray("X") << malformed;
        QTest::newRow("older version") << header(0, 0) << HandoverStatus::UnknownVersion;
        QTest::newRow("newer version") << header(2, 8) + QByteArray("/a.epub", 8) << HandoverStatus::UnknownVersion;
        QTest::newRow("length beyond the bound") << header(1, HANDOVER_MAX_PAYLOAD + 1) << malformed;
        QTest::newRow("length of 4 GiB") << header(1, 0xffffffffu) << malformed;
        QTest::newRow("bytes after the message") << message(QByteArray("/a.epub", 8)) + "x" << malformed;
        QTest::newRow("path without its end") << message("/a.epub") << malformed;
        QTest::newRow("empty path") << message(QByteArray("/a.epub\0\0", 9)) << malformed;
        QTest::newRow("relative path") << message(QByteArray("a.epub", 7)) << malformed;
        QTest::newRow("not UTF-8") << message(QByteArray("/\xff\xfe.epub", 9)) << malformed;
        QTest::newRow("overlong UTF-8 slash") << message(QByteArray("/a\xc0\xaf..\xc0\xaf" "b.epub", 15)) << malformed;
        QTest::newRow("path too long")
            << message(QByteArray("/") + QByteArray(HANDOVER_MAX_PATH_BYTES, 'a') + QByteArray(1, '\0')) << malformed;
    }

    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(HandoverStatus, status);
        const HandoverRead read = read_handover(bytes);
        QCOMPARE(read.state, HandoverRead::Invalid);
        QCOMPARE(read.status, status);
        QVERIFY(!read.error.isEmpty());
        QVERIFY(read.paths.isEmpty());
    }

    // The sender keeps to the bounds that the window reads with.
    void encodeKeepsBounds_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("empty path") << QStringList{QStringLiteral("/a.epub"), QString()};
        QTest::newRow("path too long") << QStringList{QStringLiteral("/") + QString(HANDOVER_MAX_PATH_BYTES, QLatin1Char('a'))};
        QTest::newRow("too many paths") << QStringList(HANDOVER_MAX_PATHS + 1, QStringLiteral("/a.epub"));
        QStringList big;
        for (quint32 total = 0; total <= HANDOVER_MAX_PAYLOAD; total += 20001)
            big.append(QStringLiteral("/") + QString(20000, QLatin1Char('b')));
        QTest::newRow("more bytes than the bound") << big;
    }

    void encodeKeepsBounds()
    {
        QFETCH(QStringList, paths);
        QVERIFY(encode_handover(paths).isEmpty());
    }

    void reply_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("status");
        QTest::newRow("taken") << encode_handover_reply(HandoverStatus::Taken) << int(ReplyRead::Read) << 0;
        QTest::newRow("unknown version")
            << encode_handover_reply(HandoverStatus::UnknownVersion) << int(ReplyRead::Read) << 2;
        QTest::newRow("cut short") << encode_handover_reply(HandoverStatus::Taken).left(5)
                                   << int(ReplyRead::Incomplete) << -1;
        QTest::newRow("unknown status") << QByteArray("VMKW\x01\x07", 6) << int(ReplyRead::Invalid) << -1;
        QTest::newRow("bytes after") << encode_handover_reply(HandoverStatus::Taken) + "x" << int(ReplyRead::Invalid)
                                     << -1;
        QTest::newRow("another protocol") << QByteArray("HTTP/1.1 200 OK") << int(ReplyRead::Invalid) << -1;
    }

    void reply()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(int, status);
        HandoverStatus read_status = HandoverStatus::Malformed;
        QCOMPARE(int(read_handover_reply(bytes, read_status)), result);
        if (status >= 0)
            QCOMPARE(int(read_status), status);
    }

    void keyIsPerUserAndSettings()
    {
        const QString key = instance_key(QStringLiteral("1000"), QStringLiteral("/home/a"));
        QCOMPARE(key, instance_key(QStringLiteral("1000"), QStringLiteral("/home/a/")));
        QVERIFY(key != instance_key(QStringLiteral("1001"), QStringLiteral("/home/a")));
        QVERIFY(key != instance_key(QStringLiteral("1000"), QStringLiteral("/home/b")));
        QCOMPARE(key.size(), 16);
    }

    // The window's side: a later start of the same user is reached and its
    // books arrive; what is not a message is answered as refused and
    // reaches nothing; a sender that stops half way is cut off in time.
    void windowTakesLaterStarts()
    {
        WindowInstance window;
        QCOMPARE(window.claim({}), WindowInstance::Role::First);
        QList<QStringList> offered;
        QVERIFY(window.listen([&offered](const QStringList &paths) { offered.append(paths); }));
#ifdef Q_OS_UNIX
        QVERIFY(window.server_name().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
#endif

        const QStringList books{QStringLiteral("/books/a.epub"), QStringLiteral("/books/b.epub")};
        QCOMPARE(claim_beside(books), WindowInstance::Role::HandedOver);
        QCOMPARE(offered, QList<QStringList>{books});

        QCOMPARE(claim_beside({}), WindowInstance::Role::HandedOver);
        QCOMPARE(offered.size(), 2);
        QCOMPARE(offered.last(), QStringList());

        const QString name = window.server_name();
        QCOMPARE(answer_to(name, "GET / HTTP/1.1\r\n\r\n"), encode_handover_reply(HandoverStatus::Malformed));
        QCOMPARE(answer_to(name, header(9, 0)), encode_handover_reply(HandoverStatus::UnknownVersion));
        QCOMPARE(answer_to(name, message(QByteArray("relative.epub", 14))),
                 encode_handover_reply(HandoverStatus::Malformed));
        // A header that promises more than ever comes: no answer, closed.
        QCOMPARE(answer_to(name, header(1, 100)), QByteArray());
        QCOMPARE(offered.size(), 2);
    }
};

QTEST_MAIN(TestHandover)
#include "test_handover.moc"
