/*
 * Runs a program as a child process and gathers its exit code and both output streams in a
 * ProgramRun. Only a normal exit sets the code, so a crash, a failed start or a timeout leaves it
 * at -1. The interrupted variant first watches the folder that it hands over as TMPDIR, then sends
 * the signal.
 */
#include "programrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#ifndef _WIN32
#include <signal.h>
#endif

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
        // Waits once more so that the killed child is gone before its output is read and p is
        // destroyed.
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

ProgramRun run_interrupted(const QString &program, const QStringList &args, const QString &temp_area, int entries,
                           int signal)
{
    ProgramRun r;
#ifdef _WIN32
    Q_UNUSED(program) Q_UNUSED(args) Q_UNUSED(temp_area) Q_UNUSED(entries) Q_UNUSED(signal)
#else
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp_area);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted())
        return r;
    QElapsedTimer waited;
    waited.start();
    // Looks every 2 ms, for at most 20 seconds; after that the signal goes out even with fewer
    // entries there.
    while (QDir(temp_area).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() < entries &&
           waited.elapsed() < 20000 && p.state() == QProcess::Running)
        QThread::msleep(2);
    if (p.state() != QProcess::Running) {
        r.out = QStringLiteral("ended before the signal");
        return r;
    }
    ::kill(pid_t(p.processId()), signal);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
#endif
    return r;
}
