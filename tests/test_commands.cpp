// Commands of the main window that need no book list: the output folder
// check, Browse, the About menu, the log archive, the About box, Qt messages
// in the log, and closing the real program.
#include "common/file_paths.h"
#include "common/common_main.h"
#include "books/output_folder.h"
#include "dialogs.h"
#include "common/log.h"
#include "common/product.h"
#include "common/settings.h"
#include "common/qtlog.h"
#include "filefaults.h"
#include "logcapture.h"
#include "marktranslator.h"
#include "menusystem.h"
#include "popupanswer.h"
#include "portable.h"
#include "uiMain.h"
#include "window_parts.h"

#include <QApplication>
#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <zip.h>

#include <cstdio>
#include <cstring>

namespace {

// One archive entry as read_zip() copies it out, so it stays usable after the archive is closed.
// `method` holds libzip's compression code, such as ZIP_CM_DEFLATE; -1 is the value it has before
// an entry has been read.
struct Member {
    QString name;
    QByteArray data;
    int method = -1;
};

// Members of a ZIP archive in their order, or an error text.
QList<Member> read_zip(const QString &path, QString *error)
{
    QList<Member> out;
    int err = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers with each other while opening, so
    // an inconsistent archive is refused here and fails the test. ZIP_RDONLY keeps the file under
    // test as the program wrote it.
    zip_t *za = zip_open(path_bytes(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    // *error is set only on this path and never cleared on success, so callers pass a fresh string
    // and check it. The returned list alone is not enough: it is empty both for an archive that
    // cannot be opened and for one without entries.
    if (!za) {
        *error = QStringLiteral("cannot open the archive, libzip error %1").arg(err);
        return out;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    // Entries are taken by index, which is the order of the archive's directory. exportLog()
    // relies on this when it expects January at position 0 and February at position 1.
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        Member m;
        m.name = QString::fromUtf8(st.name);
        m.method = st.comp_method;
        m.data.resize(static_cast<qsizetype>(st.size));
        zip_file_t *f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            zip_fread(f, m.data.data(), st.size);
            zip_fclose(f);
        }
        out << m;
    }
    zip_close(za);
    return out;
}

// True only if the file was opened and every byte was accepted. WriteOnly empties an existing file
// first, so a second call replaces the content, and the QFile is closed on return, before the code
// under test reads the file.
bool write_file(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// What the replaced dialogs were asked and what they answer.
struct DialogCalls {
    // `captions` and `dirs` grow with every call of either fake, so index n belongs to the n-th
    // dialog of the test. `filters` is filled by the save dialog alone, `options` by the folder
    // dialog alone.
    QStringList captions, dirs, filters;
    QList<QFileDialog::Options> options;
    // Returned unchanged by both fakes. An empty string plays a cancelled dialog, because Qt's own
    // static functions return a null string then.
    QString answer;
};
// Shared by both fakes, which are plain functions and have no object to keep state in. init()
// replaces it before each test and each data row, so indices start at 0 again.
DialogCalls calls;

// Called through the pointer dialogs::getExistingDirectory once initTestCase() has set it. It
// returns at once, where a real modal dialog would wait for a user and hold up the test run.
QString fake_existing_directory(QWidget *, const QString &caption, const QString &dir, QFileDialog::Options options)
{
    calls.captions << caption;
    calls.dirs << dir;
    calls.options << options;
    return calls.answer;
}

// The answer goes back exactly as the test set it, without the suffix a real save dialog might
// add. Only so can logArchiveGetsZip() see what the window's command itself does with a name like
// "logs".
QString fake_save_file_name(QWidget *, const QString &caption, const QString &dir, const QString &filter)
{
    calls.captions << caption;
    calls.dirs << dir;
    calls.filters << filter;
    return calls.answer;
}

// The save dialog that the window uses outside these tests.
const dialogs::SaveFileName qt_save_file_name = dialogs::getSaveFileName;

}  // namespace

// Qt Test runs the private slots in the order declared here, each X_data() supplying the rows for
// X(). The tests share one home folder and one settings object, so a setting changed by one test
// is seen by those after it unless it is put back.
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void compareVersion_data();
    void compareVersion();
    void defaultOutpath_data();
    void defaultOutpath();
    void missingOutputFolderKeptAtStart();
    void missingMountIsNotMade();
    void localPath_data();
    void localPath();
    void exportLog();
    void exportLogWithoutLogs();
    void exportLogFailureKeepsEarlierArchive();
    void logArchiveCommand();
    void logArchiveGetsZip_data();
    void logArchiveGetsZip();
    void saveDialogAddsZip();
    void browseRemembersFolder();
    void menuPosition_data();
    void menuPosition();
    void aboutMenuPosition();
    void aboutBox();
    void qtMessagesInLog();
    void closeEndsProgram();

private:
    // Passed to create_product() in place of the user's folders and used as HOMEPATH too. It lives
    // as long as the test object, so files that one test writes below it are still there for the
    // next.
    QTemporaryDir home_;
};

void TestCommands::initTestCase()
{
    // A failed check in initTestCase() makes Qt Test skip all the tests, so none of them runs with
    // an empty path as its home.
    QVERIFY(home_.isValid());
    create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());
    HOMEPATH = home_.path();
    // Both pointers stay replaced for the whole run. qt_save_file_name copied the earlier value at
    // program start, before this function runs, which is how saveDialogAddsZip() still reaches the
    // real dialog.
    dialogs::getExistingDirectory = fake_existing_directory;
    dialogs::getSaveFileName = fake_save_file_name;
}

void TestCommands::init()
{
    calls = DialogCalls();
}

void TestCommands::cleanupTestCase()
{
    iswindows = false;
    isosx = false;
}

// The rows spell out the rule: parts are compared from left to right as integers and the first
// difference decides. When the server's text starts with all the local parts and goes on, it
// counts as newer; a part that is reached and is no integer counts as newer too.
void TestCommands::compareVersion_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("newer");
    QTest::newRow("equal") << "1.0.1.44" << "1.0.1.44" << false;
    QTest::newRow("third part greater") << "1.0.2" << "1.0.1.44" << true;
    QTest::newRow("fourth part greater") << "1.0.1.45" << "1.0.1.44" << true;
    QTest::newRow("server longer") << "1.0.1.44.1" << "1.0.1.44" << true;
    // All three parts are equal and the server has no fourth one, so it is not newer, although
    // nothing in it is smaller either.
    QTest::newRow("local longer") << "1.0.1" << "1.0.1.44" << false;
    // 0 < 1 settles it at the first part. Were the "x" reached, the rule for parts that are no
    // integers would turn the result into true.
    QTest::newRow("first part smaller, x never read") << "0.9.x" << "1.0.1.44" << false;
    QTest::newRow("part not an integer") << "1.0.a" << "1.0.1.44" << true;
    QTest::newRow("empty") << "" << "1.0.1.44" << true;
    // Compared as text, "10" would sort before "9" and the newer version would be overlooked; as
    // integers 10 > 9.
    QTest::newRow("numbers, not text") << "1.0.10" << "1.0.9" << true;
    QTest::newRow("leading zero") << "1.0.01.44" << "1.0.1.44" << false;
    QTest::newRow("local part not an integer") << "1.0.1" << "1.0.b" << true;
}

void TestCommands::compareVersion()
{
    QFETCH(QString, server);
    QFETCH(QString, local);
    QFETCH(bool, newer);
    QCOMPARE(compare_version(server, local), newer);
}

void TestCommands::defaultOutpath_data()
{
    QTest::addColumn<QString>("configured");  // relative to a fresh folder; "=" for the default
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("defaultMade");
    QTest::newRow("existing folder kept") << "out" << false << false;
    // Whatever its permission bits or access lists say: no file can be made.
    QTest::newRow("read-only folder replaced") << "readonly" << true << true;
    QTest::newRow("missing folder replaced") << "gone" << true << true;
    QTest::newRow("empty text replaced") << "" << true << true;
    // "=" makes the test pass the default itself, which does not exist yet. It is neither replaced
    // nor made, so both expected values are false.
    QTest::newRow("equal to the default kept, even when missing") << "=" << false << false;
}

void TestCommands::defaultOutpath()
{
    QFETCH(QString, configured);
    QFETCH(bool, replace);
    QFETCH(bool, defaultMade);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // The parent "deep" does not exist, so making the default folder has to make its parents as
    // well.
    const QString def = dir.filePath(QStringLiteral("deep/default"));
    // The empty row needs its own branch: filePath() with an empty name gives the temporary folder
    // itself, which exists, and the row would then test a usable folder.
    QString path = configured.isEmpty() ? QString() : dir.filePath(configured);
    if (configured == QLatin1String("="))
        path = def;
    if (configured == QLatin1String("readonly")) {
        QVERIFY(QDir(dir.path()).mkdir(configured));
        if (!make_read_only(path))
            QSKIP(NO_READ_ONLY_FOLDER);
    }
    LogCapture log;
    {
        const PermissionsCount count;
        QCOMPARE(set_default_outpath(path, def), replace);
    }
    QCOMPARE(QFileInfo(def).isDir(), defaultMade);
    QVERIFY(log.errors().isEmpty());
    // The test of the folder leaves nothing in it.
    if (QFileInfo(path).isDir())
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // Gives the owner all rights back, so that nothing read-only is left when the temporary folder
    // is removed. The result is not looked at, because in some rows the path names nothing.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestCommands::missingOutputFolderKeptAtStart()
{
    // A disk that is not plugged in: the setting stays, this run of the
    // program converts into the default folder, and the path field and the
    // log say so.
    const QString configured = home_.filePath(QStringLiteral("no/such/folder"));
    // Has to be stored before UIMain is constructed: the text of the path field and the warning
    // are checked right after construction, with no further action in the window.
    conf->set(QStringLiteral("outputpath"), configured);
    {
        // Made before the window, so that a warning logged during construction is caught.
        LogCapture log;
        UIMain w;
        QCOMPARE(conf_text(QStringLiteral("outputpath")), configured);
        QCOMPARE(output_folder(), apps->outputpath);
        QVERIFY2(parts::txtPath(&w)->text().startsWith(apps->outputpath + QStringLiteral("  (")), qPrintable(parts::txtPath(&w)->text()));
        QVERIFY2(parts::txtPath(&w)->text().contains(QDir::toNativeSeparators(configured)), qPrintable(parts::txtPath(&w)->text()));
        const QStringList warned = log.warnings();
        // Exactly one record: the same folder must not be reported twice during one start. That
        // record has to name both the configured folder and the one used in its place.
        QCOMPARE(warned.size(), 1);
        QVERIFY2(warned.first().contains(QDir::toNativeSeparators(configured)) &&
                     warned.first().contains(QDir::toNativeSeparators(apps->outputpath)) &&
                     warned.first().contains(QStringLiteral("the setting is kept")),
                 qPrintable(warned.first()));
    }
    // The settings file is read directly, because the value in memory alone would not show that
    // the next start still finds the configured folder.
    QFile file(apps->conf_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("outputpath")).toString(), configured);
    // Nothing of the missing folder was made.
    QVERIFY(!QFileInfo::exists(home_.filePath(QStringLiteral("no"))));

    // A later start finds the folder there and uses it again.
    use_output_folder_for_run(QString());
    // The second start is played in the same process. That is why the folder chosen for the first
    // run is cleared above before this one is made; a new process would begin without such a
    // choice.
    QVERIFY(QDir().mkpath(configured));
    {
        LogCapture log;
        UIMain w;
        QCOMPARE(output_folder(), configured);
        QCOMPARE(parts::txtPath(&w)->text(), configured);
        QVERIFY(log.warnings().isEmpty());
    }
    // Puts the default back in the shared settings, so that windows made by later tests do not
    // start with a configured folder that has just been removed.
    QVERIFY(QDir(home_.filePath(QStringLiteral("no"))).removeRecursively());
    conf->set(QStringLiteral("outputpath"), apps->outputpath);
}

void TestCommands::missingMountIsNotMade()
{
    // A folder on a disk that is not mounted would be made on the system's
    // own disk, in the mount point's place. On Windows a disk that is not
    // plugged in leaves its drive letter unused: nothing could be made there,
    // and the reason is the same.
#if defined(Q_OS_WIN)
    const QString drive = missing_drive();
    if (drive.isEmpty())
        QSKIP("every drive letter from D: to Z: is in use");
    const QString mount = drive + QLatin1Char('/');
#else
    if (!QFileInfo(QStringLiteral("/mnt")).isDir())
        QSKIP("no /mnt");
    const QString mount = QStringLiteral("/mnt/vellumark-no-such-disk");
#endif
    const QString folder = QDir(mount).filePath(QStringLiteral("Books"));
    QVERIFY(!QFileInfo::exists(mount));
    FolderProblem problem;
    QVERIFY(!make_folder(folder, &problem));
    // The reason is compared as a whole sentence, so a refusal for some other cause, such as
    // lacking permission, does not pass.
    QCOMPARE(problem.english(), QStringLiteral("The disk or share of %1 is not there.").arg(shown_path(folder)));
    QVERIFY(!QFileInfo::exists(mount));
    // A folder on a disk that is there is made.
    QTemporaryDir disk;
    // The counterpart: here two levels, "a" and "b", are missing as well, but the place they hang
    // from exists. A missing parent alone is therefore no reason to refuse.
    QVERIFY(make_folder(disk.filePath(QStringLiteral("a/b")), &problem));
}

void TestCommands::localPath_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");
    QTest::newRow("Windows") << "windows" << "C:/Users/a/Books" << "C:\\Users\\a\\Books";
    QTest::newRow("Windows, mixed") << "windows" << "C:\\Users/a\\b/c" << "C:\\Users\\a\\b\\c";
    QTest::newRow("macOS") << "macos" << "/Users/a\\b" << "/Users/a/b";
    // Outside Windows and macOS the text must stay as it is, since a backslash is an ordinary
    // character in a Linux file name.
    QTest::newRow("other platform unchanged") << "linux" << "/home/a\\b/c" << "/home/a\\b/c";
}

void TestCommands::localPath()
{
    QFETCH(QString, platform);
    QFETCH(QString, path);
    QFETCH(QString, result);
    // The flags are set from the row and not from the system, so the rows for every platform run
    // on any machine. For "linux" both are false.
    iswindows = platform == QLatin1String("windows");
    isosx = platform == QLatin1String("macos");
    // The leading :: is needed: inside this class the plain name localPath means the test slot
    // itself.
    const QString out = ::localPath(path);
    // Reset before the check, because a failing QCOMPARE returns from the function at once and
    // would leave the flag set for the tests that follow.
    iswindows = false;
    isosx = false;
    QCOMPARE(out, result);
}

void TestCommands::exportLog()
{
    QTemporaryDir conf_dir;
    QVERIFY(conf_dir.isValid());
    // Two hundred equal lines are sure to shrink, so this member is the one whose compression
    // method is checked. February is a single short line, where the method is left open.
    const QByteArray jan = QByteArray("[2025-01-31 14:05:09,123]-[DEBUG]-January\n").repeated(200);
    const QByteArray feb("[2025-02-01 08:00:00,000]-[ERROR]-February\n");
    // February is written before January, so the expected January-first order cannot come from the
    // order in which the files were made.
    QVERIFY(write_file(conf_dir.filePath(QStringLiteral("Vellumark2025.02.log")), feb));
    QVERIFY(write_file(conf_dir.filePath(QStringLiteral("Vellumark2025.01.log")), jan));
    QVERIFY(write_file(conf_dir.filePath(QStringLiteral("config")), "{}"));
    QVERIFY(QDir(conf_dir.path()).mkpath(QStringLiteral("cover")));
    QVERIFY(write_file(conf_dir.filePath(QStringLiteral("cover/x.log")), "inside a subfolder"));

    QTemporaryDir out;
    const QString zip = out.filePath(QStringLiteral("logs.zip"));
    // The target already exists and is no archive. The export must replace it; opening it to add
    // members would fail.
    QVERIFY(write_file(zip, "an older file of that name"));
    LogCapture log;
    QVERIFY(export_log(conf_dir.path(), zip));
    QVERIFY(log.errors().isEmpty());

    QString error;
    const QList<Member> members = read_zip(zip, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(members.size(), 2);
    QCOMPARE(members[0].name, QStringLiteral("Vellumark2025.01.log"));
    QCOMPARE(members[0].data, jan);
    QCOMPARE(members[0].method, ZIP_CM_DEFLATE);
    QCOMPARE(members[1].name, QStringLiteral("Vellumark2025.02.log"));
    QCOMPARE(members[1].data, feb);
    // Hidden files are listed as well, so a temporary file left beside the archive would show up
    // here.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"logs.zip"});
}

void TestCommands::exportLogWithoutLogs()
{
    QTemporaryDir conf_dir;
    QVERIFY(write_file(conf_dir.filePath(QStringLiteral("config")), "{}"));
    QTemporaryDir out;
    const QString zip = out.filePath(QStringLiteral("empty.zip"));
    LogCapture log;
    // Having nothing to save is a success and still gives a file. This is a case of its own,
    // because libzip by default writes no file for an archive without members.
    QVERIFY(export_log(conf_dir.path(), zip));
    QVERIFY(log.errors().isEmpty());
    QString error;
    // An empty list also comes back when the archive cannot be opened, so only together with the
    // check of `error` below does this prove a readable, empty archive.
    QVERIFY(read_zip(zip, &error).isEmpty());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestCommands::exportLogFailureKeepsEarlierArchive()
{
    QTemporaryDir out;
    const QString zip = out.filePath(QStringLiteral("logs.zip"));
    QVERIFY(write_file(zip, "earlier archive"));
    LogCapture log;
    QVERIFY(!export_log(out.filePath(QStringLiteral("no-such-folder")), zip));
    QCOMPARE(log.errors(QStringLiteral("Failed to save the log files: ")).size(), 1);
    // The earlier file is compared byte by byte: a failed export may not have emptied or partly
    // overwritten it.
    QFile f(zip);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("earlier archive"));

    // A folder that cannot take the archive: nothing is left behind.
    QVERIFY(!export_log(out.path(), out.filePath(QStringLiteral("missing/logs.zip"))));
    // The same LogCapture spans both failures, so the count rises from 1 to 2: each failed export
    // logs one such record.
    QCOMPARE(log.errors(QStringLiteral("Failed to save the log files: ")).size(), 2);
}

void TestCommands::logArchiveCommand()
{
    QVERIFY(write_file(QDir(apps->confpath).filePath(QStringLiteral("Vellumark2024.03.log")), "march\n"));
    MarkTranslator marks;
    // The expected texts below carry angle brackets because of this translator. A caption that
    // bypassed translation would arrive without them and fail the comparison.
    QCoreApplication::installTranslator(&marks);
    UIMain w;
    calls.answer.clear();
    w.slotActExplortlog();  // cancelled
    QCOMPARE(calls.captions, QStringList{"<Save the log files>"});
    QCOMPARE(calls.filters, QStringList{"<Zip (*.zip)>"});
    QCOMPARE(calls.dirs,
             QStringList{QDir(HOMEPATH).filePath(QStringLiteral("Vellumark") +
                                                 QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                                                 QStringLiteral(".zip"))});
    QCoreApplication::removeTranslator(&marks);

    QTemporaryDir out;
    calls.answer = out.filePath(QStringLiteral("chosen.zip"));
    w.slotActExplortlog();
    QString error;
    const QList<Member> members = read_zip(calls.answer, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList names;
    for (const Member &m : members)
        names << m.name;
    // Only membership is checked, because the folder is shared by the whole run and may hold log
    // files from other tests or from the program itself.
    QVERIFY(names.contains(QStringLiteral("Vellumark2024.03.log")));
    // A fixed date shows the zero padding that today's date may not: 15 March 2024 becomes
    // 20240315.
    QCOMPARE(log_archive_name(QDate(2024, 3, 15)), QStringLiteral("Vellumark20240315.zip"));
}

// A name typed without ".zip" gets it; the archive is written there.
void TestCommands::logArchiveGetsZip_data()
{
    // A name ending in ".zip", in either case, stays as typed. Anything else gets ".zip" added at
    // the end and loses nothing: "logs.txt" becomes "logs.txt.zip", and "logs." keeps its dot and
    // becomes "logs..zip".
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "logs" << "logs.zip";
    QTest::newRow("other extension") << "logs.txt" << "logs.txt.zip";
    QTest::newRow("dot at the end") << "logs." << "logs..zip";
    QTest::newRow(".zip") << "logs.zip" << "logs.zip";
    QTest::newRow(".ZIP") << "Logs.ZIP" << "Logs.ZIP";
}

void TestCommands::logArchiveGetsZip()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QVERIFY(write_file(QDir(apps->confpath).filePath(QStringLiteral("Vellumark2024.04.log")), "april\n"));
    UIMain w;
    QTemporaryDir out;
    calls.answer = out.filePath(typed);
    w.slotActExplortlog();
    // The whole folder is compared, so an additional file under the name as typed would fail the
    // test too.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{written});
    QString error;
    QVERIFY(!read_zip(out.filePath(written), &error).isEmpty());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The save dialog itself adds the extension to a typed name, so that its
// question whether to replace a file names the file that is written.
void TestCommands::saveDialogAddsZip()
{
    QString suffix;
    // Starts with the opposite of the expected value, so the comparison below cannot succeed
    // unless the callback has read the dialog.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString proposed;
    const QString path = QDir(HOMEPATH).filePath(QStringLiteral("Vellumark20240315.zip"));
    QString chosen;
    {
        // Must exist before the dialog is opened: the call below returns only when the dialog is
        // closed, and it is this callback, run in the meantime, that reads the properties and
        // rejects it.
        PopupAnswer<QFileDialog> answer([&](QFileDialog *dialog) {
            suffix = dialog->defaultSuffix();
            mode = dialog->acceptMode();
            proposed = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        chosen = qt_save_file_name(nullptr, QStringLiteral("Save the log files"), path, QStringLiteral("Zip (*.zip)"));
        QVERIFY2(answer.answered(), qPrintable(answer.problem()));
    }
    QCOMPARE(chosen, QString());
    QCOMPARE(suffix, QStringLiteral("zip"));
    QCOMPARE(mode, QFileDialog::AcceptSave);
    QCOMPARE(proposed, path);
}

void TestCommands::browseRemembersFolder()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first"));
    const QString second = dir.filePath(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    conf->set(QStringLiteral("outputpath"), second);  // configured elsewhere than home
    MarkTranslator marks;
    QCoreApplication::installTranslator(&marks);
    UIMain w;

    calls.answer = first;
    QTest::mouseClick(parts::btnBrowse(&w), Qt::LeftButton);
    QCoreApplication::removeTranslator(&marks);
    // The first dialog starts at the home folder although another folder is configured. After a
    // choice the next one starts there, as the second click shows: the start follows the last
    // choice in this window and not the setting.
    QCOMPARE(calls.dirs, QStringList{HOMEPATH});
    QCOMPARE(calls.captions, QStringList{"<Select Path>"});
    QCOMPARE(calls.options.value(0), QFileDialog::DontResolveSymlinks | QFileDialog::ShowDirsOnly);
    QCOMPARE(conf_text(QStringLiteral("outputpath")), first);
    QCOMPARE(parts::txtPath(&w)->text(), first);
    // With the cursor at 0 a path longer than the field shows its beginning; after setting a text
    // Qt leaves the cursor at the end.
    QCOMPARE(parts::txtPath(&w)->cursorPosition(), 0);
    // The field may show only the beginning; its tip shows the whole path.
    QCOMPARE(parts::txtPath(&w)->toolTip(), first);
    QCOMPARE(w.pre_output_path, first);
    QFile file(apps->conf_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read while the window is still open: the choice has to be on disk at once and not only when
    // the program closes.
    QVERIFY(file.readAll().contains(first.toUtf8()));

    calls.answer.clear();  // cancelled: nothing changes
    QTest::mouseClick(parts::btnBrowse(&w), Qt::LeftButton);
    // value(1) gives an empty string when no second dialog was opened, so the comparison fails
    // cleanly where an index would run past the list.
    QCOMPARE(calls.dirs.value(1), first);
    QCOMPARE(conf_text(QStringLiteral("outputpath")), first);
    QCOMPARE(w.pre_output_path, first);
}

// The menu's place, moved inside the screen's available area where it would
// run off it.
void TestCommands::menuPosition_data()
{
    QTest::addColumn<QPoint>("wanted");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("placed");
    // In an available area of (0, 30) 1920 x 1050: a panel above it.
    QTest::newRow("inside") << QPoint(1500, 82) << QSize(200, 70) << QPoint(1500, 82);
    // 1830 + 200 = 2030 runs 110 past the right edge at 1920, so the menu moves left to 1920 - 200
    // = 1720.
    QTest::newRow("off the right edge") << QPoint(1830, 82) << QSize(200, 70) << QPoint(1720, 82);
    // 1720 + 200 is exactly 1920. Touching the edge still counts as inside and nothing moves.
    QTest::newRow("touching the right edge") << QPoint(1720, 82) << QSize(200, 70) << QPoint(1720, 82);
    QTest::newRow("off the left edge") << QPoint(-40, 82) << QSize(200, 70) << QPoint(0, 82);
    QTest::newRow("under a top panel") << QPoint(300, 10) << QSize(200, 70) << QPoint(300, 30);
    // The area ends at 30 + 1050 = 1080. 1050 + 70 = 1120 lies below that, so the top becomes 1080
    // - 70 = 1010.
    QTest::newRow("off the bottom") << QPoint(300, 1050) << QSize(200, 70) << QPoint(300, 1010);
    // Aligning the right edges would give 1920 - 2500 = -580. The left edge has priority, so that
    // the beginning of the menu stays visible.
    QTest::newRow("wider than the area") << QPoint(300, 82) << QSize(2500, 70) << QPoint(0, 82);
}

void TestCommands::menuPosition()
{
    QFETCH(QPoint, wanted);
    QFETCH(QSize, size);
    QFETCH(QPoint, placed);
    // QRect's right() and bottom() are 1919 and 1079 here, one less than position plus size. The
    // expected places count from 1920 and 1080, so code built on those two functions has to add 1.
    QCOMPARE(menu_position(wanted, size, QRect(0, 30, 1920, 1050)), placed);
}

void TestCommands::aboutMenuPosition()
{
    MarkTranslator marks;
    QCoreApplication::installTranslator(&marks);
    UIMain w;
    w.showMaximized();
    // The button's place on the screen is compared below, and mapToGlobal() gives a useful value
    // only once the window is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString sheet;
    QStringList texts;
    QRect geometry, available;
    QPoint wanted;
    {
        // Everything is read while the menu is open and copied into locals, since the menu need
        // not exist any more when the click returns.
        PopupAnswer<MenuSystem> answer([&](MenuSystem *menu) {
            sheet = menu->styleSheet();
            for (QAction *a : menu->actions())
                texts << a->text();
            geometry = menu->geometry();
            available = parts::btnAbout(&w)->screen()->availableGeometry();
            wanted = parts::btnAbout(&w)->mapToGlobal(QPoint(0, parts::btnAbout(&w)->height() + 10));
        });
        QTest::mouseClick(parts::btnAbout(&w), Qt::LeftButton);
        QVERIFY2(answer.answered(), qPrintable(answer.problem()));
    }
    QCoreApplication::removeTranslator(&marks);
    // The extra parentheses keep the commas between the braces from being taken as separate
    // arguments of the macro.
    QCOMPARE(texts, (QStringList{"<Save the log files>", "<About>"}));
    QCOMPARE(sheet, QStringLiteral("QMenu{background-color:#FFFFFF;border:1px solid #D2D4D6;color:#333333;}"
                                   "QMenu::item{padding:2px 25px 2px 20px;height:25px;}"
                                   "QMenu::item:selected{background:#2A6BC8;color:#FFFFFF;}"));
    // 10 px below the button, as far towards its left edge as the screen
    // lets it be: the About button sits at the right end of the window.
    QVERIFY2(available.contains(geometry), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                          .arg(geometry.x())
                                                          .arg(geometry.y())
                                                          .arg(geometry.width())
                                                          .arg(geometry.height())));
    QCOMPARE(geometry.topLeft(), menu_position(wanted, geometry.size(), available));
    // Below the button there is room, so the menu may be moved sideways only; its top stays at the
    // wanted 10 px distance.
    QCOMPARE(geometry.top(), wanted.y());
}

void TestCommands::aboutBox()
{
    const QString savedAuthor = apps->author;
    const QString savedUrl = apps->productUrl;
    // The checks leave the function as soon as one fails, so the shared product data is put back
    // by a guard and not by lines at the end.
    const auto restore = qScopeGuard([&] {
        apps->author = savedAuthor;
        apps->productUrl = savedUrl;
    });
    // The "&" is there to show the escaping: it must become "&amp;" both in the link and in the
    // visible text. The brackets of the translated labels show the same for "<" and ">".
    apps->author = QStringLiteral("help&desk@example.org");
    apps->productUrl = QStringLiteral("https://example.org/vellumark.html");
    MarkTranslator marks;
    QCoreApplication::installTranslator(&marks);
    UIMain w;
    QString title, text;
    {
        PopupAnswer<QMessageBox> answer([&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
        });
        w.slotActAbout();
        QVERIFY2(answer.answered(), qPrintable(answer.problem()));
    }
    QCoreApplication::removeTranslator(&marks);
    QCOMPARE(title, QStringLiteral("<About>"));
    // One table: the title over both columns, then the labelled author and
    // help rows; every text escaped for HTML.
    QCOMPARE(text, QStringLiteral(
        "<table width=\"100%\" height=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">"
        "<tr><td width=\"100%\" colspan=\"2\" align=\"center\">Tallowmere Vellumark v1.0.1.44</td></tr>"
        "<tr><td width=\"100%\" align=\"right\">&lt;Author&gt;: </td>"
        "<td width=\"100%\" align=\"left\"><a href=\"mailto:help&amp;desk@example.org\">help&amp;desk@example.org</a></td></tr>"
        "<tr><td width=\"100%\" align=\"right\">&lt;Help&gt;: </td>"
        "<td width=\"100%\" align=\"left\"><a href=\"https://example.org/vellumark.html\">https://example.org/vellumark.html</a></td></tr>"
        "</table>"));
}

void TestCommands::qtMessagesInLog()
{
    LogCapture log;
    install_qt_message_handler();
    qWarning("a warning from Qt");
    // No source file is given here, and the record carries the category in front of the text. The
    // next call uses the same category but names a file, line and function, and its text stands
    // alone.
    QMessageLogger(nullptr, 0, nullptr, "qt.gui.imageio").warning("bad picture");
    QMessageLogger("reader.cpp", 12, "read", "qt.gui.imageio").warning("with its source");
    qCritical("a critical one");
    // Passing null brings back Qt's default handler. It is done before the check, which would
    // leave the function on failure with the program's handler still installed.
    qInstallMessageHandler(nullptr);
    QCOMPARE(log.records(), (QStringList{"warning|a warning from Qt", "warning|qt.gui.imageio: bad picture",
                                         "warning|with its source", "error|a critical one"}));
}

// Runs the program's window in a child process and closes it.
void TestCommands::closeEndsProgram()
{
    QTemporaryDir home;
    QProcess child;
    // Standard output and the error channel are read as one, so the "closing now" and "after exec"
    // checks hold whichever of the two a text was written to.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Together with the program's name this makes three arguments, the count for which main()
    // takes the child's path. The folder becomes the child's home.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--close-child"), home.path()});
    QVERIFY(child.waitForStarted());
    QVERIFY2(child.waitForFinished(20000), "the program did not end");
    const QByteArray output = child.readAll();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // Closing the window has to end the process with code 0 before exec() returns. If exec() did
    // return, close_child() would print "after exec" and give back 3, and both this check and the
    // one on that text would fail.
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("closing now"), output.constData());
    QVERIFY2(!output.contains("after exec"), output.constData());
    // The record made just before closing is in the log file of the month
    // the child's clock says.
    QFile log(home.filePath(QStringLiteral(".TallowmereVellumark/Vellumark2025.01.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("closing now"));
}

namespace {

// The child's side of closeEndsProgram(). argv[2] is the temporary home folder, which main()
// guarantees to be present by its check of argc.
int close_child(int argc, char **argv)
{
    QApplication app(argc, argv);
    init_platform_flags();
    // The clock is set before create_product(), so that no log file is named after the real month.
    // The parent looks for the file of January 2025.
    set_log_clock([] { return QDate(2025, 1, 31); });
    create_product(QStringLiteral("Vellumark"), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[2]));
    UIMain w;
    w.show();
    // The timer fires from inside app.exec(), so the window is closed while the event loop runs,
    // as it would be by a user.
    QTimer::singleShot(200, &w, [&w] {
        LOG_DEBUG(QStringLiteral("closing now"));
        w.close();
    });
    app.exec();
    // Reached only if closing the window did not end the process. The text and the 3 tell the
    // parent so.
    std::printf("after exec\n");
    return 3;
}

}  // namespace

int main(int argc, char **argv)
{
    // Tested before the QApplication below is made, since a process can have only one and
    // close_child() makes its own. This branch is the reason for a main() written out here in
    // place of QTEST_MAIN.
    if (argc == 3 && std::strcmp(argv[1], "--close-child") == 0)
        return close_child(argc, argv);
    QApplication app(argc, argv);
    TestCommands test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_commands.moc"
