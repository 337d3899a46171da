// Runs a built program of the project and collects what it says.
#pragma once

#include <QString>
#include <QStringList>

struct ProgramRun {
    int code = -1;  // exit status; -1 when the program crashed or did not end in time
    QString out;
    QString err;

    // Standard output split into its non-empty lines.
    QStringList lines() const;
};

ProgramRun run_program(const QString &program, const QStringList &args, int timeout_ms = 120000);
