// Starts the built program as a new user would and checks what the first
// start leaves behind.
#include "portable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the built program in a child process whose home is an empty temporary folder, then inspects
// the disk from outside. Control goes from preparing the environment, through polling until
// settings and log have appeared, to comparing folders, settings bytes and the first log record.
// The child has to be alive until the state check, so it is killed only at the end.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStart()
    {
        // Declared before the process, so destroyed after it: when a failed check returns early,
        // QProcess's destructor ends the child before its home is deleted.
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        set_home(env, home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // An inherited value would name a configuration folder outside the temporary home.
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(program_file(QStringLiteral(VM_BINARY_DIR "/vellumark")), {QStringLiteral("--output=/nowhere"), QStringLiteral("book.epub")});
        QVERIFY2(proc.waitForStarted(10000), qPrintable(proc.errorString()));

        const QString confpath = home.filePath(QStringLiteral(".TallowmereVellumark"));
        const QString settings = confpath + QStringLiteral("/config");
        const QDate today = QDate::currentDate();
        // The month is padded to two digits: March 2031 gives "Vellumark2031.03.log".
        const QString logFile = confpath + QStringLiteral("/Vellumark%1.%2.log")
                                               .arg(today.year())
                                               .arg(today.month(), 2, 10, QLatin1Char('0'));
        QElapsedTimer timer;
        timer.start();
        // size() is 0 for a missing file too, so an absent and an empty log both keep the loop
        // waiting. On timeout it falls through and the checks below fail.
        while (!(QFileInfo::exists(settings) && QFileInfo(logFile).size() > 0) && timer.elapsed() < 30000)
            QTest::qWait(50);

        // The program is still running its event loop.
        QCOMPARE(proc.state(), QProcess::Running);

        QVERIFY(QFileInfo(confpath).isDir());
        QVERIFY(QFileInfo(confpath + QStringLiteral("/cover")).isDir());
        QVERIFY(QFileInfo(home.filePath(QStringLiteral("TallowmereVellumark"))).isDir());

        QFile s(settings);
        QVERIFY(s.open(QIODevice::ReadOnly));
        // The folder as the system writes it (backslashes on Windows, each
        // doubled in JSON).
        QString outputpath = QDir::toNativeSeparators(home.filePath(QStringLiteral("TallowmereVellumark")));
        outputpath.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        // Compared byte for byte: key order, spacing and the lack of a final newline all count.
        QCOMPARE(s.readAll(), QByteArray(R"({"app_language": "", "outputpath": ")") + outputpath.toUtf8() +
                                  QByteArray(R"("})"));

        QFile l(logFile);
        QVERIFY(l.open(QIODevice::ReadOnly));
        const QString first = QString::fromUtf8(l.readLine()).trimmed();
        const QRegularExpression record(QStringLiteral(
            R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}\]-\[DEBUG\]-\[FILE: main\.cpp\]-\[FUNC: main\]-\[LINE: \d+\]-\[MSG: Program start\.\]$)"));
        QVERIFY2(record.match(first).hasMatch(), qPrintable(first));

        // Arguments changed nothing: no folder was made from them.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/nowhere")));

        proc.kill();
        proc.waitForFinished(10000);
    }
};

// The test itself needs no GUI application; only the child loads a platform plugin.
QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
