// Settings file, folders, log records and translation lookup.
#include "common/log.h"
#include "common/product.h"
#include "common/settings.h"
#include "filefaults.h"
#include "logcapture.h"
#include "portable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <spdlog/logger.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>


namespace {

// A file that can't be opened gives a null array, which QCOMPARE treats as equal to an empty one,
// so a missing file shows up as a mismatch against the expected bytes rather than as an error
// here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Returns void because QVERIFY and QCOMPARE expand to a plain return on failure. That return
// leaves only this helper: the test is marked as failed, but its caller goes on with the next
// statement.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Whole-line form of one record.
const QRegularExpression kRecord(QStringLiteral(
    R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}\]-\[(DEBUG|WARNING|ERROR)\]-\[FILE: ([^\]]+)\]-\[FUNC: ([^\]]+)\]-\[LINE: (\d+)\]-\[MSG: (.*)\]$)"));

// Answers only in the one context that every text is looked up in.
class FakeTranslator : public QTranslator {
public:
    // A QTranslator with no file loaded counts as empty, and installTranslator reports failure for
    // an empty one. This one answers from code, so it has to say that it is not empty.
    bool isEmpty() const override { return false; }
    // A null string means "no translation here", upon which Qt falls back to the source text. Any
    // context other than "@default" therefore shows up in a test as untranslated text.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (QByteArray(context) == "@default" && QByteArray(source) == "Add")
            return QString::fromUtf8("\xe8\xbf\xbd\xe5\x8a\xa0");
        return QString();
    }
};

// The log's clock in this test: the date it says.
QDate g_today(2025, 1, 15);
// Handed to the log as a plain function that can't capture anything, which is why the date lives
// in g_today, where tests can change it while a logger exists.
QDate test_today() { return g_today; }

// Sets the date that the log's clock says until the guard goes.
auto log_date(const QDate &date)
{
    // The earlier date is copied into the guard, so nested guards unwind correctly and a test may
    // also assign g_today directly while its guard lives.
    const QDate previous = g_today;
    g_today = date;
    // The caller has to keep the result in a named variable. A discarded guard would restore the
    // date at once, before the test has used it.
    return qScopeGuard([previous] { g_today = previous; });
}

// Puts `store` in as the product's store until the guard goes.
auto use_store(Configuration *store)
{
    // Only the pointer is swapped; the guard does not own the store. Declare the guard after the
    // store, so that it is destroyed first and conf never points at a store that has gone.
    Configuration *previous = conf;
    conf = store;
    return qScopeGuard([previous] { conf = previous; });
}

// Hidden and system entries are included so that a leftover temporary file with a dot name can't
// slip past a test. Sorting by name lets the result be compared with a fixed list.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}


}  // namespace

// The slots share one logger and one log file for the whole run. A test that checks records
// therefore notes the line count first and looks only at what came after it, so it does not depend
// on which tests ran before.
class TestProduct : public QObject {
    Q_OBJECT

private:
    QTemporaryDir logDir_;
    // Set in initTestCase once the logger has made the file; logLines and recordFormat read it.
    QString logFile_;

    // Gives every record written so far. Callers take the size before their action and mid() from
    // that size afterwards to get just their own records.
    QStringList logLines() const
    {
        // The file is read through a separate handle, so records still held in the logger's buffer
        // would be missed without the flush.
        logger->flush();
        // (Records end in CR LF on Windows.)
        const QString text = lf_lines(QString::fromUtf8(readAll(logFile_)));
        // The text ends with a line end, which would give an empty last piece; skipping it makes
        // the list size equal the number of lines.
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(logDir_.isValid());
        // The clock goes in before the logger is made, because the date decides the file name: 15
        // January 2025 gives Vellumark2025.01.log, the name expected below.
        set_log_clock(test_today);
        logger = create_logger(QStringLiteral("Vellumark"), logDir_.path());
        logFile_ = QDir(logDir_.path()).filePath(QStringLiteral("Vellumark2025.01.log"));
        QVERIFY(QFileInfo::exists(logFile_));
    }

    // Runs once after the last test, so test_today serves as the log's clock throughout all of
    // them.
    void cleanupTestCase() { set_log_clock(nullptr); }

    void logFileName_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("name");
        // The day plays no part in the name: the 31st here and the 1st in the next row leave only
        // year and month.
        QTest::newRow("January") << QDate(2025, 1, 31) << "Vellumark2025.01.log";
        QTest::newRow("December") << QDate(2024, 12, 1) << "Vellumark2024.12.log";
        // The year is padded to four digits and the month to two, so year 987, month 6 becomes
        // 0987.06.
        QTest::newRow("four-digit year") << QDate(987, 6, 30) << "Vellumark0987.06.log";
    }

    void logFileName()
    {
        QFETCH(QDate, date);
        QFETCH(QString, name);
        // The guard restores the date even when the comparison below fails and returns early, so
        // one failing row can't shift the date for the next.
        const auto restore = log_date(date);
        QCOMPARE(log_file_name(QStringLiteral("Vellumark")), name);
    }

    // One file per month: a logger keeps the file of the month in which it
    // was made, also once its clock has passed into the next month; a
    // logger made in the new month (the next start) writes the new file.
    void logFilePerMonth()
    {
        QTemporaryDir dir;
        auto restore = log_date(QDate(2025, 1, 31));
        auto started = create_logger(QStringLiteral("Vellumark"), dir.path());
        started->debug("last day of January");
        // Changes the date directly; the guard above still puts back the date from before the
        // test, not 31 January.
        g_today = QDate(2025, 2, 1);
        started->debug("past midnight");
        auto next = create_logger(QStringLiteral("Vellumark"), dir.path());
        next->debug("first start in February");
        // Both loggers are flushed before either file is read, as each may still hold its records
        // in memory.
        started->flush();
        next->flush();

        QCOMPARE(entries(dir.path()), (QStringList{"Vellumark2025.01.log", "Vellumark2025.02.log"}));
        const QByteArray january = readAll(dir.filePath(QStringLiteral("Vellumark2025.01.log")));
        const QByteArray february = readAll(dir.filePath(QStringLiteral("Vellumark2025.02.log")));
        QVERIFY(january.contains("[MSG: last day of January]"));
        QVERIFY(january.contains("[MSG: past midnight]"));
        QVERIFY(!january.contains("February"));
        // One line end means one record: "past midnight" must not have reached the February file,
        // although the clock already said February when it was logged.
        QCOMPARE(february.count('\n'), 1);
        QVERIFY(february.contains("[MSG: first start in February]"));
    }

    // Each row gives the file before the store is made, the default for outputpath, the exact
    // bytes afterwards, the text that conf_text returns, and whether loading must log an error.
    void settingsFile_data()
    {
        QTest::addColumn<QByteArray>("before");  // null: no file
        QTest::addColumn<QString>("defaultOutput");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("outputRead");
        QTest::addColumn<bool>("loadError");

        // The null array means that no file is written beforehand, so the store has to create it
        // from the defaults alone.
        QTest::newRow("first start") << QByteArray() << QStringLiteral("/home/u/TallowmereVellumark")
                                     << QByteArray(R"({"app_language": "", "outputpath": "/home/u/TallowmereVellumark"})")
                                     << QStringLiteral("/home/u/TallowmereVellumark") << false;
        QTest::newRow("non-ascii and astral")
            << QByteArray(R"({"app_language": "language_ja", "outputpath": "/home/u/B\u00fccher/\u6f2b\u753b/\ud83d\ude00"})")
            << QStringLiteral("/d")
            << QByteArray(R"({"app_language": "language_ja", "outputpath": "/home/u/B\u00fccher/\u6f2b\u753b/\ud83d\ude00"})")
            << QString::fromUtf8("/home/u/B\xc3\xbc" "cher/\xe6\xbc\xab\xe7\x94\xbb/\xf0\x9f\x98\x80") << false;
        // Raw UTF-8 is accepted on reading but escaped on writing. The missing app_language is
        // filled in from the defaults.
        QTest::newRow("raw utf-8 becomes escapes")
            << QByteArray("{\"outputpath\": \"/m/\xe6\xbc\xab\"}") << QStringLiteral("/d")
            << QByteArray(R"({"app_language": "", "outputpath": "/m/\u6f2b"})")
            << QString::fromUtf8("/m/\xe6\xbc\xab") << false;
        // The raw string holds two backslashes for each one in the path, as JSON requires. The
        // input has outputpath first, yet the written file has app_language first.
        QTest::newRow("windows backslashes doubled")
            << QByteArray(R"({"outputpath": "C:\\Users\\u\\Out", "app_language": ""})") << QStringLiteral("/d")
            << QByteArray(R"({"app_language": "", "outputpath": "C:\\Users\\u\\Out"})")
            << QStringLiteral("C:\\Users\\u\\Out") << false;
        // Only keys that occur in the defaults survive; old_key and theme have no default and
        // vanish when the file is rewritten.
        QTest::newRow("extra keys dropped")
            << QByteArray(R"({"old_key": [1, 2], "outputpath": "/a", "theme": "dark"})") << QStringLiteral("/d")
            << QByteArray(R"({"app_language": "", "outputpath": "/a"})") << QStringLiteral("/a") << false;
        // The number stays in the file untouched, but conf_text can't use it as text and returns
        // the fallback "/d". This is not a load error, so nothing is logged.
        QTest::newRow("known key of another type kept")
            << QByteArray(R"({"app_language": "", "outputpath": 5})") << QStringLiteral("/d")
            << QByteArray(R"({"app_language": "", "outputpath": 5})") << QStringLiteral("/d") << false;
        // The structure is kept but the spacing is normalised: a space follows each colon and
        // comma, at nested levels too.
        QTest::newRow("nested value kept")
            << QByteArray(R"({"outputpath": {"a":[true,null,1.5]}})") << QStringLiteral("/d")
            << QByteArray(R"({"app_language": "", "outputpath": {"a": [true, null, 1.5]}})") << QStringLiteral("/d") << false;
        // The input breaks off after the comma. Nothing is salvaged from it: "/a" is lost, the
        // file is rewritten from the defaults and one error is logged.
        QTest::newRow("invalid json") << QByteArray(R"({"outputpath": "/a",)") << QStringLiteral("/d")
                                      << QByteArray(R"({"app_language": "", "outputpath": "/d"})") << QStringLiteral("/d")
                                      << true;
        // This is valid JSON, but an array has no keys to look up, so it is treated like
        // unreadable input.
        QTest::newRow("top level not an object") << QByteArray(R"(["/a"])") << QStringLiteral("/d")
                                                 << QByteArray(R"({"app_language": "", "outputpath": "/d"})")
                                                 << QStringLiteral("/d") << true;
        QTest::newRow("byte-order mark skipped")
            << QByteArray("\xEF\xBB\xBF{\"outputpath\": \"/kept\"}") << QStringLiteral("/d")
            << QByteArray(R"({"app_language": "", "outputpath": "/kept"})") << QStringLiteral("/kept") << false;
        QTest::newRow("control characters")
            << QByteArray(R"({"outputpath": "/a\tb\u0001\u007f"})") << QStringLiteral("/d")
            << QByteArray(R"({"outputpath": "/a\tb\u0001\u007f"})").replace("{", R"({"app_language": "", )")
            << QStringLiteral("/a\tb\x01\x7f") << false;
    }

    void settingsFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, defaultOutput);
        QFETCH(QByteArray, after);
        QFETCH(QString, outputRead);
        QFETCH(bool, loadError);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config"));
        // Tests for null, not for empty: a null array stands for "no file", whereas an empty one
        // would create a file of zero bytes.
        if (!before.isNull())
            writeAll(path, before);
        // Counted just before the store is made, since its constructor is what loads the file and
        // may log.
        const int linesBefore = logLines().size();

        // Making the store both loads and rewrites the file, so the bytes can be checked next
        // without a call to save().
        Configuration store(path, {{QStringLiteral("app_language"), QString()},
                                   {QStringLiteral("outputpath"), defaultOutput}});
        QCOMPARE(readAll(path), after);

        {
            const auto restore = use_store(&store);
            QCOMPARE(conf_text(QStringLiteral("outputpath"), defaultOutput), outputRead);
        }

        const QStringList newLines = logLines().mid(linesBefore);
        if (loadError) {
            QCOMPARE(newLines.size(), 1);
            const auto m = kRecord.match(newLines.first());
            QVERIFY(m.hasMatch());
            QCOMPARE(m.captured(1), QStringLiteral("ERROR"));
            QVERIFY2(m.captured(5).startsWith(QStringLiteral("Failed to load configuration: ")), qPrintable(newLines.first()));
            // The message has to be longer than its prefix, so that a reason follows it.
            QVERIFY(m.captured(5).size() > QStringLiteral("Failed to load configuration: ").size());
        } else {
            QCOMPARE(newLines, QStringList());
        }
    }

    // A number in the settings file is written as the shortest text that
    // reads back as the same double, in the shorter of the decimal and the
    // exponent forms (decimal on a tie), whole numbers below 2^53 without
    // a fraction: the bytes the file has always had for these values.
    void settingsNumbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole") << 5.0 << QByteArray("5");
        QTest::newRow("negative whole") << -42.0 << QByteArray("-42");
        // The sign of zero is dropped. The read-back check still passes because 0 == -0.0 holds
        // for doubles.
        QTest::newRow("negative zero") << -0.0 << QByteArray("0");
        QTest::newRow("a tenth") << 0.1 << QByteArray("0.1");
        QTest::newRow("half") << 0.5 << QByteArray("0.5");
        QTest::newRow("negative") << -2.5 << QByteArray("-2.5");
        QTest::newRow("a third") << 1.0 / 3 << QByteArray("0.3333333333333333");
        QTest::newRow("minus two thirds") << -2.0 / 3 << QByteArray("-0.6666666666666666");
        // The sum is not the double nearest to 0.3, so it takes 17 digits to tell the two apart.
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
        QTest::newRow("4.35") << 4.35 << QByteArray("4.35");
        QTest::newRow("0.001") << 0.001 << QByteArray("0.001");
        // "1e-04" has five characters against six for "0.0001". The exponent has at least two
        // digits, which counts towards the length.
        QTest::newRow("1e-4, shorter with its exponent") << 0.0001 << QByteArray("1e-04");
        // A tie: "0.000123" and "1.23e-04" both have eight characters, so the decimal form is
        // used.
        QTest::newRow("0.000123") << 0.000123 << QByteArray("0.000123");
        QTest::newRow("1e-7") << 1e-7 << QByteArray("1e-07");
        QTest::newRow("1.5e-7") << 1.5e-7 << QByteArray("1.5e-07");
        QTest::newRow("-1e-300") << -1e-300 << QByteArray("-1e-300");
        QTest::newRow("smallest normal") << 2.2250738585072014e-308 << QByteArray("2.2250738585072014e-308");
        QTest::newRow("smallest subnormal") << 5e-324 << QByteArray("5e-324");
        QTest::newRow("fraction") << 123456.789 << QByteArray("123456.789");
        QTest::newRow("100.5") << 100.5 << QByteArray("100.5");
        QTest::newRow("large with a half") << 1e15 + 0.5 << QByteArray("1000000000000000.5");
        // Doubles of this size are 0.25 apart and the stored value ends in 456.75. One decimal,
        // .8, is already enough to read back as it.
        QTest::newRow("17 digits") << 1234567890123456.8 << QByteArray("1234567890123456.8");
        // The largest double that has a fraction; from 2^52 upwards all doubles are whole numbers.
        QTest::newRow("2^52 - 0.5") << 4503599627370495.5 << QByteArray("4503599627370495.5");
        // No longer below 2^53, so the length rule decides: 16 characters in decimal against 21
        // for 9.007199254740994e+15.
        QTest::newRow("2^53 + 2, decimal") << 9007199254740994.0 << QByteArray("9007199254740994");
        QTest::newRow("-(2^53 + 2)") << -9007199254740994.0 << QByteArray("-9007199254740994");
        QTest::newRow("2^54") << 18014398509481984.0 << QByteArray("18014398509481984");
        // Here the exponent form wins, with 5 characters against 17 for the decimal digits.
        QTest::newRow("1e16") << 1e16 << QByteArray("1e+16");
        QTest::newRow("1.25e20") << 1.25e20 << QByteArray("1.25e+20");
        QTest::newRow("1e21") << 1e21 << QByteArray("1e+21");
        // 1e23 has no exact double. Printing 17 digits would give 9.9999999999999992e+22, but
        // "1e+23" is the shortest text that reads back as the same value.
        QTest::newRow("1e23") << 1e23 << QByteArray("1e+23");
        QTest::newRow("6.02214076e23") << 6.02214076e23 << QByteArray("6.02214076e+23");
        QTest::newRow("1e100") << 1e100 << QByteArray("1e+100");
        QTest::newRow("largest") << 1.7976931348623157e308 << QByteArray("1.7976931348623157e+308");
        // JSON has no notation for infinity, so null is written.
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("null");
    }

    void settingsNumbers()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        const QByteArray written = Configuration::serialize({{QStringLiteral("n"), value}});
        QCOMPARE(written, QByteArray("{\"n\": " + text + "}"));
        // The text is null here, so there is no number to read back and compare.
        if (!std::isfinite(value))
            return;
        // It reads back as the same number.
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(written, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Read with Qt's own JSON parser, so the check does not rest on the store's loading code.
        const double read = doc.object().value(QStringLiteral("n")).toDouble();
        // (QCOMPARE would compare doubles only roughly.)
        QVERIFY2(read == value, QByteArray::number(read, 'g', 17).constData());
    }

    // There is no call to save(): set() alone has to bring the new value to the file, replacing
    // the one that the constructor wrote with "/d".
    void writeSavesAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config"));
        Configuration store(path, {{QStringLiteral("app_language"), QString()}, {QStringLiteral("outputpath"), QStringLiteral("/d")}});
        store.set(QStringLiteral("outputpath"), QString::fromUtf8("/n\xc3\xa9w"));
        QCOMPARE(readAll(path), QByteArray(R"({"app_language": "", "outputpath": "/n\u00e9w"})"));
        QCOMPARE(store.value(QStringLiteral("outputpath")).toString(), QString::fromUtf8("/n\xc3\xa9w"));
        // Nothing but the settings file is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config")});
    }

    void failedSaveKeepsValue()
    {
        QTemporaryDir dir;
        // The folder "missing" does not exist and the store does not create it, so both saves fail
        // until the test makes the folder.
        const QString path = dir.filePath(QStringLiteral("missing/config"));
        const int linesBefore = logLines().size();
        Configuration store(path, {{QStringLiteral("app_language"), QString()}, {QStringLiteral("outputpath"), QStringLiteral("/d")}});
        store.set(QStringLiteral("outputpath"), QStringLiteral("/new"));
        QCOMPARE(store.value(QStringLiteral("outputpath")).toString(), QStringLiteral("/new"));
        const QStringList newLines = logLines().mid(linesBefore);
        QCOMPARE(newLines.size(), 2);  // the save at construction and the one after set
        for (const QString &line : newLines)
            QVERIFY2(kRecord.match(line).captured(5).startsWith(QStringLiteral("Failed to write configuration: ")), qPrintable(line));
        // Once the folder exists, the next save brings the value to the file.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("missing"))));
        // The store writes what it holds in memory, so "/new" reaches the file although the set()
        // that brought it could not save it.
        QVERIFY(store.save());
        QCOMPARE(readAll(path), QByteArray(R"({"app_language": "", "outputpath": "/new"})"));
    }

    // A save that fails leaves the settings file of the last good save as
    // it was, and nothing else beside it; the value stays in memory.
    void failedSaveKeepsEarlierFile_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("settings file is a folder") << "folder";
        QTest::newRow("disk full") << "full";
    }

    void failedSaveKeepsEarlierFile()
    {
#ifndef __linux__
        QSKIP("the failing disks are made with Linux calls");
#else
        QFETCH(QString, disk);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("conf"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("config"));
        const Configuration::Entries defaults{{QStringLiteral("app_language"), QString()},
                                              {QStringLiteral("outputpath"), QStringLiteral("/d")}};
        // 205 characters, so that the new file is certain to be larger than the earlier one: 243
        // bytes against 46. The "full" case depends on that difference.
        const QString longer = QStringLiteral("/new/") + QString(200, QLatin1Char('x'));
        // Set up before any store, so that a failed save in a constructor is captured as well.
        LogCapture log;

        if (disk == QLatin1String("folder")) {
            // A folder with something in it occupies the settings file's path. The entry "inside"
            // lets the test see that the folder's content survives the failed saves.
            QVERIFY(QDir().mkpath(QDir(path).filePath(QStringLiteral("inside"))));
            Configuration store(path, defaults);
            store.set(QStringLiteral("outputpath"), longer);
            QCOMPARE(store.value(QStringLiteral("outputpath")).toString(), longer);
            QVERIFY(QFileInfo(path).isDir());
            QCOMPARE(entries(path), QStringList{"inside"});
        } else {
            // The disk still works at this point. Both the constructor and the first set() save
            // normally, which gives the good file that must survive.
            Configuration store(path, defaults);
            store.set(QStringLiteral("outputpath"), QStringLiteral("/earlier"));
            const QByteArray earlier = readAll(path);
            QCOMPARE(earlier, QByteArray(R"({"app_language": "", "outputpath": "/earlier"})"));
            {
                // Pointers, because each object is wanted for just one kind of disk yet must live
                // until the end of this block. The file and folder are checked after the block,
                // when neither is in force any more.
                std::unique_ptr<PermissionsCount> no_override;
                std::unique_ptr<FileSizeLimit> limit;
                // Made before the permissions are taken away, so that it also runs when QVERIFY or
                // QSKIP returns early. Without write permission on the folder, QTemporaryDir could
                // not delete the file in it.
                const auto writable = qScopeGuard([&folder] {
                    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                });
                if (disk == QLatin1String("read-only")) {
                    // Without the write bit no entry can be created, renamed or removed in the
                    // folder, though files in it can still be read.
                    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
                    no_override = std::make_unique<PermissionsCount>();
                    // Permission bits don't bind every user; root, for one, normally bypasses
                    // them. If the probe can still be created, the save would not fail either, so
                    // the row is skipped instead of giving a false result.
                    QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
                    if (probe.open(QIODevice::WriteOnly)) {
                        probe.remove();
                        QSKIP("this user writes into a read-only folder, and may not give that up");
                    }
                } else {
                    // The limit is the size of the earlier file, 46 bytes, so a file with the
                    // longer value can't be written in full.
                    limit = std::make_unique<FileSizeLimit>(earlier.size());
                }
                store.set(QStringLiteral("outputpath"), longer);
            }
            QCOMPARE(store.value(QStringLiteral("outputpath")).toString(), longer);
            QCOMPARE(readAll(path), earlier);
            QCOMPARE(entries(folder), QStringList{"config"});
        }
        // With a folder in the way, the save in the constructor and the one in set() both fail,
        // which makes two. In the other cases the first two saves succeed and just the last one
        // fails.
        QCOMPARE(log.errors(QStringLiteral("Failed to write configuration: ")).size(), disk == "folder" ? 2 : 1);
#endif
    }

    void foldersMade()
    {
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString confRoot = dir.filePath(QStringLiteral("appdata"));
        // A plain file stands where the output folder belongs.
        QVERIFY(QDir().mkpath(home));
        // The checks below expect a folder at this same path, so the product has to replace the
        // file rather than give up on it.
        writeAll(home + QStringLiteral("/TallowmereVellumark"), "not a folder");

        Vellumark product(home, confRoot);
        // The product's paths may use the platform's own separators, so they are converted to "/"
        // before the comparison.
        QCOMPARE(QDir::fromNativeSeparators(product.confpath), confRoot + QStringLiteral("/.TallowmereVellumark"));
        QCOMPARE(QDir::fromNativeSeparators(product.outputpath), home + QStringLiteral("/TallowmereVellumark"));
        QCOMPARE(QDir::fromNativeSeparators(product.conf_file), confRoot + QStringLiteral("/.TallowmereVellumark/config"));
        QCOMPARE(QDir::fromNativeSeparators(product.coverpath), confRoot + QStringLiteral("/.TallowmereVellumark/cover"));
        QVERIFY(QFileInfo(product.confpath).isDir());
        QVERIFY(QFileInfo(product.outputpath).isDir());
        QVERIFY(QFileInfo(product.coverpath).isDir());
    }

    // The configuration folder comes first. When it can't be made, the output and cover folders
    // are not attempted, and not even home appears, although nothing stands in its way.
    void folderFailureStopsTheRest()
    {
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("home"));
        // The configuration root lies below a plain file: its folder cannot be made.
        writeAll(dir.filePath(QStringLiteral("blocker")), "x");
        const QString confRoot = dir.filePath(QStringLiteral("blocker/appdata"));

        Vellumark product(home, confRoot);
        QVERIFY(!QFileInfo::exists(product.confpath));
        QVERIFY(!QFileInfo::exists(product.outputpath));
        QVERIFY(!QFileInfo::exists(home));
        QVERIFY(!QFileInfo::exists(product.coverpath));
    }

    void productIdentity()
    {
        QTemporaryDir dir;
        Vellumark product(dir.path(), dir.path());
        QCOMPARE(product.title, QStringLiteral("Tallowmere Vellumark v1.0.1.44"));
        QCOMPARE(product.icon, QStringLiteral(":/images/product.ico"));
        QCOMPARE(product.input_exts, (QStringList{QStringLiteral(".epub"), QStringLiteral(".cbz"), QStringLiteral(".cbr"),
                                                  QStringLiteral(".cb7"), QStringLiteral(".cbt")}));
        // The filter lists the same five extensions as input_exts, in the same order, so adding a
        // format means changing both expectations.
        QCOMPARE(product.filter_add, QStringLiteral("Epub Books and Comic Archives(*.epub *.cbz *.cbr *.cb7 *.cbt)"));
        QCOMPARE(product.productUrl, product.website + QStringLiteral("vellumark.html"));
        QVERIFY(product.link_new_version.endsWith(QStringLiteral("/software.json")));
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
        QCOMPARE(product.productId, QString());
#endif
    }

    void recordFormat()
    {
        const int linesBefore = logLines().size();
        // Holds the line number of the LOG_DEBUG call directly below. The three log calls must
        // stay on consecutive lines right after this one, with nothing in between, because the
        // checks expect line, line + 1 and line + 2.
        const int line = __LINE__ + 1;
        LOG_DEBUG(QString::fromUtf8("Program start. \xe6\xbc\xab"));
        LOG_ERROR(QStringLiteral("Failed to do it: because"));
        LOG_WARN(QStringLiteral("Picture p.jpg ends before its end marker; copied as it is"));
        const QStringList lines = logLines().mid(linesBefore);
        QCOMPARE(lines.size(), 3);
        const auto m = kRecord.match(lines.at(0));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(0)));
        QCOMPARE(m.captured(1), QStringLiteral("DEBUG"));
        // The record carries the bare file name without its folder, and below it the function name
        // without class or parameters.
        QCOMPARE(m.captured(2), QStringLiteral("test_product.cpp"));
        QCOMPARE(m.captured(3), QStringLiteral("recordFormat"));
        QCOMPARE(m.captured(4).toInt(), line);
        QCOMPARE(m.captured(5), QString::fromUtf8("Program start. \xe6\xbc\xab"));
        const auto e = kRecord.match(lines.at(1));
        QVERIFY2(e.hasMatch(), qPrintable(lines.at(1)));
        QCOMPARE(e.captured(1), QStringLiteral("ERROR"));
        QCOMPARE(e.captured(4).toInt(), line + 1);
        const auto w = kRecord.match(lines.at(2));
        QVERIFY2(w.hasMatch(), qPrintable(lines.at(2)));
        QCOMPARE(w.captured(1), QStringLiteral("WARNING"));
        QCOMPARE(w.captured(3), QStringLiteral("recordFormat"));
        QCOMPARE(w.captured(4).toInt(), line + 2);
        QCOMPARE(w.captured(5), QStringLiteral("Picture p.jpg ends before its end marker; copied as it is"));
        // The platform's line ends: CR LF on Windows, LF elsewhere.
        const QByteArray bytes = readAll(logFile_);
#if defined(Q_OS_WIN)
        // The two counts together show that every LF has a CR before it and that no CR stands
        // alone.
        QCOMPARE(bytes.count('\r'), bytes.count('\n'));
        QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
#else
        QVERIFY(!bytes.contains('\r'));
#endif
    }

    // Two checks work together: every line must match the whole record pattern, which torn or
    // mixed lines would not, and the messages must all differ, so no record is lost or written
    // twice.
    void recordsFromThreadsNeverInterleave()
    {
        const int linesBefore = logLines().size();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Takes t by value, since the loop goes on changing it while the threads run.
            threads.emplace_back([t] {
                for (int i = 0; i < 1000; ++i)
                    LOG_DEBUG(QStringLiteral("thread %1 record %2 ").arg(t).arg(i) + QString(40, QLatin1Char('x')));
            });
        }
        // All threads must have finished before the file is read, or records would still be
        // arriving.
        for (auto &th : threads)
            th.join();
        const QStringList lines = logLines().mid(linesBefore);
        QCOMPARE(lines.size(), 4000);
        QSet<QString> seen;
        for (const QString &l : lines) {
            const auto m = kRecord.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l));
            seen.insert(m.captured(5));
        }
        // Thread and record number make each message unique: 4 threads times 1000 records give
        // 4000 different texts.
        QCOMPARE(seen.size(), 4000);
    }

    void logFileUnavailable()
    {
        QTemporaryDir dir;
        writeAll(dir.filePath(QStringLiteral("blocker")), "x");
        // The folder cannot exist; the logger still works through standard error.
        auto l = create_logger(QStringLiteral("Vellumark"), dir.filePath(QStringLiteral("blocker/logs")));
        QVERIFY(l);
        // Just one sink is left, as no file could be opened for a second.
        QCOMPARE(l->sinks().size(), size_t(1));
        l->debug("still fine");
    }

    void translation_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("english keeps the source") << QStringLiteral("language_en") << QStringLiteral("Add");
        // An empty app_language stands for the system's language and still goes through the
        // installed translator; only language_en bypasses it.
        QTest::newRow("system language translates") << QString() << QString::fromUtf8("\xe8\xbf\xbd\xe5\x8a\xa0");
        QTest::newRow("japanese translates") << QStringLiteral("language_ja") << QString::fromUtf8("\xe8\xbf\xbd\xe5\x8a\xa0");
    }

    void translation()
    {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // No settings file exists yet, so the row's language takes effect as the default value.
        Configuration store(dir.filePath(QStringLiteral("config")),
                            {{QStringLiteral("app_language"), language}, {QStringLiteral("outputpath"), QStringLiteral("/d")}});
        FakeTranslator translator;  // removes itself when it goes
        QCoreApplication::installTranslator(&translator);
        // Declared last, so it is destroyed first: conf is put back before the translator and the
        // store go.
        const auto restore = use_store(&store);
        // The leading :: is needed. Inside a QObject class a plain tr would be the static member
        // of QObject, which looks texts up under the class name.
        QCOMPARE(::tr("Add"), expected);
        // The call names "uiMain", but FakeTranslator answers only for "@default". A translated
        // result therefore shows that the name given here is not the context used for the lookup.
        QCOMPARE(tr_ui("uiMain", "Add", nullptr), expected);
        // The translator has no entry for this text, so the source comes back whatever the
        // language.
        QCOMPARE(::tr("Open"), QStringLiteral("Open"));
    }
};

// Starts a QCoreApplication without a GUI, which is enough for installTranslator. The moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestProduct)
#include "test_product.moc"
