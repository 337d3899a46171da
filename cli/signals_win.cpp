// Stop requests on Windows: console events and SIGTERM (signals.h).
#include "signals.h"

#include <csignal>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

std::atomic_bool g_stop{false};
static_assert(std::atomic_bool::is_always_lock_free, "the flag is set from a signal handler");

// The handler is reset to the default before it runs (SA_RESETHAND; the
// Windows runtime always does so), so a second signal ends the program.
extern "C" void on_stop_signal(int)
{
    g_stop.store(true);
}

// Ctrl+C, Ctrl+Break, and the console window closed (or the user logging
// off, the system shutting down) ask the conversion to stop, as SIGINT does
// elsewhere. Runs on a thread of its own.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // A second Ctrl+C or Ctrl+Break goes on to the default handler,
        // which ends the program at once.
        if (g_stop.exchange(true))
            return FALSE;
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends as soon as this returns (or after a few seconds
        // in any case): it waits here while the main thread removes the
        // temporary folder and the partial output and leaves main, which
        // ends the process.
        g_stop.store(true);
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

const std::atomic_bool *install_stop_signals()
{
    static const bool installed = [] {
        SetConsoleCtrlHandler(on_console_event, TRUE);
        std::signal(SIGTERM, on_stop_signal);
        return true;
    }();
    (void)installed;
    return &g_stop;
}
