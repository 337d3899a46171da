#include "common/owner_lock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace owner_lock {

namespace {

#ifdef _WIN32
// The locked byte: far beyond the end of any file this program writes, so
// that the lock never stands in the way of reading or writing its data.
constexpr DWORD LOCK_OFFSET_LOW = 0xFFFFFFFEu;
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFFu;

bool lock_handle(HANDLE h)
{
    OVERLAPPED at = {};
    at.Offset = LOCK_OFFSET_LOW;
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

std::string win_error_text(DWORD code)
{
    char *buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<char *>(&buffer), 0, nullptr);
    if (n == 0)
        n = FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    std::string text = n ? std::string(buffer, n) : "error " + std::to_string(code);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

HANDLE open_shared(const NativePath &path, DWORD disposition)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}
#endif

}  // namespace

bool locks_unsupported(int code)
{
    return code == ENOLCK || code == ENOTSUP || code == EOPNOTSUPP || code == EINVAL;
}

std::string error_text(int code)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // strerror() follows the locale's messages; this one never does.
    if (const char *text = strerrordesc_np(code))
        return text;
    return "error " + std::to_string(code);
#else
    return std::strerror(code);
#endif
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
#ifdef _WIN32
        std::swap(handle_, other.handle_);
#else
        std::swap(fd_, other.fd_);
#endif
    }
    return *this;
}

bool OwnerLock::held() const
{
#ifdef _WIN32
    return handle_ != nullptr;
#else
    return fd_ >= 0;
#endif
}

void OwnerLock::release()
{
#ifdef _WIN32
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
#else
    if (fd_ >= 0)
        ::close(fd_);  // the lock goes with the last descriptor of the open file
    fd_ = -1;
#endif
}

OwnerLock OwnerLock::create(const NativePath &path, std::string &error, bool *exists)
{
    OwnerLock lock;
    if (exists)
        *exists = false;
#ifdef _WIN32
    HANDLE h = open_shared(path, CREATE_NEW);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (exists)
            *exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        error = win_error_text(code);
        return lock;
    }
    if (!lock_handle(h)) {
        error = win_error_text(GetLastError());
        CloseHandle(h);
        DeleteFileW(path.c_str());
        return lock;
    }
    lock.handle_ = h;
#else
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        const int code = errno;
        if (exists)
            *exists = code == EEXIST;
        error = error_text(code);
        return lock;
    }
    // Nobody else can hold a file this program has just made: a failure
    // here means the file system has no locks. The file still serves; it
    // is only not told apart from a leftover, and the cleanup never removes
    // a file it cannot lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !locks_unsupported(errno)) {
        error = error_text(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return lock;
    }
    lock.fd_ = fd;
#endif
    return lock;
}

OwnerLock::Probe OwnerLock::take(const NativePath &path, OwnerLock &out)
{
    out.release();
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Probe::Missing;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return Probe::Missing;
    HANDLE h = open_shared(path, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? Probe::Missing : Probe::Unknown;
    }
    if (!lock_handle(h)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? Probe::Held : Probe::Unknown;
    }
    out.handle_ = h;
#else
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
    out.fd_ = fd;
#endif
    return Probe::Free;
}

}  // namespace owner_lock
