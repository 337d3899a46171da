// Runs a built program of the project and collects what it says.
#pragma once

#include "portable.h"

#include <QString>
#include <QStringList>

struct ProgramRun {
    int code = -1;  // exit status; -1 when the program crashed or did not end in time
    QString out;  // "\n" line ends, on Windows too
    QString err;

    // Standard output split into its non-empty lines.
    QStringList lines() const;
};

ProgramRun run_program(const QString &program, const QStringList &args, int timeout_ms = 120000);

// Runs `program` with its temporary area (set_temp_area) at `temp_area`
// and stops it (send_stop: a signal, on Windows the console's Ctrl+Break)
// once `entries` entries (a conversion's temporary folders) stand there.
// `code` is -1 also when the program ended before it could be stopped
// (`out` then says "ended before the signal").
ProgramRun run_interrupted(const QString &program, const QStringList &args, const QString &temp_area, int entries,
                           Stop how);
