/*
 * Runs a built program as a child process and turns its end into a ProgramRun: exit status, output
 * and error text. One path lets the program finish within a time limit. The other points it at a
 * given temporary area, watches that folder fill and stops the program midway. The status starts
 * at -1 and only a normal exit replaces it, so a crash, a kill or a failed start leaves -1.
 */
#include "programrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

QStringList ProgramRun::lines() const
{
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

ProgramRun run_program(const QString &program, const QStringList &args, int timeout_ms)
{
    QProcess p;
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.out = lf_lines(QString::fromLocal8Bit(p.readAllStandardOutput()));
    r.err = lf_lines(QString::fromLocal8Bit(p.readAllStandardError()));
    return r;
}

ProgramRun run_interrupted(const QString &program, const QStringList &args, const QString &temp_area, int entries,
                           Stop how)
{
    ProgramRun r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    set_temp_area(env, temp_area);
    p.setProcessEnvironment(env);
    prepare_console_stop(p);
    p.start(program, args);
    if (!p.waitForStarted())
        return r;
    QElapsedTimer waited;
    waited.start();
    // Polls every 2 ms for at most 20 seconds; if too few entries stand there by then, a program
    // still running is stopped all the same.
    while (QDir(temp_area).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() < entries &&
           waited.elapsed() < 20000 && p.state() == QProcess::Running)
        QThread::msleep(2);
    if (p.state() != QProcess::Running) {
        r.out = QStringLiteral("ended before the signal");
        return r;
    }
    if (!send_stop(p, how)) {
        p.kill();
        p.waitForFinished();
        r.out = QStringLiteral("could not be stopped");
        return r;
    }
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.out = lf_lines(QString::fromUtf8(p.readAllStandardOutput()));
    r.err = lf_lines(QString::fromUtf8(p.readAllStandardError()));
    return r;
}
