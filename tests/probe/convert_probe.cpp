// Linked into the command-line converter for tests that interrupt a
// conversion at a known moment. With VM_PROBE=hold, the first cancellation
// point that a conversion reaches once its temporary area (QDir::tempPath:
// TMPDIR, on Windows TMP) holds a
// file prints "held" on standard output; from then on every cancellation
// point waits until the conversion's flag is set (a stop signal), so the
// signal lands in the middle of the conversion whatever the machine's speed.
#include "engine/cancel.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

QString g_area;
std::atomic_bool g_held{false};

bool area_holds_a_file()
{
    QDirIterator it(g_area, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    return it.hasNext();
}

void hold(const std::atomic_bool *flag)
{
    if (!flag)
        return;
    if (!g_held.load()) {
        if (!area_holds_a_file())
            return;
        if (!g_held.exchange(true)) {
            std::printf("held\n");
            std::fflush(stdout);
        }
    }
    // Bounded, so that a signal that never comes ends in a finished
    // conversion, which the test reports, rather than a hang.
    const QDeadlineTimer deadline(60000);
    while (!flag->load() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

const bool g_installed = [] {
    if (qgetenv("VM_PROBE") != "hold")
        return false;
    g_area = QDir::tempPath();
    epub2pdf::engine::set_cancel_point_hook(hold);
    return true;
}();

}  // namespace
