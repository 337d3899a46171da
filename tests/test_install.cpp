// Installing into a fresh prefix gives a program that starts from any
// working folder with its translations, and valid desktop files.
#include "common/book_kinds.h"
#include "common/log.h"
#include "common/product.h"
#include "epubbuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs a program to its end; returns its exit code, or -1 when it could not
// run, with its output in `output`.
int run(const QString &program, const QStringList &args, QByteArray *output, int timeout_ms = 300000)
{
    QProcess p;
    // Error output is merged in, so the validators' complaints reach the caller whichever stream
    // they use.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // waitForFinished() is false when the program did not start as well as when the time runs out,
    // and a crash shows only in exitStatus(). After a timeout the process is still running here,
    // and the destructor of `p` kills it.
    if (!p.waitForFinished(timeout_ms) || p.exitStatus() != QProcess::NormalExit) {
        *output = p.readAll() + p.errorString().toUtf8();
        return -1;
    }
    *output = p.readAll();
    return p.exitCode();
}

}  // namespace

// QtTest runs initTestCase() first, and skips the other slots if it fails. They all look at the
// one tree it installed, and write only into temporary folders of their own, so they do not depend
// on each other's order.
class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void desktopFileValid();
    void metainfoValid();
    void startsInJapaneseFromAnotherFolder();
    void installedConverterFindsItsModule();

private:
    // Lives as long as the test object, which keeps the installed tree in place for every slot;
    // its destructor deletes the tree.
    QTemporaryDir prefix_;
};

// Installs the build tree into `prefix_` with CMake's own install step. That step does not build,
// so the targets must be built before this test runs.
void TestInstall::initTestCase()
{
    QVERIFY(prefix_.isValid());
    QByteArray out;
    const int rc = run(QStringLiteral(VM_CMAKE),
                       {QStringLiteral("--install"), QStringLiteral(VM_BINARY_DIR), QStringLiteral("--prefix"),
                        prefix_.path()},
                       &out);
    QVERIFY2(rc == 0, out.constData());
}

// Each row is a path relative to the prefix, and QtTest calls installedFiles() once for each. A
// newly installed file needs only a new row.
void TestInstall::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("program") << "bin/vellumark";
    QTest::newRow("converter") << "bin/vellumark-convert";
    QTest::newRow("translation") << "share/vellumark/translator/language_ja.qm";
    QTest::newRow("desktop entry") << "share/applications/vellumark.desktop";
    QTest::newRow("metainfo") << "share/metainfo/example.tallowmere.vellumark.metainfo.xml";
    QTest::newRow("small icon") << "share/icons/hicolor/16x16/apps/vellumark.png";
    QTest::newRow("large icon") << "share/icons/hicolor/256x256/apps/vellumark.png";
    QTest::newRow("manual page") << "share/man/man1/vellumark.1.gz";
    QTest::newRow("converter's manual page") << "share/man/man1/vellumark-convert.1.gz";
    QTest::newRow("copyright") << "share/doc/vellumark/copyright";
    QTest::newRow("changelog") << "share/doc/vellumark/changelog.gz";
}

void TestInstall::installedFiles()
{
    QFETCH(QString, path);
    QVERIFY2(QFileInfo(prefix_.filePath(path)).isFile(), qPrintable(path));
    if (path.endsWith(QLatin1String(".png"))) {
        // Sections count from 0, so "share/icons/hicolor/16x16/apps/vellumark.png" gives "16x16".
        // The icon must really have the size its folder promises; one that cannot be read has no
        // width or height, gives "0x0" and fails too.
        const QString size = path.section(QLatin1Char('/'), 3, 3);
        QImage icon(prefix_.filePath(path));
        QCOMPARE(QStringLiteral("%1x%2").arg(icon.width()).arg(icon.height()), size);
    }
}

void TestInstall::desktopFileValid()
{
    const QString file = prefix_.filePath(QStringLiteral("share/applications/vellumark.desktop"));
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!tool.isEmpty(), "desktop-file-validate is missing (scripts/install-deps.sh installs it)");
    QByteArray out;
    // The validator can print warnings and hints and still exit with 0, so its output must be
    // empty as well.
    QVERIFY2(run(tool, {file}, &out) == 0 && out.trimmed().isEmpty(), out.constData());

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Searching a list of lines compares whole lines: another order of the media types, or one
    // more of them, fails the checks below.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("Exec=vellumark %F")));
    // EPUB books and the four kinds of comic archives.
    QVERIFY(lines.contains(QStringLiteral("MimeType=application/epub+zip;application/vnd.comicbook+zip;"
                                          "application/vnd.comicbook-rar;application/x-cb7;application/x-cbt;")));
    QVERIFY(lines.contains(QStringLiteral("Icon=vellumark")));
    // The "=" directly after the key keeps "Comment[ja]=" from passing for the untranslated entry.
    QVERIFY(!lines.filter(QRegularExpression(QStringLiteral("^Comment="))).isEmpty());
    QVERIFY(!lines.filter(QRegularExpression(QStringLiteral("^Comment\\[ja\\]="))).isEmpty());

    // The desktop's search finds the program by these words, in English and
    // in Japanese.
    const auto keywords = [&lines](const QString &key) {
        // The key is escaped because the brackets of "Keywords[ja]" would otherwise be read as a
        // character class.
        const QStringList found = lines.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(key) + QLatin1Char('=')));
        // Takes all after the first "=", so "Keywords=PDF;comic;" gives "PDF", "comic" and an
        // empty last item. A missing line gives an empty list, and the first word looked up then
        // fails.
        return found.isEmpty() ? QStringList() : found.first().section(QLatin1Char('='), 1).split(QLatin1Char(';'));
    };
    for (const QString &word : {QStringLiteral("PDF"), QStringLiteral("comic"), QStringLiteral("manga"), QStringLiteral("EPUB")})
        QVERIFY2(keywords(QStringLiteral("Keywords")).contains(word), qPrintable(word));
    for (const QString &word : {QStringLiteral("PDF"), QStringLiteral("EPUB"), QStringLiteral("マンガ"), QStringLiteral("コミック")})
        QVERIFY2(keywords(QStringLiteral("Keywords[ja]")).contains(word), qPrintable(word));
}

void TestInstall::metainfoValid()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    QVERIFY2(!tool.isEmpty(), "appstreamcli is missing (scripts/install-deps.sh installs it)");
    QByteArray out;
    // --no-net lets the check work offline. --pedantic also prints the mildest notes, which the
    // end of this test goes through.
    const int rc = run(tool,
                       {QStringLiteral("validate"), QStringLiteral("--pedantic"), QStringLiteral("--no-net"),
                        prefix_.filePath(QStringLiteral("share/metainfo/example.tallowmere.vellumark.metainfo.xml"))},
                       &out);
    QVERIFY2(rc == 0, out.constData());
    // The comic archives' media types, as the program takes them.
    QFile f(prefix_.filePath(QStringLiteral("share/metainfo/example.tallowmere.vellumark.metainfo.xml")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString metainfo = QString::fromUtf8(f.readAll());
    // The list comes from the shared code, so a type added there must be added to the metainfo
    // too.
    for (const QString &type : comic_media_types())
        QVERIFY2(metainfo.contains("<mediatype>" + type + "</mediatype>"), qPrintable(type));
    // Not even a pedantic note, but one: the validator does not take the
    // reserved top-level domain "example" of the default website for one.
    const QStringList notes = QString::fromUtf8(out).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^[EWIP]: ")));
    for (const QString &note : notes)
        QVERIFY2(note.contains(QLatin1String(": cid-maybe-not-rdns example.")), qPrintable(QString::fromUtf8(out)));
}

void TestInstall::startsInJapaneseFromAnotherFolder()
{
    // Two separate folders: HOME holds the settings and the log, and the working folder stays
    // empty, so no translation can be found through it. Both are declared before `program`, so
    // they are deleted after its process has ended, even when a check returns early.
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    QVERIFY(home.isValid() && elsewhere.isValid());
    const QString confdir = home.filePath(QStringLiteral(".TallowmereVellumark"));
    QVERIFY(QDir().mkpath(confdir));
    {
        // The block closes the file, and so writes it out, before the program starts and reads it.
        QFile config(QDir(confdir).filePath(QStringLiteral("config")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(R"({"app_language": "language_ja", "outputpath": ""})");
    }
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    // The offscreen platform lets the window program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(elsewhere.path());
    program.start(prefix_.filePath(QStringLiteral("bin/vellumark")), QStringList());
    QVERIFY(program.waitForStarted());

    // The month's log file: "Vellumark", the year, ".", the month, ".log".
    const QRegularExpression month_log(QStringLiteral(R"(^Vellumark\d{4}\.\d{2}\.log$)"));
    const QString expected = QStringLiteral("Language: language_ja, translation file: ") +
                             QDir::cleanPath(prefix_.filePath(QStringLiteral("share/vellumark/translator/language_ja.qm")));
    QString text;
    // The macro calls the lambda again and again for up to 20 seconds, as the log appears only
    // some time after the start. It waits for any translation line, not the expected one, so a
    // wrong path fails at once in the last check, with the log's text shown.
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            const QStringList logs = QDir(confdir).entryList({QStringLiteral("*.log")}, QDir::Files);
            // value(0) gives an empty name while there is no log yet, where first() would be
            // invalid.
            QFile log(QDir(confdir).filePath(logs.value(0)));
            if (logs.size() == 1 && month_log.match(logs.first()).hasMatch() && log.open(QIODevice::ReadOnly))
                text = QString::fromUtf8(log.readAll());
            return text.contains(QStringLiteral("translation file:"));
        }(),
        qPrintable(text), 20000);
    // The program does not end by itself, so it is stopped once its log has been read.
    program.kill();
    program.waitForFinished();
    QVERIFY2(text.contains(expected), qPrintable(text + QStringLiteral("\nexpected: ") + expected));
}

void TestInstall::installedConverterFindsItsModule()
{
    // A picture in a format that only Qt Gui's readers decode: the installed
    // converter loads them from where they are installed.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    EpubBuilder book;
    // The names end in .jpg but the data is BMP, so the extension does not tell the format.
    book.add("a.jpg", imageBytes(testImage(30, 40, 1), "BMP")).add("b.jpg", imageBytes(testImage(30, 40, 2), "BMP"));
    book.add("content.opf", makeOpf({"a.jpg", "b.jpg"}));
    QVERIFY(book.write(home.filePath(QStringLiteral("bitmaps.epub"))));
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    program.setProcessEnvironment(env);
    // The two file names passed below are relative and resolve against this folder.
    program.setWorkingDirectory(home.path());
    program.start(prefix_.filePath(QStringLiteral("bin/vellumark-convert")),
                  {QStringLiteral("bitmaps.epub"), QStringLiteral("bitmaps.pdf")});
    QVERIFY(program.waitForFinished(60000));
    QVERIFY2(program.exitCode() == 0, program.readAll().constData());
    // An exit code of 0 does not show that both pictures arrived; each must have its page.
    QCOMPARE(readPdf(home.filePath(QStringLiteral("bitmaps.pdf"))).pages.size(), 2);
}

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included below it, or
// linking fails.
QTEST_MAIN(TestInstall)
#include "test_install.moc"
