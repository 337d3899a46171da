/*
 * Keeps one cancel flag per thread, swapped in and out by scopes that must end in reverse order,
 * and turns a set flag into a thrown Cancelled.
 */
#include "engine/cancel.h"

#include "engine/epub2pdf.h"

namespace epub2pdf {

namespace engine {

namespace {
thread_local const std::atomic_bool *t_cancel = nullptr;
std::atomic<CancelPointHook> g_hook{nullptr};
}  // namespace

CancelScope::CancelScope(const std::atomic_bool *flag) : previous_(t_cancel)
{
    t_cancel = flag;
}

CancelScope::~CancelScope()
{
    t_cancel = previous_;
}

const std::atomic_bool *current_cancel()
{
    return t_cancel;
}

CancelPointHook set_cancel_point_hook(CancelPointHook hook)
{
    return g_hook.exchange(hook);
}

void check_cancel(const std::atomic_bool *flag)
{
    // The hook runs first, so a flag that it sets is seen by the load just below.
    if (const CancelPointHook hook = g_hook.load(std::memory_order_acquire))
        hook(flag);
    if (flag && flag->load(std::memory_order_relaxed))
        throw Cancelled();
}

}  // namespace engine

}  // namespace epub2pdf
