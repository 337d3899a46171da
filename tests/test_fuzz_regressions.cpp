// Replays the inputs that fuzzing found (fuzz/regressions/TARGET/*) and the
// seed corpora through the same target bodies as the fuzz programs: each must
// end without a crash, a sanitizer report or a broken invariant.
#include "fuzz_targets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

class TestFuzzRegressions : public QObject {
    Q_OBJECT

private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("file");
        const QDir fuzz(QStringLiteral(VM_SOURCE_DIR "/fuzz"));
        for (const QString &kind : {QStringLiteral("regressions"), QStringLiteral("corpus")}) {
            for (const QString &target : fuzz::target_names()) {
                QDirIterator it(fuzz.filePath(kind + QLatin1Char('/') + target), QDir::Files);
                while (it.hasNext()) {
                    const QString file = it.next();
                    const QString row = kind + QLatin1Char('/') + target + QLatin1Char('/') + it.fileName();
                    QTest::newRow(qPrintable(row)) << target << file;
                }
            }
        }
    }

    void replay()
    {
        QFETCH(QString, target);
        QFETCH(QString, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(fuzz::run_target(target, f.readAll()));
    }
};

QTEST_MAIN(TestFuzzRegressions)
#include "test_fuzz_regressions.moc"
