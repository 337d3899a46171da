// Stop requests on POSIX systems: SIGINT and SIGTERM (signals.h).
#include "signals.h"

#include <csignal>

#include <signal.h>

namespace {

std::atomic_bool g_stop{false};
static_assert(std::atomic_bool::is_always_lock_free, "the flag is set from a signal handler");

// The handler is reset to the default before it runs (SA_RESETHAND; the
// Windows runtime always does so), so a second signal ends the program.
extern "C" void on_stop_signal(int)
{
    g_stop.store(true);
}

}  // namespace

const std::atomic_bool *install_stop_signals()
{
    static const bool installed = [] {
        struct sigaction action = {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        return true;
    }();
    (void)installed;
    return &g_stop;
}
