// The update check against a small HTTP server on 127.0.0.1, the label text
// and the check started by the window.
#include "common/common_main.h"
#include "common/product.h"
#include "logcapture.h"
#include "newversion.h"
#include "uiMain.h"
#include "window_parts.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Answers every request with one canned response; a response of "-" keeps the
// connection open without a word. "/moved" redirects to "/feed".
class FeedServer : public QObject {
public:
    // The response is sent byte for byte as given, so a test decides status line, headers and body
    // by itself, mostly through http().
    explicit FeedServer(const QByteArray &response) : response_(response)
    {
        // One newConnection signal may stand for several waiting connections, so the loop takes
        // them until nextPendingConnection() returns null. The sockets stay children of server_
        // and are deleted with it; sockets_ only keeps the pointers.
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                sockets_ << socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
        // With no port given, the system picks a free one, so runs side by side do not collide.
        // url() reads the number back, which works because listening starts here in the
        // constructor.
        server_.listen(QHostAddress::LocalHost);
    }
    QString url(const QString &path = QStringLiteral("/feed")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // Every request whose header arrived in full, in order of arrival. A followed redirect leaves
    // two entries, "/moved" and then "/feed".
    QStringList paths;

private:
    void answer(QTcpSocket *socket)
    {
        // The buffer belongs to the server and not to a socket, so requests have to come one after
        // another; two arriving at once would be mixed.
        request_ += socket->readAll();
        // TCP may deliver a header in pieces. Until the blank line that ends it has come, the
        // bytes stay in request_ and the next readyRead goes on from there.
        if (!request_.contains("\r\n\r\n"))
            return;
        // "GET /feed HTTP/1.1" split at the blanks has the path at index 1. value() gives an empty
        // array where the index does not exist, instead of asserting.
        const QByteArray path = request_.split(' ').value(1);
        request_.clear();
        paths << QString::fromLatin1(path);
        // The path is recorded before this return, so a test can tell a silent server from one
        // that was not asked.
        if (response_ == "-")
            return;
        QByteArray reply;
        // The Location has no host, so the client must resolve it against the address it asked
        // first. Its second request, for "/feed", then gets the canned response.
        if (path == "/moved")
            reply = "HTTP/1.1 302 Found\r\nLocation: /feed\r\nContent-Length: 0\r\n\r\n";
        else
            reply = response_;
        socket->write(reply);
    }

    QTcpServer server_;
    QList<QTcpSocket *> sockets_;
    QByteArray response_;
    QByteArray request_;
};

// The length counts bytes, so it also fits bodies that are not valid UTF-8. FeedServer does not
// close the socket after writing, so this length is what tells the client where the body ends.
QByteArray http(const QByteArray &body, const QByteArray &status = "200 OK",
                const QByteArray &type = "application/json")
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Runs the check on a thread of its own while this thread serves the feed.
NewVersion run_check(const QString &url, const QString &product_id, int timeout_ms, qint64 *elapsed = nullptr)
{
    // Written by the worker thread and read here only after wait(), which is why it needs no lock.
    // The flag polled in between is atomic.
    NewVersion result;
    std::atomic<bool> done{false};
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QThread> thread(QThread::create([&] {
        result = fetch_new_version(url, product_id, QStringLiteral("1.0.1.44"), timeout_ms);
        done = true;
    }));
    // qWaitFor() below processes events, and without them the server in this thread would not
    // accept or answer anything.
    thread->start();
    (void)QTest::qWaitFor([&] { return done.load(); }, 30000);
    // Needed even when the 30 seconds above have run out: the lambda works on locals of this
    // function by reference, and a QThread must not be destroyed while it runs.
    thread->wait();
    if (elapsed)
        *elapsed = timer.elapsed();
    return result;
}

// Start of the one message logged for a failed check. The tests compare this part and leave the
// cause after it open.
const QByteArray ERR = "Error with getting newest version: ";

}  // namespace

class TestNewVersion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void feed_data();
    void feed();
    void serverNeverAnswers();
    void noServer();
    void defaultTimeout();
    void labelText_data();
    void labelText();
    void windowShowsNewVersion();
    void windowWithoutProductIdAsksNobody();

private:
    // A member, so the folder lasts until the last test has run.
    QTemporaryDir home_;
};

void TestNewVersion::initTestCase()
{
    QVERIFY(home_.isValid());
    create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());
}

void TestNewVersion::feed_data()
{
    // Raw bytes rather than a QString, so that a row can carry a body that is not valid UTF-8.
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");  // beginning of the logged failure, "" for none

    // The entry of the other id has the higher version, 9.9, so a check that took the wrong entry
    // would show up in version and url.
    const QByteArray newer = R"({"36845": {"version": "1.0.2", "url": "https://dl.example/v.dmg", "update": "fixes"},
                                 "36844": {"version": "9.9", "url": "https://dl.example/v.exe", "update": ""}})";
    QTest::newRow("newer version") << http(newer) << "/feed" << true << "1.0.2" << "https://dl.example/v.dmg" << "";
    QTest::newRow("redirect followed") << http(newer) << "/moved" << true << "1.0.2" << "https://dl.example/v.dmg"
                                       << "";
    // A usable body counts even under 404. The "not JSON" row with status 500 therefore fails
    // because of its body.
    QTest::newRow("status code not examined") << http(newer, "404 Not Found") << "/feed" << true << "1.0.2"
                                              << "https://dl.example/v.dmg" << "";
    QTest::newRow("same version") << http(R"({"36845": {"version": "1.0.1.44", "url": "u", "update": 1}})") << "/feed"
                                  << false << "" << "" << "";
    // The first part already decides, 0 against 1. The "x" in the last part must not turn into a
    // logged failure.
    QTest::newRow("older version") << http(R"({"36845": {"version": "0.9.x", "url": "u", "update": 1}})") << "/feed"
                                   << false << "" << "" << "";
    // A feed without the asked id is a normal answer: nothing found and nothing logged, although
    // the other product is at 2.0.
    QTest::newRow("no member") << http(R"({"36844": {"version": "2.0", "url": "u", "update": 1}})") << "/feed"
                               << false << "" << "" << "";
    // An empty string, null and an empty object all mean that there is no news, without an error.
    // The string "1.0.2" further down is not empty and counts as a malformed entry.
    QTest::newRow("empty member") << http(R"({"36845": ""})") << "/feed" << false << "" << "" << "";
    QTest::newRow("null member") << http(R"({"36845": null})") << "/feed" << false << "" << "" << "";
    QTest::newRow("empty object member") << http(R"({"36845": {}})") << "/feed" << false << "" << "" << "";
    // The version is newer, yet an entry lacking "update" or "url" is refused as a whole and
    // logged. ERR is converted because the column holds QString and Qt Test insists on the exact
    // type.
    QTest::newRow("no update") << http(R"({"36845": {"version": "1.0.2", "url": "https://dl.example/"}})") << "/feed"
                               << false << "" << "" << QString::fromLatin1(ERR);
    QTest::newRow("no url") << http(R"({"36845": {"version": "1.0.2", "update": 1}})") << "/feed" << false << ""
                            << "" << QString::fromLatin1(ERR);
    QTest::newRow("entry not an object") << http(R"({"36845": "1.0.2"})") << "/feed" << false << "" << ""
                                         << QString::fromLatin1(ERR);
    QTest::newRow("not JSON") << http("<html><body>Server error</body></html>", "500 Internal Server Error",
                                      "text/html")
                              << "/feed" << false << "" << "" << QString::fromLatin1(ERR);
    QTest::newRow("top level not an object") << http(R"([1, 2])") << "/feed" << false << "" << ""
                                             << QString::fromLatin1(ERR);
    QTest::newRow("version as a number") << http(R"({"36845": {"version": 2, "url": "u", "update": 1}})") << "/feed"
                                         << false << "" << "" << QString::fromLatin1(ERR);
    // The literal is split after \xff because the hex escape would otherwise take in the 3.
    // Dropping the byte leaves "1.0.3"; "update" becomes empty but is still there, so the entry is
    // accepted.
    QTest::newRow("bytes that are not UTF-8 dropped")
        << http("{\"36845\": {\"version\": \"1.0.\xff" "3\", \"url\": \"https://dl.example/\", \"update\": \"\xfe\"}}")
        << "/feed" << true << "1.0.3" << "https://dl.example/" << "";
}

void TestNewVersion::feed()
{
    QFETCH(QByteArray, response);
    QFETCH(QString, path);
    QFETCH(bool, found);
    QFETCH(QString, version);
    QFETCH(QString, url);
    QFETCH(QString, error);

    FeedServer server(response);
    LogCapture log;
    const NewVersion result = run_check(server.url(path), QStringLiteral("36845"), 5000);
    // Shows that the result comes from an answer of this server; otherwise a row expecting nothing
    // found could pass without a request.
    QVERIFY(!server.paths.isEmpty());
    QCOMPARE(result.found, found);
    QCOMPARE(result.version, version);
    QCOMPARE(result.url, url);
    if (error.isEmpty()) {
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join('\n')));
    } else {
        // Exactly one error in all, and that one has the expected beginning, so a second record of
        // any kind fails the row.
        QCOMPARE(log.errors().size(), 1);
        QVERIFY2(log.errors(error).size() == 1, qPrintable(log.errors().join('\n')));
    }
}

void TestNewVersion::serverNeverAnswers()
{
    FeedServer server("-");
    LogCapture log;
    qint64 elapsed = 0;
    const NewVersion result = run_check(server.url(), QStringLiteral("36845"), 400, &elapsed);
    QVERIFY(!result.found);
    // The request did arrive, and a single time: running into the timeout does not lead to another
    // attempt.
    QCOMPARE(server.paths, QStringList{"/feed"});
    QCOMPARE(log.errors().size(), 1);
    QCOMPARE(log.errors(QString::fromLatin1(ERR)).size(), 1);
    // Far above the 400 ms asked for, to allow for a busy machine, but below the 30 seconds that
    // run_check() waits.
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
}

void TestNewVersion::noServer()
{
    // Listening and closing again yields a port number that was free a moment ago, so connecting
    // to it is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    LogCapture log;
    const NewVersion result = run_check(QStringLiteral("http://127.0.0.1:%1/software.json").arg(port),
                                        QStringLiteral("36845"), 5000);
    QVERIFY(!result.found);
    QCOMPARE(log.errors(QString::fromLatin1(ERR)).size(), 1);
}

void TestNewVersion::defaultTimeout()
{
    // Pins the constant, so that a change of the default has to be made here too.
    QCOMPARE(NEW_VERSION_TIMEOUT_MS, 6000);
}

void TestNewVersion::labelText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    QTest::newRow("https link") << "1.0.2" << "https://dl.example/v.dmg"
                                << "New version: <a href=\"https://dl.example/v.dmg\">v1.0.2</a>";
    QTest::newRow("http link") << "2" << "http://dl.example/" << "New version: <a href=\"http://dl.example/\">v2</a>";
    QTest::newRow("markup in the version escaped")
        << "1.0.2<img src=x>" << "https://dl.example/"
        << "New version: <a href=\"https://dl.example/\">v1.0.2&lt;img src=x&gt;</a>";
    // Quotes and ampersands are escaped, so the address cannot end the href attribute early: "b"
    // becomes &quot;b&quot; and &c becomes &amp;c.
    QTest::newRow("quote in the address escaped")
        << "1.0.2" << "https://dl.example/?a=\"b\"&c"
        << "New version: <a href=\"https://dl.example/?a=&quot;b&quot;&amp;c\">v1.0.2</a>";
    // For an address that is neither http nor https the version is still shown, as plain text
    // without an anchor. A relative address has no scheme and is treated alike.
    QTest::newRow("file address not linked") << "1.0.2" << "file:///etc/passwd" << "New version: v1.0.2";
    QTest::newRow("script address not linked") << "1.0.2" << "javascript:alert(1)" << "New version: v1.0.2";
    QTest::newRow("relative address not linked") << "1.0.2" << "v.dmg" << "New version: v1.0.2";
}

void TestNewVersion::labelText()
{
    QFETCH(QString, version);
    QFETCH(QString, url);
    QFETCH(QString, text);
    QCOMPARE(new_version_text(version, url), text);
}

// Puts the product id and the feed's address back when the test ends,
// whatever it checked.
auto keep_feed_settings()
{
    // Copies of both values are taken here, before the test changes them. The caller has to keep
    // the guard in a named variable, since a temporary would restore at once.
    return qScopeGuard([id = apps->productId, link = apps->link_new_version] {
        apps->productId = id;
        apps->link_new_version = link;
    });
}

void TestNewVersion::windowShowsNewVersion()
{
    FeedServer server(http(R"({"36845": {"version": "1.0.2", "url": "https://dl.example/v.dmg", "update": "x"}})"));
    // Declared before the window and so destroyed after it: the settings return only when the
    // window is gone.
    const auto restore = keep_feed_settings();
    apps->productId = QStringLiteral("36845");
    apps->link_new_version = server.url();
    // The window starts the check on its own, so id and address must be set before it is made.
    UIMain w;
    QSignalSpy spy(&w, &UIMain::signalNewVersion);
    // Still empty, so the text compared below comes from the answer and was not there from the
    // start.
    QVERIFY(parts::labNewVersion(&w)->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("1.0.2"));
    QCOMPARE(parts::labNewVersion(&w)->text(), QStringLiteral("New version: <a href=\"https://dl.example/v.dmg\">v1.0.2</a>"));
    // Makes a click on the label open the address outside the program instead of only emitting
    // linkActivated.
    QVERIFY(parts::labNewVersion(&w)->openExternalLinks());
}

void TestNewVersion::windowWithoutProductIdAsksNobody()
{
    FeedServer server(http(R"({"": {"version": "1.0.2", "url": "https://dl.example/", "update": "x"},
                               "36845": {"version": "1.0.2", "url": "https://dl.example/", "update": "x"}})"));
    const auto restore = keep_feed_settings();
    apps->productId.clear();
    // Each window gets a path of its own, so the server's list tells which of them asked.
    apps->link_new_version = server.url(QStringLiteral("/without-id"));
    UIMain without;
    // A window with an id, made after it, asks; once its answer is shown,
    // a question of the first would have come long before.
    apps->productId = QStringLiteral("36845");
    apps->link_new_version = server.url(QStringLiteral("/with-id"));
    UIMain with;
    QTRY_VERIFY_WITH_TIMEOUT(!parts::labNewVersion(&with)->text().isEmpty(), 10000);
    QCOMPARE(server.paths, QStringList{"/with-id"});
    QVERIFY(parts::labNewVersion(&without)->text().isEmpty());
}

// Creates a QApplication, which the two window tests need.
QTEST_MAIN(TestNewVersion)
#include "test_newversion.moc"
