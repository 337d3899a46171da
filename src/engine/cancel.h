// Cancelling a conversion: the flag of the conversion running on this thread,
// looked at between members, pictures and pages.
#pragma once

#include <atomic>

namespace epub2pdf {

namespace engine {

// While it lives, `check_cancel` on this thread consults `flag` (may be null).
class CancelScope {
public:
    explicit CancelScope(const std::atomic_bool *flag);
    ~CancelScope();
    CancelScope(const CancelScope &) = delete;
    CancelScope &operator=(const CancelScope &) = delete;

private:
    const std::atomic_bool *previous_;
};

// The flag of this thread's innermost CancelScope, or null. Threads that work
// for a conversion take it from the thread that started them.
const std::atomic_bool *current_cancel();

// Throws Cancelled when `flag` (by default the current one) is set.
void check_cancel(const std::atomic_bool *flag);
inline void check_cancel() { check_cancel(current_cancel()); }

// Called at every cancellation point, on the thread that checks, with the
// flag about to be consulted (null for a conversion without one), before it
// is consulted. Lets a test hold a conversion at a known point, or cancel it
// there. Null (the default) calls nothing.
using CancelPointHook = void (*)(const std::atomic_bool *flag);
// Installs `hook` (null removes it) and returns the one it replaces.
CancelPointHook set_cancel_point_hook(CancelPointHook hook);

}  // namespace engine

}  // namespace epub2pdf
