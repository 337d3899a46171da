// The owner lock on POSIX systems: flock() on a descriptor opened with
// close-on-exec (owner_lock.h).
#include "common/owner_lock.h"

#include "common/errno_text.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace owner_lock {

void OwnerLock::release()
{
    if (handle_ != NO_HANDLE)
        ::close(static_cast<int>(handle_));  // the lock goes with the last descriptor of the open file
    handle_ = NO_HANDLE;
}

OwnerLock OwnerLock::create(const NativePath &path, std::string &error, bool *exists)
{
    OwnerLock lock;
    if (exists)
        *exists = false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        const int code = errno;
        if (exists)
            *exists = code == EEXIST;
        error = errno_text(code);
        return lock;
    }
    // Nobody else can hold a file this program has just made: a failure
    // here means the file system has no locks. The file still serves; it
    // is only not told apart from a leftover, and the cleanup never removes
    // a file it cannot lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !locks_unsupported(errno)) {
        error = errno_text(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return lock;
    }
    lock.handle_ = fd;
    return lock;
}

OwnerLock::Probe OwnerLock::take(const NativePath &path, OwnerLock &out)
{
    out.release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? Probe::Missing : Probe::Unknown;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Probe::Missing;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        return code == EWOULDBLOCK ? Probe::Held : Probe::Unknown;
    }
    out.handle_ = fd;
    return Probe::Free;
}

}  // namespace owner_lock
