#include "signals.h"

#include <csignal>

#ifndef _WIN32
#include <signal.h>
#endif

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
#ifdef _WIN32
        std::signal(SIGINT, on_stop_signal);
        std::signal(SIGTERM, on_stop_signal);
#else
        struct sigaction action = {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
#endif
        return true;
    }();
    (void)installed;
    return &g_stop;
}
