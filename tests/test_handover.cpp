// The message a later start hands its books over in, read as the outside
// input it is, and the window's side of the socket: what it takes, what it
// refuses, and that a later start of the same user reaches it.
#include "common/handover_message.h"
#include "common/product.h"
#include "window_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <QThread>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(HandoverRead::State)
Q_DECLARE_METATYPE(HandoverStatus)

namespace {

// Builds the nine bytes before a payload: four fixed letters, the version, and the length with its
// highest byte first, so 100 ends up as 00 00 00 64. Version and length are free arguments, which
// lets the tests claim what the encoder would not write.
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

// The length always fits the payload here, so a refusal of such a message comes from the payload's
// content.
QByteArray message(const QByteArray &payload)
{
    return header(HANDOVER_VERSION, quint32(payload.size())) + payload;
}

// Reads what a socket gets back until the other side closes it.
QByteArray answer_to(const QString &server, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(server);
    // This text equals none of the replies the tests expect, so a failed connection shows up in
    // the comparison.
    if (!socket.waitForConnected(5000))
        return "not connected";
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QLocalSocket::ConnectedState && clock.elapsed() < 20000) {
        // The window under test lives on this same thread and can answer only while events are
        // processed. The wait below is kept to 20 ms so that both sides get their turn.
        QCoreApplication::processEvents();
        socket.waitForReadyRead(20);
        reply += socket.readAll();
    }
    // The last bytes can arrive together with the close, which ends the loop before they are read.
    return reply + socket.readAll();
}

// A later start's claim, made on a thread of its own: it blocks until the
// window answers, which needs this thread's event loop.
WindowInstance::Role claim_beside(const QStringList &books, QString *note = nullptr)
{
    WindowInstance::Role role = WindowInstance::Role::Alone;
    QString why;
    std::unique_ptr<QThread> thread(QThread::create([&role, &why, books] {
        // The later start is made, used and destroyed on the new thread; role and why are the
        // caller's locals, written through references.
        WindowInstance start;
        role = start.claim(books);
        why = start.note();
    }));
    thread->start();
    QElapsedTimer clock;
    clock.start();
    while (!thread->isFinished() && clock.elapsed() < 30000)
        QTest::qWait(10);
    // After 30 s the loop stops serving events, but the thread still holds references to role and
    // why, so this function must not return before it ends. The wait also makes both values ready
    // to read.
    thread->wait();
    if (note)
        *note = why;
    return role;
}

}  // namespace

// The first tests check the message and reply formats on plain bytes; the socket tests then run
// real claims in this process. Those share the runtime folder that initTestCase sets, and each
// needs to be First at the start, so a WindowInstance must not outlive its test row.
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
        // mkpath follows the process's umask, so the rights are set outright: a runtime folder
        // open to others is not used for the socket.
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // This must come before the first claim. With the socket folder and CONFPATH both in the
        // temporary folder, the tests do not meet a program that the user has running.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        CONFPATH = dir_.filePath(QStringLiteral("home"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("none: come to the front") << QStringList();
        QTest::newRow("two books") << QStringList{QStringLiteral("/books/a.epub"), QStringLiteral("/books/b c.epub")};
        // A character beyond U+FFFF is two units in a QString but four bytes in UTF-8, so a length
        // counted in units would be wrong here.
        QTest::newRow("outside ASCII and beyond U+FFFF")
            << QStringList{QString::fromUtf8("/\xe6\xbc\xab\xe7\x94\xbb/\xf0\x9f\x93\x9a.epub")};
        // A path ends with a zero byte, not a line break, so the break must come back as part of
        // the name.
        QTest::newRow("line break in a name") << QStringList{QStringLiteral("/books/two\nlines.epub")};
        QTest::newRow("one path twice") << QStringList{QStringLiteral("/a.epub"), QStringLiteral("/a.epub")};
    }

    void roundTrip()
    {
        QFETCH(QStringList, paths);
        const QByteArray bytes = encode_handover(paths);
        // An empty result is how the encoder refuses a list; even a message without paths has its
        // header.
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
        // One byte is enough to refuse when it cannot begin a message. A right first byte alone
        // would be incomplete instead, as roundTrip checks.
        QTest::newRow("wrong first byte alone") << QByteArray("X") << malformed;
        QTest::newRow("older version") << header(0, 0) << HandoverStatus::UnknownVersion;
        // The size of 8 takes in the literal's closing zero byte, so the path is properly ended
        // and the length is right: the version alone is wrong.
        QTest::newRow("newer version") << header(2, 8) + QByteArray("/a.epub", 8) << HandoverStatus::UnknownVersion;
        // No payload follows, so the refusal has to come from the header. A reader that waited for
        // the promised bytes would report Incomplete.
        QTest::newRow("length beyond the bound") << header(1, HANDOVER_MAX_PAYLOAD + 1) << malformed;
        // Adding the nine header bytes to this length in 32 bits would wrap round to 8, which
        // would pass a check against the bound.
        QTest::newRow("length of 4 GiB") << header(1, 0xffffffffu) << malformed;
        QTest::newRow("bytes after the message") << message(QByteArray("/a.epub", 8)) + "x" << malformed;
        // Made from a plain C string, the payload stops before the zero byte and has 7 bytes, so
        // its path is never ended.
        QTest::newRow("path without its end") << message("/a.epub") << malformed;
        // Nine bytes: a good path of seven, its zero, and a second zero that ends a path of no
        // length.
        QTest::newRow("empty path") << message(QByteArray("/a.epub\0\0", 9)) << malformed;
        QTest::newRow("relative path") << message(QByteArray("a.epub", 7)) << malformed;
        QTest::newRow("not UTF-8") << message(QByteArray("/\xff\xfe.epub", 9)) << malformed;
        // C0 AF is a two-byte spelling of the slash, which UTF-8 forbids; a lax decoder would read
        // "/a/../b.epub". The literal is split because the b would otherwise count as a digit of
        // the hex escape before it.
        QTest::newRow("overlong UTF-8 slash") << message(QByteArray("/a\xc0\xaf..\xc0\xaf" "b.epub", 15)) << malformed;
        // The slash makes the path one byte longer than the bound, and the zero byte is there, so
        // its size is the only thing wrong.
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
        // No path may come out of a refused message, not even a good one read before the fault, as
        // in the "empty path" row.
        QVERIFY(read.paths.isEmpty());
    }

    // The sender keeps to the bounds that the window reads with.
    void encodeKeepsBounds_data()
    {
        QTest::addColumn<QStringList>("paths");
        // One bad path refuses the whole list; the good one before it is not sent alone.
        QTest::newRow("empty path") << QStringList{QStringLiteral("/a.epub"), QString()};
        QTest::newRow("path too long") << QStringList{QStringLiteral("/") + QString(HANDOVER_MAX_PATH_BYTES, QLatin1Char('a'))};
        QTest::newRow("too many paths") << QStringList(HANDOVER_MAX_PATHS + 1, QStringLiteral("/a.epub"));
        QStringList big;
        // Each path has 20001 bytes without its closing zero, and the loop ends once their sum is
        // past the bound, so the paths alone are already too much.
        for (quint32 total = 0; total <= HANDOVER_MAX_PAYLOAD; total += 20001)
            big.append(QStringLiteral("/") + QString(20000, QLatin1Char('b')));
        QTest::newRow("more bytes than the bound") << big;
    }

    void encodeKeepsBounds()
    {
        QFETCH(QStringList, paths);
        // Nothing is shortened or dropped to fit: a list outside the bounds gives no message at
        // all.
        QVERIFY(encode_handover(paths).isEmpty());
    }

    void reply_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        // -1 marks the rows where no status is read and so none is compared.
        QTest::addColumn<int>("status");
        // The statuses are written as numbers, not as enum names: programs of different versions
        // exchange these values, and renumbering the enum would fail here.
        QTest::newRow("taken") << encode_handover_reply(HandoverStatus::Taken) << int(ReplyRead::Read) << 0;
        QTest::newRow("unknown version")
            << encode_handover_reply(HandoverStatus::UnknownVersion) << int(ReplyRead::Read) << 2;
        QTest::newRow("cut short") << encode_handover_reply(HandoverStatus::Taken).left(5)
                                   << int(ReplyRead::Incomplete) << -1;
        // The letters and the version are right, so the refusal rests on status 7 alone.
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
        // Starts as a status that no row expects, so a reader that reports Read without setting it
        // fails the comparison.
        HandoverStatus read_status = HandoverStatus::Malformed;
        QCOMPARE(int(read_handover_reply(bytes, read_status)), result);
        if (status >= 0)
            QCOMPARE(int(read_status), status);
    }

    void keyIsPerUserAndSettings()
    {
        // Changing either the user or the folder alone must change the key, or separate windows
        // would share one socket. A trailing slash must not, since both spellings name the same
        // folder and their starts have to meet.
        const QString key = instance_key(QStringLiteral("1000"), QStringLiteral("/home/a"));
        QCOMPARE(key, instance_key(QStringLiteral("1000"), QStringLiteral("/home/a/")));
        QVERIFY(key != instance_key(QStringLiteral("1001"), QStringLiteral("/home/a")));
        QVERIFY(key != instance_key(QStringLiteral("1000"), QStringLiteral("/home/b")));
        QCOMPARE(key.size(), 16);
    }

#ifdef Q_OS_UNIX
    // The socket lies where only its user can reach it: the runtime folder
    // when that is the user's own, else a folder of the user's alone in the
    // temporary folder; when that folder is open to others or a link, no
    // socket at all (the start runs alone).
    void socketPlace_data()
    {
        QTest::addColumn<QString>("runtime");  // "private", "open", "unset"
        QTest::addColumn<QString>("temp");     // "absent", "private", "open", "link"
        QTest::addColumn<QString>("expected");  // "runtime", "temp", "alone"
        QTest::newRow("private runtime folder") << "private" << "absent" << "runtime";
        QTest::newRow("runtime folder open to others") << "open" << "absent" << "temp";
        QTest::newRow("no runtime folder") << "unset" << "absent" << "temp";
        // A private folder left by an earlier start is used again; merely finding it there is no
        // ground to refuse.
        QTest::newRow("temporary folder of an earlier start") << "unset" << "private" << "temp";
        QTest::newRow("temporary folder open to others") << "unset" << "open" << "alone";
        QTest::newRow("temporary folder is a link") << "unset" << "link" << "alone";
    }

    void socketPlace()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, temp);
        QFETCH(QString, expected);
        // A fresh folder for each row, so that "absent" holds whatever the rows before it created.
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString runtime_dir = work.filePath(QStringLiteral("runtime"));
        const QString tmp = work.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(runtime_dir));
        QVERIFY(QDir().mkpath(tmp));
        const auto owner_only = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Others may read and enter but not write, and that already counts as open.
        const auto open = owner_only | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(runtime_dir, runtime == QLatin1String("open") ? open : owner_only));
        // The expected name has to match the one that claim builds, with the numeric user id at
        // its end.
        const QString own = QDir(tmp).filePath(QStringLiteral("vellumark-") + QString::number(::getuid()));
        if (temp == QLatin1String("private") || temp == QLatin1String("open")) {
            QVERIFY(QDir().mkpath(own));
            QVERIFY(QFile::setPermissions(own, temp == QLatin1String("open") ? open : owner_only));
        } else if (temp == QLatin1String("link")) {
            // The link leads to a folder that is itself private, so looking at the target's rights
            // would find nothing wrong; the link itself has to be noticed.
            QVERIFY(QFile::link(runtime_dir, own));
        }

        const QByteArray old_runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray old_tmp = qgetenv("TMPDIR");
        if (runtime == QLatin1String("unset"))
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        WindowInstance window;
        const WindowInstance::Role role = window.claim({});
        // Put back before the first check, because a failed check returns at once and the later
        // tests would then run with this row's folders.
        qputenv("XDG_RUNTIME_DIR", old_runtime);
        qputenv("TMPDIR", old_tmp);

        if (expected == QLatin1String("alone")) {
            QCOMPARE(role, WindowInstance::Role::Alone);
            // The note names the refused folder, so the user can tell which one to look at.
            QVERIFY(window.note().contains(own));
            return;
        }
        QCOMPARE(role, WindowInstance::Role::First);
        // On Unix the server name is a full path. It is read after the environment was put back,
        // so it must still show the place that claim settled on.
        const QString folder = QFileInfo(window.server_name()).absolutePath();
        QCOMPARE(folder, expected == QLatin1String("runtime") ? runtime_dir : own);
        // The mask keeps the group's and others' read and enter bits, and none of them may be set.
        QCOMPARE(QFileInfo(folder).permissions() & (open & ~owner_only), QFile::Permissions());
        QVERIFY(window.listen([](const QStringList &) {}));
    }
#endif

    // A running window that cannot take the message (another version of
    // the program, or one that hangs): the later start runs alone, in
    // bounded time, and says why.
    void laterStartRunsAloneWhenRefused_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("note");
        QTest::newRow("another version") << encode_handover_reply(HandoverStatus::UnknownVersion)
                                         << QStringLiteral("another version");
        QTest::newRow("refused") << encode_handover_reply(HandoverStatus::Malformed) << QStringLiteral("refused");
        QTest::newRow("answer of another kind") << QByteArray("HTTP/1.1 400") << QStringLiteral("another kind");
        // An empty answer means that the server sends nothing while the connection stays open.
        QTest::newRow("no answer") << QByteArray() << QStringLiteral("did not answer");
    }

    void laterStartRunsAloneWhenRefused()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, note);
        // Holds the lock; a stand-in listens in its place.
        WindowInstance window;
        // The window claims but never listens, which leaves its server name free for stand_in
        // while a later start still finds the first place taken.
        QCOMPARE(window.claim({}), WindowInstance::Role::First);
        QLocalServer stand_in;
        QVERIFY(stand_in.listen(window.server_name()));
        QList<QLocalSocket *> kept;
        // Runs on this thread while claim_beside serves events. The answer goes out without
        // reading the message, and the sockets belong to stand_in and stay open until it goes, so
        // the "no answer" row meets silence and not a closed connection.
        connect(&stand_in, &QLocalServer::newConnection, &stand_in, [&] {
            while (QLocalSocket *s = stand_in.nextPendingConnection()) {
                kept.append(s);
                if (!answer.isEmpty())
                    s->write(answer);
            }
        });
        QString why;
        const WindowInstance::Role role = claim_beside({QStringLiteral("/books/a.epub")}, &why);
        QCOMPARE(role, WindowInstance::Role::Alone);
        QVERIFY2(why.contains(note), qPrintable(why));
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
        // One call with both paths in their order: the books arrive together, not one by one.
        QCOMPARE(offered, QList<QStringList>{books});

        // A start without books still reaches the callback, with an empty list, which asks the
        // window to come to the front.
        QCOMPARE(claim_beside({}), WindowInstance::Role::HandedOver);
        QCOMPARE(offered.size(), 2);
        QCOMPARE(offered.last(), QStringList());

        const QString name = window.server_name();
        QCOMPARE(answer_to(name, "GET / HTTP/1.1\r\n\r\n"), encode_handover_reply(HandoverStatus::Malformed));
        // The version is judged before anything else is expected, so the sender learns that it
        // differs and does not get a plain refusal.
        QCOMPARE(answer_to(name, header(9, 0)), encode_handover_reply(HandoverStatus::UnknownVersion));
        QCOMPARE(answer_to(name, message(QByteArray("relative.epub", 14))),
                 encode_handover_reply(HandoverStatus::Malformed));
        // A header that promises more than ever comes: no answer, closed.
        QCOMPARE(answer_to(name, header(1, 100)), QByteArray());
        // Still the two calls from the real starts: none of the four bad senders reached the
        // callback.
        QCOMPARE(offered.size(), 2);
    }
};

QTEST_MAIN(TestHandover)
#include "test_handover.moc"
