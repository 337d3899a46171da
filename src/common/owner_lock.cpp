// What the lock does alike on every system; the calls that take and let go
// of it are in owner_lock_posix.cpp and owner_lock_win.cpp.
#include "common/owner_lock.h"

#include <cerrno>
#include <utility>

namespace owner_lock {

bool locks_unsupported(int code)
{
    return code == ENOLCK || code == ENOTSUP || code == EOPNOTSUPP || code == EINVAL;
}

OwnerLock::~OwnerLock()
{
    release();
}

OwnerLock::OwnerLock(OwnerLock &&other) noexcept
{
    *this = std::move(other);
}

OwnerLock &OwnerLock::operator=(OwnerLock &&other) noexcept
{
    if (this != &other) {
        release();
        std::swap(handle_, other.handle_);
    }
    return *this;
}

bool OwnerLock::held() const
{
    return handle_ != NO_HANDLE;
}

}  // namespace owner_lock
